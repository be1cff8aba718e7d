/*
 * Tests instance segmentation on a square grid of cells. The network gives a score per cell and
 * class and two sets of maps, and the soft mask of a cell is the product of the x map of its
 * column and the y map of its row. The post-processor picks candidates by score, drops small masks
 * and those that overlap a better one of their class, and scales the rest to the image size.
 * CSoloOutputs builds such outputs by hand, while the last two tests go through the segmentator.
 */
#include "InferenceTestNetworks.h"

#include <SoloInstanceSegmentationPostprocessor.h>
#include <SoloInstanceSegmentator.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <KelpML/Dnn/Layers/PoolingLayers.h>
#include <KelpML/Dnn/Layers/ShapeLayers.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

using Image::Cnn::CInstanceSegmentationResult;
using Image::Cnn::CSoloImageInstanceSegmentationPostprocessor;
using Image::Cnn::CSoloImageInstanceSegmentator;
using KelpML::CDnnBlob;
using LObj::CPtr;
using LObj::CSize;
using TestSupport::ExpectInternalError;

namespace {

KelpML::IMathEngine& engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

// The three network outputs of a grid of `Side` x `Side` cells, all zero to begin with.
struct CSoloOutputs
{
	int Side;
	int Classes;
	int MaskHeight;
	int MaskWidth;
	std::vector<float> Scores; // cells x classes
	// One map per grid column here and one per grid row in YMaps. The constructor sizes YMaps from
	// XMaps, so XMaps has to stay declared first.
	std::vector<float> XMaps;
	std::vector<float> YMaps;

	// The vectors start with zeros in all elements, so a test sets only the scores and pixels it
	// needs.
	CSoloOutputs(int side, int classes, int maskHeight, int maskWidth)
	    : Side(side), Classes(classes), MaskHeight(maskHeight), MaskWidth(maskWidth),
	      Scores(static_cast<size_t>(side) * side * classes),
	      XMaps(static_cast<size_t>(side) * maskHeight * maskWidth), YMaps(XMaps.size())
	{
	}

	// Cells count row by row: on a grid of 4, cell 6 is row 1, column 2.
	void Score(int cell, int label, float score)
	{
		Scores[static_cast<size_t>(cell) * Classes + label] = score;
	}
	// Pixels [from, to) of the map, row by row, get the value.
	void Fill(std::vector<float>& maps, int map, int from, int to, float value)
	{
		// The maps lie one after another, MaskHeight * MaskWidth values each, so with 10 x 10
		// masks map 2 starts at 200.
		std::fill(maps.begin() + map * MaskHeight * MaskWidth + from,
		          maps.begin() + map * MaskHeight * MaskWidth + to, value);
	}
	void FillWhole(std::vector<float>& maps, int map, float value)
	{
		Fill(maps, map, 0, MaskHeight * MaskWidth, value);
	}

	// The blobs as the network delivers them.
	CPtr<CDnnBlob> ClassesBlob() const
	{
		KelpML::CBlobDesc desc;
		desc.SetDimSize(KelpML::BD_BatchLength, Side * Side);
		desc.SetDimSize(KelpML::BD_BatchWidth, Classes);
		return CnnTest::FloatBlob(desc, Scores);
	}
	// One map per batch step, its rows along the batch width and its columns along the list size.
	// The segmentator refuses masks laid out as image height and width, as a later test shows.
	CPtr<CDnnBlob> MasksBlob(const std::vector<float>& maps) const
	{
		KelpML::CBlobDesc desc;
		desc.SetDimSize(KelpML::BD_BatchLength, Side);
		desc.SetDimSize(KelpML::BD_BatchWidth, MaskHeight);
		desc.SetDimSize(KelpML::BD_ListSize, MaskWidth);
		return CnnTest::FloatBlob(desc, maps);
	}

	// The blobs are held by temporaries that live until the end of the full expression, so the raw
	// pointers stay valid throughout the post-processor's Run.
	CPtr<CInstanceSegmentationResult> Run(const CSize& imageSize) const
	{
		const CSoloImageInstanceSegmentationPostprocessor postprocessor(engine(), imageSize);
		return postprocessor.Run(ClassesBlob().Ptr(), MasksBlob(XMaps).Ptr(), MasksBlob(YMaps).Ptr());
	}
};

// What a case expects of one instance; the entries stand in the order in which the result lists
// them, best score first.
struct CExpectedInstance
{
	int Label;
	float Score;
	// Mask values above 0.5.
	int Pixels;
};

// The comparison is strict, like the one that binarises a soft mask, so a value of exactly 0.5 is
// not counted.
int pixelsAboveHalf(const Image::CMatrixContainer<float>& mask)
{
	return static_cast<int>(
	    std::count_if(mask.GetValues().begin(), mask.GetValues().end(), [](float v) { return v > 0.5f; }));
}

} // namespace

// The image is as large as the masks, so upsampling does not alter the pixel counts. An expected
// score is the class score times the mean soft value over the binarised mask.
TEST(SoloInstanceSegmentationTests, PostProcessingRules)
{
	// S = 4, K = 2, masks of 10 x 10. Unless a case says otherwise y map 0 is all ones, so that
	// cells 0 to 3 have x maps 0 to 3 as their soft masks.
	const struct
	{
		const char* What;
		std::function<void(CSoloOutputs&)> Set;
		std::vector<CExpectedInstance> Expected;
	} cases[] = {
	    {"a score of exactly 0.1 gives no candidate, 0.1001 does",
	     [](CSoloOutputs& o) {
		     // Both masks have 40 pixels, enough to be kept, so the scores alone decide.
		     o.Fill(o.XMaps, 0, 0, 40, 1);
		     o.Fill(o.XMaps, 1, 0, 40, 1);
		     o.Score(0, 0, 0.1f);
		     o.Score(1, 1, 0.1001f);
	     },
	     {{1, 0.1001f, 40}}},
	    {"a soft value of exactly 0.5 lies outside the binarised mask",
	     [](CSoloOutputs& o) {
		     // The score is 0.8 times the mean of the 33 counted values, 0.72. Were the 17 values
		     // of 0.5 counted too, the mean would fall to 0.764 and the score to about 0.611.
		     o.Fill(o.XMaps, 0, 0, 33, 0.9f);
		     o.Fill(o.XMaps, 0, 33, 50, 0.5f);
		     o.Score(0, 0, 0.8f);
	     },
	     {{0, 0.8f * 0.9f, 33}}},
	    {"a mask of 32 pixels is dropped, one of 33 kept",
	     [](CSoloOutputs& o) {
		     // The two masks do not touch, so neither can suppress the other and size alone
		     // decides.
		     o.Fill(o.XMaps, 0, 0, 32, 1);
		     o.Fill(o.XMaps, 1, 50, 83, 1);
		     o.Score(0, 0, 0.9f);
		     o.Score(1, 0, 0.8f);
	     },
	     {{0, 0.8f, 33}}},
	    {"an overlap of exactly 0.5 suppresses nothing",
	     [](CSoloOutputs& o) {
		     // The masks share pixels 20 to 59, which is 40 of the 80 in their union: exactly 0.5.
		     o.Fill(o.XMaps, 0, 0, 60, 1);
		     o.Fill(o.XMaps, 1, 20, 80, 1);
		     o.Score(0, 0, 0.9f);
		     o.Score(1, 0, 0.8f);
	     },
	     {{0, 0.9f, 60}, {0, 0.8f, 60}}},
	    {"an overlap just above 0.5 drops the lower score, whatever the cell order",
	     [](CSoloOutputs& o) {
		     // The masks share pixels 19 to 59, which is 41 of the 80 in their union: 0.5125. The
		     // 0.6 value is the 61st pixel of the second mask and lowers its mean to 60.6 / 61, so
		     // its score of about 0.894 still beats 0.8 and the earlier cell is dropped.
		     o.Fill(o.XMaps, 0, 0, 60, 1);
		     o.Fill(o.XMaps, 1, 19, 79, 1);
		     o.Fill(o.XMaps, 1, 79, 80, 0.6f);
		     o.Score(0, 0, 0.8f);
		     o.Score(1, 0, 0.9f);
	     },
	     {{0, 0.9f * (60 + 0.6f) / 61, 61}}},
	    {"classes never suppress each other",
	     [](CSoloOutputs& o) {
		     // One cell becomes a candidate twice, once per class, with the same mask. The result
		     // is ordered by score, so class 1 comes before class 0.
		     o.Fill(o.XMaps, 2, 0, 60, 1);
		     o.Score(2, 1, 0.7f);
		     o.Score(2, 0, 0.6f);
	     },
	     {{1, 0.7f, 60}, {0, 0.6f, 60}}},
	    {"cell 6 takes x map 2 and y map 1",
	     [](CSoloOutputs& o) {
		     // Clears the ones put into y map 0 before Set was called, so that a use of the wrong
		     // y map would leave no mask.
		     o.FillWhole(o.YMaps, 0, 0);
		     o.FillWhole(o.YMaps, 1, 1);
		     for (int map = 0; map < 4; map++) {
			     // The maps have 40, 45, 50 and 55 pixels, so the expected 50 can only come from x
			     // map 2.
			     o.Fill(o.XMaps, map, 0, 40 + 5 * map, 1);
		     }
		     o.Score(6, 0, 0.7f);
	     },
	     {{0, 0.7f, 50}}},
	    {"no candidate at all", [](CSoloOutputs&) {}, {}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.What);
		CSoloOutputs outputs(4, 2, 10, 10);
		// Has to come before Set, because a case may overwrite y map 0.
		outputs.FillWhole(outputs.YMaps, 0, 1);
		c.Set(outputs);
		const CPtr<CInstanceSegmentationResult> result = outputs.Run({10, 10});
		EXPECT_EQ(result->GetClassesCount(), 2);
		EXPECT_EQ(result->GetImageSize(), CSize(10, 10));
		// Ends the test on a mismatch, since the loop below uses the instance number as an index
		// into Expected.
		ASSERT_EQ(result->GetInstancesCount(), static_cast<int>(c.Expected.size()));
		for (int i = 0; i < result->GetInstancesCount(); i++) {
			const CPtr<const Image::Cnn::CInstance> instance = result->GetInstance(i);
			EXPECT_EQ(instance->GetClassLabel(), c.Expected[i].Label) << i;
			EXPECT_NEAR(instance->GetScore(), c.Expected[i].Score, 1e-6) << i;
			EXPECT_EQ(pixelsAboveHalf(instance->GetMask()), c.Expected[i].Pixels) << i;
		}
	}
}

TEST(SoloInstanceSegmentationTests, OnlyTheBestCandidatesEnterTheSuppression)
{
	// 600 candidates with one full mask: 500 of class 0 above 100 of class 1. The suppression leaves
	// the best of each class it sees, so class 1 survives only if its candidates got through.
	CSoloOutputs outputs(24, 2, 6, 6);
	// A full mask of 6 x 6 has 36 pixels, enough to pass the minimum size.
	for (int map = 0; map < 24; map++) {
		outputs.FillWhole(outputs.XMaps, map, 1);
		outputs.FillWhole(outputs.YMaps, map, 1);
	}
	// These scores fall from 0.9 to about 0.85, all above the best of class 1, so the 500 best
	// candidates are all of class 0.
	for (int cell = 0; cell < 500; cell++) {
		outputs.Score(cell, 0, 0.9f - cell * 1e-4f);
	}
	for (int i = 0; i < 100; i++) {
		// The grid has 576 cells, so the last 24 of the 100 wrap round to cells 0 to 23, which
		// then have a score in both classes.
		outputs.Score((500 + i) % 576, 1, 0.5f - i * 1e-4f);
	}
	const CPtr<CInstanceSegmentationResult> result = outputs.Run({6, 6});
	ASSERT_EQ(result->GetInstancesCount(), 1);
	EXPECT_EQ(result->GetInstance(0)->GetClassLabel(), 0);
	EXPECT_FLOAT_EQ(result->GetInstance(0)->GetScore(), 0.9f);
}

TEST(SoloInstanceSegmentationTests, TheHundredBestInstancesComeBestFirst)
{
	// One cell of 150 classes: the same mask, never suppressed across classes.
	CSoloOutputs outputs(24, 150, 6, 6);
	outputs.FillWhole(outputs.XMaps, 0, 1);
	outputs.FillWhole(outputs.YMaps, 0, 1);
	// The shuffle separates the order of the scores from that of the labels, and its fixed seed
	// keeps the test repeatable. Scores run from 0.2 to 0.945 without ties, so the expected order
	// is definite; the hundredth best is 0.2 + 0.005 * 50 = 0.45.
	std::vector<int> ranks(150);
	std::iota(ranks.begin(), ranks.end(), 0);
	std::shuffle(ranks.begin(), ranks.end(), std::mt19937(5));
	std::vector<std::pair<float, int>> expected;
	for (int label = 0; label < 150; label++) {
		const float score = 0.2f + 0.005f * ranks[label];
		outputs.Score(0, label, score);
		expected.emplace_back(score, label);
	}
	// Sorting through reverse iterators puts the highest score first.
	std::sort(expected.rbegin(), expected.rend());

	const CPtr<CInstanceSegmentationResult> result = outputs.Run({6, 6});
	ASSERT_EQ(result->GetInstancesCount(), 100);
	EXPECT_EQ(result->GetClassesCount(), 150);
	for (int i = 0; i < 100; i++) {
		EXPECT_EQ(result->GetInstance(i)->GetClassLabel(), expected[i].second) << i;
		EXPECT_FLOAT_EQ(result->GetInstance(i)->GetScore(), expected[i].first) << i;
	}
}

TEST(SoloInstanceSegmentationTests, MasksAreUpsampledToTheImageSizeAsBilinearResizing)
{
	CSoloOutputs outputs(4, 2, 10, 10);
	outputs.FillWhole(outputs.YMaps, 0, 1);
	std::mt19937 random(11);
	// All values lie above 0.5, so the whole mask counts as foreground, and their spread lets the
	// comparison show that the result keeps soft values.
	std::uniform_real_distribution<float> values(0.6f, 1.f);
	cv::Mat soft(10, 10, CV_32F);
	for (int p = 0; p < 100; p++) {
		outputs.XMaps[p] = values(random);
		soft.at<float>(p / 10, p % 10) = outputs.XMaps[p];
	}
	outputs.Score(0, 1, 0.5f);
	const CSize imageSize(23, 17);
	const CPtr<CInstanceSegmentationResult> result = outputs.Run(imageSize);
	EXPECT_EQ(result->GetImageSize(), imageSize);
	ASSERT_EQ(result->GetInstancesCount(), 1);
	const Image::CMatrixContainer<float>& mask = result->GetInstance(0)->GetMask();
	ASSERT_EQ(mask.GetHeight(), 17);
	ASSERT_EQ(mask.GetWidth(), 23);
	cv::Mat reference;
	// Neither 23 nor 17 is a multiple of 10, so the pixels have to be interpolated, not just
	// repeated.
	cv::resize(soft, reference, cv::Size(23, 17), 0, 0, cv::INTER_LINEAR);
	for (int y = 0; y < 17; y++) {
		for (int x = 0; x < 23; x++) {
			// The mask is indexed by x first, the OpenCV matrix by row first.
			ASSERT_NEAR(mask(x, y), reference.at<float>(y, x), 1e-4) << x << ", " << y;
		}
	}
}

TEST(SoloInstanceSegmentationTests, ContractErrors)
{
	CSoloOutputs outputs(2, 1, 6, 6);
	const CSoloImageInstanceSegmentationPostprocessor postprocessor(engine(), {6, 6});
	ExpectInternalError(
	    [&] {
		    postprocessor.Run(nullptr, outputs.MasksBlob(outputs.XMaps).Ptr(),
		                      outputs.MasksBlob(outputs.YMaps).Ptr());
	    },
	    "classes != nullptr");
	// Its y maps are one column wider than the x maps of the other outputs, so the two cannot be
	// multiplied pixel by pixel.
	CSoloOutputs wider(2, 1, 6, 7);
	ExpectInternalError(
	    [&] {
		    postprocessor.Run(outputs.ClassesBlob().Ptr(), outputs.MasksBlob(outputs.XMaps).Ptr(),
		                      wider.MasksBlob(wider.YMaps).Ptr());
	    },
	    "HasEqualDimensions");
	// Eight cells on a grid of 2: cell 4 would need y map 2.
	KelpML::CBlobDesc eightCells;
	// Only the batch length is set, so this is one score per cell for a single class.
	eightCells.SetDimSize(KelpML::BD_BatchLength, 8);
	outputs.FillWhole(outputs.XMaps, 0, 1);
	outputs.FillWhole(outputs.YMaps, 0, 1);
	ExpectInternalError(
	    [&] {
		    postprocessor.Run(CnnTest::FloatBlob(eightCells, std::vector<float>(8, 0.9f)).Ptr(),
		                      outputs.MasksBlob(outputs.XMaps).Ptr(), outputs.MasksBlob(outputs.YMaps).Ptr());
	    },
	    "yMap < gridSide");

	ExpectInternalError([] { CSoloImageInstanceSegmentator(nullptr); }, "storage != nullptr");
	ExpectInternalError([] { CInstanceSegmentationResult({4, 4}, 0, 0); }, "classesCount >= 1");
	ExpectInternalError([] { CInstanceSegmentationResult({4, 4}, 1, -1); }, "instancesCount >= 0");
	ExpectInternalError([] { CInstanceSegmentationResult({0, 4}, 1, 0); }, "imageSize.cx >= 1");
	// Zero instances is a valid count, but then even index 0 is out of range.
	const CPtr<CInstanceSegmentationResult> empty = new CInstanceSegmentationResult({4, 4}, 1, 0);
	ExpectInternalError([&] { empty->GetInstance(0); }, "index < instances.Size()");
	ExpectInternalError([] { Image::CMatrixContainer<float>(-1, 3); }, "height >= 0");
}

// The filler halves the 32 x 32 image, so the bright square lands on x 8 to 11 and y 4 to 7, one 4
// x 4 cell of the grid. The masks come out at the filler's 16 x 16, not at the size of the image
// passed in.
TEST(SoloInstanceSegmentationTests, SegmentRunsTheNetworkAndGivesMasksOfTheFillersSize)
{
	const CSoloImageInstanceSegmentator segmentator(
	    InferenceTest::Stored(InferenceTest::SoloNetwork(), InferenceTest::ImageFiller({0}, {16, 16}).Ptr())
	        .Ptr());
	// Bright only in grid cell 6 (row 1, column 2) once the filler has made the image 16 x 16.
	const CPtr<const Image::IImage> image = TestImages::GrayImage(
	    32, 32, [](int x, int y) -> uint8_t { return x >= 16 && x < 24 && y >= 8 && y < 16 ? 255 : 0; });
	const CPtr<CInstanceSegmentationResult> result = segmentator.Segment(image.Ptr());
	EXPECT_EQ(result->GetImageSize(), CSize(16, 16));
	EXPECT_EQ(result->GetClassesCount(), 2);
	ASSERT_EQ(result->GetInstancesCount(), 1);
	const CPtr<const Image::Cnn::CInstance> instance = result->GetInstance(0);
	EXPECT_EQ(instance->GetClassLabel(), 0);
	// Cell 6: x map 2 times y map 1.
	EXPECT_NEAR(instance->GetScore(), 0.9f * 0.9f * 0.8f, 1e-5);
	ASSERT_EQ(instance->GetMask().GetHeight(), 16);
	ASSERT_EQ(instance->GetMask().GetWidth(), 16);
	// The mask is 0.72 throughout, which is therefore also its mean, and a class score of 0.9
	// makes the instance score 0.9 * 0.72 = 0.648.
	for (const float value : instance->GetMask().GetValues()) {
		ASSERT_NEAR(value, 0.72f, 1e-5);
	}
}

TEST(SoloInstanceSegmentationTests, NetworksThatBreakTheContractAreRefused)
{
	const CPtr<const Image::IImage> image =
	    TestImages::GrayImage(16, 16, [](int, int) -> uint8_t { return 9; });
	// A filler that gives no size: the masks would have none.
	const CSoloImageInstanceSegmentator unsized(
	    InferenceTest::Stored(InferenceTest::SoloNetwork(), InferenceTest::ImageFiller({0}, {}).Ptr()).Ptr());
	ExpectInternalError([&] { unsized.Segment(image.Ptr()); }, "imageSize.cx > 0");

	const CSoloImageInstanceSegmentator segmentator(
	    InferenceTest::Stored(InferenceTest::SoloNetwork(), InferenceTest::ImageFiller({0}, {16, 16}).Ptr())
	        .Ptr());
	CSoloOutputs outputs(4, 2, 8, 8);
	const CPtr<CDnnBlob> classes = outputs.ClassesBlob();
	const CPtr<CDnnBlob> masks = outputs.MasksBlob(outputs.XMaps);
	// Nine cells, where four maps per mask blob call for 4 * 4 = 16.
	const CPtr<CDnnBlob> otherGrid = CSoloOutputs(3, 2, 8, 8).ClassesBlob();
	// As many values as the well-formed masks, but laid out as image height and width instead of
	// batch width and list size.
	const CPtr<CDnnBlob> flatMasks = CDnnBlob::Create2DImageBlob(engine(), KelpML::CT_Float, 4, 1, 8, 8, 1);
	ExpectInternalError(
	    [&] {
		    segmentator.postProcess(otherGrid.Ptr(), masks.Ptr(), masks.Ptr(), {8, 8});
	    },
	    "gridSide * gridSide");
	ExpectInternalError(
	    [&] {
		    segmentator.postProcess(classes.Ptr(), flatMasks.Ptr(), flatMasks.Ptr(), {8, 8});
	    },
	    "hasOnlyLeadingDimensions(xMasks");
	ExpectInternalError(
	    [&] {
		    segmentator.postProcess(classes.Ptr(), nullptr, masks.Ptr(), {8, 8});
	    },
	    "xMasks != nullptr");
	// postProcess leaves the given blobs as they are.
	segmentator.postProcess(classes.Ptr(), masks.Ptr(), masks.Ptr(), {8, 8});
	EXPECT_EQ(classes->GetBatchLength(), 16);
	EXPECT_EQ(masks->GetListSize(), 8);
}
