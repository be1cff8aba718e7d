/*
 * Runs the postprocessing that turns a gray image and its heat map into card quadrangles, on
 * painted scenes whose cards are known. A test writes a line classifier into a patterns folder,
 * then a helper initializes and processes the scene, after which quadrangles can be asked for at
 * one threshold after another. Blobs of the heat mask are cut along the lines whose probability
 * lies above the threshold, and the size, proportions and mean heat decide what is kept. The later
 * tests call single steps directly: finding split rows, generating lines and averaging the heat.
 */
#include "LanternIDCropTestData.h"

#include <LanternIDCropPostprocess.h>

#include <InternalErrors.h>
#include <PatternsFolder.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace Image;
using LanternTest::CCard;
using LanternTest::CScene;
using TestSupport::ExpectInternalError;

struct CFolder : TestSupport::CPatternsFolder
{
	CFolder() : TestSupport::CPatternsFolder("LanternIDCropPostprocessTests") {}

	// Must come before a scene is processed, because Initialize loads the classifier and throws
	// when the file is missing.
	void Serve(LObj::CPtr<KelpML::IModel> model) const
	{
		LanternTest::WriteLineClassifier(model, Path("LanternIDCropLinesClassifier.imodel"));
	}
};

// The constructor finds the lines and their probabilities once, in the required order of
// Initialize and then Process. At leaves them unchanged, so it can be called repeatedly with
// different thresholds.
struct CProcessed
{
	CLanternIDCropPostprocess Postprocess;

	explicit CProcessed(const CScene& scene)
	{
		Postprocess.Initialize(TestImages::GrayImage(scene.Image).Ptr(),
		                       TestImages::GrayImage(scene.Heat).Ptr());
		Postprocess.Process();
	}

	LObj::CArray<CCropQuadrangle> At(double threshold) const
	{
		LObj::CArray<CCropQuadrangle> found;
		Postprocess.GetCropHypothesisForThreshold(threshold, found);
		return found;
	}
};

// The quadrangle's bounding box: the decomposer's corners lie on the piece's outline.
cv::Rect boxOf(const CCropQuadrangle& quadrangle)
{
	// boundingRect counts the last pixel in: corners at columns 40 and 199 give a width of 160, so
	// the box compares directly with a card's rectangle.
	std::vector<cv::Point> corners;
	for (int i = 0; i < 4; i++) {
		corners.emplace_back(quadrangle[i].x, quadrangle[i].y);
	}
	return cv::boundingRect(corners);
}

// Compares the four sides and not the position and size, so that the tolerance holds for each side
// by itself.
bool near(const cv::Rect& a, const cv::Rect& b, int tolerance)
{
	return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance &&
	       std::abs(a.br().x - b.br().x) <= tolerance && std::abs(a.br().y - b.br().y) <= tolerance;
}

// Each card has a quadrangle of its own, and there is no other.
void expectCards(const LObj::CArray<CCropQuadrangle>& found, const std::vector<cv::Rect>& cards,
                 const char* what)
{
	// A failure here leaves this helper but not the calling test, which goes on to its next case.
	ASSERT_EQ(found.Size(), static_cast<int>(cards.size())) << what;
	for (const cv::Rect& card : cards) {
		bool matched = false;
		for (const CCropQuadrangle& quadrangle : found) {
			// With equal counts, a match for each card leaves no quadrangle over, provided that
			// the cards differ by more than twice the tolerance on some side.
			matched = matched || near(boxOf(quadrangle), card, 3);
		}
		EXPECT_TRUE(matched) << what << ": no quadrangle for the card at " << card;
	}
}

TEST(LanternIDCropPostprocess, TrainedClassifierCutsTouchingCardsApart)
{
	const CFolder folder;
	// One trained model serves all the cases below.
	folder.Serve(LanternTest::TrainLineClassifier());
	struct CCase
	{
		const char* What;
		std::vector<CCard> Cards;
	};
	// The heat is 255 on both cards of a touching pair, so the mask holds them as one blob and the
	// gray levels have to show where to cut. The pairs meet at column 40 + 160 = 200, column 30 +
	// 190 = 220 and row 20 + 107 = 127. The last two cards are 220 - 170 = 50 columns apart and
	// form two blobs, and a lone card must come back uncut.
	const std::vector<CCase> cases = {
	    {"one card", {{cv::Rect(120, 60, 160, 101), 200}}},
	    // The box's centre column is the shared edge.
	    {"two of one size", {{cv::Rect(40, 60, 160, 101), 200}, {cv::Rect(200, 60, 160, 101), 100}}},
	    // The edge is where the blob's height jumps.
	    {"two of two sizes", {{cv::Rect(30, 40, 190, 120), 90}, {cv::Rect(220, 70, 140, 88), 230}}},
	    {"one above the other", {{cv::Rect(100, 20, 170, 107), 220}, {cv::Rect(110, 127, 150, 95), 120}}},
	    {"two apart", {{cv::Rect(20, 60, 150, 95), 200}, {cv::Rect(220, 80, 150, 95), 150}}},
	};
	for (const CCase& test : cases) {
		std::vector<cv::Rect> cards;
		for (const CCard& card : test.Cards) {
			cards.push_back(card.Rect);
		}
		const CProcessed processed(LanternTest::PaintScene(cv::Size(400, 240), 30, test.Cards));
		expectCards(processed.At(0.5), cards, test.What);
	}
}

TEST(LanternIDCropPostprocess, ThresholdCutsOnlyAboveIt)
{
	// Every line has probability 0.4: at 0.4 nothing is cut, just below it every line is.
	const CFolder folder;
	// With the default limits no line is turned down by the model, so 0.4 goes to all of them.
	folder.Serve(LanternTest::ConstantLineModel(0.4));
	const std::vector<CCard> pair = {{cv::Rect(40, 60, 160, 101), 200}, {cv::Rect(200, 60, 160, 101), 100}};
	const CProcessed processed(LanternTest::PaintScene(cv::Size(400, 240), 30, pair));
	// Without any line the uncut result below would prove nothing about the threshold.
	ASSERT_GT(processed.Postprocess.GetLinesCount(), 0);
	// The uncut pair runs from column 40 to 360, which makes one box 320 wide.
	expectCards(processed.At(0.4), {cv::Rect(40, 60, 320, 101)}, "at the probability");
	// The comparison is strict, so the nearest double below 0.4 is already enough to cut.
	EXPECT_GT(processed.At(std::nextafter(0.4, 0.0)).Size(), 1);
	// The lines and probabilities serve any number of thresholds.
	EXPECT_EQ(processed.At(0.4).Size(), 1);
}

TEST(LanternIDCropPostprocess, PieceRules)
{
	const CFolder folder;
	// Probability 0 does not exceed the threshold of 0.5, so each blob stays in one piece and the
	// rules for pieces alone decide.
	folder.Serve(LanternTest::ConstantLineModel(0));
	struct CCase
	{
		const char* What;
		cv::Size Image;
		cv::Rect Card;
		// Level of the whole card in the heat map, and so also its mean heat.
		int Heat;
		// A pixel of the card left out.
		bool LessOnePixel;
		int Quadrangles;
		// Tells a blob dropped before any line is generated from a piece that is turned down when
		// the quadrangles are collected.
		bool Lines;
	};
	// 100 x 100: the least area is 200 pixels.
	const std::vector<CCase> cases = {
	    {"the least area", {100, 100}, {10, 10, 20, 10}, 255, false, 1, true},
	    {"a pixel less", {100, 100}, {10, 10, 20, 10}, 255, true, 0, false},
	    {"400 x 100", {500, 500}, {50, 50, 400, 100}, 255, false, 1, true},
	    {"401 x 100", {500, 500}, {50, 50, 401, 100}, 255, false, 0, true},
	    {"100 x 401", {500, 500}, {50, 50, 100, 401}, 255, false, 0, true},
	    {"mean heat 165", {200, 200}, {50, 50, 100, 60}, 165, false, 1, true},
	    {"mean heat 164", {200, 200}, {50, 50, 100, 60}, 164, false, 0, true},
	    {"mean heat at the mask threshold", {200, 200}, {50, 50, 100, 60}, 127, false, 0, false},
	};
	// The least area is 2 % of the image: 20 x 10 = 200 pixels of 10000 pass and 199 do not, and
	// no lines are generated for them. The longer side may be 4 times the shorter, so 401 to 100
	// fails in either direction. A mean heat of 165 passes and 164 fails, both after the lines are
	// made, while a heat of 127 does not enter the mask at all.
	for (const CCase& test : cases) {
		CScene scene = LanternTest::PaintScene(test.Image, 30, {{test.Card, 200}}, test.Heat);
		if (test.LessOnePixel) {
			// Clearing a corner pixel lowers the area to 199 and leaves the bounding box at 20 x
			// 10.
			scene.Heat.at<uint8_t>(test.Card.y, test.Card.x) = 0;
		}
		const CProcessed processed(scene);
		EXPECT_EQ(processed.Postprocess.GetLinesCount() > 0, test.Lines) << test.What;
		EXPECT_EQ(processed.At(0.5).Size(), test.Quadrangles) << test.What;
	}
}

TEST(LanternIDCropPostprocess, BlankImageAndBrokenContracts)
{
	const CFolder folder;
	const cv::Mat blank(120, 160, CV_8UC1, cv::Scalar(0));
	const LObj::CPtr<IImage> gray = TestImages::GrayImage(blank);
	CLanternIDCropPostprocess postprocess;
	// The classifier file is named by the patterns manager.
	try {
		// Nothing has been served to the folder yet, so loading must fail and the message must
		// name the file.
		postprocess.Initialize(gray.Ptr(), gray.Ptr());
		ADD_FAILURE() << "the line classifier is missing";
	} catch (const LObj::CException& error) {
		EXPECT_NE(std::string(error.what()).find("LanternIDCropLinesClassifier.imodel"), std::string::npos)
		    << error.what();
	}
	folder.Serve(LanternTest::ConstantLineModel(1));
	// Zero heat gives no blob, so even a model that would cut along every line has nothing to work
	// on.
	const CProcessed processed(CScene{blank, blank});
	EXPECT_EQ(processed.Postprocess.GetLinesCount(), 0);
	EXPECT_EQ(processed.At(0.5).Size(), 0);

	// Each call below breaks one precondition: both images are given, the heat map is gray, and
	// the sizes agree (here the heights are 120 and 100).
	ExpectInternalError([&] { postprocess.Initialize(nullptr, gray.Ptr()); }, "nullptr");
	ExpectInternalError([&] { postprocess.Initialize(gray.Ptr(), nullptr); }, "nullptr");
	const LObj::CPtr<IImage> colour = TestImages::ColorImage(cv::Mat(120, 160, CV_8UC3, cv::Scalar(0, 0, 0)));
	ExpectInternalError([&] { postprocess.Initialize(gray.Ptr(), colour.Ptr()); }, "IF_Gray");
	const LObj::CPtr<IImage> smaller = TestImages::GrayImage(cv::Mat(100, 160, CV_8UC1, cv::Scalar(0)));
	ExpectInternalError([&] { postprocess.Initialize(gray.Ptr(), smaller.Ptr()); }, "GetHeight");
}

TEST(LanternIDCropPostprocess, SplitRowsWhereTheWidthJumps)
{
	struct CCase
	{
		std::vector<int> Widths;
		// The row reported is the first one of the new width. For 100, 100, 130, 130, 60 from row
		// 5 down, the jumps are 2 x 30 / 230 = 0.26 at row 7 and 2 x 70 / 190 = 0.74 at row 9.
		std::vector<int> SplitRows;
	};
	// Rows from 5 down, each of its width from column 3; 2 x 10 / 210 = 0.095, 2 x 11 / 211 = 0.104.
	const std::vector<CCase> cases = {
	    {{100, 110}, {}},
	    {{100, 111}, {6}},
	    {{111, 100}, {6}},
	    {{100, 100, 130, 130, 60}, {7, 9}},
	    // An interrupted blob starts again: no split where it resumes.
	    {{100, 0, 40}, {}},
	};
	for (const CCase& test : cases) {
		cv::Mat mask(20, 140, CV_8UC1, cv::Scalar(0));
		for (size_t i = 0; i < test.Widths.size(); i++) {
			// A width of 0 leaves its row empty, and that is what interrupts the blob.
			if (test.Widths[i] > 0) {
				mask(cv::Rect(3, 5 + static_cast<int>(i), test.Widths[i], 1)).setTo(255);
			}
		}
		const LObj::CPtr<IImage> image = TestImages::FromMask(mask);
		LObj::CArray<int> rows;
		getSplitCoordsFromMask(image.Ptr(), rows, TestImages::RegionOf(mask).Ptr());
		EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), test.SplitRows)
		    << ::testing::PrintToString(test.Widths);
	}

	// Only the blob's own pixels inside its box count, not another blob's in the same rows.
	cv::Mat mask(20, 140, CV_8UC1, cv::Scalar(0));
	mask(cv::Rect(0, 5, 50, 4)).setTo(255);
	mask(cv::Rect(60, 7, 70, 1)).setTo(255);
	// Columns 0 to 54 hold the first rectangle whole and nothing of the second. If the second were
	// counted, row 7 would be 50 + 70 = 120 wide and both rows 7 and 8 would be splits.
	const cv::Mat blob = mask(cv::Rect(0, 0, 55, 20)).clone();
	cv::Mat blobMask(20, 140, CV_8UC1, cv::Scalar(0));
	blob.copyTo(blobMask(cv::Rect(0, 0, 55, 20)));
	LObj::CArray<int> rows;
	getSplitCoordsFromMask(TestImages::FromMask(mask).Ptr(), rows, TestImages::RegionOf(blobMask).Ptr());
	EXPECT_TRUE(rows.IsEmpty());

	ExpectInternalError([&] { getSplitCoordsFromMask(TestImages::FromMask(mask).Ptr(), rows, nullptr); },
	                    "nullptr");
	// The array must be empty on entry: old rows are refused, neither cleared nor appended to.
	rows.Add(1);
	ExpectInternalError(
	    [&] {
		    getSplitCoordsFromMask(TestImages::FromMask(mask).Ptr(), rows, TestImages::RegionOf(mask).Ptr());
	    },
	    "IsEmpty");
}

TEST(LanternIDCropPostprocess, LinesParallelToAnEdge)
{
	using CHypothesis = CLanternIDCropPostprocess::CCuttingLineHypothesis;
	const LObj::CArray<int> columns = {5, 40};
	const LObj::CArray<int> rows = {7};
	const LObj::CRect box(0, 0, 21, 20); // centre (10, 10); column 40 misses it
	// A 45-degree edge is steep: its lines go through the split columns, its centre lines are offset
	// sideways.
	LObj::CArray<CHypothesis> diagonal;
	// The lines at the splits come first, then three centre lines: through the centre, 3 to the
	// right of it and 3 to the left. Column 5 gives a line, column 40 gives none and row 7 is not
	// used for a steep edge, hence 1 + 3 = 4.
	CLanternIDCropPostprocess::generateLinesForDirection({{0, 0}, {10, 10}}, box, columns, rows, diagonal);
	const std::vector<std::pair<CFPoint, bool>> diagonalThrough = {
	    {{5, 10}, false}, {{10, 10}, true}, {{13, 10}, true}, {{7, 10}, true}};
	ASSERT_EQ(diagonal.Size(), 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_TRUE(diagonal[i].Line.Contains(diagonalThrough[i].first)) << i;
		// A second point one step along (1, 1) checks the direction as well as the position.
		EXPECT_TRUE(diagonal[i].Line.Contains(
		    CFPoint(diagonalThrough[i].first.x + 1, diagonalThrough[i].first.y + 1)))
		    << i;
		EXPECT_EQ(diagonal[i].IsCentral, diagonalThrough[i].second) << i;
	}
	// A flat edge: the split rows, centre lines offset up and down.
	LObj::CArray<CHypothesis> flat;
	// The first and the last line are the same one through (10, 7), once from split row 7 and once
	// from the centre row 10 - 3. Duplicates are kept.
	CLanternIDCropPostprocess::generateLinesForDirection({{0, 3}, {11, 2}}, box, columns, rows, flat);
	const std::vector<CFPoint> flatThrough = {{10, 7}, {10, 10}, {10, 13}, {10, 7}};
	ASSERT_EQ(flat.Size(), 4);
	for (int i = 0; i < 4; i++) {
		EXPECT_TRUE(flat[i].Line.Contains(flatThrough[i])) << i;
		EXPECT_TRUE(flat[i].Line.IsParallel(Cobalt::Geometry::CFLine(CFPoint(0, 3), CFPoint(11, 2)))) << i;
	}
	EXPECT_FALSE(flat[0].IsCentral);

	// Edges shorter than half the box's smaller side give no line.
	const LObj::CPtr<IRegion> blob = TestImages::RectRegion(box);
	LObj::CArray<LObj::CPoint> points = {{0, 0}, {9, 0}, {9, 19}};
	const auto outline = Cobalt::Geometry::CPolygon::ConstructFromPointsArray(points.GetPtr(), points.Size());
	LObj::CArray<CHypothesis> lines;
	CLanternIDCropPostprocess::generateLines(outline, blob.Ptr(), {}, {}, lines);
	// 9 < 10 is skipped; 19 and the closing sqrt(81 + 361) are long enough.
	EXPECT_EQ(lines.Size(), 6);
}

TEST(LanternIDCropPostprocess, MeanHeatOfEverySecondPixel)
{
	// Against the plain count: the pixels of the even rows in raster order, every second one.
	std::mt19937 random(5);
	// With 31 rows the last one has the even index 30 and must be counted too.
	cv::Mat heat(31, 37, CV_8UC1);
	cv::randu(heat, 0, 256);
	const LObj::CPtr<IImage> heatImage = TestImages::GrayImage(heat);
	for (int round = 0; round < 20; round++) {
		const cv::Mat mask = TestImages::RandomMask(37, 31, 0.3 + 0.03 * round, static_cast<unsigned>(round));
		int64_t sum = 0;
		int64_t count = 0;
		// Not reset at a new row: after an even row with three pixels, of which the first and
		// third are taken, the next even row begins with a skipped pixel.
		int index = 0;
		for (int y = 0; y < mask.rows; y += 2) {
			for (int x = 0; x < mask.cols; x++) {
				// The index advances on pixels of the mask alone, because && does not evaluate its
				// right side for the others.
				if (mask.at<uint8_t>(y, x) != 0 && index++ % 2 == 0) {
					sum += heat.at<uint8_t>(y, x);
					count++;
				}
			}
		}
		// The mean is truncated, not rounded, and an empty sample gives 0 instead of a division by
		// zero.
		const int expected = count == 0 ? 0 : static_cast<int>(sum / count);
		EXPECT_EQ(CLanternIDCropPostprocess::calcMeanHeat(TestImages::RegionOf(mask).Ptr(), heatImage.Ptr()),
		          expected)
		    << round;
	}
	EXPECT_EQ(CLanternIDCropPostprocess::calcMeanHeat(TestImages::EmptyRegion().Ptr(), heatImage.Ptr()), 0);
}

} // namespace
