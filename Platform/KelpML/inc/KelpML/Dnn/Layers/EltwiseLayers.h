#pragma once
// Element-wise sum and product of two or more inputs of equal dimensions.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CEltwiseLayer : public CBaseLayer
{
protected:
	CEltwiseLayer(IMathEngine& engine, const char* name, bool isProduct);
	void Reshape() override;
	void RunOnce() override;

private:
	bool isProduct;
};

class CEltwiseSumLayer : public CEltwiseLayer
{
public:
	explicit CEltwiseSumLayer(IMathEngine& engine, const char* name = "CEltwiseSumLayer");
};

class CEltwiseMulLayer : public CEltwiseLayer
{
public:
	explicit CEltwiseMulLayer(IMathEngine& engine, const char* name = "CEltwiseMulLayer");
};

} // namespace KelpML
