/*
 * Layers that combine several float blobs into one, by joining them along the channels or by
 * adding or multiplying them element by element. Reshape checks that the inputs fit together and
 * sets the output shape; RunOnce relies on those checks and repeats none of them. Sum and product
 * share one implementation, switched by a flag fixed at construction.
 */
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>

#include "../EigenMaps.h"

#include <algorithm>
#include <cstring>

namespace KelpML {

CConcatChannelsLayer::CConcatChannelsLayer(IMathEngine& engine, const char* name) : CBaseLayer(engine, name)
{
}

void CConcatChannelsLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	CBlobDesc output = inputDescs[0];
	long long channels = 0;
	for (const CBlobDesc& input : inputDescs) {
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		// Comparing only the dimensions before BD_Channels relies on channels being the last one,
		// as does the copying in RunOnce.
		for (int d = 0; d < BD_Channels; d++) {
			CheckShape(input.DimSize(d) == output.DimSize(d),
			           L"the inputs differ in a dimension other than channels");
		}
		channels += input.Channels();
		// The sum is 64-bit and checked after each input, so the cast to int below cannot lose
		// anything.
		CheckShape(channels <= 0x7fffffff, L"the output is too large");
	}
	output.SetDimSize(BD_Channels, static_cast<int>(channels));
	outputDescs[0] = output;
}

void CConcatChannelsLayer::RunOnce()
{
	// The number of positions that each hold a full set of channels; the maximum with 1 avoids
	// dividing by zero when there are no channels.
	const int pixels = outputDescs[0].BlobSize() / std::max(outputDescs[0].Channels(), 1);
	const int outputChannels = outputDescs[0].Channels();
	float* output = outputData(0);
	int offset = 0;
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const float* input = inputData(i);
		const int channels = inputDescs[i].Channels();
		for (int p = 0; p < pixels; p++) {
			// Each input fills its own slice of every output position. With inputs of 3 and 5
			// channels, position 1 of the second starts at 1 x 8 + 3 = 11 in the output and at 5
			// in the input.
			std::memcpy(output + static_cast<size_t>(p) * outputChannels + offset,
			            input + static_cast<size_t>(p) * channels, sizeof(float) * channels);
		}
		offset += channels;
	}
}

CEltwiseLayer::CEltwiseLayer(IMathEngine& engine, const char* name, bool isProduct)
    : CBaseLayer(engine, name), isProduct(isProduct)
{
}

void CEltwiseLayer::Reshape()
{
	CheckShape(inputDescs.Size() >= 2, L"the layer takes at least two inputs");
	for (const CBlobDesc& input : inputDescs) {
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		// Dimensions must match exactly, since RunOnce reads the same number of elements from each
		// input and a smaller one would be read past its end.
		CheckShape(input.HasEqualDimensions(inputDescs[0]), L"the inputs differ in dimensions");
	}
	outputDescs[0] = inputDescs[0];
}

void CEltwiseLayer::RunOnce()
{
	const int count = outputDescs[0].BlobSize();
	CArrayMap output(outputData(0), count);
	// Starting from the first input avoids a separate initial value of 0 or 1; elements 2, 3 and 4
	// then give 9 as a sum and 24 as a product.
	output = CConstArrayMap(inputData(0), count);
	for (int i = 1; i < inputBlobs.Size(); i++) {
		if (isProduct) {
			output *= CConstArrayMap(inputData(i), count);
		} else {
			output += CConstArrayMap(inputData(i), count);
		}
	}
}

CEltwiseSumLayer::CEltwiseSumLayer(IMathEngine& engine, const char* name) : CEltwiseLayer(engine, name, false)
{
}

CEltwiseMulLayer::CEltwiseMulLayer(IMathEngine& engine, const char* name) : CEltwiseLayer(engine, name, true)
{
}

} // namespace KelpML
