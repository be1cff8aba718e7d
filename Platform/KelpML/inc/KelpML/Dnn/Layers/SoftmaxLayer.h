#pragma once
// Softmax: over all elements of each object, or over the channels of each pixel. As many outputs
// as inputs.

#include <KelpML/Dnn/BaseLayer.h>

namespace KelpML {

class CSoftmaxLayer : public CBaseLayer
{
public:
	enum TNormalizationArea
	{
		NA_ObjectSize = 0,
		NA_Channel = 1,
	};

	explicit CSoftmaxLayer(IMathEngine& engine, const char* name = "CSoftmaxLayer");

	TNormalizationArea GetNormalizationArea() const { return area; }
	void SetNormalizationArea(TNormalizationArea value);

	int GetOutputCount() const override { return GetInputCount(); }
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	TNormalizationArea area = NA_ObjectSize;
};

} // namespace KelpML
