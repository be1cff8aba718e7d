#pragma once
// Layers that rearrange elements without computing: reshape and transpose.

#include <KelpML/Dnn/BaseLayer.h>

#include <array>

namespace KelpML {

// New dimensions over the same elements in the same order. Each target dimension is a size above
// 0, 0 for the input's size in that dimension, or -1 (at most one) for what the others leave.
class CReshapeLayer : public CBaseLayer
{
public:
	explicit CReshapeLayer(IMathEngine& engine, const char* name = "CReshapeLayer");

	int GetTargetDimension(TBlobDim dim) const { return target[dim]; }
	void SetTargetDimension(TBlobDim dim, int value);
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	std::array<int, BD_Count> target;
};

// Swaps two dimensions, moving the elements accordingly.
class CTransposeLayer : public CBaseLayer
{
public:
	explicit CTransposeLayer(IMathEngine& engine, const char* name = "CTransposeLayer");

	void GetTransposedDimensions(TBlobDim& first, TBlobDim& second) const;
	void SetTransposedDimensions(TBlobDim first, TBlobDim second);
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	TBlobDim first = BD_Height;
	TBlobDim second = BD_Width;
};

} // namespace KelpML
