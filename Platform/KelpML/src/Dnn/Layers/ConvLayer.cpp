/*
 * Runs a 2-D convolution over float blobs by one of three routes: a vectorised loop when each
 * channel has its own single filter, one direct matrix product for a plain 1 x 1 filter, and
 * otherwise gathered patches multiplied group by group. Reshape checks the filter against the
 * inputs, sets the output sizes and rebuilds the reordered depthwise weights. RunOnce relies on
 * that work and takes the depthwise route whenever those weights exist, so Reshape has to come
 * first.
 */
#include <KelpML/Dnn/Layers/ConvLayer.h>

#include "../ArchiveChecks.h"
#include "../CpuMemory.h"
#include "../EigenMaps.h"
#include "ConvKernels.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace KelpML {

CConvLayer::CConvLayer(IMathEngine& engine, const char* name) : CBaseConvLayer(engine, name) {}

void CConvLayer::SetGroupCount(int value)
{
	LOBJ_CHECK(value >= 1);
	groupCount = value;
	ForceReshape();
}

// Needs exactly one filter per channel: 8 channels in 8 groups with 16 filters go through the
// general grouped route. Looking at the first input is enough, because Reshape requires the same
// channel count of the others.
bool CConvLayer::isDepthwise() const
{
	return groupCount > 1 && !inputDescs.IsEmpty() && inputDescs[0].Channels() == groupCount &&
	       GetFilterCount() == groupCount;
}

void CConvLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	const LObj::CPtr<const CDnnBlob> filter = GetFilterData();
	CheckShape(filter != nullptr, L"the filter is not set");
	CheckShape(GetFilterCount() % groupCount == 0, L"the filter count is not a multiple of the group count");
	CheckShape(filter->GetObjectCount() == GetFilterCount() && filter->GetHeight() == GetFilterHeight() &&
	               filter->GetWidth() == GetFilterWidth(),
	           L"the filter blob does not match the filter count and size");
	for (int i = 0; i < inputDescs.Size(); i++) {
		const CBlobDesc& input = inputDescs[i];
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		CheckShape(input.Depth() == 1, L"the input depth is not 1");
		CheckShape(input.Channels() == inputDescs[0].Channels(), L"the inputs differ in channels");
		CheckShape(input.Channels() % groupCount == 0,
		           L"the input channels are not a multiple of the group count");
		// Each filter sees only the channels of its group: 32 input channels in 4 groups need
		// filters with 8 channels.
		CheckShape(filter->GetDepth() * filter->GetChannelsCount() == input.Channels() / groupCount,
		           L"the filter channels do not match the input channels");
		const int height = convOutputSize(input.Height(), GetFilterHeight(), GetStrideHeight(),
		                                  GetPaddingHeight(), GetDilationHeight());
		const int width = convOutputSize(input.Width(), GetFilterWidth(), GetStrideWidth(), GetPaddingWidth(),
		                                 GetDilationWidth());
		CheckShape(height != 0 && width != 0, L"the filter does not fit into the padded input");
		CheckShape(height > 0 && width > 0, L"the output is too large");
		CBlobDesc output = input;
		output.SetDimSize(BD_Height, height);
		output.SetDimSize(BD_Width, width);
		output.SetDimSize(BD_Channels, GetFilterCount());
		outputDescs[i] = output;
	}
	freeTermsOrNull();
	// Cleared before the test, because RunOnce picks its route by whether this array is empty;
	// weights left from an earlier shape would send it down the wrong one.
	depthwiseFilter.DeleteAll();
	if (isDepthwise()) {
		// Per filter element, the weights of all channels side by side.
		const int channels = groupCount;
		const int elements = GetFilterHeight() * GetFilterWidth();
		const float* weights = CpuPtr(filter->GetData<float>());
		depthwiseFilter.SetSize(elements * channels);
		for (int c = 0; c < channels; c++) {
			for (int k = 0; k < elements; k++) {
				// Moves the weights from channel-major to element-major order, so that
				// neighbouring channels load as one vector. With a 2 x 2 filter and 8 channels,
				// element 1 of channel 3 goes from index 3 * 4 + 1 = 13 to 1 * 8 + 3 = 11. The
				// values are copied, so the depthwise route sees a changed filter only after
				// another Reshape.
				depthwiseFilter[k * channels + c] = weights[c * elements + k];
			}
		}
	}
}

namespace {

// Eight channels at a time, one vector register; the sum of a pixel stays in it across the taps.
constexpr int chunkSize = 8;
using CChunk = Eigen::Array<float, chunkSize, 1>;
using CConstChunkMap = Eigen::Map<const CChunk>;

// Convolves one object with one filter per channel. For each output pixel it lists the taps that
// fall inside the input, then sums over that list for eight channels at a time and last for the
// leftover channels, so the bounds tests run once per pixel and not once per channel. Skipping the
// outside taps gives the same sum as zero padding. The weights must be in the element-major order
// built by Reshape.
void depthwiseObject(const CConvGeometry& g, const float* input, const float* weights, const float* freeTerms,
                     float* output)
{
	const int channels = g.InputChannels;
	// With 20 channels, 16 go through the vector loop and 4 through the scalar one.
	const int vectorChannels = channels / chunkSize * chunkSize;
	// The taps of one output pixel inside the input, in filter order: input and weight offsets.
	std::vector<std::pair<size_t, size_t>> taps;
	taps.reserve(static_cast<size_t>(g.FilterHeight) * g.FilterWidth);
	for (int oy = 0; oy < g.OutputHeight; oy++) {
		for (int ox = 0; ox < g.OutputWidth; ox++) {
			// Clearing keeps the reserved capacity, so the list is not allocated again for each
			// pixel.
			taps.clear();
			for (int fy = 0; fy < g.FilterHeight; fy++) {
				const int iy = oy * g.StrideHeight - g.PaddingHeight + fy * g.DilationHeight;
				if (iy < 0 || iy >= g.InputHeight) {
					continue;
				}
				for (int fx = 0; fx < g.FilterWidth; fx++) {
					const int ix = ox * g.StrideWidth - g.PaddingWidth + fx * g.DilationWidth;
					if (ix >= 0 && ix < g.InputWidth) {
						// Both offsets point at channel 0 of their pixel or filter element; the
						// summing loops add the channel index.
						taps.emplace_back((static_cast<size_t>(iy) * g.InputWidth + ix) * channels,
						                  static_cast<size_t>(fy * g.FilterWidth + fx) * channels);
					}
				}
			}
			float* out = output + (static_cast<size_t>(oy) * g.OutputWidth + ox) * channels;
			for (int c = 0; c < vectorChannels; c += chunkSize) {
				// The explicit CChunk gives the conditional a common type, since a map and Zero()
				// are different Eigen expressions.
				CChunk sum = freeTerms != nullptr ? CChunk(CConstChunkMap(freeTerms + c)) : CChunk::Zero();
				for (const auto& [in, w] : taps) {
					sum += CConstChunkMap(input + in + c) * CConstChunkMap(weights + w + c);
				}
				Eigen::Map<CChunk>(out + c) = sum;
			}
			for (int c = vectorChannels; c < channels; c++) {
				float sum = freeTerms != nullptr ? freeTerms[c] : 0.f;
				for (const auto& [in, w] : taps) {
					sum += input[in + c] * weights[w + c];
				}
				out[c] = sum;
			}
		}
	}
}

} // namespace

// Handles each object of each input on its own. The weights are read as one row per filter and the
// free terms as one value per filter. The depthwise route adds the free terms itself and therefore
// skips the shared addition at the end of the loop.
void CConvLayer::RunOnce()
{
	const CDnnBlob& filter = *GetFilterData();
	const float* weights = CpuPtr(filter.GetData<float>());
	const float* freeTerms = freeTermsOrNull();
	const int filterCount = GetFilterCount();
	const int groupFilters = filterCount / groupCount;
	std::vector<float> patches;
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const CBlobDesc& inputDesc = inputDescs[i];
		const CBlobDesc& outputDesc = outputDescs[i];
		CConvGeometry g;
		g.InputHeight = inputDesc.Height();
		g.InputWidth = inputDesc.Width();
		g.InputChannels = inputDesc.Channels();
		g.PatchChannels = inputDesc.Channels() / groupCount;
		g.FilterHeight = GetFilterHeight();
		g.FilterWidth = GetFilterWidth();
		g.StrideHeight = GetStrideHeight();
		g.StrideWidth = GetStrideWidth();
		g.PaddingHeight = GetPaddingHeight();
		g.PaddingWidth = GetPaddingWidth();
		g.DilationHeight = GetDilationHeight();
		g.DilationWidth = GetDilationWidth();
		g.OutputHeight = outputDesc.Height();
		g.OutputWidth = outputDesc.Width();
		const int pixels = g.OutputHeight * g.OutputWidth;
		const int patchSize = g.PatchSize();
		// Under these conditions the patch matrix would equal the input pixels, so the input is
		// multiplied in place without gathering. Dilation is left out of the test because a single
		// tap has no spacing.
		const bool isPointwise = groupCount == 1 && g.FilterHeight == 1 && g.FilterWidth == 1 &&
		                         g.StrideHeight == 1 && g.StrideWidth == 1 && g.PaddingHeight == 0 &&
		                         g.PaddingWidth == 0;
		const int rowsPerPass = PatchRowsPerPass(patchSize, pixels);
		for (int o = 0; o < inputDesc.ObjectCount(); o++) {
			// Widened to size_t before multiplying, so that the offset of a late object in a large
			// blob does not overflow int.
			const float* input = inputData(i) + static_cast<size_t>(o) * inputDesc.ObjectSize();
			float* output = outputData(i) + static_cast<size_t>(o) * outputDesc.ObjectSize();
			if (!depthwiseFilter.IsEmpty()) {
				depthwiseObject(g, input, depthwiseFilter.GetPtr(), freeTerms, output);
				continue;
			}
			if (isPointwise) {
				// Pixels x channels times channels x filters gives pixels x filters. noalias makes
				// Eigen write straight into the output with no temporary, which requires that
				// output and input do not overlap.
				CRowMatrixMap(output, pixels, filterCount).noalias() =
				    CConstRowMatrixMap(input, pixels, g.InputChannels) *
				    CConstRowMatrixMap(weights, filterCount, patchSize).transpose();
			} else {
				patches.resize(static_cast<size_t>(rowsPerPass) * patchSize);
				for (int group = 0; group < groupCount; group++) {
					// Shifts the gathered slice to this group's channels: with 12 channels in 3
					// groups, group 2 starts at channel 8.
					g.ChannelOffset = group * g.PatchChannels;
					CConstRowMatrixMap groupWeights(weights +
					                                    static_cast<size_t>(group) * groupFilters * patchSize,
					                                groupFilters, patchSize);
					for (int first = 0; first < pixels; first += rowsPerPass) {
						// The last pass may be shorter, so the maps below use count and not
						// rowsPerPass.
						const int count = std::min(rowsPerPass, pixels - first);
						GatherPatches(g, input, first, count, patches.data());
						// A group fills only its own columns of the output: the stride steps over
						// a whole pixel of filterCount values, while a row is groupFilters wide.
						// With 6 filters in 3 groups, group 1 writes columns 2 and 3 of each
						// pixel.
						Eigen::Map<CRowMatrix, 0, Eigen::OuterStride<>> result(
						    output + static_cast<size_t>(first) * filterCount + group * groupFilters, count,
						    groupFilters, Eigen::OuterStride<>(filterCount));
						result.noalias() =
						    CConstRowMatrixMap(patches.data(), count, patchSize) * groupWeights.transpose();
					}
				}
			}
			// Has to follow the products, because each of them overwrites its part of the output.
			if (freeTerms != nullptr) {
				CRowMatrixMap(output, pixels, filterCount).rowwise() +=
				    Eigen::Map<const Eigen::RowVectorXf>(freeTerms, filterCount);
			}
		}
	}
}

void CConvLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseConvLayer::Serialize(archive);
	// The minimum of 1 matters because Reshape and RunOnce divide by this value.
	SerializeAtLeast(archive, groupCount, 1);
}

} // namespace KelpML
