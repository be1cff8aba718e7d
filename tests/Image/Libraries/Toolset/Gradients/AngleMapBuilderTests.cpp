// Angle maps, isolines and the nearest-point searches.

#include "CvBridge.h"

#include <AngleMapBuilder.h>
#include <RasterLineSegmentIterator.h>

#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <set>

namespace {

using namespace Image;
using namespace Image::EngineServices;
using Cobalt::Geometry::CFVector;
using Cobalt::Geometry::CSegment;
using TIsoline = LObj::CArray<LObj::CPoint>;

constexpr double Pi = std::numbers::pi;
const CFVector Horizontal(1, 0);

// Gives the level a map pixel must hold for an angle in radians. Zero falls on 127 and one level
// spans pi / 508, so pi / 4 gives 127.5 + 127 = 254.5, cut to 254, and -pi / 4 gives 0. Clamping
// comes before the cast because converting an out-of-range double to uint8_t is undefined.
uint8_t Encode(double angle)
{
	return static_cast<uint8_t>(std::min(std::max(127.5 + angle * 508 / Pi, 0.0), 255.0));
}

// Turns the builder's null result, which means that no angle could be painted, into an empty
// matrix that tests can check with empty().
cv::Mat Map(const LObj::CArray<CSegment>& segments, LObj::CSize size, double maxAngle = 1.0,
            int reduction = 1, double normalLength = 0, bool stretch = false)
{
	const LObj::CPtr<IImage> map = MapsBuilder::BuildAngleMapDistanceTransform(
	    segments, Horizontal, size, maxAngle, reduction, normalLength, stretch, nullptr);
	// The clone owns its pixels, so the matrix stays valid after the image pointer is released on
	// return.
	return map == nullptr ? cv::Mat() : ImageToMat(map.Ptr()).clone();
}

// Lists the raster points of a segment with both ends included. The end check sits between storing
// and stepping, so the last point is kept and a single-point segment yields one point.
std::vector<LObj::CPoint> Walk(const CSegment& segment)
{
	std::vector<LObj::CPoint> points;
	CRasterLineSegmentIterator walk(segment.start, segment.end);
	for (;;) {
		points.push_back(walk.GetCurrentPt());
		if (walk.IsAtTheEnd()) {
			return points;
		}
		walk.Next();
	}
}

TEST(AngleMapBuilderTest, AnglesOfSegments)
{
	// Reduction divides the size and drops the remainder: 40 x 30 by 4 gives 10 x 7.
	const cv::Mat flat = Map({{{2, 10}, {30, 10}}}, {40, 30}, 1.0, 4);
	ASSERT_EQ(flat.size(), cv::Size(10, 7));
	EXPECT_EQ(cv::countNonZero(flat != 127), 0);

	// 45 degrees either way, with the segment's sense irrelevant.
	for (const CSegment& falling : {CSegment({0, 0}, {20, 20}), CSegment({20, 20}, {0, 0})}) {
		// Rows grow downwards, so a falling line has a negative angle: -pi / 4 is level 0, and the
		// rising line below gets 254.
		EXPECT_EQ(cv::countNonZero(Map({falling}, {24, 24}) != 0), 0);
	}
	EXPECT_EQ(cv::countNonZero(Map({{{0, 20}, {20, 0}}}, {24, 24}) != 254), 0);

	// A short segment has its angle scaled by its length ratio before the angle limit.
	const CSegment shortSteep({4, 4}, {10, 10});
	const double length = std::sqrt(72.0);
	// The normal length is twice the segment's, so pi / 4 (0.785) is halved to 0.393 and passes
	// the 0.5 limit. Unscaled it would be rejected.
	const cv::Mat scaled = Map({shortSteep}, {16, 16}, 0.5, 1, 2 * length);
	ASSERT_FALSE(scaled.empty());
	EXPECT_EQ(scaled.at<uint8_t>(0, 0), Encode(-Pi / 4 / 2));
	// This segment is about 50.9 long against a normal length of about 17, so its angle is not
	// reduced; 0.785 exceeds 0.5 and nothing is left to paint.
	EXPECT_TRUE(Map({{{4, 4}, {40, 40}}}, {48, 48}, 0.5, 1, 2 * length).empty());
	// The first segment is too steep for a limit of 0.1 and the second has no length, so neither
	// yields an angle.
	EXPECT_TRUE(Map({{{0, 0}, {5, 9}}, {{3, 3}, {3, 3}}}, {16, 16}, 0.1).empty());

	// Segments outside the raster count but paint nothing.
	const cv::Mat alone = Map({{{2, 5}, {14, 5}}}, {16, 16});
	EXPECT_EQ(cv::countNonZero(Map({{{-40, -30}, {-10, -35}}, {{2, 5}, {14, 5}}}, {16, 16}) != alone), 0);
	EXPECT_TRUE(Map({{{-40, -30}, {-10, -35}}}, {16, 16}).empty());

	EXPECT_THROW(Map({}, {16, 16}), LObj::CInternalError);
	EXPECT_THROW(Map({{{0, 0}, {5, 0}}}, {16, 16}, 1.0, 0), LObj::CInternalError);
}

// Where two segments share a pixel, the map must hold the mean of their angles, not the angle of
// whichever was painted last.
TEST(AngleMapBuilderTest, CrossingPixelsAverageTheAngles)
{
	const CSegment flat({0, 10}, {30, 10});
	const CSegment steep({10, 0}, {20, 20});
	// The steep segment is at about 1.107 radians, so the default limit of 1.0 would drop it.
	const cv::Mat map = Map({flat, steep}, {32, 24}, 2.0);
	const CFVector steepVector(10, 20);
	const double steepAngle = CFVector::AngleInRadians(steepVector, Horizontal);
	std::set<std::pair<int, int>> flatPixels;
	for (const LObj::CPoint& p : Walk(flat)) {
		flatPixels.insert({p.x, p.y});
	}
	int crossings = 0;
	for (const LObj::CPoint& p : Walk(steep)) {
		if (flatPixels.count({p.x, p.y}) != 0) {
			// The flat angle is zero, so the mean is half the steep one: about -0.554 radians,
			// level 37. The steep angle alone is clamped to 0.
			EXPECT_EQ(map.at<uint8_t>(p.y, p.x), Encode(steepAngle / 2)) << p.x << ", " << p.y;
			crossings++;
		} else {
			EXPECT_EQ(map.at<uint8_t>(p.y, p.x), Encode(steepAngle));
		}
	}
	// Guards against a pass in which the two walks never met and no average was checked.
	EXPECT_GT(crossings, 0);
}

// Compares the filled map with an exhaustive search over the painted pixels of both segments.
TEST(AngleMapBuilderTest, EveryPixelTakesTheNearestPaintedAngle)
{
	const CSegment upper({2, 2}, {27, 5});
	const CSegment lower({4, 20}, {26, 17});
	const cv::Mat map = Map({upper, lower}, {30, 24});
	const uint8_t upperLevel = Encode(CFVector::AngleInRadians(CFVector(25, 3), Horizontal));
	const uint8_t lowerLevel = Encode(CFVector::AngleInRadians(CFVector(22, -3), Horizontal));
	// With equal levels the map could not show which segment a pixel was assigned to. Here they
	// are 108 and 149.
	ASSERT_NE(upperLevel, lowerLevel);
	const std::vector<LObj::CPoint> upperPixels = Walk(upper);
	const std::vector<LObj::CPoint> lowerPixels = Walk(lower);
	const auto nearest = [](const std::vector<LObj::CPoint>& pixels, int x, int y) {
		double best = 1e9;
		for (const LObj::CPoint& p : pixels) {
			best = std::min(best, std::hypot(p.x - x, p.y - y));
		}
		return best;
	};
	int checked = 0;
	for (int y = 0; y < 24; y++) {
		for (int x = 0; x < 30; x++) {
			const double toUpper = nearest(upperPixels, x, y);
			const double toLower = nearest(lowerPixels, x, y);
			// Pixels almost equally far from both segments are skipped, since a slight difference
			// in measured distance could give them either level.
			if (std::abs(toUpper - toLower) > 0.5) {
				EXPECT_EQ(map.at<uint8_t>(y, x), toUpper < toLower ? upperLevel : lowerLevel)
				    << x << ", " << y;
				checked++;
			}
		}
	}
	// The raster has 720 pixels, so this keeps the skipped band from hiding most of the
	// comparison.
	EXPECT_GT(checked, 600);
}

// Reduction alone shrinks the result, while stretching brings it back to the requested size.
TEST(AngleMapBuilderTest, ReducedAndStretchedMaps)
{
	const LObj::CArray<CSegment> segments{{{3, 3}, {60, 12}}};
	EXPECT_EQ(Map(segments, {64, 48}, 1.0, 1, 0, true).size(), cv::Size(64, 48));
	EXPECT_EQ(Map(segments, {64, 48}, 1.0, 4, 0, false).size(), cv::Size(16, 12));
	const cv::Mat stretched = Map(segments, {64, 48}, 1.0, 4, 0, true);
	EXPECT_EQ(stretched.size(), cv::Size(64, 48));
	const uint8_t level = Encode(CFVector::AngleInRadians(CFVector(57, 9), Horizontal));
	// A single segment gives every pixel the same angle, so scaling the map back up must not
	// introduce other levels.
	EXPECT_EQ(cv::countNonZero(stretched != level), 0);
}

LObj::CPtr<IImage> ConstantMap(int width, int height, uint8_t level)
{
	// OpenCV takes rows before columns, hence height before width.
	return MatToImage(cv::Mat(height, width, CV_8UC1, cv::Scalar(level)), 300, 300);
}

TEST(AngleMapBuilderTest, IsolinesOfAConstantMap)
{
	const LObj::CPtr<IImage> map = ConstantMap(31, 20, 127);
	LObj::CArray<TIsoline> isolines;
	MapsBuilder::BuildIsolines(map.Ptr(), Horizontal, 5, isolines, true);
	// Spacing 5 in 20 rows gives y = 0, 5, 10 and 15. Steps of 3 across 31 columns give x = 0 to
	// 30, which is 11 points.
	ASSERT_EQ(isolines.Size(), 4);
	for (int i = 0; i < isolines.Size(); i++) {
		ASSERT_EQ(isolines[i].Size(), 11);
		for (int j = 0; j < 11; j++) {
			EXPECT_EQ(isolines[i][j], LObj::CPoint(3 * j, 5 * i));
		}
	}

	// Along y for a mostly vertical direction: seeds on the middle row.
	LObj::CArray<TIsoline> columns;
	MapsBuilder::BuildIsolines(map.Ptr(), CFVector(0, -2), 8, columns, true);
	ASSERT_EQ(columns.Size(), 8); // x = 0, 4, ..., 28 (spacing 8 / 2)
	// Points run along the given direction, here upwards. From the seed at y = 10, steps of 3
	// reach 19 one way and 1 the other before leaving the raster.
	EXPECT_EQ(columns[1].First(), LObj::CPoint(4, 19));
	EXPECT_EQ(columns[1].Last(), LObj::CPoint(4, 1));

	// The expansion continues the later isolines before their start with the shape of the first,
	// which starts at the top edge.
	LObj::CArray<TIsoline> expanded;
	MapsBuilder::BuildIsolines(map.Ptr(), Horizontal, 5, expanded, false);
	ASSERT_EQ(expanded.Size(), 4);
	EXPECT_EQ(expanded[0], isolines[0]);
	for (int i = 1; i < 4; i++) {
		// Six added points, x = -18 to -3, precede the 11 that start at x = 0.
		ASSERT_EQ(expanded[i].Size(), 17);
		for (int j = 0; j < 6; j++) {
			EXPECT_EQ(expanded[i][j], LObj::CPoint(-18 + 3 * j, 5 * i));
		}
	}

	EXPECT_THROW(MapsBuilder::BuildIsolines(nullptr, Horizontal, 5, expanded, true), LObj::CInternalError);
	LObj::CArray<TIsoline> empty;
	EXPECT_THROW(MapsBuilder::BuildIsolines(map.Ptr(), CFVector(1e-9, 0), 5, empty, true),
	             LObj::CInternalError);
	// The output array still holds the four isolines from the expansion, and a non-empty output is
	// refused.
	EXPECT_THROW(MapsBuilder::BuildIsolines(map.Ptr(), Horizontal, 5, expanded, true), LObj::CInternalError);
}

TEST(AngleMapBuilderTest, IsolinesFollowTheMap)
{
	// A map turning the lines by +pi/8: they climb 3 sin(pi/8) per 3 pixels to the right.
	const LObj::CPtr<IImage> map = ConstantMap(60, 40, Encode(Pi / 8));
	LObj::CArray<TIsoline> isolines;
	// Level 191 decodes to exactly pi / 8, as 63.5 / 508 = 1 / 8, so encoding adds no error to the
	// expected slope.
	MapsBuilder::BuildIsolines(map.Ptr(), Horizontal, 10, isolines, true);
	ASSERT_FALSE(isolines.IsEmpty());
	for (const TIsoline& isoline : isolines) {
		for (int j = 1; j < isoline.Size(); j++) {
			EXPECT_GT(isoline[j].x, isoline[j - 1].x);
			EXPECT_LE(isoline[j].y, isoline[j - 1].y);
		}
	}
	const TIsoline& middle = isolines[2];
	const double slope = double(middle.Last().y - middle.First().y) / (middle.Last().x - middle.First().x);
	// The slope is taken between the end points to spread the error of rounding to whole pixels.
	// It is negative because climbing lowers y.
	EXPECT_NEAR(slope, -std::tan(Pi / 8), 0.1);
}

// Gently curved isolines, stacked downwards, points 3 pixels apart.
LObj::CArray<TIsoline> CurvedIsolines(std::mt19937& random, int count)
{
	LObj::CArray<TIsoline> isolines;
	std::uniform_real_distribution<double> phase(0, 2 * Pi);
	for (int k = 0; k < count; k++) {
		const double shift = phase(random);
		TIsoline isoline;
		for (int x = 0; x <= 300; x += 3) {
			isoline.Add(
			    LObj::CPoint(x, 10 + 12 * k + static_cast<int>(std::lround(4 * std::sin(x / 37.0 + shift)))));
		}
		isolines.Add(isoline);
	}
	return isolines;
}

// Reference answer for the searches. The value compared is the squared distance, as the edge cases
// show: (3, 3) to (7, 7) gives 32.
double BruteForce(const CFPoint& point, const TIsoline& isoline)
{
	double best = 1e300;
	for (const LObj::CPoint& p : isoline) {
		best = std::min(best, Cobalt::Geometry::Distance(point, CFPoint(p)).value);
	}
	return best;
}

TEST(AngleMapBuilderTest, NearestSearchesEqualBruteForce)
{
	// A fixed seed repeats the same probes on every run.
	std::mt19937 random(6);
	std::uniform_real_distribution<double> x(-10, 310);
	for (int round = 0; round < 20; round++) {
		const int count = 1 + round % 8;
		const LObj::CArray<TIsoline> isolines = CurvedIsolines(random, count);
		// Probes also fall above the first line, below the last and up to 10 pixels past either
		// end in x.
		std::uniform_real_distribution<double> y(0, 12.0 * count + 20);
		for (int probe = 0; probe < 100; probe++) {
			const CFPoint point(x(random), y(random));
			double overall = 1e300;
			for (const TIsoline& isoline : isolines) {
				Cobalt::Geometry::CFDistance distance;
				const int index = MapsBuilder::SelectNearestPointIdx(point, isoline, distance);
				ASSERT_GE(index, 0);
				EXPECT_DOUBLE_EQ(distance.value, BruteForce(point, isoline));
				// Distances are compared instead of indices, because two points may be equally
				// near.
				EXPECT_DOUBLE_EQ(Cobalt::Geometry::Distance(point, CFPoint(isoline[index])).value,
				                 distance.value);
				EXPECT_EQ(MapsBuilder::SelectNearestPoint(point, isoline), isoline[index]);
				overall = std::min(overall, distance.value);
			}
			// Starts with no guess, the first isoline and the last. The guess must not change the
			// distance found.
			for (const int guess : {-1, 0, count - 1}) {
				LObj::CPoint nearest(-1, -1);
				const int found = MapsBuilder::SelectNearestIsoline(point, isolines, nearest, guess);
				ASSERT_GE(found, 0);
				EXPECT_TRUE(isolines[found].Has(nearest));
				EXPECT_DOUBLE_EQ(Cobalt::Geometry::Distance(point, CFPoint(nearest)).value, overall)
				    << "guess " << guess << " at " << point.x << ", " << point.y;
			}
		}
	}
}

TEST(AngleMapBuilderTest, NearestSearchEdgeCases)
{
	// A negative start value, impossible for a real distance, reveals whether an empty isoline
	// leaves the output alone.
	Cobalt::Geometry::CFDistance distance(-5);
	EXPECT_EQ(MapsBuilder::SelectNearestPointIdx({3, 3}, {}, distance), -1);
	EXPECT_EQ(distance.value, -5);
	EXPECT_EQ(MapsBuilder::SelectNearestPointIdx({3, 3}, {{7, 7}}, distance), 0);
	EXPECT_DOUBLE_EQ(distance.value, 32);
	// With no index to return, the point form throws on an empty isoline where the index form
	// gives -1.
	EXPECT_THROW(MapsBuilder::SelectNearestPoint({3, 3}, {}), LObj::CInternalError);
	LObj::CPoint nearest(1, 1);
	EXPECT_EQ(MapsBuilder::SelectNearestIsoline({3, 3}, {}, nearest, -1), -1);
	EXPECT_EQ(MapsBuilder::SelectNearestIsoline({3, 3}, {{}, {}}, nearest, 1), -1);
	EXPECT_EQ(nearest, LObj::CPoint(1, 1));
	// Empty isolines are passed over, and a guess beyond the array is accepted.
	EXPECT_EQ(MapsBuilder::SelectNearestIsoline({3, 3}, {{}, {{4, 4}}}, nearest, 7), 1);
	EXPECT_EQ(nearest, LObj::CPoint(4, 4));
}

} // namespace
