/*
 * Runs a transposed convolution: each input pixel is multiplied by the filter matrix into a row of
 * contributions, which are then added to the output wherever the filter lands. Reshape derives the
 * enlarged output size and matches the filter to the input channels. RunOnce works in passes of
 * bounded size and writes the free terms first, because the contributions accumulate on top of
 * them.
 */
#include <KelpML/Dnn/Layers/TransposedConvLayer.h>

#include "../CpuMemory.h"
#include "../EigenMaps.h"
#include "ConvKernels.h"

#include <algorithm>
#include <vector>

namespace KelpML {

CTransposedConvLayer::CTransposedConvLayer(IMathEngine& engine, const char* name)
    : CBaseConvLayer(engine, name)
{
}

void CTransposedConvLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	const LObj::CPtr<const CDnnBlob> filter = GetFilterData();
	CheckShape(filter != nullptr, L"the filter is not set");
	// The filter is laid out the other way round from a convolution: its objects stand for input
	// channels, and depth x channels for the output channels.
	CheckShape(filter->GetHeight() == GetFilterHeight() && filter->GetWidth() == GetFilterWidth() &&
	               filter->GetDepth() * filter->GetChannelsCount() == GetFilterCount(),
	           L"the filter blob does not match the filter count and size");
	for (int i = 0; i < inputDescs.Size(); i++) {
		const CBlobDesc& input = inputDescs[i];
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		CheckShape(input.Depth() == 1, L"the input depth is not 1");
		CheckShape(filter->GetObjectCount() == input.Channels(),
		           L"the filter does not match the input channels");
		// Reverses the size formula of a convolution: height 3, stride 2, padding 1, filter 3 and
		// dilation 1 give 2 * 2 - 2 + 2 + 1 = 5. Held in 64 bits, so that the range checks below
		// see the true value before it is cast to int.
		const long long height = (input.Height() - 1LL) * GetStrideHeight() - 2LL * GetPaddingHeight() +
		                         static_cast<long long>(GetDilationHeight()) * (GetFilterHeight() - 1) + 1;
		const long long width = (input.Width() - 1LL) * GetStrideWidth() - 2LL * GetPaddingWidth() +
		                        static_cast<long long>(GetDilationWidth()) * (GetFilterWidth() - 1) + 1;
		CheckShape(input.Height() > 0 && input.Width() > 0 && height > 0 && width > 0,
		           L"the padding leaves no output");
		CheckShape(height <= 0x7fffffff && width <= 0x7fffffff, L"the output is too large");
		CBlobDesc output = input;
		output.SetDimSize(BD_Height, static_cast<int>(height));
		output.SetDimSize(BD_Width, static_cast<int>(width));
		output.SetDimSize(BD_Channels, GetFilterCount());
		outputDescs[i] = output;
	}
	freeTermsOrNull();
}

void CTransposedConvLayer::RunOnce()
{
	const float* weights = CpuPtr(GetFilterData()->GetData<float>());
	const float* freeTerms = freeTermsOrNull();
	const int filterCount = GetFilterCount();
	const int elements = GetFilterHeight() * GetFilterWidth();
	const int columnSize = elements * filterCount;
	std::vector<float> columns;
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const CBlobDesc& inputDesc = inputDescs[i];
		const CBlobDesc& outputDesc = outputDescs[i];
		const int channels = inputDesc.Channels();
		const int inputPixels = inputDesc.Height() * inputDesc.Width();
		// Passes run over input pixels here and not output pixels, since one row holds everything
		// a single input pixel contributes.
		const int rowsPerPass = PatchRowsPerPass(columnSize, inputPixels);
		columns.resize(static_cast<size_t>(rowsPerPass) * columnSize);
		// One row per input channel; within a row the order is filter row, filter column, output
		// channel, and the scatter loops below depend on it.
		CConstRowMatrixMap filterMatrix(weights, channels, columnSize);
		for (int o = 0; o < inputDesc.ObjectCount(); o++) {
			const float* input = inputData(i) + static_cast<size_t>(o) * inputDesc.ObjectSize();
			float* output = outputData(i) + static_cast<size_t>(o) * outputDesc.ObjectSize();
			const int outputPixels = outputDesc.Height() * outputDesc.Width();
			CRowMatrixMap result(output, outputPixels, filterCount);
			if (freeTerms != nullptr) {
				// Assigned rather than added: the scatter below only adds, so the whole output
				// must hold a defined start value, either the free terms or zero.
				result.rowwise() = Eigen::Map<const Eigen::RowVectorXf>(freeTerms, filterCount);
			} else {
				result.setZero();
			}
			for (int first = 0; first < inputPixels; first += rowsPerPass) {
				const int count = std::min(rowsPerPass, inputPixels - first);
				// Each input pixel's contributions to every filter element, then scattered (col2im).
				CRowMatrixMap(columns.data(), count, columnSize).noalias() =
				    CConstRowMatrixMap(input + static_cast<size_t>(first) * channels, count, channels) *
				    filterMatrix;
				// Scattered with plain additions because the areas of neighbouring pixels overlap
				// when the filter reaches further than the stride, and their sums must meet in the
				// same output values.
				for (int r = 0; r < count; r++) {
					// Turns the position within the pass back into image coordinates: at width 4,
					// pixel 6 is row 1, column 2.
					const int iy = (first + r) / inputDesc.Width();
					const int ix = (first + r) % inputDesc.Width();
					const float* column = columns.data() + static_cast<size_t>(r) * columnSize;
					for (int fy = 0; fy < GetFilterHeight(); fy++) {
						// Padding crops the output here: with stride 2 and padding 1, the three
						// filter rows of input row 0 land on output rows -1, 0 and 1, and the
						// first is skipped.
						const int oy = iy * GetStrideHeight() - GetPaddingHeight() + fy * GetDilationHeight();
						if (oy < 0 || oy >= outputDesc.Height()) {
							continue;
						}
						for (int fx = 0; fx < GetFilterWidth(); fx++) {
							const int ox =
							    ix * GetStrideWidth() - GetPaddingWidth() + fx * GetDilationWidth();
							if (ox < 0 || ox >= outputDesc.Width()) {
								continue;
							}
							float* out =
							    output + (static_cast<size_t>(oy) * outputDesc.Width() + ox) * filterCount;
							// Picks the filterCount values of this filter element, for example
							// element 1 * 3 + 2 = 5 at row 1, column 2 of a 3 x 3 filter.
							const float* add =
							    column + static_cast<size_t>(fy * GetFilterWidth() + fx) * filterCount;
							for (int f = 0; f < filterCount; f++) {
								out[f] += add[f];
							}
						}
					}
				}
			}
		}
	}
}

} // namespace KelpML
