/*
 * Tests the whole crop, from a photograph to quadrangles in the photograph's own coordinates. Each
 * test writes a painted segmentation network and a line classifier into a patterns folder, creates
 * the crop by its registered name and compares the boxes of the found quadrangles with the painted
 * cards. The tests also pin down how results are appended across thresholds, how network outputs
 * become heat levels, how corners are scaled back, and what happens with missing files or
 * unsuitable images.
 */
#include "LanternIDCropTestData.h"

#include <LanternIDCrop.h>

#include "PaintedCardNetwork.h"

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/Cnn/Metaparams.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using namespace Image;
using TestSupport::ExpectInternalError;

struct CFolder : TestSupport::CPatternsFolder
{
	CFolder() : TestSupport::CPatternsFolder("LanternIDCropTests") {}

	// Both files are written under the names that the crop looks up. A second call with another
	// factor replaces them, and a crop created afterwards works with the new ones.
	void Serve(int factor, LObj::CPtr<KelpML::IModel> lines) const
	{
		Cnn::WriteCnnModel(*LanternTest::PaintedCardNetwork(factor), Path("LanternIDSegmentation.cnnmodel"));
		LanternTest::WriteLineClassifier(lines, Path("LanternIDCropLinesClassifier.imodel"));
	}
};

// Creation already needs the network file and throws without it, so the folder has to be served
// first.
LObj::CPtr<ILanternIDCrop> createCrop()
{
	return LObj::CheckedCast<ILanternIDCrop>(LObj::DoCreateObject(L"Image.Analysis.LanternIDCrop"));
}

// Blue cards on a green-gray table: a pair touching along the left card's right edge (the right one
// shorter) and one card apart. 600 x 360: the network sees 256 x 152 or so.
const std::vector<cv::Rect> pair = {cv::Rect(30, 40, 200, 126), cv::Rect(230, 60, 170, 107)};
const cv::Rect apart(440, 200, 130, 82);

LObj::CPtr<IImage> cardsPhotograph()
{
	cv::Mat bgr(360, 600, CV_8UC3, cv::Scalar(70, 110, 90));
	// With the usual gray weights the left card is about 62 and the right one about 153, so their
	// shared edge at column 230 shows in gray as well.
	bgr(pair[0]).setTo(cv::Scalar(230, 40, 40));
	bgr(pair[1]).setTo(cv::Scalar(250, 140, 140));
	bgr(apart).setTo(cv::Scalar(240, 90, 60));
	return TestImages::ColorImage(bgr);
}

cv::Rect boxOf(const CCropQuadrangle& quadrangle)
{
	std::vector<cv::Point> corners;
	for (int i = 0; i < 4; i++) {
		corners.emplace_back(quadrangle[i].x, quadrangle[i].y);
	}
	// The last pixel is counted in, so br() matches the exclusive right and bottom sides of the
	// painted rectangles.
	return cv::boundingRect(corners);
}

// The quadrangles, in order, outline these boxes, within the tolerance of a heat-map pixel or two
// on the source image.
void expectBoxes(const LObj::CArray<CCropQuadrangle>& found, const std::vector<cv::Rect>& boxes,
                 const char* what)
{
	// The boxes are compared index by index, so the counts have to agree before the loop reads
	// them.
	ASSERT_EQ(found.Size(), static_cast<int>(boxes.size())) << what;
	for (int i = 0; i < found.Size(); i++) {
		const cv::Rect box = boxOf(found[i]);
		const cv::Rect& expected = boxes[static_cast<size_t>(i)];
		// One of 256 network columns covers 600 / 256 = 2.34 source pixels, so 7 is just under
		// three of them.
		EXPECT_TRUE(std::abs(box.x - expected.x) <= 7 && std::abs(box.y - expected.y) <= 7 &&
		            std::abs(box.br().x - expected.br().x) <= 7 &&
		            std::abs(box.br().y - expected.br().y) <= 7)
		    << what << " " << i << ": " << box << " for " << expected;
	}
}

TEST(LanternIDCrop, CardsOnAPhotographInItsCoordinates)
{
	const CFolder folder;
	// The painted network is tried with both factors, and the quadrangles must come out in the
	// photograph's coordinates either way.
	for (const int factor : {1, 2}) {
		folder.Serve(factor, LanternTest::TrainLineClassifier());
		const LObj::CPtr<ILanternIDCrop> crop = createCrop();
		// Appended after what the array holds.
		LObj::CArray<CCropQuadrangle> found = {CCropQuadrangle{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
		crop->FindBestCropHypothesis(cardsPhotograph().Ptr(), found);
		ASSERT_EQ(found.Size(), 4) << factor;
		// The quadrangle put in beforehand must survive untouched; it is then removed so that the
		// three new ones can be compared by index.
		EXPECT_EQ(found[0][3], LObj::CPoint(7, 8));
		// The blobs in the order of their first pixel; the pair's pieces in that order too.
		found.DeleteAt(0);
		expectBoxes(found, {pair[0], pair[1], apart},
		            factor == 1 ? "at the network's size" : "at twice the network's output");
	}
}

TEST(LanternIDCrop, EachListHoldsTheThresholdsBeforeIt)
{
	// Steep lines with a gradient across them have probability 0.3: the pair is cut at 0.2 only.
	const CFolder folder;
	// The lines that count need a mean gradient across them of at least 0.1 and a cosine of at
	// most 0.5, which means 60 degrees or more from the horizontal. The others get 0, so lines
	// through the flat inside of a card do not cut it.
	folder.Serve(1, LanternTest::ConstantLineModel(0.3, 0.1, 0.5));
	LObj::CArray<LObj::CArray<CCropQuadrangle>> lists;
	createCrop()->CreateCropHypotheses(cardsPhotograph().Ptr(), lists);
	ASSERT_EQ(lists.Size(), 3);
	// The union of the pair is 370 x 127 at (30, 40), the box of the uncut blob.
	const cv::Rect whole = pair[0] | pair[1];
	expectBoxes(lists[0], {whole, apart}, "at 0.5");
	expectBoxes(lists[1], {whole, apart, whole, apart}, "at 0.95");
	// Each list starts with a copy of the one before it, so the sizes are 2, 2 + 2 = 4 and 4 + 3 =
	// 7. Since 0.3 lies above the threshold 0.2 alone, the pair is in two pieces just in the last
	// three entries.
	expectBoxes(lists[2], {whole, apart, whole, apart, pair[0], pair[1], apart}, "at 0.2");
}

TEST(LanternIDCrop, HeatLevelsAndCorners)
{
	struct CLevel
	{
		float Detection;
		int Level;
	};
	// A level is the detection times 255, rounded and limited to 0 to 255: 0.5 gives 127.5 and so
	// 128, 0.001 gives 0.255 and so 0, 0.002 gives 0.51 and so 1. Values such as 1e30 and the
	// infinities have to be limited before they become an int, which cannot hold them, and NaN,
	// for which every ordering comparison is false, must end as 0.
	for (const CLevel& test : std::vector<CLevel>{{0.5f, 128},
	                                              {0, 0},
	                                              {-0.3f, 0},
	                                              {1, 255},
	                                              {1.7f, 255},
	                                              {0.001f, 0},
	                                              {0.002f, 1},
	                                              {254.4f / 255, 254},
	                                              {1e30f, 255},
	                                              {-1e30f, 0},
	                                              {std::numeric_limits<float>::infinity(), 255},
	                                              {-std::numeric_limits<float>::infinity(), 0},
	                                              {std::numeric_limits<float>::quiet_NaN(), 0}}) {
		EXPECT_EQ(CLanternIDCrop::HeatLevel(test.Detection), test.Level) << test.Detection;
	}
	// The first factor scales x and the second y, and fractions are cut off: 3 x 1.5 = 4.5 gives 4
	// and 1 x 0.9 gives 0. The swapped case below would show the axes being mixed up.
	EXPECT_EQ(CLanternIDCrop::MapCorner({3, 1}, 1.5, 0.9), LObj::CPoint(4, 0));
	EXPECT_EQ(CLanternIDCrop::MapCorner({1, 3}, 0.9, 1.5), LObj::CPoint(0, 4));
	EXPECT_EQ(CLanternIDCrop::MapCorner({7, 9}, 2.0, 2.0), LObj::CPoint(14, 18));
}

TEST(LanternIDCrop, BrokenContractsAndMissingFiles)
{
	const CFolder folder;
	try {
		// The folder is still empty, so creation itself must fail and name the network's file.
		createCrop();
		ADD_FAILURE() << "the network is missing";
	} catch (const LObj::CException& error) {
		EXPECT_NE(std::string(error.what()).find("LanternIDSegmentation.cnnmodel"), std::string::npos)
		    << error.what();
	}
	folder.Serve(1, LanternTest::ConstantLineModel(0));
	const LObj::CPtr<ILanternIDCrop> crop = createCrop();
	LObj::CArray<CCropQuadrangle> found;
	ExpectInternalError([&] { crop->FindBestCropHypothesis(nullptr, found); }, "nullptr");
	const cv::Mat gray(200, 300, CV_8UC1, cv::Scalar(100));
	// The horizontal and vertical resolutions differ here, 300 and 200, and such an image is
	// refused.
	ExpectInternalError(
	    [&] { crop->FindBestCropHypothesis(TestImages::GrayImage(gray, 300, 200).Ptr(), found); },
	    "GetVerticalResolution");
	// Calls that fail must leave the caller's array as it was.
	EXPECT_TRUE(found.IsEmpty());
	// A table without cards, in gray and as a black-and-white scan with a black frame on it (the
	// line features' gradients need gray levels).
	crop->FindBestCropHypothesis(TestImages::GrayImage(gray).Ptr(), found);
	EXPECT_TRUE(found.IsEmpty());
	cv::Mat frame = cv::Mat::zeros(200, 300, CV_8UC1);
	// The outline is as large as a card, 200 x 126, and must still give no quadrangle.
	cv::rectangle(frame, cv::Rect(40, 30, 200, 126), cv::Scalar(255), 3);
	crop->FindBestCropHypothesis(TestImages::FromMask(frame).Ptr(), found);
	EXPECT_TRUE(found.IsEmpty());
}

} // namespace
