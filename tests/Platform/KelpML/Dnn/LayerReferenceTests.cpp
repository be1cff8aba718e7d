// Every standard layer against a plain double-precision implementation on random shapes.

#include "DnnTestTools.h"

#include <KelpML/Dnn/DnnErrors.h>
#include <KelpML/Dnn/Layers/ActivationLayers.h>
#include <KelpML/Dnn/Layers/BatchNormalizationLayer.h>
#include <KelpML/Dnn/Layers/ConcatChannelsLayer.h>
#include <KelpML/Dnn/Layers/ConvLayer.h>
#include <KelpML/Dnn/Layers/EltwiseLayers.h>
#include <KelpML/Dnn/Layers/FullyConnectedLayer.h>
#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/ShapeLayers.h>
#include <KelpML/Dnn/Layers/SoftmaxLayer.h>
#include <KelpML/Dnn/Layers/TransposedConvLayer.h>
#include <KelpML/Dnn/Layers/UpsamplingLayer.h>

#include <algorithm>
#include <functional>
#include <limits>

using namespace KelpMLTests;
using KelpML::CBlobDesc;
using LObj::CPtr;

namespace {

// Index of (object, y, x, channel) in a blob of height h, width w, c channels.
size_t at(int o, int y, int x, int ch, int h, int w, int c)
{
	// Channels vary fastest and objects slowest. With h = 4, w = 5, c = 3, the element (1, 2, 3,
	// 1) is at ((1 * 4 + 2) * 5 + 3) * 3 + 1 = 100. Nothing is checked, so callers must drop
	// positions in the padding first. Filters are indexed the same way, with the filter's number
	// in place of the object.
	return ((static_cast<size_t>(o) * h + y) * w + x) * c + ch;
}

// Channels and Filters must both be multiples of Groups, because checkConvolution divides them
// without looking at the remainder. The table below fills the fields by position, so their order
// matters.
struct CConvCase
{
	int Objects, Height, Width, Channels, Filters, FilterHeight, FilterWidth;
	int StrideHeight, StrideWidth, PaddingHeight, PaddingWidth, DilationHeight, DilationWidth, Groups;
	bool FreeTerms;
};

// The last row, for example, takes 28 x 28 to 14 x 14: (28 + 2 * 3 - 1 * 6 - 1) / 2 + 1 = 14.
const CConvCase convCases[] = {
    {2, 9, 7, 3, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, true},             // plain 3x3, padding 1
    {1, 6, 8, 5, 6, 1, 1, 1, 1, 0, 0, 1, 1, 1, true},             // pointwise
    {1, 11, 10, 2, 3, 3, 2, 2, 3, 1, 0, 1, 1, 1, false},          // strides, asymmetric filter, no free terms
    {1, 12, 12, 3, 2, 3, 3, 1, 1, 2, 2, 2, 2, 1, true},           // dilated
    {2, 8, 9, 6, 6, 3, 3, 2, 2, 1, 1, 1, 1, 6, true},             // depthwise
    {1, 9, 10, 20, 20, 3, 3, 2, 1, 2, 1, 2, 1, 20, false},        // depthwise, vectors and a tail
    {1, 7, 7, 4, 6, 3, 3, 1, 1, 1, 1, 1, 1, 2, true},             // two groups
    {1, 224 / 8, 224 / 8, 3, 8, 7, 7, 2, 2, 3, 3, 1, 1, 1, true}, // a stem convolution
};

// Runs one convolution case and compares it with the reference.
void checkConvolution(const CConvCase& c, std::mt19937& random)
{
	// A filter sees only the channels of its own group: 4 channels in 2 groups make filters of 2
	// channels.
	const int groupChannels = c.Channels / c.Groups;
	const auto input = RandomBlob(random, MakeDesc({1, c.Objects, 1, c.Height, c.Width, 1, c.Channels}));
	const auto filter =
	    RandomBlob(random, MakeDesc({c.Filters, 1, 1, c.FilterHeight, c.FilterWidth, 1, groupChannels}));
	// Drawn even when the case has no free terms, so the flag does not change the random numbers
	// that later cases get.
	const auto freeTerms = RandomBlob(random, MakeDesc({1, 1, 1, 1, 1, 1, c.Filters}));
	CPtr<KelpML::CConvLayer> conv(new KelpML::CConvLayer(Engine()));
	conv->SetFilterHeight(c.FilterHeight);
	conv->SetFilterWidth(c.FilterWidth);
	conv->SetFilterCount(c.Filters);
	conv->SetStrideHeight(c.StrideHeight);
	conv->SetStrideWidth(c.StrideWidth);
	conv->SetPaddingHeight(c.PaddingHeight);
	conv->SetPaddingWidth(c.PaddingWidth);
	conv->SetDilationHeight(c.DilationHeight);
	conv->SetDilationWidth(c.DilationWidth);
	conv->SetGroupCount(c.Groups);
	conv->SetFilterData(filter);
	// Without this call the layer must act as if the free terms were zero, which is what the
	// reference sum starts from.
	if (c.FreeTerms) {
		conv->SetFreeTermData(freeTerms);
	}
	COneLayerNet net(*conv, {input});
	const std::vector<float> actual = net.Run();

	// A dilated filter covers dilation * (size - 1) + 1 cells, and the division drops a last step
	// that does not fit. In the third table row the height is (11 + 2 - 2 - 1) / 2 + 1 = 6 and the
	// width (10 + 0 - 1 - 1) / 3 + 1 = 3.
	const int outH =
	    (c.Height + 2 * c.PaddingHeight - c.DilationHeight * (c.FilterHeight - 1) - 1) / c.StrideHeight + 1;
	const int outW =
	    (c.Width + 2 * c.PaddingWidth - c.DilationWidth * (c.FilterWidth - 1) - 1) / c.StrideWidth + 1;
	// A wrong size must stop the check here, since the sizes index both results below. The
	// assertion returns from this helper only, so the caller's loop goes on to its next case.
	ASSERT_EQ(net.OutputDesc().Height(), outH);
	ASSERT_EQ(net.OutputDesc().Width(), outW);
	const std::vector<float> in = ValuesOf(*input);
	const std::vector<float> w = ValuesOf(*filter);
	const std::vector<float> b = ValuesOf(*freeTerms);
	std::vector<double> expected(static_cast<size_t>(c.Objects) * outH * outW * c.Filters);
	// Filters are dealt to the groups in consecutive runs. With 6 filters in 2 groups each group
	// has 3, so filter 4 belongs to group 1 and, with 4 input channels, reads channels 2 and 3.
	const int groupFilters = c.Filters / c.Groups;
	for (int o = 0; o < c.Objects; o++) {
		for (int y = 0; y < outH; y++) {
			for (int x = 0; x < outW; x++) {
				for (int f = 0; f < c.Filters; f++) {
					double sum = c.FreeTerms ? b[f] : 0;
					const int group = f / groupFilters;
					for (int fy = 0; fy < c.FilterHeight; fy++) {
						for (int fx = 0; fx < c.FilterWidth; fx++) {
							// Finds the input cell under a filter cell. With padding 2, dilation 2
							// and stride 1, output row 0 reads rows -2, 0 and 2, and the first of
							// them lies in the padding.
							const int iy = y * c.StrideHeight - c.PaddingHeight + fy * c.DilationHeight;
							const int ix = x * c.StrideWidth - c.PaddingWidth + fx * c.DilationWidth;
							// Padding counts as zeros, so skipping a cell equals adding nothing.
							// It also keeps negative positions away from at().
							if (iy < 0 || iy >= c.Height || ix < 0 || ix >= c.Width) {
								continue;
							}
							for (int ch = 0; ch < groupChannels; ch++) {
								// One factor is widened first, so the product and the sum are in
								// double and the reference adds hardly any rounding of its own.
								sum +=
								    double(
								        w[at(f, fy, fx, ch, c.FilterHeight, c.FilterWidth, groupChannels)]) *
								    in[at(o, iy, ix, group * groupChannels + ch, c.Height, c.Width,
								          c.Channels)];
							}
						}
					}
					expected[at(o, y, x, f, outH, outW, c.Filters)] = sum;
				}
			}
		}
	}
	ExpectClose(actual, expected, "convolution");
}

TEST(LayerReferenceTest, ConvolutionMatchesReference)
{
	std::mt19937 random(1);
	for (const CConvCase& c : convCases) {
		// The loop variable is a reference into the table, so the pointer difference is the row's
		// index.
		SCOPED_TRACE(testing::Message() << "case " << &c - convCases);
		checkConvolution(c, random);
	}
}

TEST(LayerReferenceTest, RandomConvolutionsMatchReference)
{
	// A fixed seed repeats the same cases from run to run. The standard fixes the generator's
	// numbers but not how the distribution uses them, so another standard library may draw other
	// cases.
	std::mt19937 random(12);
	const auto draw = [&](int low, int high) {
		return std::uniform_int_distribution<int>(low, high)(random);
	};
	for (int attempt = 0; attempt < 40; attempt++) {
		CConvCase c{};
		// About one case in three is grouped, with 2 to 4 groups.
		c.Groups = draw(0, 2) == 0 ? draw(2, 4) : 1;
		// Channels and filters are drawn per group and multiplied, so both divide evenly by the
		// number of groups.
		c.Channels = c.Groups * draw(1, 4);
		c.Filters = c.Groups * draw(1, 3);
		c.FilterHeight = draw(1, 4);
		c.FilterWidth = draw(1, 4);
		c.StrideHeight = draw(1, 3);
		c.StrideWidth = draw(1, 3);
		c.DilationHeight = draw(1, 2);
		c.DilationWidth = draw(1, 2);
		c.PaddingHeight = draw(0, 2);
		c.PaddingWidth = draw(0, 2);
		c.Objects = draw(1, 3);
		// Inputs at least as large as the dilated filter, so that every case has an output.
		c.Height = c.DilationHeight * (c.FilterHeight - 1) + draw(1, 9);
		// The smallest width is exactly what the dilated filter covers: size 4 with dilation 2
		// gives 6 + 1 = 7 cells, hence one output column even without padding.
		c.Width = c.DilationWidth * (c.FilterWidth - 1) + draw(1, 9);
		c.FreeTerms = draw(0, 1) == 1;
		SCOPED_TRACE(testing::Message() << "random case " << attempt);
		checkConvolution(c, random);
	}
}

TEST(LayerReferenceTest, TransposedConvolutionMatchesReference)
{
	std::mt19937 random(2);
	struct CCase
	{
		int Height, Width, Channels, Filters, FilterSize, Stride, Padding, Dilation;
	};
	// The first case doubles the size with windows that do not overlap, the second has overlap and
	// padding, and the third adds dilation.
	std::vector<CCase> cases{{4, 5, 3, 2, 2, 2, 0, 1}, {5, 4, 2, 3, 3, 2, 1, 1}, {3, 3, 4, 2, 3, 1, 0, 2}};
	const auto draw = [&](int low, int high) {
		return std::uniform_int_distribution<int>(low, high)(random);
	};
	for (int i = 0; i < 20; i++) {
		// Values in braces are evaluated from left to right, so the draws keep a fixed order. The
		// padding is filled in afterwards because its range depends on the filter size and
		// dilation.
		CCase c{draw(1, 6), draw(1, 6), draw(1, 4), draw(1, 4), draw(1, 4), draw(1, 3), 0, draw(1, 2)};
		// Padding that leaves an output.
		c.Padding = draw(0, c.Dilation * (c.FilterSize - 1) / 2);
		// At most half of dilation * (size - 1) is cut from each side, so an output of at least
		// (input - 1) * stride + 1 cells remains. Size 4 with dilation 1 allows a padding of 0 or
		// 1.
		cases.push_back(c);
	}
	for (const CCase& c : cases) {
		const auto input = RandomBlob(random, MakeDesc({1, 1, 1, c.Height, c.Width, 1, c.Channels}));
		// The filter blob is turned round compared with a convolution: its objects are the input
		// channels and its channels are the output filters.
		const auto filter =
		    RandomBlob(random, MakeDesc({c.Channels, 1, 1, c.FilterSize, c.FilterSize, 1, c.Filters}));
		const auto freeTerms = RandomBlob(random, MakeDesc({1, 1, 1, 1, 1, 1, c.Filters}));
		CPtr<KelpML::CTransposedConvLayer> conv(new KelpML::CTransposedConvLayer(Engine()));
		conv->SetFilterHeight(c.FilterSize);
		conv->SetFilterWidth(c.FilterSize);
		conv->SetFilterCount(c.Filters);
		conv->SetStrideHeight(c.Stride);
		conv->SetStrideWidth(c.Stride);
		conv->SetPaddingHeight(c.Padding);
		conv->SetPaddingWidth(c.Padding);
		conv->SetDilationHeight(c.Dilation);
		conv->SetDilationWidth(c.Dilation);
		conv->SetFilterData(filter);
		conv->SetFreeTermData(freeTerms);
		COneLayerNet net(*conv, {input});
		const std::vector<float> actual = net.Run();
		// The convolution's size formula solved for its input. The second case gives a height of 4
		// * 2 - 2 + 2 + 1 = 9 and a width of 3 * 2 - 2 + 2 + 1 = 7.
		const int outH = (c.Height - 1) * c.Stride - 2 * c.Padding + c.Dilation * (c.FilterSize - 1) + 1;
		const int outW = (c.Width - 1) * c.Stride - 2 * c.Padding + c.Dilation * (c.FilterSize - 1) + 1;
		ASSERT_EQ(net.OutputDesc().Height(), outH);
		ASSERT_EQ(net.OutputDesc().Width(), outW);
		const std::vector<float> in = ValuesOf(*input);
		const std::vector<float> w = ValuesOf(*filter);
		const std::vector<float> b = ValuesOf(*freeTerms);
		std::vector<double> expected(static_cast<size_t>(outH) * outW * c.Filters);
		// Free terms go in first, once per output element. Added in the loops below, they would be
		// counted once for each input cell that reaches the element.
		for (int y = 0; y < outH; y++) {
			for (int x = 0; x < outW; x++) {
				for (int f = 0; f < c.Filters; f++) {
					expected[at(0, y, x, f, outH, outW, c.Filters)] = b[f];
				}
			}
		}
		// The reference spreads each input cell over the output instead of collecting inputs for
		// each output cell. Where the windows overlap, the contributions add up.
		for (int iy = 0; iy < c.Height; iy++) {
			for (int ix = 0; ix < c.Width; ix++) {
				for (int fy = 0; fy < c.FilterSize; fy++) {
					for (int fx = 0; fx < c.FilterSize; fx++) {
						// Here padding crops the output instead of widening the input. With
						// padding 1, filter cell 0 of input row 0 lands on row -1 and is dropped
						// by the check below.
						const int y = iy * c.Stride - c.Padding + fy * c.Dilation;
						const int x = ix * c.Stride - c.Padding + fx * c.Dilation;
						if (y < 0 || y >= outH || x < 0 || x >= outW) {
							continue;
						}
						for (int ch = 0; ch < c.Channels; ch++) {
							for (int f = 0; f < c.Filters; f++) {
								// The input channel takes the object's place in the filter index
								// and the output filter takes the channel's place, to match the
								// filter blob's shape.
								expected[at(0, y, x, f, outH, outW, c.Filters)] +=
								    double(in[at(0, iy, ix, ch, c.Height, c.Width, c.Channels)]) *
								    w[at(ch, fy, fx, f, c.FilterSize, c.FilterSize, c.Filters)];
							}
						}
					}
				}
			}
		}
		ExpectClose(actual, expected, "transposed convolution");
	}
}

TEST(LayerReferenceTest, FullyConnectedMatchesReference)
{
	std::mt19937 random(3);
	// Batch width 2 and list size 3 make 6 objects. Height, width and channels are flattened into
	// the 24 inputs of each.
	const auto input = RandomBlob(random, MakeDesc({1, 2, 3, 4, 3, 1, 2}));
	const int inputSize = 4 * 3 * 2;
	const int elements = 5;
	const auto weights = RandomBlob(random, MakeDesc({elements, 1, 1, 1, 1, 1, inputSize}));
	const auto freeTerms = RandomBlob(random, MakeDesc({1, 1, 1, 1, 1, 1, elements}));
	CPtr<KelpML::CFullyConnectedLayer> fc(new KelpML::CFullyConnectedLayer(Engine()));
	fc->SetNumberOfElements(elements);
	fc->SetWeightsData(weights);
	fc->SetFreeTermData(freeTerms);
	COneLayerNet net(*fc, {input});
	const std::vector<float> actual = net.Run();
	EXPECT_EQ(net.OutputDesc().ObjectCount(), 6);
	EXPECT_EQ(net.OutputDesc().Channels(), elements);
	const std::vector<float> in = ValuesOf(*input);
	const std::vector<float> w = ValuesOf(*weights);
	const std::vector<float> b = ValuesOf(*freeTerms);
	std::vector<double> expected(6 * elements);
	for (int o = 0; o < 6; o++) {
		for (int e = 0; e < elements; e++) {
			double sum = b[e];
			for (int k = 0; k < inputSize; k++) {
				// Weights are stored element by element, 24 in a row. The input needs no
				// reordering, since its own memory order is the flattened order.
				sum += double(w[e * inputSize + k]) * in[o * inputSize + k];
			}
			expected[o * elements + e] = sum;
		}
	}
	ExpectClose(actual, expected, "fully connected");
}

TEST(LayerReferenceTest, PoolingMatchesReference)
{
	std::mt19937 random(4);
	struct CCase
	{
		int Height, Width, FilterHeight, FilterWidth, Stride, Padding;
	};
	// The second case gives (9 + 2 - 3) / 2 + 1 = 5 cells along each side.
	std::vector<CCase> cases{{8, 9, 2, 2, 2, 0}, {9, 9, 3, 3, 2, 1}, {7, 6, 3, 2, 1, 1}};
	const auto draw = [&](int low, int high) {
		return std::uniform_int_distribution<int>(low, high)(random);
	};
	for (int i = 0; i < 20; i++) {
		CCase c{0, 0, draw(1, 4), draw(1, 4), draw(1, 3), 0};
		// Padding stays below the shorter filter side, so each window covers at least one input
		// cell. Otherwise the mean below would divide by zero.
		c.Padding = draw(0, std::min(c.FilterHeight, c.FilterWidth) - 1);
		// The padded input must hold at least one window. With filter 4 and padding 1 the height
		// starts at 2, as 2 + 2 * 1 = 4.
		c.Height = std::max(c.FilterHeight - 2 * c.Padding, 1) + draw(0, 6);
		c.Width = std::max(c.FilterWidth - 2 * c.Padding, 1) + draw(0, 6);
		cases.push_back(c);
	}
	for (const CCase& c : cases) {
		for (const bool isMax : {true, false}) {
			const int channels = 3;
			const auto input = RandomBlob(random, MakeDesc({1, 2, 1, c.Height, c.Width, 1, channels}));
			// The window, stride and padding setters are reached through the common base, so one
			// piece of code sets up both kinds.
			CPtr<KelpML::CPoolingLayer> pool;
			if (isMax) {
				pool = new KelpML::CMaxPoolingLayer(Engine());
			} else {
				pool = new KelpML::CMeanPoolingLayer(Engine());
			}
			pool->SetFilterHeight(c.FilterHeight);
			pool->SetFilterWidth(c.FilterWidth);
			pool->SetStrideHeight(c.Stride);
			pool->SetStrideWidth(c.Stride);
			pool->SetPaddingHeight(c.Padding);
			pool->SetPaddingWidth(c.Padding);
			COneLayerNet net(*pool, {input});
			const std::vector<float> actual = net.Run();
			const int outH = (c.Height + 2 * c.Padding - c.FilterHeight) / c.Stride + 1;
			const int outW = (c.Width + 2 * c.Padding - c.FilterWidth) / c.Stride + 1;
			ASSERT_EQ(net.OutputDesc().Height(), outH);
			ASSERT_EQ(net.OutputDesc().Width(), outW);
			const std::vector<float> in = ValuesOf(*input);
			std::vector<double> expected;
			for (int o = 0; o < 2; o++) {
				for (int y = 0; y < outH; y++) {
					for (int x = 0; x < outW; x++) {
						for (int ch = 0; ch < channels; ch++) {
							// Starting from minus infinity keeps the maximum right for windows
							// whose values are all negative.
							double best = -std::numeric_limits<double>::infinity();
							double sum = 0;
							int count = 0;
							for (int fy = 0; fy < c.FilterHeight; fy++) {
								for (int fx = 0; fx < c.FilterWidth; fx++) {
									const int iy = y * c.Stride - c.Padding + fy;
									const int ix = x * c.Stride - c.Padding + fx;
									// Cells in the padding are left out altogether and not taken
									// as zeros, since a zero would win the maximum over negative
									// values.
									if (iy >= 0 && iy < c.Height && ix >= 0 && ix < c.Width) {
										const double v = in[at(o, iy, ix, ch, c.Height, c.Width, channels)];
										best = std::max(best, v);
										sum += v;
										count++;
									}
								}
							}
							// The mean is taken over the cells inside the input, not over the
							// window's area: a 3 x 3 window with padding 1 covers 4 cells in a
							// corner and divides by 4. The loops run in memory order, so appending
							// puts each value in its place.
							expected.push_back(isMax ? best : sum / count);
						}
					}
				}
			}
			ExpectClose(actual, expected, isMax ? "max pooling" : "mean pooling");
		}
	}
}

TEST(LayerReferenceTest, GlobalPoolingMatchesReference)
{
	std::mt19937 random(5);
	const int h = 5, w = 4, c = 3;
	const auto input = RandomBlob(random, MakeDesc({1, 2, 1, h, w, 1, c}));
	const std::vector<float> in = ValuesOf(*input);
	for (const bool isMax : {true, false}) {
		// Held by the base layer's type, as global pooling has no window to set and only needs to
		// be run.
		CPtr<KelpML::CBaseLayer> pool;
		if (isMax) {
			pool = new KelpML::CGlobalMaxPoolingLayer(Engine());
		} else {
			pool = new KelpML::CGlobalMeanPoolingLayer(Engine());
		}
		COneLayerNet net(*pool, {input});
		const std::vector<float> actual = net.Run();
		EXPECT_EQ(net.OutputDesc().Height(), 1);
		std::vector<double> expected;
		for (int o = 0; o < 2; o++) {
			for (int ch = 0; ch < c; ch++) {
				double best = -1e30;
				double sum = 0;
				for (int p = 0; p < h * w; p++) {
					// The type is given explicitly because the arguments are a double and a float,
					// from which std::max cannot deduce one type. The index p walks the 20 pixels
					// of an object without splitting them into rows.
					best = std::max<double>(best, in[(o * h * w + p) * c + ch]);
					sum += in[(o * h * w + p) * c + ch];
				}
				expected.push_back(isMax ? best : sum / (h * w));
			}
		}
		ExpectClose(actual, expected, "global pooling");
	}
}

TEST(LayerReferenceTest, BatchNormalizationMatchesReference)
{
	std::mt19937 random(6);
	const int c = 4;
	const auto input = RandomBlob(random, MakeDesc({1, 3, 1, 2, 3, 1, c}));
	const auto scale = RandomBlob(random, MakeDesc({1, 1, 1, 1, 1, 1, c}));
	const auto bias = RandomBlob(random, MakeDesc({1, 1, 1, 1, 1, 1, c}));
	const auto mean = RandomBlob(random, MakeDesc({1, 1, 1, 1, 1, 1, c}));
	// The variances are drawn from a positive range, because the reference takes their square
	// root.
	const auto variance = BlobOf(MakeDesc({1, 1, 1, 1, 1, 1, c}), RandomValues(random, c, 0.1f, 2.f));
	CPtr<KelpML::CBatchNormalizationLayer> bn(new KelpML::CBatchNormalizationLayer(Engine()));
	bn->SetScaleData(scale);
	bn->SetBiasData(bias);
	bn->SetMeanData(mean);
	bn->SetVarianceData(variance);
	// The layer gets epsilon as a float, so the reference below widens the same float instead of
	// using the double 1e-3.
	bn->SetEpsilon(1e-3f);
	COneLayerNet net(*bn, {input});
	const std::vector<float> actual = net.Run();
	const std::vector<float> in = ValuesOf(*input);
	const auto g = ValuesOf(*scale), b = ValuesOf(*bias), m = ValuesOf(*mean), v = ValuesOf(*variance);
	std::vector<double> expected(in.size());
	for (size_t i = 0; i < in.size(); i++) {
		// Channels vary fastest, so the remainder by 4 is the channel, whatever the object or
		// pixel.
		const size_t ch = i % c;
		// The order matters: the mean is subtracted first, epsilon is added under the root, and
		// scale and bias are applied last.
		expected[i] = (in[i] - double(m[ch])) / std::sqrt(double(v[ch]) + double(1e-3f)) * g[ch] + b[ch];
	}
	ExpectClose(actual, expected, "batch normalisation");
}

TEST(LayerReferenceTest, ActivationsMatchReference)
{
	std::mt19937 random(7);
	// 2 * 3 * 5 * 4 = 120 values. The range from -5 to 5 goes past the points where the functions
	// change: 0, the upper threshold 3, and -3 and 3 for h-swish.
	const auto input = BlobOf(MakeDesc({1, 2, 1, 3, 5, 1, 4}), RandomValues(random, 120, -5.f, 5.f));
	const std::vector<float> in = ValuesOf(*input);
	struct CCase
	{
		const char* Name;
		std::function<CPtr<KelpML::CBaseLayer>()> Create;
		std::function<double(double)> Reference;
	};
	// For x = 4 the references for relu, relu6, leaky relu and h-swish give 4, 3, 4 and 4. For x =
	// -1 they give 0, 0, -0.2 and -1 * 2 / 6 = -0.33.
	const CCase cases[] = {
	    {"relu", [] { return CPtr<KelpML::CBaseLayer>(new KelpML::CReLULayer(Engine())); },
	     [](double x) { return std::max(x, 0.0); }},
	    {"relu6",
	     [] {
		     // The threshold is set through the layer's own type before the pointer is turned into
		     // the base type that the table needs.
		     CPtr<KelpML::CReLULayer> layer(new KelpML::CReLULayer(Engine()));
		     layer->SetUpperThreshold(3.f);
		     return CPtr<KelpML::CBaseLayer>(layer);
	     },
	     [](double x) { return std::clamp(x, 0.0, 3.0); }},
	    {"leaky relu",
	     [] {
		     // The slope is a float, and 0.2f differs slightly from the double 0.2, so the
		     // reference widens 0.2f as well.
		     CPtr<KelpML::CLeakyReLULayer> layer(new KelpML::CLeakyReLULayer(Engine()));
		     layer->SetAlpha(0.2f);
		     return CPtr<KelpML::CBaseLayer>(layer);
	     },
	     [](double x) { return x > 0 ? x : double(0.2f) * x; }},
	    {"sigmoid", [] { return CPtr<KelpML::CBaseLayer>(new KelpML::CSigmoidLayer(Engine())); },
	     [](double x) { return 1 / (1 + std::exp(-x)); }},
	    {"tanh", [] { return CPtr<KelpML::CBaseLayer>(new KelpML::CTanhLayer(Engine())); },
	     [](double x) { return std::tanh(x); }},
	    {"h-swish", [] { return CPtr<KelpML::CBaseLayer>(new KelpML::CHSwishLayer(Engine())); },
	     [](double x) { return x * std::clamp(x + 3, 0.0, 6.0) / 6; }},
	};
	for (const CCase& c : cases) {
		// The layer is made only when its case comes up, and the pointer keeps it alive while its
		// network runs.
		CPtr<KelpML::CBaseLayer> layer = c.Create();
		COneLayerNet net(*layer, {input});
		std::vector<double> expected(in.size());
		std::transform(in.begin(), in.end(), expected.begin(), [&](float x) { return c.Reference(x); });
		ExpectClose(net.Run(), expected, c.Name);
	}
}

TEST(LayerReferenceTest, ConcatenationAndElementwiseMatchReference)
{
	std::mt19937 random(8);
	// The three inputs agree in everything but their channels: 2, 3 and 2.
	const auto a = RandomBlob(random, MakeDesc({1, 2, 1, 3, 2, 1, 2}));
	const auto b = RandomBlob(random, MakeDesc({1, 2, 1, 3, 2, 1, 3}));
	const auto c = RandomBlob(random, MakeDesc({1, 2, 1, 3, 2, 1, 2}));
	const auto va = ValuesOf(*a), vb = ValuesOf(*b), vc = ValuesOf(*c);
	// 2 objects of 3 x 2 pixels.
	const int pixels = 12;

	CPtr<KelpML::CConcatChannelsLayer> concat(new KelpML::CConcatChannelsLayer(Engine()));
	COneLayerNet concatNet(*concat, {a, b, c});
	std::vector<double> expected;
	// Channels lie together within a pixel, so the result alternates between the inputs pixel by
	// pixel: 2 values of a, 3 of b and 2 of c make its 7 channels. Appending whole blobs one after
	// another would be wrong.
	for (int p = 0; p < pixels; p++) {
		expected.insert(expected.end(), va.begin() + p * 2, va.begin() + p * 2 + 2);
		expected.insert(expected.end(), vb.begin() + p * 3, vb.begin() + p * 3 + 3);
		expected.insert(expected.end(), vc.begin() + p * 2, vc.begin() + p * 2 + 2);
	}
	ExpectClose(concatNet.Run(), expected, "concatenation");
	EXPECT_EQ(concatNet.OutputDesc().Channels(), 7);

	// Element-wise layers need equal shapes, so b with its 3 channels cannot be used, and d is
	// made to the shape of a.
	const auto d = RandomBlob(random, a->GetDesc());
	const auto vd = ValuesOf(*d);
	CPtr<KelpML::CEltwiseSumLayer> sum(new KelpML::CEltwiseSumLayer(Engine()));
	// Three inputs, not two, so a layer that stopped after the first pair would be found out.
	COneLayerNet sumNet(*sum, {a, c, d});
	CPtr<KelpML::CEltwiseMulLayer> product(new KelpML::CEltwiseMulLayer(Engine()));
	COneLayerNet productNet(*product, {a, c, d});
	std::vector<double> sums(va.size());
	std::vector<double> products(va.size());
	for (size_t i = 0; i < va.size(); i++) {
		sums[i] = double(va[i]) + vc[i] + vd[i];
		products[i] = double(va[i]) * vc[i] * vd[i];
	}
	ExpectClose(sumNet.Run(), sums, "element-wise sum");
	ExpectClose(productNet.Run(), products, "element-wise product");
}

TEST(LayerReferenceTest, UpsamplingMatchesReference)
{
	std::mt19937 random(9);
	// The factors differ between the axes, so swapping height and width cannot go unnoticed.
	const int h = 3, w = 4, c = 2, fy = 2, fx = 3;
	const auto input = RandomBlob(random, MakeDesc({1, 2, 1, h, w, 1, c}));
	const std::vector<float> in = ValuesOf(*input);
	for (const KelpML::TUpsamplingMode mode : {KelpML::UM_Nearest, KelpML::UM_Bilinear}) {
		CPtr<KelpML::CUpsampling2DLayer> up(new KelpML::CUpsampling2DLayer(Engine()));
		up->SetHeightCopyCount(fy);
		up->SetWidthCopyCount(fx);
		up->SetMode(mode);
		COneLayerNet net(*up, {input});
		const std::vector<float> actual = net.Run();
		ASSERT_EQ(net.OutputDesc().Height(), h * fy);
		ASSERT_EQ(net.OutputDesc().Width(), w * fx);
		// Source position of a result sample along an axis, with its two neighbours and weight.
		const auto source = [&](int i, int factor, int size, int& low, int& high, double& weight) {
			// Each source sample is repeated factor times: with factor 3, results 3 to 5 come from
			// sample 1. Equal neighbours and a weight of 0 let the blend below serve both modes.
			if (mode == KelpML::UM_Nearest) {
				low = high = i / factor;
				weight = 0;
				return;
			}
			// Samples are matched by their centres. With factor 2 and size 3, result 1 is at 1.5 /
			// 2 - 0.5 = 0.25, three quarters of sample 0 and one quarter of sample 1. Result 0
			// would be at -0.25 and result 5 at 2.25, so they are clamped to the edge samples 0
			// and 2.
			const double position = std::clamp((i + 0.5) / factor - 0.5, 0.0, size - 1.0);
			low = static_cast<int>(std::floor(position));
			// On the last sample there is no next one, so it becomes its own neighbour and the
			// index stays inside the blob.
			high = std::min(low + 1, size - 1);
			weight = position - low;
		};
		std::vector<double> expected;
		for (int o = 0; o < 2; o++) {
			for (int y = 0; y < h * fy; y++) {
				for (int x = 0; x < w * fx; x++) {
					int y0, y1, x0, x1;
					double wy, wx;
					source(y, fy, h, y0, y1, wy);
					source(x, fx, w, x0, x1, wx);
					for (int ch = 0; ch < c; ch++) {
						const auto v = [&](int yy, int xx) { return double(in[at(o, yy, xx, ch, h, w, c)]); };
						// Blends along the width in the upper and lower rows first, then between
						// the two rows by wy.
						expected.push_back((v(y0, x0) * (1 - wx) + v(y0, x1) * wx) * (1 - wy) +
						                   (v(y1, x0) * (1 - wx) + v(y1, x1) * wx) * wy);
					}
				}
			}
		}
		ExpectClose(actual, expected,
		            mode == KelpML::UM_Nearest ? "nearest upsampling" : "bilinear upsampling");
	}
}

TEST(LayerReferenceTest, SoftmaxMatchesReference)
{
	std::mt19937 random(10);
	// 2 * 2 * 3 * 4 = 48 values.
	const auto input = BlobOf(MakeDesc({1, 2, 1, 2, 3, 1, 4}), RandomValues(random, 48, -10.f, 10.f));
	const std::vector<float> in = ValuesOf(*input);
	for (const auto area : {KelpML::CSoftmaxLayer::NA_ObjectSize, KelpML::CSoftmaxLayer::NA_Channel}) {
		CPtr<KelpML::CSoftmaxLayer> softmax(new KelpML::CSoftmaxLayer(Engine()));
		softmax->SetNormalizationArea(area);
		COneLayerNet net(*softmax, {input});
		// The values to be normalised together lie next to each other: 4 channels of a pixel, or
		// the 2 * 3 * 4 = 24 values of an object. Both sizes divide 48, so the steps below end
		// exactly at the end of the input.
		const size_t group = area == KelpML::CSoftmaxLayer::NA_Channel ? 4 : 24;
		std::vector<double> expected(in.size());
		for (size_t first = 0; first < in.size(); first += group) {
			double total = 0;
			for (size_t i = first; i < first + group; i++) {
				// The inputs stay within -10 and 10, so the exponentials are far from overflow and
				// need no shift by the maximum.
				total += std::exp(double(in[i]));
			}
			for (size_t i = first; i < first + group; i++) {
				expected[i] = std::exp(double(in[i])) / total;
			}
		}
		ExpectClose(net.Run(), expected, "softmax");
	}
}

TEST(LayerReferenceTest, ReshapeKeepsOrderAndTransposeMovesElements)
{
	std::mt19937 random(11);
	const auto input = RandomBlob(random, MakeDesc({1, 2, 3, 4, 5, 1, 6}));
	const std::vector<float> in = ValuesOf(*input);

	CPtr<KelpML::CReshapeLayer> reshape(new KelpML::CReshapeLayer(Engine()));
	// Batch width and width are not set and keep their sizes 2 and 5. The height of -1 is worked
	// out from what is left: 720 elements / (2 * 1 * 5 * 2) = 36.
	reshape->SetTargetDimension(KelpML::BD_ListSize, 1);
	reshape->SetTargetDimension(KelpML::BD_Height, -1);
	reshape->SetTargetDimension(KelpML::BD_Channels, 2);
	COneLayerNet reshapeNet(*reshape, {input});
	// The expected values are the input as it stands, since a reshape gives new sizes to the same
	// sequence.
	ExpectClose(reshapeNet.Run(), std::vector<double>(in.begin(), in.end()), "reshape");
	EXPECT_EQ(reshapeNet.OutputDesc().Height(), 3 * 4 * 3);
	EXPECT_EQ(reshapeNet.OutputDesc().Width(), 5);

	CPtr<KelpML::CTransposeLayer> transpose(new KelpML::CTransposeLayer(Engine()));
	// Unlike the reshape, exchanging channels with list size moves elements in memory. The sizes 6
	// and 3 differ, so a layer that left the shape alone would fail the checks below.
	transpose->SetTransposedDimensions(KelpML::BD_Channels, KelpML::BD_ListSize);
	COneLayerNet transposeNet(*transpose, {input});
	const std::vector<float> actual = transposeNet.Run();
	const CBlobDesc& out = transposeNet.OutputDesc();
	ASSERT_EQ(out.ListSize(), 6);
	ASSERT_EQ(out.Channels(), 3);
	std::vector<double> expected(in.size());
	for (int bw = 0; bw < 2; bw++) {
		for (int l = 0; l < 3; l++) {
			// The 4 * 5 pixels keep their order, so one index covers height and width.
			for (int p = 0; p < 20; p++) {
				for (int ch = 0; ch < 6; ch++) {
					// List position and channel trade places around the pixel. For bw = 0, l = 1,
					// p = 2, ch = 3 the input element (20 + 2) * 6 + 3 = 135 goes to (3 * 20 + 2)
					// * 3 + 1 = 187.
					expected[((bw * 6 + ch) * 20 + p) * 3 + l] = in[((bw * 3 + l) * 20 + p) * 6 + ch];
				}
			}
		}
	}
	ExpectClose(actual, expected, "transpose");
}

} // namespace
