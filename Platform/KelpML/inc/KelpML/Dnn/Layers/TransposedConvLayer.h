#pragma once
// Transposed convolution: every input pixel (y, x) adds input channel c x filter c (row, column, f)
// to output (y x stride - padding + row x dilation, x x stride - padding + column x dilation, f).
// The filter blob holds input-channel objects of filter height x filter width x filter count; the
// output side is (input - 1) x stride - 2 x padding + dilation x (filter - 1) + 1.

#include <KelpML/Dnn/Layers/BaseConvLayer.h>

namespace KelpML {

class CTransposedConvLayer : public CBaseConvLayer
{
public:
	explicit CTransposedConvLayer(IMathEngine& engine, const char* name = "CTransposedConvLayer");

	bool IsFilterTransposed() const override { return true; }

protected:
	void Reshape() override;
	void RunOnce() override;
};

} // namespace KelpML
