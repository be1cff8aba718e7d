/*
 * Reduces float images to a maximum or a mean, over a sliding window or over the whole object. A
 * flag fixed by the derived constructors selects the operation, so both variants share their size
 * checks and loops. Reshape must run before RunOnce: it sets the output sizes and enforces the
 * limits on padding and input size that the reductions depend on.
 */
#include <KelpML/Dnn/Layers/PoolingLayers.h>

#include "../ArchiveChecks.h"
#include "../EigenMaps.h"

#include <algorithm>
#include <limits>

namespace KelpML {

CPoolingLayer::CPoolingLayer(IMathEngine& engine, const char* name, bool isMax)
    : CBaseLayer(engine, name), isMax(isMax)
{
}

namespace {

// The callers pass 1 for filters and strides, as Reshape divides by the strides, and 0 for
// padding.
void setAtLeast(int& field, int value, int minimum)
{
	LOBJ_CHECK(value >= minimum);
	field = value;
}

} // namespace

// Counts one operation per filter position for each output value, positions clipped at the border
// included: 100 output values with a 2 x 2 filter give 400. The first factor is a double, so the
// product is not formed in int.
double CPoolingLayer::GetMultiplyAdds() const
{
	double work = 0;
	for (const CBlobDesc& output : outputDescs) {
		work += static_cast<double>(output.BlobSize()) * filterHeight * filterWidth;
	}
	return work;
}

void CPoolingLayer::SetFilterHeight(int value)
{
	setAtLeast(filterHeight, value, 1);
	ForceReshape();
}

void CPoolingLayer::SetFilterWidth(int value)
{
	setAtLeast(filterWidth, value, 1);
	ForceReshape();
}

void CPoolingLayer::SetStrideHeight(int value)
{
	setAtLeast(strideHeight, value, 1);
	ForceReshape();
}

void CPoolingLayer::SetStrideWidth(int value)
{
	setAtLeast(strideWidth, value, 1);
	ForceReshape();
}

void CPoolingLayer::SetPaddingHeight(int value)
{
	setAtLeast(paddingHeight, value, 0);
	ForceReshape();
}

void CPoolingLayer::SetPaddingWidth(int value)
{
	setAtLeast(paddingWidth, value, 0);
	ForceReshape();
}

void CPoolingLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	// Makes each window overlap a non-empty image. With filter 3 and padding 2 the first window
	// still reaches row 0; with padding 3 it would cover rows -3 to -1 only, leaving the maximum
	// at negative infinity and the mean with a zero divisor.
	CheckShape(paddingHeight < filterHeight && paddingWidth < filterWidth,
	           L"the padding is not smaller than the filter");
	for (int i = 0; i < inputDescs.Size(); i++) {
		const CBlobDesc& input = inputDescs[i];
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		// Evaluated in 64 bits, so that the int sums for the output size below cannot overflow
		// once this has passed.
		CheckShape(input.Height() + 2LL * paddingHeight >= filterHeight &&
		               input.Width() + 2LL * paddingWidth >= filterWidth &&
		               input.Height() + 2LL * paddingHeight <= 0x7fffffff &&
		               input.Width() + 2LL * paddingWidth <= 0x7fffffff,
		           L"the filter does not fit into the padded input");
		CBlobDesc output = input;
		// The division rounds down, so a partial last step is dropped: height 6, filter 3, stride
		// 2 and no padding give (6 - 3) / 2 + 1 = 2 rows, and input row 5 is not read.
		output.SetDimSize(BD_Height, (input.Height() + 2 * paddingHeight - filterHeight) / strideHeight + 1);
		output.SetDimSize(BD_Width, (input.Width() + 2 * paddingWidth - filterWidth) / strideWidth + 1);
		outputDescs[i] = output;
	}
}

void CPoolingLayer::RunOnce()
{
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const CBlobDesc& in = inputDescs[i];
		const CBlobDesc& out = outputDescs[i];
		// Depth and channels are pooled side by side as independent values; only height and width
		// shrink.
		const int channels = in.Depth() * in.Channels();
		for (int o = 0; o < in.ObjectCount(); o++) {
			const float* input = inputData(i) + static_cast<size_t>(o) * in.ObjectSize();
			float* output = outputData(i) + static_cast<size_t>(o) * out.ObjectSize();
			for (int oy = 0; oy < out.Height(); oy++) {
				// Clips the window to the image. With filter 3, stride 2, padding 1 and height 5,
				// output row 0 reads input rows 0 and 1, and output row 2 reads rows 3 and 4.
				const int y0 = std::max(oy * strideHeight - paddingHeight, 0);
				const int y1 = std::min(oy * strideHeight - paddingHeight + filterHeight, in.Height());
				for (int ox = 0; ox < out.Width(); ox++) {
					const int x0 = std::max(ox * strideWidth - paddingWidth, 0);
					const int x1 = std::min(ox * strideWidth - paddingWidth + filterWidth, in.Width());
					CArrayMap result(output + (static_cast<size_t>(oy) * out.Width() + ox) * channels,
					                 channels);
					// The neutral start of each operation: negative infinity gives way to larger
					// pixels, and zero leaves the sum unchanged.
					result = isMax ? -std::numeric_limits<float>::infinity() : 0.f;
					for (int y = y0; y < y1; y++) {
						for (int x = x0; x < x1; x++) {
							CConstArrayMap pixel(input + (static_cast<size_t>(y) * in.Width() + x) * channels,
							                     channels);
							if (isMax) {
								result = result.max(pixel);
							} else {
								result += pixel;
							}
						}
					}
					if (!isMax) {
						// Divides by the pixels actually read and not by the filter area, so
						// padding does not pull the mean down: a 3 x 3 window with 2 x 2 pixels
						// inside the image divides by 4.
						result /= static_cast<float>((y1 - y0) * (x1 - x0));
					}
				}
			}
		}
	}
}

CMaxPoolingLayer::CMaxPoolingLayer(IMathEngine& engine, const char* name) : CPoolingLayer(engine, name, true)
{
}

CMeanPoolingLayer::CMeanPoolingLayer(IMathEngine& engine, const char* name)
    : CPoolingLayer(engine, name, false)
{
}

CGlobalPoolingLayer::CGlobalPoolingLayer(IMathEngine& engine, const char* name, bool isMax)
    : CBaseLayer(engine, name), isMax(isMax)
{
}

void CGlobalPoolingLayer::Reshape()
{
	CheckShape(!inputDescs.IsEmpty(), L"the layer has no input");
	for (int i = 0; i < inputDescs.Size(); i++) {
		const CBlobDesc& input = inputDescs[i];
		CheckShape(input.GetDataType() == CT_Float, L"the input is not a float blob");
		// Both reductions need at least one pixel: a maximum over no rows is undefined and a mean
		// would divide by zero.
		CheckShape(input.Height() * input.Width() * input.Depth() > 0, L"the input is empty");
		CBlobDesc output = input;
		output.SetDimSize(BD_Height, 1);
		output.SetDimSize(BD_Width, 1);
		output.SetDimSize(BD_Depth, 1);
		outputDescs[i] = output;
	}
}

void CGlobalPoolingLayer::RunOnce()
{
	for (int i = 0; i < inputBlobs.Size(); i++) {
		const CBlobDesc& in = inputDescs[i];
		const int channels = in.Channels();
		// Depth counts as a position here, unlike in the windowed layer, so one value per channel
		// remains.
		const int pixels = in.Height() * in.Width() * in.Depth();
		for (int o = 0; o < in.ObjectCount(); o++) {
			CConstRowMatrixMap input(inputData(i) + static_cast<size_t>(o) * in.ObjectSize(), pixels,
			                         channels);
			// An output object is just one value per channel, so the channel count is also the
			// step between objects.
			Eigen::Map<Eigen::RowVectorXf> output(outputData(i) + static_cast<size_t>(o) * channels,
			                                      channels);
			if (isMax) {
				// Rows are pixels and columns are channels, so a column-wise reduction yields the
				// output row directly.
				output = input.colwise().maxCoeff();
			} else {
				output = input.colwise().mean();
			}
		}
	}
}

CGlobalMaxPoolingLayer::CGlobalMaxPoolingLayer(IMathEngine& engine, const char* name)
    : CGlobalPoolingLayer(engine, name, true)
{
}

CGlobalMeanPoolingLayer::CGlobalMeanPoolingLayer(IMathEngine& engine, const char* name)
    : CGlobalPoolingLayer(engine, name, false)
{
}

void CPoolingLayer::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	CBaseLayer::Serialize(archive);
	// The order of this list is the order in the archive, so rearranging it would misread stored
	// layers. The minimums match those of the setters.
	for (int* size : {&filterHeight, &filterWidth, &strideHeight, &strideWidth}) {
		SerializeAtLeast(archive, *size, 1);
	}
	SerializeAtLeast(archive, paddingHeight, 0);
	SerializeAtLeast(archive, paddingWidth, 0);
}

} // namespace KelpML
