// The glare detectors on tiny networks served by the patterns manager: the features network's five
// block inputs against a plain normalisation of the collector's blocks, the [x][y] heat map of both
// detectors, the strict threshold, the image formats, and networks or blocks that do not fit.

#include "GlareTestNetworks.h"

#include <CanGlareDetector.h>
#include <GlareDetectorFeaturesConverter.h>
#include <GlareDetectorOnFeatures.h>
#include <QualityAssessmentContextCollector.h>

#include <CheckErrors.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Image::CBlockContext;
using Image::CCanGlareDetector;
using Image::CGlareDetectorOnFeatures;
using Image::CGlareHeatMap;
using Image::CGlareMap;
using LObj::CPtr;
using TestSupport::ExpectInternalError;

constexpr int BlockSize = 16;

// The side of a page of that many blocks: the collector leaves a margin of one pixel.
constexpr int sideOf(int blocks)
{
	// Three blocks, for example, need 3 * 16 + 2 = 50 pixels: one spare pixel on either side.
	return blocks * BlockSize + 2;
}

// Writes only the networks it is given. A null pointer leaves that file out, which is how the
// tests make a network missing.
struct CGlareFolder : TestSupport::CPatternsFolder
{
	explicit CGlareFolder(const CPtr<Image::Cnn::CNetworkStorage>& features,
	                      const CPtr<Image::Cnn::CNetworkStorage>& can = nullptr)
	    : TestSupport::CPatternsFolder("GlareDetectorTests")
	{
		if (features != nullptr) {
			Image::Cnn::WriteCnnModel(*features, Path("glareDetector.cnnmodel"));
		}
		if (can != nullptr) {
			Image::Cnn::WriteCnnModel(*can, Path("CANGlareDetector.cnnmodel"));
		}
	}
};

// Levels that differ from block to block and inside every block.
cv::Mat page(int width, int height)
{
	return TestImages::GrayMat(width, height,
	                           [](int x, int y) { return (x * 7 + y * 13 + (x * y) % 17) % 256; });
}

// The values of one input, block after block, as the features network takes them.
std::vector<std::vector<float>> blockValues(const LObj::CArray<CBlockContext>& blocks, int input)
{
	// Input 0 holds the five statistics of a block in this fixed order; inputs 1 to 4 hold its run
	// histograms. The order matters, because the comparison goes channel by channel.
	std::vector<std::vector<float>> values;
	for (const CBlockContext& block : blocks) {
		if (input == 0) {
			values.push_back({static_cast<float>(block.FirstBin), static_cast<float>(block.LastBin),
			                  static_cast<float>(block.Mean), block.Sigma, static_cast<float>(block.Range)});
		} else {
			// Input 1 is histogram 0, hence the shift by one.
			const CBlockContext::CRunHistogram& runs = block.Runs[static_cast<size_t>(input - 1)];
			values.emplace_back(runs.begin(), runs.end());
		}
	}
	return values;
}

// Each channel over the blocks: (x - mean) / (population deviation + 0.001), flattened.
std::vector<float> normalised(const std::vector<std::vector<float>>& values)
{
	// Takes the channel count from the first block, so there must be at least one block and all
	// must have the same length.
	const size_t channels = values[0].size();
	std::vector<float> flat(values.size() * channels);
	for (size_t k = 0; k < channels; k++) {
		double mean = 0;
		for (const std::vector<float>& block : values) {
			mean += block[k];
		}
		mean /= static_cast<double>(values.size());
		double variance = 0;
		for (const std::vector<float>& block : values) {
			variance += (block[k] - mean) * (block[k] - mean);
		}
		// The added 0.001 keeps the division defined when a channel is the same in all blocks; the
		// result is then 0. For the values 1 and 3, the mean is 2 and the deviation 1, which gives
		// about -0.999 and 0.999.
		const double deviation = std::sqrt(variance / static_cast<double>(values.size())) + 0.001;
		for (size_t b = 0; b < values.size(); b++) {
			// All channels of one block lie together: with 5 channels, channel 2 of block 4 is at
			// 4 * 5 + 2 = 22.
			flat[b * channels + k] = static_cast<float>((values[b][k] - mean) / deviation);
		}
	}
	return flat;
}

// Reads what the last run left in the named input and returns its shape as objects, height, width
// and channels. The blob exists only once the network has been given data, hence the check.
std::vector<float> sourceValues(Image::Cnn::IStorage& network, const std::string& name,
                                std::vector<int>& shape)
{
	const CPtr<KelpML::CDnnBlob> blob = network.GetSourceLayer(name.c_str())->GetBlob();
	LOBJ_CHECK(blob != nullptr);
	shape = {blob->GetObjectCount(), blob->GetHeight(), blob->GetWidth(), blob->GetChannelsCount()};
	std::vector<float> values(static_cast<size_t>(blob->GetDataSize()));
	blob->CopyTo(values.data());
	return values;
}

// Gives the very network the detector ran on, since the manager returns the same object to one
// thread. Call it after DetectGlare and on the same thread, or the inputs will not be there to
// read.
CPtr<Image::Cnn::IStorage> featuresNetworkCopy()
{
	return Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(
	    GlareTest::FeaturesNetworkFile);
}

TEST(GlareDetectorTests, TheFiveInputsAreTheBlocksValuesNormalisedPerChannel)
{
	const CGlareFolder folder(
	    GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()));
	// Three columns and two rows of blocks, so that a map read [y][x] would not even have the shape.
	const CPtr<Image::IImage> gray = TestImages::GrayImage(page(sideOf(3), sideOf(2)));
	// The expected values come from these blocks, so the collector's settings have to agree with
	// those in the network's metaparameters.
	const CPtr<Image::CQualityAssessmentContextCollector> collector =
	    new Image::CQualityAssessmentContextCollector(BlockSize, 50, 90, 0);
	ASSERT_TRUE(collector->BuildContext(gray.Ptr()));
	const LObj::CArray<CBlockContext>& blocks = collector->GetBlocks();
	// Three columns by two rows.
	ASSERT_EQ(blocks.Size(), 6);

	CGlareHeatMap heat;
	CGlareDetectorOnFeatures().DetectGlare(gray.Ptr(), heat);

	const CPtr<Image::Cnn::IStorage> network = featuresNetworkCopy();
	std::vector<float> means;
	for (int input = 0; input < 5; input++) {
		SCOPED_TRACE("input_" + std::to_string(input + 1));
		const std::vector<float> expected = normalised(blockValues(blocks, input));
		std::vector<int> shape;
		const std::vector<float> values = sourceValues(*network, "input_" + std::to_string(input + 1), shape);
		// The five statistics, or 16 + 1 = 17 values of a run histogram.
		const int channels = input == 0 ? 5 : BlockSize + 1;
		// One object whose height is the two rows of blocks and whose width is the three columns.
		EXPECT_EQ(shape, (std::vector<int>{1, 2, 3, channels}));
		ASSERT_EQ(values.size(), expected.size());
		for (size_t i = 0; i < values.size(); i++) {
			ASSERT_NEAR(values[i], expected[i], 1e-4) << "value " << i;
		}
		if (input == 0) {
			// The block means are among the channels of the first input, and the heat map is
			// checked against them after the loop.
			means = expected;
		}
	}
	// heat[x][y] is the normalised mean of the block in column x and row y.
	ASSERT_EQ(heat.Size(), 3);
	for (int x = 0; x < 3; x++) {
		ASSERT_EQ(heat[x].Size(), 2);
		for (int y = 0; y < 2; y++) {
			// The blocks run row by row: column 2 of row 1 is block 1 * 3 + 2 = 5, whose channels
			// begin at 25.
			EXPECT_NEAR(heat[x][y], means[static_cast<size_t>((y * 3 + x) * 5 + GlareTest::MeanChannel)],
			            1e-4)
			    << x << ", " << y;
		}
	}
}

TEST(GlareDetectorTests, ASinglePageBlockGivesAllZeroInputs)
{
	const CGlareFolder folder(
	    GlareTest::FeaturesNetwork(BlockSize, 1, 0.25f, GlareTest::Metaparams(BlockSize, 0).Ptr()));
	CGlareHeatMap heat;
	CGlareDetectorOnFeatures().DetectGlare(TestImages::GrayImage(page(sideOf(1), sideOf(1))).Ptr(), heat);
	const CPtr<Image::Cnn::IStorage> network = featuresNetworkCopy();
	for (int input = 1; input <= 5; input++) {
		std::vector<int> shape;
		for (const float value : sourceValues(*network, "input_" + std::to_string(input), shape)) {
			// With one block each value equals its own mean, so the result is 0 / 0.001, exactly
			// 0.
			ASSERT_EQ(value, 0.f) << "input_" << input;
		}
	}
	ASSERT_EQ(heat.Size(), 1);
	ASSERT_EQ(heat[0].Size(), 1);
	// With all inputs at zero only the network's constant 0.25 is left.
	EXPECT_FLOAT_EQ(heat[0][0], 0.25f);
}

TEST(GlareDetectorTests, AHeatValueAboveItsNetworksThresholdIsGlare)
{
	const CGlareFolder folder(
	    GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0.5f).Ptr()),
	    GlareTest::CanNetwork(8, 0.25f));
	// Holds values equal to each threshold, 0.5 and 0.25, and one just above 0.5, which a float
	// can still tell from it.
	const CGlareHeatMap heat = {{0.5f, 0.25f, 0.75f}, {0.5000001f, -1.f, 0.5f}};
	struct CCase
	{
		const Image::CGlareDetector* Detector;
		float Threshold;
		CGlareMap Glare;
	};
	const CGlareDetectorOnFeatures features;
	const CCanGlareDetector can;
	// Equality is not glare: 0.5 stays false for the first detector and 0.25 for the second, while
	// 0.5000001 is true for both.
	const CCase cases[] = {{&features, 0.5f, {{false, false, true}, {true, false, false}}},
	                       {&can, 0.25f, {{true, false, true}, {true, false, true}}}};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Threshold);
		EXPECT_EQ(testCase.Detector->GetGlareThreshold(), testCase.Threshold);
		CGlareMap glare;
		testCase.Detector->ConvertHeatMapToGlareMap(heat, glare);
		EXPECT_EQ(glare, testCase.Glare);
		// The map still holds the first result, and a map that is not empty is refused instead of
		// being overwritten.
		ExpectInternalError([&] { testCase.Detector->ConvertHeatMapToGlareMap(heat, glare); },
		                    "glareMap.IsEmpty()");
	}
}

TEST(GlareDetectorTests, AColourImageIsMadeGrayAndABlackAndWhiteOneRefused)
{
	const CGlareFolder folder(
	    GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()));
	const CPtr<Image::IImage> colour = TestImages::ColorImage(sideOf(4), sideOf(2), [](int x, int y) {
		return Image::CRGBColor(static_cast<uint8_t>(x * 4), static_cast<uint8_t>((x * y) % 251),
		                        static_cast<uint8_t>(y * 7));
	});
	const CGlareDetectorOnFeatures detector;
	CGlareHeatMap ofColour;
	detector.DetectGlare(colour.Ptr(), ofColour);
	CGlareHeatMap ofGray;
	// The same conversion done by the caller beforehand must lead to exactly the same heat values.
	detector.DetectGlare(Image::ConvertToGrayImage(colour.Ptr(), nullptr).Ptr(), ofGray);
	EXPECT_EQ(ofColour, ofGray);
	ASSERT_EQ(ofColour.Size(), 4);

	const CPtr<Image::IImage> blackAndWhite = Image::ConvertToBWImage(colour.Ptr(), 128, nullptr);
	CGlareHeatMap heat;
	ExpectInternalError([&] { detector.DetectGlare(blackAndWhite.Ptr(), heat); }, "IF_BlackAndWhite");
	ExpectInternalError([&] { detector.DetectGlare(nullptr, heat); }, "image != nullptr");
	// The colour image is valid here; the call fails because ofGray already holds a result.
	ExpectInternalError([&] { detector.DetectGlare(colour.Ptr(), ofGray); }, "heatMap.IsEmpty()");
	ExpectInternalError([&] { CCanGlareDetector().DetectGlare(nullptr, heat); }, "image != nullptr");
}

TEST(GlareDetectorTests, NetworksExportedWithoutTheirMetaparametersAreRefused)
{
	using Image::CGlareDetectorMetaparams;
	struct CCase
	{
		const char* Name;
		CPtr<LObj::IObject> Metaparams;
		const char* Check;
	};
	// Each of the first five cases spoils one thing: a number set to -1, or all four feature
	// groups switched off. An object of another class meets the same check as no object at all.
	const CCase cases[] = {
	    {"no block size", new CGlareDetectorMetaparams(-1, 50, 90, 0, true, false, false, false, 0.5f),
	     "AreSet"},
	    {"no unsharp coefficient",
	     new CGlareDetectorMetaparams(BlockSize, -1, 90, 0, true, true, true, true, 0.5f), "AreSet"},
	    {"no black threshold",
	     new CGlareDetectorMetaparams(BlockSize, 50, -1, 0, true, true, true, true, 0.5f), "AreSet"},
	    {"no border", new CGlareDetectorMetaparams(BlockSize, 50, 90, -1, true, true, true, true, 0.5f),
	     "AreSet"},
	    {"no feature group",
	     new CGlareDetectorMetaparams(BlockSize, 50, 90, 0, false, false, false, false, 0.5f), "AreSet"},
	    {"none", nullptr, "metaparams != nullptr"},
	    {"another class", new Image::CGlareDetectorFeaturesConverterParams, "metaparams != nullptr"},
	};
	const CPtr<Image::IImage> gray = TestImages::GrayImage(page(sideOf(2), sideOf(1)));
	// These blocks are valid and match the network's block size, so the refusal can come only from
	// the metaparameters.
	const CPtr<Image::CQualityAssessmentContextCollector> collector =
	    new Image::CQualityAssessmentContextCollector(BlockSize, 50, 90, 0);
	ASSERT_TRUE(collector->BuildContext(gray.Ptr()));
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		// A new folder in each pass, so that the detector meets this case's network and not the
		// previous one.
		const CGlareFolder folder(GlareTest::FeaturesNetwork(BlockSize, 1, 0, testCase.Metaparams.Ptr()));
		const CGlareDetectorOnFeatures detector;
		CGlareHeatMap heat;
		ExpectInternalError([&] { detector.DetectGlare(gray.Ptr(), heat); }, testCase.Check);
		// The entry point that takes ready blocks skips the image but must make the same check.
		ExpectInternalError(
		    [&] {
			    detector.DetectGlareOnFeatures(collector->GetBlocks(), collector->GetImageContext(), heat);
		    },
		    testCase.Check);
		EXPECT_TRUE(heat.IsEmpty());
	}
}

TEST(GlareDetectorTests, BlocksOfAnotherSizeThanTheNetworksAreRefused)
{
	const CGlareFolder folder(
	    GlareTest::FeaturesNetwork(BlockSize, 1, 0, GlareTest::Metaparams(BlockSize, 0).Ptr()));
	// The same page in blocks of 8: twice the columns and rows the network's blocks would give.
	const CPtr<Image::CQualityAssessmentContextCollector> collector =
	    new Image::CQualityAssessmentContextCollector(BlockSize / 2, 50, 90, 0);
	// The side is 2 * 16 + 2 = 34 pixels, which makes 4 by 4 blocks of 8 where the network's size
	// gives 2 by 2.
	ASSERT_TRUE(collector->BuildContext(TestImages::GrayImage(page(sideOf(2), sideOf(2))).Ptr()));
	const CGlareDetectorOnFeatures detector;
	CGlareHeatMap heat;
	ExpectInternalError(
	    [&] { detector.DetectGlareOnFeatures(collector->GetBlocks(), collector->GetImageContext(), heat); },
	    "block.BlockSize == metaparams.BlockSize");
	// The image context is valid, so an empty block list is refused in its own right.
	ExpectInternalError([&] { detector.DetectGlareOnFeatures({}, collector->GetImageContext(), heat); },
	                    "!blocks.IsEmpty()");
	// Neither refused call may leave a partial map behind.
	EXPECT_TRUE(heat.IsEmpty());
}

TEST(GlareDetectorTests, TheCnnDetectorPaintsItsMapFromTheImage)
{
	constexpr int cell = 8;
	const CGlareFolder folder(nullptr, GlareTest::CanNetwork(cell, 0.5f));
	// Five columns and three rows of cells, each of its own red with noise in it.
	cv::Mat bgr(3 * cell, 5 * cell, CV_8UC3);
	// The upper bound is exclusive, so bytes from 0 to 255 occur. Blue and green stay random and
	// must not affect the result.
	cv::randu(bgr, cv::Scalar(0, 0, 0), cv::Scalar(256, 256, 256));
	for (int y = 0; y < bgr.rows; y++) {
		for (int x = 0; x < bgr.cols; x++) {
			// Channel 2 is red in OpenCV's BGR order. The largest value is 4 * 40 + 2 * 9 + 4 =
			// 182, so nothing wraps around in the byte.
			bgr.at<cv::Vec3b>(y, x)[2] = static_cast<uint8_t>((x / cell) * 40 + (y / cell) * 9 + (x + y) % 5);
		}
	}
	// Filled beforehand on purpose: this detector replaces the old content, whereas the one on
	// features demands an empty map.
	CGlareHeatMap heat = {{7.f}};
	CCanGlareDetector().DetectGlare(TestImages::ColorImage(bgr).Ptr(), heat);
	ASSERT_EQ(heat.Size(), 5);
	for (int x = 0; x < 5; x++) {
		ASSERT_EQ(heat[x].Size(), 3);
		for (int y = 0; y < 3; y++) {
			const cv::Scalar mean = cv::mean(bgr(cv::Rect(x * cell, y * cell, cell, cell)));
			// The redder a cell, the lower its heat: a mean red of 51 gives 1 - 51 / 255 = 0.8.
			EXPECT_NEAR(heat[x][y], 1 - mean[2] / 255, 1e-5) << x << ", " << y;
		}
	}
}

TEST(GlareDetectorTests, AMissingNetworkIsTheFileExceptionNamingIt)
{
	// Writes neither network, as the second argument is null by default.
	const CGlareFolder folder(nullptr);
	const CPtr<Image::IImage> gray = TestImages::GrayImage(page(sideOf(1), sideOf(1)));
	// Asking for the threshold needs the network as much as detecting does, so both calls of both
	// detectors have to fail alike.
	const std::pair<std::function<void()>, const wchar_t*> calls[] = {
	    {[&] {
		     CGlareHeatMap heat;
		     CGlareDetectorOnFeatures().DetectGlare(gray.Ptr(), heat);
	     },
	     GlareTest::FeaturesNetworkFile},
	    {[] { CGlareDetectorOnFeatures().GetGlareThreshold(); }, GlareTest::FeaturesNetworkFile},
	    {[&] {
		     CGlareHeatMap heat;
		     CCanGlareDetector().DetectGlare(gray.Ptr(), heat);
	     },
	     GlareTest::CanNetworkFile},
	    {[] { CCanGlareDetector().GetGlareThreshold(); }, GlareTest::CanNetworkFile},
	};
	for (const auto& [call, file] : calls) {
		const LObj::CFileException missing = TestSupport::FileExceptionOf(call);
		EXPECT_EQ(missing.Type(), LObj::FET_FileNotFound);
		// The name is the bare file name, without the folder that was searched.
		EXPECT_EQ(missing.FileName(), LObj::CUnicodeString(file));
	}
}

} // namespace
