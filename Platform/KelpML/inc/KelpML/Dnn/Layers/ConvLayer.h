#pragma once
// Convolution: output (y, x, f) = free term f + the sum over filter rows, columns and the channels of
// f's group of filter f (row, column, channel) x input (y x stride - padding + row x dilation, ...,
// group channel), zero outside the input. The filter blob holds filter-count objects of
// filter height x filter width x (input channels / group count); channels are split into equal
// groups, each with filter count / group count filters (group count = channels: depthwise).

#include <KelpML/Dnn/Layers/BaseConvLayer.h>

namespace KelpML {

class CConvLayer : public CBaseConvLayer
{
public:
	explicit CConvLayer(IMathEngine& engine, const char* name = "CConvLayer");

	int GetGroupCount() const { return groupCount; }
	void SetGroupCount(int value);
	void Serialize(LObj::CArchive& archive) override;

protected:
	void Reshape() override;
	void RunOnce() override;

private:
	int groupCount = 1;
	// The filter re-laid per filter-element (row, column) then channel, for the depthwise kernel.
	LObj::CArray<float> depthwiseFilter;

	bool isDepthwise() const;
};

} // namespace KelpML
