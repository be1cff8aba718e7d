#include "TextWordsBuilderTestAccess.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace Image {
namespace {

using Cobalt::GeometryOld::CFLineSegment;
using Cobalt::GeometryOld::CHomogeneousPoint;
using LObj::CPtr;
using TestSupport::ExpectInternalError;
using TextWordsBuilderTests::CScene;
using CWordArray = LObj::CArray<CPtr<const CTextWordFragment>>;

constexpr double Degree = std::numbers::pi / 180;

// A word along the segment as the vanishing-point steps read it: its frame, rect, centre, central
// line and letter count (the rating is min(letters, 10) · min(length / height, 10)).
CPtr<const CTextWordFragment> wordAlong(const CFPoint& from, const CFPoint& to, int letters,
                                        double height = 10)
{
	static const CPtr<const CTextLetter> letter(new CTextLetter);
	CPtr<CTextWordFragment> word(new CTextWordFragment);
	const Cobalt::GeometryOld::CTwoDimensionalLine line =
	    Cobalt::GeometryOld::GetLineThroughTwoPoints(from, to);
	word->CentralLine = line;
	word->Center = Cobalt::GeometryOld::GetMiddlePoint(from, to);
	word->Frame = Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation(-line.a, line.b, word->Center);
	const double half = Cobalt::GeometryOld::GetDistanceBetweenPoints(from, to) / 2;
	word->RectInFrame = CFRect(-half, -height / 2, half, height / 2);
	for (int i = 0; i < letters; i++) {
		word->Letters.Add(letter);
	}
	word->AreParametersCalculated = true;
	return word;
}

// A word of the length starting at the distance from the point, along the ray at the angle.
CPtr<const CTextWordFragment> wordOnRay(const CFPoint& from, double degrees, double distance, int letters)
{
	const CFPoint direction(std::cos(degrees * Degree), std::sin(degrees * Degree));
	return wordAlong(
	    CFPoint(from.x + distance * direction.x, from.y + distance * direction.y),
	    CFPoint(from.x + (distance + 100) * direction.x, from.y + (distance + 100) * direction.y), letters);
}

// Finite points by position, points at infinity by direction (either sign).
bool samePoint(const CHomogeneousPoint& found, const CHomogeneousPoint& expected)
{
	if (found.IsPointAtInfinity() != expected.IsPointAtInfinity()) {
		return false;
	}
	if (!expected.IsPointAtInfinity()) {
		const CFPoint a = found.GetPt();
		const CFPoint b = expected.GetPt();
		return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6;
	}
	const double cross = found.x * expected.y - found.y * expected.x;
	return std::abs(cross) < 1e-9 * std::hypot(found.x, found.y) * std::hypot(expected.x, expected.y);
}

std::string describe(const LObj::CArray<CHomogeneousPoint>& points)
{
	std::string text;
	for (const CHomogeneousPoint& point : points) {
		text += "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ", " +
		        std::to_string(point.w) + ") ";
	}
	return text;
}

TEST(VanishingPointsTests, FindVanishingPoints)
{
	const CHomogeneousPoint horizontal(1, 0, 0, false);
	const CHomogeneousPoint vertical(0, 1, 0, false);
	const CFPoint inside(100, 100);
	const CFPoint outside(-200, 100);
	const auto rays = [](const CFPoint& from) {
		return CWordArray{wordOnRay(from, 0, 200, 5), wordOnRay(from, 10, 200, 5),
		                  wordOnRay(from, 20, 200, 5)};
	};
	// Two parallel rows rated 100 and a vertical word.
	const auto rowsAndVertical = [](double verticalLength) {
		return CWordArray{wordAlong({10, 10}, {110, 10}, 10), wordAlong({10, 50}, {110, 50}, 10),
		                  wordAlong({300, 100}, {300, 100 + verticalLength}, 1)};
	};
	const LObj::CRect image(0, 0, 640, 480);
	struct CCase
	{
		const char* Name;
		CWordArray Words;
		CTextWordsBuilderParams::TVanishingPointModel Model;
		LObj::CRect ImageRect;
		std::vector<CHomogeneousPoint> Expected;
	};
	const CCase cases[] = {
	    {"one word: along its line",
	     {wordAlong({10, 10}, {110, 30}, 5)},
	     CTextWordsBuilderParams::VPM_TwoPoints,
	     {},
	     {CHomogeneousPoint(100, 20, 0, false)}},
	    {"two parallel words: one point at infinity",
	     {wordAlong({10, 10}, {110, 10}, 5), wordAlong({30, 60}, {130, 60}, 5)},
	     CTextWordsBuilderParams::VPM_TwoPoints,
	     image,
	     {horizontal}},
	    {"converging words without an image rect",
	     rays(inside),
	     CTextWordsBuilderParams::VPM_OnePoint,
	     {},
	     {CHomogeneousPoint(inside)}},
	    {"converging inside the image: the best word's direction",
	     rays(inside),
	     CTextWordsBuilderParams::VPM_OnePoint,
	     image,
	     {horizontal}},
	    {"converging outside the image",
	     rays(outside),
	     CTextWordsBuilderParams::VPM_OnePoint,
	     image,
	     {CHomogeneousPoint(outside)}},
	    // Rated 9.9 against the best 100: cut before the search.
	    {"a low-rated word takes no part",
	     rowsAndVertical(99),
	     CTextWordsBuilderParams::VPM_TwoPoints,
	     image,
	     {horizontal}},
	    // Rated exactly a tenth of the best: it stays and disagrees.
	    {"a disagreeing word adds a second point",
	     rowsAndVertical(100),
	     CTextWordsBuilderParams::VPM_TwoPoints,
	     image,
	     {horizontal, vertical}},
	    {"one point only", rowsAndVertical(100), CTextWordsBuilderParams::VPM_OnePoint, image, {horizontal}},
	};
	for (const CCase& testCase : cases) {
		const CTextWordsBuilder::CLetters none;
		CTextWordsBuilder builder(none, none, nullptr);
		CTextWordsBuilderTestAccess access(builder);
		if (!testCase.ImageRect.IsRectEmpty()) {
			access.BeginRun({testCase.ImageRect, testCase.ImageRect});
		}
		builder.SetVanishingMode(testCase.Model);
		LObj::CArray<CHomogeneousPoint> points;
		points.Add(CHomogeneousPoint(5, 5, 1, false));
		builder.FindVanishingPoints(testCase.Words, points);
		ASSERT_EQ(points.Size(), static_cast<int>(testCase.Expected.size()))
		    << testCase.Name << ": " << describe(points);
		for (int i = 0; i < points.Size(); i++) {
			EXPECT_TRUE(samePoint(points[i], testCase.Expected[i]))
			    << testCase.Name << ": " << describe(points);
		}
	}
}

TEST(VanishingPointsTests, ContractsOfTheSearch)
{
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	LObj::CArray<CHomogeneousPoint> points;
	builder.SetVanishingMode(CTextWordsBuilderParams::VPM_OnePoint);
	ExpectInternalError([&] { builder.FindVanishingPoints({}, points); }, "IsEmpty");
	CPtr<CTextWordFragment> bare(new CTextWordFragment);
	ExpectInternalError(
	    [&] { builder.FindVanishingPoints({CPtr<const CTextWordFragment>(bare.Ptr())}, points); },
	    "AreParametersCalculated");
	builder.SetVanishingMode(CTextWordsBuilderParams::VPM_None);
	ExpectInternalError(
	    [&] {
		    builder.FindVanishingPoints({wordAlong({0, 0}, {50, 0}, 3)}, points);
	    },
	    "VPM_OnePoint");
}

TEST(VanishingPointsTests, TiesGoToTheSmallerCostThenTheEarlierPair)
{
	// Two exact rows and a row slanted by 8 in 100 whose start lies `offset` off the line through its
	// midpoint, horizontal or transposed and moved away; each group's pair meets at infinity with the
	// three segments of its group consistent, and no pair across the groups is valid.
	const auto group = [](bool transposed, int offset) {
		const auto at = [transposed](double x, double y) {
			return transposed ? CFPoint(y + 300, x + 200) : CFPoint(x, y);
		};
		return std::vector<CFLineSegment>{{at(0, 100), at(100, 100)},
		                                  {at(0, 103), at(100, 103)},
		                                  {at(0, 102 - offset), at(100, 102 + offset)}};
	};
	const CHomogeneousPoint horizontal(1, 0, 0, false);
	const CHomogeneousPoint vertical(0, 1, 0, false);
	struct CCase
	{
		const char* Name;
		bool VerticalFirst;
		int HorizontalOffset;
		int VerticalOffset;
		CHomogeneousPoint Expected;
	};
	const CCase cases[] = {
	    {"equal costs: the earlier pair", false, 4, 4, horizontal},
	    {"equal costs, vertical pair first", true, 4, 4, vertical},
	    {"the smaller cost of the later pair", false, 4, 3, vertical},
	    {"the smaller cost of the earlier pair", false, 3, 4, horizontal},
	};
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	CTextWordsBuilderTestAccess access(builder);
	for (const CCase& testCase : cases) {
		std::vector<CFLineSegment> first = group(false, testCase.HorizontalOffset);
		std::vector<CFLineSegment> second = group(true, testCase.VerticalOffset);
		if (testCase.VerticalFirst) {
			std::swap(first, second);
		}
		CTextWordsBuilderTestAccess::CSegments segments;
		for (const std::vector<CFLineSegment>* part : {&first, &second}) {
			for (const CFLineSegment& segment : *part) {
				segments.Add(segment);
			}
		}
		EXPECT_TRUE(samePoint(access.BestPoint(segments), testCase.Expected)) << testCase.Name;
	}
}

TEST(VanishingPointsTests, PairsOfSegments)
{
	struct CCase
	{
		const char* Name;
		CFLineSegment First;
		CFLineSegment Second;
		bool Valid;
	};
	const CCase cases[] = {
	    {"parallel", {{0, 0}, {100, 0}}, {{0, 20}, {100, 20}}, true},
	    {"converging far to the right", {{0, 0}, {100, 0}}, {{0, 20}, {100, 18}}, true},
	    {"crossing the other's line", {{0, 0}, {100, 0}}, {{0, -5}, {100, 5}}, false},
	    // Seen from the meeting point (100, 0) the starts lie 90° apart.
	    {"too wide an angle", {{0, 0}, {50, 0}}, {{100, 100}, {100, 50}}, false},
	    // The meeting point (110, 0) lies 10 from the first's end, a tenth of its length.
	    {"meeting too close to an end", {{0, 0}, {100, 0}}, {{0, 20}, {100, 20 * 10 / 110.0}}, false},
	};
	for (const CCase& testCase : cases) {
		CHomogeneousPoint point;
		EXPECT_EQ(CTextWordsBuilderTestAccess::PointOfTwo(testCase.First, testCase.Second, point),
		          testCase.Valid)
		    << testCase.Name;
	}
}

TEST(VanishingPointsTests, NearlyIdenticalLinesMeetAtAUsablePoint)
{
	// The second segment's line turns from the first's by a few 1e-15 radians and meets it at
	// (-50, 0): homogeneously the point's three coordinates are all tiny. A third word lies on or
	// near that point; its line to the point, and the line from its centre, must still be drawn.
	const CFLineSegment first{{0, 0}, {100, 0}};
	struct CCase
	{
		const char* Name;
		CFLineSegment Second;
		CFLineSegment Third;
		CHomogeneousPoint Expected;
	};
	const CCase cases[] = {
	    // w = 1e-14: a finite point a hundredth from the third word's centre.
	    {"finite, near a centre",
	     {{100, 1.5e-12}, {200, 2.5e-12}},
	     {{-50.01, -10}, {-50.01, 10}},
	     CHomogeneousPoint(CFPoint(-50, 0))},
	    // w = 9e-16: at infinity, though x / w falls on the third word's centre.
	    {"at infinity, on a centre",
	     {{100, -1.35e-13}, {200, -2.25e-13}},
	     {{-60, 0}, {-40, 0}},
	     CHomogeneousPoint(1, 0, 0, false)},
	};
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	CTextWordsBuilderTestAccess access(builder);
	for (const CCase& testCase : cases) {
		const CHomogeneousPoint point = access.BestPoint({first, testCase.Second, testCase.Third});
		EXPECT_TRUE(samePoint(point, testCase.Expected)) << testCase.Name << ": " << describe({point});
		double angle = 0;
		const CPtr<const CTextWordFragment> third = wordAlong(testCase.Third.start, testCase.Third.end, 3);
		EXPECT_EQ(CTextWordsBuilderTestAccess::CorrespondingVanishingPoint(third.Ptr(), {point}, angle), 0)
		    << testCase.Name;
	}
}

TEST(VanishingPointsTests, FilterKeepsWordsWithinTheirTolerance)
{
	const CFPoint centre(200, 200);
	const auto tilted = [&](double degrees, int letters) {
		const CFPoint half(50 * std::cos(degrees * Degree), 50 * std::sin(degrees * Degree));
		return wordAlong({centre.x - half.x, centre.y - half.y}, {centre.x + half.x, centre.y + half.y},
		                 letters);
	};
	const CWordArray words = {tilted(29, 2), tilted(31, 2), tilted(9, 3),  tilted(11, 3),
	                          tilted(4, 4),  tilted(6, 4),  tilted(-6, 12)};
	const CTextWordsBuilder::CLetters none;
	CTextWordsBuilder builder(none, none, nullptr);
	CTextWordsBuilderTestAccess access(builder);
	CWordArray filtered = words;
	access.FilterInconsistent(filtered);
	EXPECT_TRUE(filtered.IsEmpty()) << "without vanishing points every word goes";

	builder.SetVanishingPoints({CHomogeneousPoint(1, 0, 0, false)});
	filtered = words;
	access.FilterInconsistent(filtered);
	ASSERT_EQ(filtered.Size(), 3);
	EXPECT_EQ(filtered[0], words[0]);
	EXPECT_EQ(filtered[1], words[2]);
	EXPECT_EQ(filtered[2], words[4]);
}

} // namespace
} // namespace Image
