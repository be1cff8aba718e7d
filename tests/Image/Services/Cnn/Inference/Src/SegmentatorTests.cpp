/*
 * Tests the segmentator by running tiny networks whose outputs can be worked out by hand. An image
 * passes through the optional preprocessor, the filler and the network, and the output channels
 * are then split into layers. Channel 0 becomes the detection layer through a sigmoid, and the
 * remaining channels become class layers through a softmax across them. Storage has to be set
 * before Segment is called.
 */
#include "InferenceTestNetworks.h"

#include <Segmentator.h>
#include <SemanticSegmentationPreprocessor.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Image::Cnn::CImageSegmentator;
using Image::Cnn::ISegmentationResult;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace {

float sigmoid(float x)
{
	return 1 / (1 + std::exp(-x));
}

} // namespace

// The network computes one weighted sum per output channel for each pixel, which the loops below
// repeat in plain code. Pixel (0, 0) has only blue, 30 / 255 = 0.118, so channel 0 gives -0.5 +
// 0.5 * 0.118 = -0.441 and a detection value of about 0.391.
TEST(SegmentatorTests, FourChannelsGiveDetectionAndThreeClassLayersRowByRow)
{
	// Four rows of three, one row per output channel, in the order red, green, blue.
	const std::vector<float> weights = {1, -2, 0.5f, 0, 3, 1, -1, 1, 2, 2, 0, -3};
	const std::vector<float> bias = {-0.5f, 0.25f, 0, 1};
	CImageSegmentator segmentator;
	segmentator.Storage = InferenceTest::Stored(InferenceTest::PointwiseNetwork(3, weights, bias),
	                                            InferenceTest::ImageFiller({0, 1, 2}, {}).Ptr());
	const int width = 4;
	const int height = 3;
	// Red depends on x alone, green on y alone and blue on both, so swapped axes or channels would
	// show. The largest values are 180, 160 and 90, all within a byte.
	const auto colour = [](int x, int y) {
		Image::CRGBColor c;
		c.Red = static_cast<uint8_t>(60 * x);
		c.Green = static_cast<uint8_t>(80 * y);
		c.Blue = static_cast<uint8_t>(30 + 10 * x * y);
		return c;
	};
	const CPtr<const Image::IImage> image = TestImages::ColorImage(width, height, colour);

	const CPtr<ISegmentationResult> result = segmentator.Segment(image.Ptr(), false);
	EXPECT_EQ(result->GetLayerSize(), CSize(width, height));
	ASSERT_EQ(result->GetClassificationLayersCount(), 3);
	ASSERT_EQ(result->GetDetectionLayer().Size(), width * height);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const Image::CRGBColor c = colour(x, y);
			const float input[3] = {c.Red / 255.f, c.Green / 255.f, c.Blue / 255.f};
			float output[4];
			for (int f = 0; f < 4; f++) {
				output[f] = bias[f];
				for (int i = 0; i < 3; i++) {
					output[f] += weights[f * 3 + i] * input[i];
				}
			}
			const int at = y * width + x;
			EXPECT_NEAR(result->GetDetectionLayer()[at], sigmoid(output[0]), 1e-5) << x << ", " << y;
			// The softmax runs over channels 1 to 3 only; channel 0 takes no part in the total.
			const float total = std::exp(output[1]) + std::exp(output[2]) + std::exp(output[3]);
			for (int k = 0; k < 3; k++) {
				ASSERT_EQ(result->GetClassificationLayer(k).Size(), width * height);
				EXPECT_NEAR(result->GetClassificationLayer(k)[at], std::exp(output[k + 1]) / total, 1e-5);
			}
		}
	}
	ExpectInternalError([&] { result->GetClassificationLayer(3); }, "index < classificationLayers.Size()");

	// A second run is independent of the first.
	const CPtr<ISegmentationResult> again = segmentator.Segment(image.Ptr(), true);
	// Equality is exact here, with no tolerance, even though the last argument of Segment differs
	// between the runs.
	EXPECT_EQ(again->GetDetectionLayer(), result->GetDetectionLayer());
	for (int k = 0; k < 3; k++) {
		EXPECT_EQ(again->GetClassificationLayer(k), result->GetClassificationLayer(k));
	}
}

// The resizer brings the 20 x 20 image up to one step of 32 on each side, and the layers take that
// size, not the size of the image passed in. The image is uniform, so resizing leaves its value
// alone: 204 / 255 = 0.8, the network gives 2 * 0.8 - 1 = 0.6, and the sigmoid about 0.646.
TEST(SegmentatorTests, OneChannelGivesOnlyTheDetectionLayerOfThePreparedImage)
{
	CImageSegmentator segmentator;
	segmentator.Storage = InferenceTest::Stored(InferenceTest::PointwiseNetwork(1, {2}, {-1}),
	                                            InferenceTest::ImageFiller({0}, {}).Ptr());
	const CPtr<Image::Cnn::CKeyValueMetaparams> metaparams = new Image::Cnn::CKeyValueMetaparams;
	metaparams->SetValue(L"MaxImageSide", L"512");
	metaparams->SetValue(L"ImageSideStep", L"32");
	const CPtr<Image::Cnn::CSemanticSegmentationPreprocessor> resize =
	    new Image::Cnn::CSemanticSegmentationPreprocessor;
	resize->SetParams(metaparams.Ptr());
	segmentator.Preprocessor = resize.Ptr();
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(20, 20, [](int, int) -> uint8_t { return 204; });

	const CPtr<ISegmentationResult> result = segmentator.Segment(image.Ptr(), false);
	EXPECT_EQ(result->GetLayerSize(), CSize(32, 32));
	EXPECT_EQ(result->GetClassificationLayersCount(), 0);
	ASSERT_EQ(result->GetDetectionLayer().Size(), 32 * 32);
	for (const float value : result->GetDetectionLayer()) {
		ASSERT_NEAR(value, sigmoid(2 * 0.8f - 1), 1e-5);
	}
	ExpectInternalError([&] { result->GetClassificationLayer(0); }, "index < classificationLayers.Size()");
}

TEST(SegmentatorTests, ContractErrors)
{
	CImageSegmentator segmentator;
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(4, 4, [](int, int) -> uint8_t { return 0; });
	ExpectInternalError([&] { segmentator.Segment(image.Ptr(), false); }, "Storage != nullptr");
	// Storage is still null here, so the message shows that the image is checked before it.
	ExpectInternalError([&] { segmentator.Segment(nullptr, false); }, "image != nullptr");
	ExpectInternalError([&] { segmentator.postProcess(nullptr); }, "output != nullptr");
	// Two objects in one batch, where post-processing takes the output for exactly one image.
	const CPtr<KelpML::CDnnBlob> twoObjects = KelpML::CDnnBlob::Create2DImageBlob(
	    KelpML::GetDefaultCpuMathEngine(), KelpML::CT_Float, 1, 2, 3, 3, 2);
	ExpectInternalError([&] { segmentator.postProcess(twoObjects.Ptr()); }, "GetObjectCount() == 1");
	ExpectInternalError([] { Image::Cnn::CSegmentationResult({0, 3}, 1); }, "layerSize.cx >= 1");
	// Zero class layers is a valid count, as the one-channel network shows, but a negative count
	// is refused.
	ExpectInternalError(
	    [] {
		    Image::Cnn::CSegmentationResult({3, 3}, -1);
	    },
	    "classificationLayersCount >= 0");
}
