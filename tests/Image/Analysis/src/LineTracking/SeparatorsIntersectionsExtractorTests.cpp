/*
 * Checks the search for junctions of ruling lines, first step by step on hand-made segments, then
 * as a whole on drawn pages. The step tests follow the data: segments are lengthened, split into
 * vertical and horizontal, filtered by skew and grouped into separators; crossings are then placed
 * on the separators and merged into junctions. The step functions write to output arrays passed by
 * the caller, so expected values depend on the order of the results as well as on their content.
 * The last two tests run the extractor on a ruled form, on pages without lines and on refused
 * input.
 */
#include <SeparatorsIntersectionsExtractor.h>
#include <SeparatorsIntersectionsSteps.h>

#include <ImageServicesFacades.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

using namespace Image;
using namespace Image::FixedForms;
using Cobalt::Geometry::CFSegment;
using TestSupport::ExpectInternalError;

namespace {

CFSegment segment(double x1, double y1, double x2, double y2)
{
	return CFSegment(CFPoint(x1, y1), CFPoint(x2, y2));
}

CSegments segments(const std::vector<CFSegment>& list)
{
	CSegments result;
	for (const CFSegment& s : list) {
		result.Add(s);
	}
	return result;
}

// Each crossing gets the same flag and a vertical segment two units long centred on it, so the
// merge cases differ in their points alone.
LObj::CArray<CIntersection> intersections(const std::vector<CFPoint>& list)
{
	LObj::CArray<CIntersection> result;
	for (const CFPoint& p : list) {
		result.Add(CIntersection{p, false, segment(p.x, p.y - 1, p.x, p.y + 1)});
	}
	return result;
}

} // namespace

TEST(SeparatorsIntersectionsStepsTests, SegmentsAreLengthenedAtBothEndsAndSplitByTheirSteeperSide)
{
	const CFSegment extended = ExtendLineSegment(segment(0, 0, 10, 0), 5);
	EXPECT_EQ(extended, segment(-5, 0, 15, 0));
	// A 3-4-5 segment makes the result easy to trace: its unit direction is (0.6, 0.8), so 10
	// units move the start to (-6, -8) and the end to (9, 12). Each end moves by the full
	// extension, not by half of it.
	const CFSegment diagonal = ExtendLineSegment(segment(0, 0, 3, 4), 10);
	EXPECT_NEAR(diagonal.start.x, -6, 1e-12);
	EXPECT_NEAR(diagonal.end.y, 12, 1e-12);
	ExpectInternalError([] { ExtendLineSegment(segment(0, 0, 10, 0), 0); }, "extension != 0");

	CSegments vertical;
	CSegments horizontal;
	// The absolute differences decide: (5, -6) is vertical although dy is negative, and the
	// segment from x = 9 to x = 0 is horizontal although dx is. Each output keeps the order of the
	// input, which the indexed checks below rely on.
	SplitLines(
	    segments({segment(0, 0, 5, 5), segment(0, 0, 6, 5), segment(0, 0, 5, -6), segment(9, 9, 0, 9)}),
	    vertical, horizontal);
	ASSERT_EQ(vertical.Size(), 2); // |dx| = |dy| counts as vertical
	EXPECT_EQ(vertical[0], segment(0, 0, 5, 5));
	EXPECT_EQ(vertical[1], segment(0, 0, 5, -6));
	ASSERT_EQ(horizontal.Size(), 2);
	EXPECT_EQ(horizontal[0], segment(0, 0, 6, 5));
	EXPECT_EQ(horizontal[1], segment(9, 9, 0, 9));
}

TEST(SeparatorsIntersectionsStepsTests, SkewFilterKeepsSegmentsWithinTwiceTheMeanTurnWhicheverWayTheyRun)
{
	CSegments level = segments({segment(0, 0, 100, 0), segment(0, 10, 100, 10)});
	FilterBySkew(level, false);
	// With a mean of 0 the limit of twice the mean is 0 as well, so a segment lying exactly on the
	// limit has to be kept.
	EXPECT_EQ(level.Size(), 2); // mean 0: every axis-parallel segment stays

	// Turns 0, 0 (stored right to left) and 2.86 degrees: mean 0.95, so the skewed one goes and the
	// reversed one stays; measured over 0 .. 180 the reversed one would read 180 and go instead.
	CSegments mixed = segments({segment(0, 0, 100, 0), segment(100, 10, 0, 10), segment(0, 20, 100, 25)});
	// The limit is twice 0.95, about 1.91 degrees, and the third segment turns by atan(5 / 100) =
	// 2.86.
	FilterBySkew(mixed, false);
	ASSERT_EQ(mixed.Size(), 2);
	EXPECT_EQ(mixed[0], segment(0, 0, 100, 0));
	EXPECT_EQ(mixed[1], segment(100, 10, 0, 10));

	CSegments columns = segments({segment(0, 0, 0, 100), segment(10, 100, 10, 0), segment(20, 0, 30, 100)});
	// With true the turn is measured from the vertical axis: 0, 0 and atan(10 / 100) = 5.71
	// degrees give a mean of 1.90 and a limit of 3.81, so the third column goes.
	FilterBySkew(columns, true);
	EXPECT_EQ(columns.Size(), 2);

	// An empty list has no mean to divide out and must simply stay empty.
	CSegments empty;
	FilterBySkew(empty, true);
	EXPECT_EQ(empty.Size(), 0);
}

TEST(SeparatorsIntersectionsStepsTests, SeparatorsGroupSegmentsNearTheirSeedAndSpanAllTheirEnds)
{
	struct CCase
	{
		double gap;
		int separators;
	};
	// Two collinear horizontal segments, the gap between their (already extended) ends.
	for (const CCase& c : {CCase{4, 1}, CCase{5, 1}, CCase{6, 2}}) {
		LObj::CArray<CSeparator> found;
		// The distance 5.0 is inclusive: a gap of exactly 5 still joins the two segments, a gap of
		// 6 leaves two separators.
		FindSeparators(segments({segment(100, 50, 200, 50), segment(200 + c.gap, 50, 300, 50)}), 5.0, false,
		               found);
		ASSERT_EQ(found.Size(), c.separators) << "gap " << c.gap;
		if (c.separators == 1) {
			EXPECT_EQ(found[0].Span, segment(100, 50, 300, 50));
			// The length is that of the span, gap included: for a gap of 4 the segments themselves
			// add up to only 100 + 96 = 196.
			EXPECT_DOUBLE_EQ(found[0].Length, 200);
			EXPECT_EQ(found[0].Segments.Size(), 2);
		} else {
			EXPECT_EQ(found[1].Span, segment(200 + c.gap, 50, 300, 50)); // a lone segment is its span
		}
	}

	// Grouping compares with the seed only: the third is near the second but not the first. Crossing
	// segments join whatever the distance.
	LObj::CArray<CSeparator> chained;
	// The first segment is the seed and takes the second, 4 away. The third is 4 from the second
	// but 104 from the seed, so it starts a group of its own, which the slanted segment joins
	// because it crosses it at (0, 250).
	FindSeparators(segments({segment(0, 0, 0, 100), segment(0, 104, 0, 200), segment(0, 204, 0, 300),
	                         segment(-10, 260, 10, 240)}),
	               5.0, true, chained);
	ASSERT_EQ(chained.Size(), 2);
	EXPECT_EQ(chained[0].Segments.Size(), 2);
	EXPECT_EQ(chained[0].Span, segment(0, 0, 0, 200)); // sorted by y
	EXPECT_EQ(chained[1].Segments.Size(), 2);
	// The slanted segment reaches only from y = 240 to y = 260, so it does not widen the span of
	// 204 to 300.
	EXPECT_EQ(chained[1].Span.start.y, 204);
	EXPECT_EQ(chained[1].Span.end.y, 300);
}

TEST(SeparatorsIntersectionsStepsTests, CrossingsLieOnSeparatorsAndShortOnesNeedAnInnerCrossing)
{
	LObj::CArray<CSeparator> separators;
	// Lengths 100, 100 and 40: the mean is 80, so the third is short.
	FindSeparators(segments({segment(0, 0, 0, 100), segment(50, 0, 50, 100), segment(200, 0, 200, 40)}), 5.0,
	               true, separators);
	ASSERT_EQ(separators.Size(), 3);
	LObj::CArray<CFPoint> crossings;
	// The point (7, 7) is 7 away from the nearest separator and must be assigned to none.
	for (const CFPoint& p :
	     {CFPoint(0, 10), CFPoint(0, 50), CFPoint(50, 11), CFPoint(200, 30), CFPoint(7, 7)}) {
		crossings.Add(p);
	}
	LObj::CArray<CIntersection> located;
	GetPointLocationOnSeparator(separators, crossings, 5, located);
	// The short separator's one point lies exactly 10 from its end, not farther: it is left out.
	ASSERT_EQ(located.Size(), 3);
	// Results come separator by separator, and within one separator in the order in which the
	// crossings were given, not sorted by position; the added point (200, 29.5) therefore comes
	// after (200, 30) below.
	EXPECT_EQ(located[0].Point, CFPoint(0, 10));
	EXPECT_TRUE(located[0].IsAtEnd); // exactly 10 from the start counts
	EXPECT_EQ(located[0].Segment, segment(0, 0, 0, 100));
	EXPECT_EQ(located[1].Point, CFPoint(0, 50));
	EXPECT_FALSE(located[1].IsAtEnd);
	EXPECT_EQ(located[2].Point, CFPoint(50, 11));
	EXPECT_FALSE(located[2].IsAtEnd);

	// A second point 10.5 from its end: now both ends have a point beyond their reach, and the short
	// separator counts with both points.
	crossings.Add(CFPoint(200, 29.5));
	LObj::CArray<CIntersection> withInner;
	GetPointLocationOnSeparator(separators, crossings, 5, withInner);
	ASSERT_EQ(withInner.Size(), 5);
	EXPECT_EQ(withInner[3].Point, CFPoint(200, 30));
	EXPECT_TRUE(withInner[3].IsAtEnd);
	EXPECT_FALSE(withInner[4].IsAtEnd);

	// Both calls write to the same array, so the single size check shows that neither an empty
	// separator list nor an empty crossing list adds anything.
	LObj::CArray<CIntersection> none;
	GetPointLocationOnSeparator(LObj::CArray<CSeparator>(), crossings, 5, none);
	GetPointLocationOnSeparator(separators, LObj::CArray<CFPoint>(), 5, none);
	EXPECT_EQ(none.Size(), 0);
}

TEST(SeparatorsIntersectionsStepsTests, CrossingsOfBothListsNearASeedMergeIntoOneJunction)
{
	// The converter leaves coordinates as they are, so the expected junctions can be written in
	// the coordinates of the crossings.
	const LObj::CPtr<ICompoundCoordinatesConverter> identity = CreateConverter();
	struct CCase
	{
		std::vector<CFPoint> first;
		std::vector<CFPoint> second;
		std::vector<CFPoint> junctions;
	};
	// A junction needs a seed from the first list and at least one more crossing within the
	// distance, from either list. A lone crossing therefore gives nothing, and two in the second
	// list alone give nothing either. In the fourth case four crossings at x = 100, 110, 100 and
	// 110 average to 105.
	const std::vector<CCase> cases = {
	    {{{100, 100}}, {{100, 100}}, {{100, 100}}},                         // one crossing in both lists
	    {{{100, 100}}, {}, {}},                                             // in one list only
	    {{}, {{100, 100}, {101, 100}}, {}},                                 // no seed reaches the second list
	    {{{100, 100}, {110, 100}}, {{100, 100}, {110, 100}}, {{105, 100}}}, // 10 apart: one at the mean
	    {{{100, 100}, {111, 100}}, {{100, 100}, {111, 100}}, {{100, 100}, {111, 100}}}, // 11 apart: two
	    {{{100, 100}, {100.4, 100.6}}, {}, {{100, 100}}}, // mean rounded half away
	    {{{100, 100}, {101, 101}}, {}, {{101, 101}}},     // 100.5 rounds up
	};
	for (size_t i = 0; i < cases.size(); i++) {
		LObj::CArray<CFeaturePoint> points;
		MergeIntersections(intersections(cases[i].first), intersections(cases[i].second), 10, identity.Ptr(),
		                   points);
		// The size must match before the loop, which uses the same index for the expected
		// junctions; it also compares their order.
		ASSERT_EQ(points.Size(), static_cast<int>(cases[i].junctions.size())) << "case " << i;
		for (int k = 0; k < points.Size(); k++) {
			EXPECT_EQ(points[k].Point, cases[i].junctions[k]) << "case " << i;
		}
	}
}

TEST(SeparatorsIntersectionsExtractorTests, FindsTheJunctionsOfAFormInTheImagesCoordinates)
{
	const std::vector<int> columns = {80, 330, 600, 920};
	const std::vector<int> rows = {90, 380, 690};
	const LObj::CPtr<IImage> image =
	    TestImages::GrayImage(TestImages::RuledForm(1000, 750, columns, rows, 3, 1.0));
	CSeparatorsIntersectionsExtractor extractor;
	LObj::CArray<CFeaturePoint> points;
	extractor.DetectFeaturePoints(image.Ptr(), points);
	ASSERT_EQ(points.Size(), 12);
	// One flag per junction, stored row by row: row 1, column 2 is 1 * 4 + 2 = 6. The lines are
	// far more than 4 pixels apart, so a point can set one flag at most, and twelve points setting
	// twelve flags means exactly one point per junction.
	std::vector<bool> found(12, false);
	for (int i = 0; i < points.Size(); i++) {
		const CFeaturePoint& point = points[i];
		// Junction coordinates are whole numbers. The remaining fields carry fixed values, since a
		// junction has only a position.
		EXPECT_EQ(point.Point.x, std::round(point.Point.x));
		EXPECT_EQ(point.Size, -1);
		EXPECT_EQ(point.Angle, -1);
		EXPECT_EQ(point.Octave, 0);
		EXPECT_EQ(point.Score, 0);
		EXPECT_EQ(point.Id, 0);
		for (size_t c = 0; c < columns.size(); c++) {
			for (size_t r = 0; r < rows.size(); r++) {
				if (std::abs(point.Point.x - columns[c]) <= 2 && std::abs(point.Point.y - rows[r]) <= 2) {
					found[r * columns.size() + c] = true;
				}
			}
		}
	}
	for (int k = 0; k < 12; k++) {
		EXPECT_TRUE(found[k]) << "junction " << k;
	}

	// A second call appends a second set.
	extractor.DetectFeaturePoints(image.Ptr(), points);
	EXPECT_EQ(points.Size(), 24);
}

TEST(SeparatorsIntersectionsExtractorTests, PagesWithoutRulingLinesGiveNoPointsAndBadInputIsRefused)
{
	CSeparatorsIntersectionsExtractor extractor;
	LObj::CArray<CFeaturePoint> points;
	// The temporary image lives until the end of the full expression, so the pointer taken from it
	// stays valid throughout the call.
	extractor.DetectFeaturePoints(
	    TestImages::GrayImage(
	        TestImages::TextPage(1000, 750, {"No ruling lines here", "only words", "and more"}))
	        .Ptr(),
	    points);
	EXPECT_EQ(points.Size(), 0);
	extractor.DetectFeaturePoints(TestImages::WhiteImage(400, 300).Ptr(), points);
	EXPECT_EQ(points.Size(), 0);

	ExpectInternalError([&] { extractor.DetectFeaturePoints(nullptr, points); }, "image != nullptr");
	// The zero extension is accepted here and refused only when detection runs.
	extractor.SetParams({10, 5.0, 0});
	const LObj::CPtr<IImage> image =
	    TestImages::GrayImage(TestImages::RuledForm(1000, 750, {80, 500, 920}, {90, 690}, 3, 1.0));
	ExpectInternalError([&] { extractor.DetectFeaturePoints(image.Ptr(), points); }, "SegmentExtension != 0");
	// Neither refused call may leave points behind in the caller's array.
	EXPECT_EQ(points.Size(), 0);
}
