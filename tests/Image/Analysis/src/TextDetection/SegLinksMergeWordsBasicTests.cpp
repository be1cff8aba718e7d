/*
 * Checks how CSegLinkMergeWordsBasic joins words on a shared base line into text lines. The
 * helpers lay out words as rows of equal segments with exact coordinates, so expected widths,
 * counts and angles follow by hand. The first tests run the whole merge on input words and inspect
 * the lines that come back; the later ones wrap words in CRecord and call single steps of the
 * merger: scale, direction, centre position, overlap and line geometry. A successful
 * isSuitableToMerge changes the seed it is given, so that test builds a new seed for each case.
 */
#include <SegLinksMergeWordsBasic.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Image::CClassifiedTextArea;
using Image::CSegLinkMergeWordsBasic;
using Image::CSegmentPolygon;
using CRecord = CSegLinkMergeWordsBasic::CTextAreaWithMetadata;

constexpr double Pi = std::numbers::pi;

// A straight word of `count` equal segments, its start at `start`, running along `angle`.
LObj::CArray<CSegmentPolygon> segments(CFPoint start, double width, double height, int count,
                                       double angle = 0)
{
	// Segments touch without gaps: a width of 40 with count 5 gives steps of 8. A count of zero
	// would make this division meaningless, so callers pass at least 1.
	const double step = width / count;
	const CFPoint along(std::cos(angle), std::sin(angle));
	const CFPoint across(-std::sin(angle), std::cos(angle));
	LObj::CArray<CSegmentPolygon> result;
	for (int i = 0; i < count; i++) {
		CSegmentPolygon segment;
		const double from = i * step;
		const double to = from + step;
		// u runs along the word from its start and v across it, centred on the start point's line.
		// With angle 0, word({0, 50}, 40, 10, 5) gets a first polygon of (0,45), (8,45), (8,55),
		// (0,55), so `start` is the middle of the left side and not a corner.
		for (const auto& [u, v] : {std::pair(from, -height / 2), std::pair(to, -height / 2),
		                           std::pair(to, height / 2), std::pair(from, height / 2)}) {
			segment.Polygon.Add(
			    CFPoint(start.x + u * along.x + v * across.x, start.y + u * along.y + v * across.y));
		}
		const double middle = from + step / 2;
		segment.Center = CFPoint(start.x + middle * along.x, start.y + middle * along.y);
		segment.Height = height;
		segment.Angle = angle;
		result.Add(segment);
	}
	return result;
}

// Fills in just the segments and class probabilities. Width, height and angle of the area are left
// alone, so the values the tests read from a merged line have to come from its segments.
CClassifiedTextArea word(CFPoint start, double width, double height, int count,
                         LObj::CArray<float> classes = {}, double angle = 0)
{
	CClassifiedTextArea area;
	area.Segments = segments(start, width, height, count, angle);
	area.ClassProbabilities = classes;
	return area;
}

LObj::CArray<CClassifiedTextArea> merge(const LObj::CArray<CClassifiedTextArea>& words)
{
	LObj::CArray<CClassifiedTextArea> lines;
	CSegLinkMergeWordsBasic().MergeWordsToLines(lines, words, nullptr);
	return lines;
}

struct CMergeCase
{
	std::string Name;
	LObj::CArray<CClassifiedTextArea> Words;
	// Width, height and segment count of each record that comes back, in order.
	std::vector<std::vector<double>> Expected;
};

TEST(SegLinksMergeWordsBasic, MergesWordsIntoLines)
{
	const std::vector<CMergeCase> cases = {
	    {"a gap of 10 joins", {word({0, 50}, 40, 10, 5), word({50, 50}, 40, 10, 5)}, {{90, 10, 10}}},
	    {"a gap of 20 keeps apart",
	     {word({0, 50}, 40, 10, 5), word({60, 50}, 40, 10, 5)},
	     {{40, 10, 5}, {40, 10, 5}}},
	    {"four segments never seed",
	     {word({0, 50}, 40, 10, 4), word({50, 50}, 40, 10, 4)},
	     {{40, 10, 4}, {40, 10, 4}}},
	    {"a short word joins a seed", {word({0, 50}, 40, 10, 4), word({50, 50}, 40, 10, 5)}, {{90, 10, 9}}},
	    {"three words in a row",
	     {word({0, 50}, 40, 10, 5), word({50, 50}, 40, 10, 5), word({100, 50}, 40, 10, 2)},
	     {{140, 10, 12}}},
	    // The lone seed keeps its own box and comes back as it went in.
	    {"an unmerged seed stays a word",
	     {word({0, 80}, 40, 10, 5), word({50, 80}, 40, 10, 5), word({0, 20}, 60, 12, 6)},
	     {{60, 12, 6}, {90, 10, 10}}},
	};
	for (const CMergeCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		const LObj::CArray<CClassifiedTextArea> lines = merge(testCase.Words);
		// Stops the test on a wrong count, because the loop below would otherwise index past the
		// end of Expected.
		ASSERT_EQ(lines.Size(), static_cast<int>(testCase.Expected.size()));
		for (int i = 0; i < lines.Size(); i++) {
			EXPECT_NEAR(lines[i].Width, testCase.Expected[i][0], 1e-6) << i;
			EXPECT_NEAR(lines[i].Height, testCase.Expected[i][1], 1e-6) << i;
			EXPECT_EQ(lines[i].Segments.Size(), static_cast<int>(testCase.Expected[i][2])) << i;
			EXPECT_NEAR(lines[i].Angle, 0, 1e-9) << i;
		}
	}
}

// The three words on the line at y = 50 average to (0.2 + 0.6 + 0.4) / 3 = 0.4 and (0.8 + 0.4 +
// 0.6) / 3 = 0.6. Each has five segments, so weighting by word or by segment gives the same
// numbers. The word at y = 0 is given last but returned first, as it lies higher.
TEST(SegLinksMergeWordsBasic, AveragesClassProbabilitiesOverMergedWords)
{
	const LObj::CArray<CClassifiedTextArea> lines =
	    merge({word({0, 50}, 40, 10, 5, {0.2f, 0.8f}), word({50, 50}, 40, 10, 5, {0.6f, 0.4f}),
	           word({100, 50}, 40, 10, 5, {0.4f, 0.6f}), word({0, 0}, 40, 10, 5, {0.1f, 0.9f})});
	ASSERT_EQ(lines.Size(), 2);
	// The unmerged word above keeps its own values.
	EXPECT_FLOAT_EQ(lines[0].ClassProbabilities[0], 0.1f);
	EXPECT_FLOAT_EQ(lines[0].ClassProbabilities[1], 0.9f);
	ASSERT_EQ(lines[1].ClassProbabilities.Size(), 2);
	EXPECT_FLOAT_EQ(lines[1].ClassProbabilities[0], 0.4f);
	EXPECT_FLOAT_EQ(lines[1].ClassProbabilities[1], 0.6f);
}

TEST(SegLinksMergeWordsBasic, RejectsBadRecordsBeforeTouchingTheResult)
{
	// One marker line of one segment is put in the result beforehand; finding it intact at the end
	// shows that both failing calls threw before clearing or filling the array.
	LObj::CArray<CClassifiedTextArea> lines = {word({0, 0}, 10, 10, 1)};
	TestSupport::ExpectInternalError(
	    [&] { CSegLinkMergeWordsBasic().MergeWordsToLines(lines, {CClassifiedTextArea()}, nullptr); },
	    "IsEmpty");
	// Words of one call must agree in their number of classes; here two probabilities meet one.
	TestSupport::ExpectInternalError(
	    [&] {
		    CSegLinkMergeWordsBasic().MergeWordsToLines(
		        lines, {word({0, 50}, 40, 10, 5, {0.5f, 0.5f}), word({50, 50}, 40, 10, 5, {1.f})}, nullptr);
	    },
	    "Size");
	ASSERT_EQ(lines.Size(), 1);
	EXPECT_EQ(lines[0].Segments.Size(), 1);
}

TEST(SegLinksMergeWordsBasic, ScaleTestLetsTheLineHeightMatchTheCandidateWidth)
{
	// The candidate's height 16 fails by itself, as 16 / 1.5 = 10.67 is above 10, so the width
	// decides: 6.6 x 1.5 = 9.9 is too small, 6.7 x 1.5 = 10.05 passes, 14.9 / 1.5 = 9.93 passes
	// and 15 / 1.5 = 10 sits on the excluded limit.
	const CSegLinkMergeWordsBasic merger;
	const CRecord seed(word({0, 50}, 40, 10, 5));
	// 10 must lie strictly between size / 1.5 and size x 1.5 for the height 16 or the width.
	const std::vector<std::pair<double, bool>> widths = {
	    {6.6, false}, {6.7, true}, {14.9, true}, {15, false}, {30, false}};
	for (const auto& [width, similar] : widths) {
		SCOPED_TRACE(width);
		EXPECT_EQ(merger.wordsHaveSimilarScale(seed, CRecord(word({50, 50}, width, 16, 1))), similar);
	}
	// Now the width 40 cannot match, since 40 / 1.5 = 26.7, and the height decides alone: 14 / 1.5
	// = 9.33 passes and 15 / 1.5 = 10 does not.
	EXPECT_TRUE(merger.wordsHaveSimilarScale(seed, CRecord(word({50, 50}, 40, 14, 1))));
	EXPECT_FALSE(merger.wordsHaveSimilarScale(seed, CRecord(word({50, 50}, 40, 15, 1))));
}

// At a tilt of 30 degrees a candidate 15 wide and 10 high is accepted while one 30 wide is
// refused; the long one passes again at Pi / 16, which is 11.25 degrees.
TEST(SegLinksMergeWordsBasic, ShortCandidatesMayPointAnywhere)
{
	const CSegLinkMergeWordsBasic merger;
	const CRecord seed(word({0, 50}, 40, 10, 5));
	const double tilt = Pi / 6;
	EXPECT_TRUE(merger.wordsDirectionMatch(seed, CRecord(word({50, 50}, 15, 10, 1, {}, tilt))));
	EXPECT_FALSE(merger.wordsDirectionMatch(seed, CRecord(word({50, 50}, 30, 10, 1, {}, tilt))));
	EXPECT_TRUE(merger.wordsDirectionMatch(seed, CRecord(word({50, 50}, 30, 10, 1, {}, Pi / 16))));
}

TEST(SegLinksMergeWordsBasic, CandidateCentreMustLieAlongTheSeed)
{
	CSegLinkMergeWordsBasic merger;
	// Loosens both area limits so that the position of the candidate's centre decides the outcome.
	merger.MaxAreaGrowth = 10;
	merger.MinAreaRatio = 0;
	// A 12 x 24 candidate whose centre lies 40 along the seed: 8 down is 11.3 degrees off the seed's
	// direction, 9 down 12.7.
	for (const auto& [drop, joins] : {std::pair(8.0, true), std::pair(9.0, false)}) {
		SCOPED_TRACE(drop);
		// Built anew in each round, because a successful call adds the candidate's word and
		// segment to the seed: 1 word becomes 2 and 5 segments become 6.
		CRecord seed(word({0, 50}, 40, 10, 5));
		EXPECT_EQ(merger.isSuitableToMerge(seed, CRecord(word({54, 50 + drop}, 12, 24, 1))), joins);
		EXPECT_EQ(seed.GetNumberOfMergedWords(), joins ? 2 : 1);
		EXPECT_EQ(seed.GetNumberOfSegments(), joins ? 6 : 5);
	}
}

TEST(SegLinksMergeWordsBasic, IntersectionPassDropsRecordsHalfInsideEarlierOnes)
{
	const CSegLinkMergeWordsBasic merger;
	const CRecord big(word({0, 50}, 40, 10, 5));
	struct CCase
	{
		double Left;
		int Kept;
	};
	// The 10 x 10 record overlaps the 40 x 10 one by (40 - Left) x 10 against the smaller area 100.
	for (const CCase& testCase : {CCase{30, 1}, CCase{35, 1}, CCase{36, 2}}) {
		SCOPED_TRACE(testCase.Left);
		// The small record goes in first, yet the big one is expected at out[0]. Left = 35
		// overlaps 50 of 100, and exactly half is already dropped; Left = 36 overlaps 40 and
		// stays. A dropped record adds nothing to the one that covers it, hence still 5 segments
		// and 1 word.
		LObj::CArray<CRecord> in = {CRecord(word({testCase.Left, 50}, 10, 10, 1)), big};
		LObj::CArray<CRecord> out;
		merger.mergeIntersections(out, in);
		ASSERT_EQ(out.Size(), testCase.Kept);
		EXPECT_EQ(out[0].GetNumberOfSegments(), 5);
		EXPECT_DOUBLE_EQ(out[0].GetWidth(), 40);
		EXPECT_EQ(out[0].GetNumberOfMergedWords(), 1);
	}
	LObj::CArray<CRecord> one = {CRecord(word({30, 50}, 10, 10, 1))};
	// Old records in the output must be replaced by the result, not added to.
	LObj::CArray<CRecord> out = {big, big};
	merger.mergeIntersections(out, one);
	ASSERT_EQ(out.Size(), 1);
	EXPECT_DOUBLE_EQ(out[0].GetWidth(), 10);
}

TEST(SegLinksMergeWordsBasic, ReturnsLinesInReadingOrder)
{
	// A 3 x 2 grid, given column by column from the bottom.
	LObj::CArray<CClassifiedTextArea> words;
	for (int column = 0; column < 2; column++) {
		for (int row = 2; row >= 0; row--) {
			// Segment counts run from 5 to 10, so each word can seed a line, and the gaps of 60
			// across and 40 between rows keep all six apart.
			words.Add(word({20.0 + 100 * column, 20.0 + 40 * row}, 40, 10, 5 + row + 3 * column));
		}
	}
	const LObj::CArray<CClassifiedTextArea> lines = merge(words);
	ASSERT_EQ(lines.Size(), 6);
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		// Result i belongs to column i % 2 and row i / 2: rows from the top, each from left to
		// right.
		EXPECT_NEAR(lines[i].Segments[0].Polygon.GetRect().left, 20.0 + 100 * (i % 2), 1e-9);
		EXPECT_NEAR(lines[i].Segments[0].Center.y, 20.0 + 40 * (i / 2), 1e-9);
	}
}

TEST(SegLinksMergeWordsBasic, RecordGeometry)
{
	// A tall record takes the across mid-line as its centre line.
	const CRecord tall(word({0, 0}, 10, 40, 1));
	EXPECT_NEAR(std::abs(tall.GetCenterLine().end.y - tall.GetCenterLine().start.y), 40, 1e-9);
	// Each end moves out by the full vector (2, 3): (1, 2) goes to (-1, -1) and (3, 5) to (5, 8),
	// so the line triples in length.
	const auto expanded = CSegLinkMergeWordsBasic::expandLineBySelfLength({{1, 2}, {3, 5}});
	EXPECT_EQ(expanded.start, CFPoint(-1, -1));
	EXPECT_EQ(expanded.end, CFPoint(5, 8));
	// The angle ignores which end comes first: (-3, 3) counts as (3, -3), giving -Pi / 4, and a
	// vertical line gives +Pi / 2 even when it runs towards smaller y.
	EXPECT_DOUBLE_EQ(CSegLinkMergeWordsBasic::getAngleOfLineSegment({{3, 1}, {0, 4}}), -Pi / 4);
	EXPECT_DOUBLE_EQ(CSegLinkMergeWordsBasic::getAngleOfLineSegment({{2, 1}, {2, -4}}), Pi / 2);
}

} // namespace
