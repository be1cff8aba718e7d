/*
 * Checks BRISK feature detection at two levels. The threshold search, grid thinning, score quotas,
 * smoothing and interpolation are free functions, tested on small made-up inputs whose results are
 * worked out by hand or by brute force. The extractor itself is run on one synthetic photo and
 * compared with OpenCV's BRISK on the same pixels, point by point and descriptor byte by byte. The
 * extractor tests share a fixture that holds the pixels, the engine image made from them, an
 * extractor and its parameters. A test sets the image first, then adjusts the parameters before
 * each detection.
 */
#include "FeatureTestImages.h"

#include <BRISKFeaturesExtractor.h>
#include <BriskScoreThresholds.h>
#include <InternalErrors.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <opencv2/features2d.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace Image;
using FeatureTests::Create;
using TestSupport::ExpectInternalError;

namespace {

// The seed makes the list repeatable. The upper limit of width - 0.5 keeps a coordinate rounded to
// the nearest pixel inside the image, and Id equals the list index, so a point can be recognised
// after filtering.
LObj::CArray<CFeaturePoint> randomPoints(int count, int width, int height, int seed)
{
	cv::RNG random(seed);
	LObj::CArray<CFeaturePoint> points;
	for (int i = 0; i < count; i++) {
		CFeaturePoint point;
		point.Point = CFPoint(random.uniform(0.0, width - 0.5), random.uniform(0.0, height - 0.5));
		point.Score = random.uniform(0.0, 1000.0);
		point.Id = i;
		points.Add(point);
	}
	return points;
}

// Compares order as well as content, and without tolerance. The size check comes first because the
// loop indexes both lists; its failure leaves this helper but not the calling test.
void expectSamePoints(const LObj::CArray<CFeaturePoint>& ours, const std::vector<cv::KeyPoint>& theirs)
{
	ASSERT_EQ(ours.Size(), static_cast<int>(theirs.size()));
	for (int i = 0; i < ours.Size(); i++) {
		EXPECT_EQ(ours[i].Point, CFPoint(theirs[i].pt.x, theirs[i].pt.y)) << i;
		EXPECT_EQ(ours[i].Size, theirs[i].size) << i;
		EXPECT_EQ(ours[i].Score, theirs[i].response) << i;
	}
}

class BriskExtractorTest : public testing::Test
{
protected:
	// Members are initialised in declaration order, so the pixels must stay above the image that
	// is built from them. Each test gets a new fixture, so parameters changed in one test do not
	// reach another.
	cv::Mat pixels = FeatureTests::PhotoLike(480, 360, 5);
	LObj::CPtr<IImage> image = FeatureTests::EngineImage(pixels);
	LObj::CPtr<IFeaturesExtractor> extractor =
	    Create<IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor");
	LObj::CPtr<IBriskDetectorParams> params =
	    Create<IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");

	// OpenCV's BRISK at the threshold, keeping the points that its description keeps.
	std::vector<cv::KeyPoint> openCvDescribable(int threshold) const
	{
		const cv::Ptr<cv::BRISK> brisk = cv::BRISK::create(threshold, 4);
		std::vector<cv::KeyPoint> keyPoints;
		brisk->detect(pixels, keyPoints);
		cv::Mat unused;
		// compute() erases from keyPoints the points it cannot describe; that side effect is what
		// is wanted here, and the descriptors are thrown away.
		brisk->compute(pixels, keyPoints, unused);
		return keyPoints;
	}
};

} // namespace

TEST(BriskThresholdSearchTests, ProbesAndKeptThreshold)
{
	// Integer division gives 600 points at threshold 100 and exactly 500 at 120. The linear
	// function yields multiples of 5, so targets of 503 and 507 can never be hit exactly.
	const auto inverse = [](int t) { return 60000 / t; };
	const auto linear = [](int t) { return 1000 - 5 * t; };
	struct CCase
	{
		const char* What;
		int Count;
		int UpperBoundary;
		bool Uniform;
		std::function<int(int)> Points;
		std::vector<int> Probes; // the last one is the kept detection
	};
	// In the first case 100 gives 600 points, 150 gives 400, and halving the interval leads
	// through 480, 535, 508, 495 and 504 to 500 at threshold 120. For the target 507, threshold 99
	// gives 505, which is too few, so 98 with its 510 points is probed a second time. The uniform
	// cases search for three times the count: 1500 points are reached at 40.
	const CCase cases[] = {
	    {"500, no boundary: bisection down to exactly 500",
	     500,
	     -1,
	     false,
	     inverse,
	     {100, 150, 125, 112, 118, 121, 119, 120}},
	    {"500 up to 600, 550 at 100: one probe", 500, 600, false, [](int t) { return 55000 / t; }, {100}},
	    {"500 up to 600, uniform: 1500 to 1800", 500, 600, true, inverse, {100, 50, 10, 30, 40}},
	    {"500 uniform without boundary: 1500 to 2000", 500, -1, true, inverse, {100, 50, 10, 30}},
	    {"threshold 7 still too few", 10000, -1, false, inverse, {100, 50, 10, 7}},
	    {"no exact hit, last probe had more", 503, -1, false, linear, {100, 50, 75, 87, 93, 96, 98, 99}},
	    {"no exact hit, last probe had fewer: the low end again",
	     507,
	     -1,
	     false,
	     linear,
	     {100, 50, 75, 87, 93, 96, 98, 99, 98}},
	    {"a boundary below the count keeps only exact hits",
	     500,
	     400,
	     false,
	     inverse,
	     {100, 150, 125, 112, 118, 121, 119, 120}},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.What);
		std::vector<int> probes;
		const int kept =
		    SearchBriskThreshold(GetBriskSearchTargets(c.Count, c.UpperBoundary, c.Uniform), [&](int t) {
			    probes.push_back(t);
			    return c.Points(t);
		    });
		EXPECT_EQ(probes, c.Probes);
		// The kept threshold must also be the last one probed, so that the result of the last
		// callback is the detection to use.
		EXPECT_EQ(kept, c.Probes.back());
	}
}

TEST(BriskGridTests, GridSizeByCount)
{
	// The grid has 5 cells a side while the count's magnitude is below 100 and 10 from there on;
	// the sign makes no difference.
	const std::map<int, int> sizes = {{-100, 10}, {-99, 5}, {1, 5}, {50, 5}, {99, 5}, {100, 10}, {500, 10}};
	for (const auto& [count, size] : sizes) {
		EXPECT_EQ(BriskGridSize(count), size) << count;
	}
}

TEST(BriskGridTests, ThinningKeepsTheBestOfEachCellInRounds)
{
	// 50 and 7 use the 5 × 5 grid, 100 the 10 × 10 grid with cells of 20 × 15 pixels. The count
	// also serves as the seed, so each pass has different points.
	for (const int count : {50, 100, 7}) {
		SCOPED_TRACE(count);
		const LObj::CArray<CFeaturePoint> all = randomPoints(600, 203, 151, count);
		// Crowd the top-left corner so that cells run out at different rounds.
		LObj::CArray<CFeaturePoint> points = all;
		// Dividing by 5 squeezes half of the points into about 40 × 30 pixels, roughly the first
		// cell of the coarse grid.
		for (int i = 0; i < 300; i++) {
			points[i].Point = CFPoint(points[i].Point.x / 5, points[i].Point.y / 5);
		}
		LObj::CArray<CFeaturePoint> thinned = points;
		FilterFeaturePoints(thinned, count, LObj::CSize(203, 151));
		const int g = BriskGridSize(count);
		// A round is always finished. The last one starts with at most count - 1 points and adds
		// at most one for each of the g * g cells; for 50 points on 25 cells the result lies
		// between 50 and 74.
		ASSERT_GE(thinned.Size(), count);
		ASSERT_LE(thinned.Size(), count + g * g - 1);

		// The cells by brute force: 40 × 30 pixels, the border strip in the last column and row.
		const auto cellOf = [&](const CFeaturePoint& p) {
			// The cell size is rounded down: 203 / 5 is 40, so five columns end at 200. Without
			// the min, a point at 201 would get column 5, which does not exist.
			const int column = std::min(static_cast<int>(std::lround(p.Point.x)) / (203 / g), g - 1);
			const int row = std::min(static_cast<int>(std::lround(p.Point.y)) / (151 / g), g - 1);
			return column + row * g;
		};
		std::vector<std::vector<double>> cells(g * g);
		for (const CFeaturePoint& p : points) {
			cells[cellOf(p)].push_back(p.Score);
		}
		// Finds the smallest number of rounds in which taking one point per cell and round reaches
		// the count. The sum is started afresh each time, and the loop ends because the 600 points
		// exceed every count tested.
		int rounds = 0;
		for (int taken = 0; taken < count; rounds++) {
			taken = 0;
			for (const auto& cell : cells) {
				taken += std::min<int>(cell.size(), rounds + 1);
			}
		}
		std::vector<std::vector<double>> kept(g * g);
		for (const CFeaturePoint& p : thinned) {
			kept[cellOf(p)].push_back(p.Score);
		}
		for (int c = 0; c < g * g; c++) {
			std::sort(cells[c].rbegin(), cells[c].rend());
			// A cell contributes its best points, one per round, or all of them if it runs out
			// sooner. Both sides are sorted, so this comparison ignores the order in the thinned
			// list.
			cells[c].resize(std::min<int>(cells[c].size(), rounds));
			std::sort(kept[c].rbegin(), kept[c].rend());
			EXPECT_EQ(kept[c], cells[c]) << "cell " << c;
		}
		// Round by round: the first round holds the best point of each non-empty cell in row-major order.
		int first = 0;
		for (int c = 0; c < g * g; c++) {
			if (!cells[c].empty()) {
				EXPECT_EQ(cellOf(thinned[first]), c);
				EXPECT_EQ(thinned[first].Score, cells[c][0]);
				first++;
			}
		}
	}
}

TEST(BriskGridTests, CellsAtBordersAndOnNarrowImages)
{
	LObj::CArray<CFeaturePoint> points;
	points.SetSize(3);
	points[0].Point = CFPoint(202.6, 150); // rounds to the right edge: last column, last row
	points[1].Point = CFPoint(199.5, 0);   // rounds to 200, in the strip right of the grid
	points[2].Point = CFPoint(39.4, 29.6); // rounds to (39, 30): second row
	LObj::CArray<CFeatureBox> boxes;
	PutFeaturePointsToBoxes(LObj::CSize(203, 151), 5, points, boxes);
	ASSERT_EQ(boxes.Size(), 25);
	// The rectangle ends at the regular cell size even in the last column, so the point stored
	// below at x = 203 belongs to this box while lying outside its rectangle.
	EXPECT_EQ(boxes[24].Rect, LObj::CRect(160, 120, 200, 150));
	EXPECT_EQ(boxes[24].GridPosition, LObj::CPoint(4, 4));
	ASSERT_EQ(boxes[24].Points.Size(), 1);
	EXPECT_EQ(boxes[24].Points[0].Position, LObj::CPoint(203, 150));
	ASSERT_EQ(boxes[4].Points.Size(), 1);
	// Column 200 / 40 = 5 is pulled back to 4. PointIndex refers to the list that was passed in.
	EXPECT_EQ(boxes[4].Points[0].PointIndex, 1);
	ASSERT_EQ(boxes[5].Points.Size(), 1);

	// Three pixels wide: three columns of one pixel.
	LObj::CArray<CFeaturePoint> narrow = randomPoints(40, 3, 100, 1);
	// The grid shrinks to 3 columns because a cell cannot be narrower than a pixel, while the 5
	// rows of 20 pixels remain. The 25 boxes of the earlier call must be replaced, not added to.
	PutFeaturePointsToBoxes(LObj::CSize(3, 100), 5, narrow, boxes);
	EXPECT_EQ(boxes.Size(), 15);
	EXPECT_EQ(boxes[2].Rect, LObj::CRect(2, 0, 3, 20));
	FilterFeaturePoints(narrow, 10, LObj::CSize(3, 100));
	EXPECT_GE(narrow.Size(), 10);

	// One past the 203 that was accepted above: a position may equal the width through rounding
	// but not exceed it.
	points[0].Point = CFPoint(204, 10);
	ExpectInternalError([&] { PutFeaturePointsToBoxes(LObj::CSize(203, 151), 5, points, boxes); },
	                    "position");

	// Nothing to thin: as many points as asked, or none asked.
	LObj::CArray<CFeaturePoint> few = randomPoints(20, 100, 100, 3);
	for (const int count : {20, 0, 25}) {
		LObj::CArray<CFeaturePoint> same = few;
		FilterFeaturePoints(same, count, LObj::CSize(100, 100));
		EXPECT_EQ(same.Size(), 20);
	}
}

TEST(BriskScoreThresholdTests, QuotasSmoothingAndInterpolation)
{
	// Cells of 0, 1, 3 and 10 points sharing 8: quotas 2, 3, 4 as the sparse cells give theirs up.
	LObj::CArray<CFeatureBox> boxes;
	boxes.SetSize(4);
	const int sizes[] = {10, 0, 3, 1};
	int index = 0;
	for (int c = 0; c < 4; c++) {
		for (int i = 0; i < sizes[c]; i++) {
			// The scores run 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, so the best ones are scattered over the
			// list. The cells of 3 and 1 keep all their points, which leaves 8 - 3 - 1 = 4 for the
			// cell of 10.
			boxes[c].Points.Add({index++, static_cast<double>((i * 7) % 10), LObj::CPoint()});
		}
	}
	EstimateScoreThresholds(boxes, 8);
	EXPECT_EQ(boxes[1].ScoreThreshold, 0);
	EXPECT_FALSE(boxes[1].AreAllPointsAccepted);
	EXPECT_EQ(boxes[3].ScoreThreshold, 0); // its only point
	EXPECT_TRUE(boxes[3].AreAllPointsAccepted);
	EXPECT_EQ(boxes[2].ScoreThreshold, 4); // third in list order (0, 7, 4), not sorted
	// The flag matters here: the point with score 0 lies below the threshold of 4 and would be
	// lost if the filter compared scores in this cell.
	EXPECT_TRUE(boxes[2].AreAllPointsAccepted);
	EXPECT_EQ(boxes[0].ScoreThreshold, 6); // fourth best of 0 … 9
	EXPECT_FALSE(boxes[0].AreAllPointsAccepted);
	LObj::CArray<CFeaturePoint> points = randomPoints(index, 10, 10, 2);
	// Replaces the random scores, so that a point and the reference to it in a box agree.
	for (const CFeatureBox& box : boxes) {
		for (const CScoredPointRef& ref : box.Points) {
			points[ref.PointIndex].Score = ref.Score;
		}
	}
	LObj::CArray<CFeaturePoint> kept;
	FilterFeaturePointsInBoxes(boxes, points, kept);
	EXPECT_EQ(kept.Size(), 4 + 3 + 1);

	// 3 × 2 thresholds; the border row and column count again.
	LObj::CArray<CFeatureBox> grid;
	grid.SetSize(6);
	const double values[] = {0, 9, 0, 9, 0, 18};
	for (int i = 0; i < 6; i++) {
		grid[i].ScoreThreshold = values[i];
	}
	SmoothScoreThresholds(3, 2, grid);
	// Each cell becomes the mean of its 3 × 3 neighbourhood, here 36 / 9 = 4, then 5 and 9 below.
	// The values must come from the unsmoothed grid: using the new 4 for the first cell would
	// spoil the second.
	EXPECT_DOUBLE_EQ(grid[0].ScoreThreshold, (2 * (0 + 0 + 9) + (9 + 9 + 0)) / 9.0);
	EXPECT_DOUBLE_EQ(grid[1].ScoreThreshold, (2 * (0 + 9 + 0) + (9 + 0 + 18)) / 9.0);
	EXPECT_DOUBLE_EQ(grid[5].ScoreThreshold, ((9 + 0 + 0) + 2 * (0 + 18 + 18)) / 9.0);
	LObj::CArray<CFeatureBox> line = grid;
	SmoothScoreThresholds(6, 1, line);
	// A single row is left alone; averaging with the neighbour of 5 would have moved the 4.
	EXPECT_EQ(line[0].ScoreThreshold, grid[0].ScoreThreshold);
	ExpectInternalError([&] { SmoothScoreThresholds(2, 2, grid); }, "columns * rows");

	// 2 × 2 cells of 10 × 10 pixels with thresholds 0, 10, 20, 30 at their centres.
	LObj::CArray<CFeatureBox> cells;
	cells.SetSize(4);
	for (int i = 0; i < 4; i++) {
		cells[i].ScoreThreshold = 10 * i;
		cells[i].GridPosition = LObj::CPoint(i % 2, i / 2);
		cells[i].Rect = LObj::CRect(10 * (i % 2), 10 * (i / 2), 10 * (i % 2) + 10, 10 * (i / 2) + 10);
	}
	// Coordinates are in cell units, with centres at 0.5 and 1.5. The point (1, 1) is equally far
	// from all four centres, giving 60 / 4 = 15; 1.25 is three quarters of the way from 0 to 10,
	// giving 7.5.
	EXPECT_DOUBLE_EQ(InterpolateScoreThreshold(cells, 2, 1, 1), 15);
	EXPECT_DOUBLE_EQ(InterpolateScoreThreshold(cells, 2, 0.5, 0.5), 0);
	EXPECT_DOUBLE_EQ(InterpolateScoreThreshold(cells, 2, 1.25, 0.5), 7.5);
	// The range runs from the first centre inclusive to the last centre exclusive, so a neighbour
	// on the far side exists for both axes.
	EXPECT_TRUE(PointScoreCanBeInterpolated(0.5, 1.49, 2));
	EXPECT_FALSE(PointScoreCanBeInterpolated(0.4, 1, 2));
	EXPECT_FALSE(PointScoreCanBeInterpolated(1, 1.5, 2));
	// Point at (10, 10) in cell 3: u = v = 1, threshold 15; at (2, 2) in cell 0: its own 0 … kept.
	LObj::CArray<CFeaturePoint> two = randomPoints(3, 20, 20, 4);
	// A score equal to the interpolated threshold passes, and one just below it is dropped.
	cells[3].Points.Add({0, 14.9, LObj::CPoint(10, 10)});
	cells[3].Points.Add({1, 15, LObj::CPoint(10, 10)});
	cells[0].Points.Add({2, 0, LObj::CPoint(2, 2)});
	kept.DeleteAll();
	FilterFeaturePointsInBoxesWithInterpolation(cells, 2, two, kept);
	ASSERT_EQ(kept.Size(), 2);
	// The result follows the order of the cells, so the point from cell 0 precedes the one from
	// cell 3.
	EXPECT_EQ(kept[0].Id, 2);
	EXPECT_EQ(kept[1].Id, 1);
	// x = 12 lies beyond the right edge of cell 0 at 10.
	cells[0].Points.Add({2, 0, LObj::CPoint(12, 2)});
	ExpectInternalError([&] { FilterFeaturePointsInBoxesWithInterpolation(cells, 2, two, kept); },
	                    "rect.right");
}

TEST_F(BriskExtractorTest, DefaultsDetectOnceAtThirtyAndDescribeLikeOpenCv)
{
	EXPECT_EQ(params->GetFeaturePointCount(), -1);
	EXPECT_EQ(params->GetFeaturePointCountUpperBoundary(), -1);
	EXPECT_EQ(params->GetThreshold(), 30);
	EXPECT_EQ(params->GetNOctaves(), 4);
	EXPECT_TRUE(params->GetOnlyPointsWithDescriptors());
	EXPECT_FALSE(params->GetEnableUniformPointsDetection());
	EXPECT_TRUE(extractor->IsBinaryDescriptor());
	EXPECT_EQ(extractor->GetDescriptorSize(), 512);
	EXPECT_EQ(extractor->GetScaleNormalizationFactor(), 2.5833333333333335);

	extractor->SetImage(image.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> points;
	extractor->DetectFeaturePoints(params.Ptr(), points);
	const std::vector<cv::KeyPoint> describable = openCvDescribable(30);
	// Keeps the comparison from passing on an empty or trivial list.
	ASSERT_GT(describable.size(), 50u);
	expectSamePoints(points, describable);

	// OpenCV's detection already drops the points its description would: both counts agree.
	params->SetOnlyPointsWithDescriptors(false);
	extractor->DetectFeaturePoints(params.Ptr(), points);
	std::vector<cv::KeyPoint> all;
	cv::BRISK::create(30, 4)->detect(pixels, all);
	expectSamePoints(points, all);

	// The detected points (whose descriptors the helper knows from detection), and the same with a
	// point at the border, which has no descriptor: it is gone, the others are described as OpenCV does.
	const auto expectDescribedLikeOpenCv = [&](LObj::CArray<CFeaturePoint> given) {
		LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
		// Taken before ComputeDescriptors, which removes points from the given list. The lambda
		// receives its list by value for the same reason: the caller's points stay whole for the
		// second run.
		std::vector<cv::KeyPoint> keyPoints = FeatureTests::AsHelperReceives(given);
		extractor->ComputeDescriptors(nullptr, given, descriptors);
		cv::Mat expected;
		cv::BRISK::create()->compute(pixels, keyPoints, expected);
		ASSERT_EQ(given.Size(), static_cast<int>(keyPoints.size()));
		ASSERT_EQ(descriptors.Size(), expected.rows);
		for (int i = 0; i < given.Size(); i++) {
			ASSERT_NE(given[i].Point, CFPoint(2, 2));
			EXPECT_EQ(given[i].Point, CFPoint(keyPoints[i].pt.x, keyPoints[i].pt.y));
			// OpenCV stores angles in degrees, the extractor in radians.
			EXPECT_NEAR(given[i].Angle, keyPoints[i].angle * M_PI / 180, 1e-6);
			ASSERT_EQ(descriptors[i]->GetBinaryDescriptorBitSize(), 512);
			const CDescriptorBytes& bytes = descriptors[i]->GetBinaryDescriptorData();
			ASSERT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 64),
			          std::vector<unsigned char>(expected.ptr(i), expected.ptr(i) + 64))
			    << i;
		}
	};
	params->SetOnlyPointsWithDescriptors(true);
	extractor->DetectFeaturePoints(params.Ptr(), points);
	expectDescribedLikeOpenCv(points);
	// Put at the front, the point shifts all others when it is removed, so points and descriptors
	// that fall out of step show up at once.
	CFeaturePoint border = points[0];
	border.Point = CFPoint(2, 2);
	points.InsertAt(border, 0);
	expectDescribedLikeOpenCv(points);
}

TEST_F(BriskExtractorTest, CountSearchesTheThresholdAndBoundaryThins)
{
	extractor->SetImage(image.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> points;
	// The search on OpenCV's own counts picks the threshold whose points the module returns.
	params->SetFeaturePointCount(150);
	// The counts come from OpenCV alone, so the extractor must arrive at the same threshold
	// through its own detections.
	const int threshold = SearchBriskThreshold(GetBriskSearchTargets(150, -1, false), [&](int t) {
		return static_cast<int>(openCvDescribable(t).size());
	});
	extractor->DetectFeaturePoints(params.Ptr(), points);
	expectSamePoints(points, openCvDescribable(threshold));
	EXPECT_GE(points.Size(), 150);

	// Uniform detection with a boundary: a search for 450 … 540, then thinning on 10 × 10 cells.
	params->SetFeaturePointCountUpperBoundary(180);
	params->SetEnableUniformPointsDetection(true);
	extractor->DetectFeaturePoints(params.Ptr(), points);
	EXPECT_GE(points.Size(), 150);
	// The boundary of 180 is no cap here: the last round may add 100 points to 149, which makes
	// 249 the most.
	EXPECT_LE(points.Size(), 150 + 99);

	// The fixed threshold with a boundary keeps exactly the boundary.
	params->SetFeaturePointCount(-1);
	params->SetThreshold(10);
	params->SetFeaturePointCountUpperBoundary(100);
	extractor->DetectFeaturePoints(params.Ptr(), points);
	EXPECT_EQ(points.Size(), 100);
}

TEST_F(BriskExtractorTest, FilterAndRefusedParameters)
{
	extractor->SetImage(image.Ptr(), nullptr);
	LObj::CArray<CFeaturePoint> points;
	params->SetOnlyPointsWithDescriptors(false);
	extractor->DetectFeaturePoints(params.Ptr(), points);
	auto* brisk = dynamic_cast<CBRISKFeaturesExtractor*>(extractor.Ptr());
	ASSERT_NE(brisk, nullptr);
	// An empty input leaves the output as it was, so these three points survive the first call and
	// are replaced by the second.
	LObj::CArray<CFeaturePoint> result = randomPoints(3, 10, 10, 1);
	brisk->FilterPointsWithoutDescriptors({}, result);
	EXPECT_EQ(result.Size(), 3);
	brisk->FilterPointsWithoutDescriptors(points, result);
	expectSamePoints(result, openCvDescribable(30));

	const auto sift = Create<IFeaturesDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	ExpectInternalError([&] { extractor->DetectFeaturePoints(nullptr, points); }, "brisk != nullptr");
	ExpectInternalError([&] { extractor->DetectFeaturePoints(sift.Ptr(), points); }, "brisk != nullptr");
	params->SetNOctaves(0);
	ExpectInternalError([&] { extractor->DetectFeaturePoints(params.Ptr(), points); }, "octaves >= 1");
	params->SetNOctaves(4);
	params->SetThreshold(0);
	ExpectInternalError([&] { extractor->DetectFeaturePoints(params.Ptr(), points); }, "GetThreshold() >= 1");
	// The threshold is still 0 at this point, yet the count is what gets refused: with a count
	// given, the threshold is searched for. Zero is not a way to say "no count"; -1 is.
	params->SetFeaturePointCount(0);
	ExpectInternalError([&] { extractor->DetectFeaturePoints(params.Ptr(), points); }, "wanted >= 1");
	LObj::CMemoryFile file(L"brisk.arc");
	LObj::CArchive archive(&file, LObj::CArchive::store);
	EXPECT_THROW(params->Serialize(archive), LObj::CInternalError);

	// Thinning needs the image's size: before any SetImage there is none.
	const auto fresh = Create<IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor");
	// Makes count and threshold valid again, so that the absent image is what fails.
	params->SetFeaturePointCount(-1);
	params->SetThreshold(30);
	params->SetFeaturePointCountUpperBoundary(-5);
	ExpectInternalError([&] { fresh->DetectFeaturePoints(params.Ptr(), points); }, "held != nullptr");
}
