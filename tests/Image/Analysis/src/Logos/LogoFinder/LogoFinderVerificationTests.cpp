/*
 * Checks the steps that turn a cluster of matches into accepted logos, each called alone through
 * the test access class: sliding windows propose candidates, duplicates are merged, degenerate
 * point sets are recognised and the pixels are compared. Small helpers build the input of one step
 * directly, so no page is searched and a failure points at a single step. The cases sit in a table
 * of named functions that one test runs in order, and each case builds its own finder and
 * candidates.
 */
#include "LogoFinderTestAccess.h"

#include <RegisteredObjects.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <vector>

namespace {

using Image::CMatchedPoints;
using Access = Image::CLogoFinderTestAccess;
using Cobalt::GeometryOld::CQuadrangle;

constexpr int PatternId = 2;

// A finder holding one 40 × 30 pattern whose points span the whole image, with the given pixels.
struct CFinderWithPattern
{
	// The concrete class is held by value, since the access functions take it directly and not
	// through the interface.
	Image::CLogoFinder Finder;

	// The levels function gives the grey value of each pattern pixel. The defaults let four
	// matches form a logo and ask for a correlation of 0.85.
	explicit CFinderWithPattern(const TestImages::CLevels& levels, int minMatches = 4,
	                            double threshold = 0.85)
	{
		LObj::CArray<Image::CDescribedPoint> points;
		// The two outer points make the pattern's rectangle exactly (0, 0, 40, 30). They also
		// decide which pixels the raster check sees, as the mask holds only a 15 × 15 square
		// around each point, cut to the image: x 0 to 7, 13 to 27 and 33 to 39.
		for (const CFPoint position : {CFPoint(0, 0), CFPoint(40, 30), CFPoint(20, 15)}) {
			Image::CDescribedPoint point;
			point.Point = position;
			point.Size = 10;
			point.Angle = 0;
			unsigned char bytes[64] = {};
			const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
			descriptor->InitializeAsBinary(bytes, 64, 512);
			point.Descriptor = LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
			points.Add(point);
		}
		const LObj::CPtr<Image::ILogoPattern> pattern =
		    TestSupport::CreateRegistered<Image::ILogoPattern>(L"Image.Analysis.LogoPattern");
		pattern->SetPatternType(Image::LPT_BRISK);
		pattern->SetPatternPoints(points);
		pattern->SetLogoId(L"p");
		pattern->SetPatternImage(TestImages::GrayImage(40, 30, levels).Ptr());
		Finder.AddLogoPattern(PatternId, pattern.Ptr());
		// Parameters normally arrive with a FindLogos call. The steps are called without it here,
		// so they have to be set beforehand.
		Access::SetParams(Finder, Image::CLogoFinderParams{minMatches, threshold});
	}
};

// A varied but repeatable texture, so that a shift of a few pixels spoils the correlation. For
// example (2, 3) gives 74 + 273 + 6 · 17 = 449, which is 193 modulo 256.
int textured(int x, int y)
{
	return (x * 37 + y * 91 + (x * y) % 13 * 17) % 256;
}

// Pattern (x, y) at page (2x + 119, 2y + 89): scale 2, no turn.
CMatchedPoints mapped(int x, int y)
{
	// The pattern point comes first and the page point second. Both have the same type, so
	// swapping them would still compile.
	return CMatchedPoints{LObj::CPoint(x, y), LObj::CPoint(2 * x + 119, 2 * y + 89)};
}

Access::CClusterMatches clusterOf(const std::vector<CMatchedPoints>& matches)
{
	Access::CClusterMatches cluster;
	for (const CMatchedPoints& match : matches) {
		cluster.Matches.Add(match);
	}
	// Scale and angle must agree with mapped(), because the window size is derived from them: the
	// 40 × 30 pattern at scale 2 gives 80 × 60 windows that advance by 40 and 30.
	cluster.Scale = 2;
	cluster.Angle = 0;
	return cluster;
}

// Each point serves as both the page point and the pattern point, so the coordinates are the same
// whichever of the two is read.
Image::CDetectedLogo logoWith(const CQuadrangle& quadrangle, const std::vector<LObj::CPoint>& points)
{
	Image::CDetectedLogo logo;
	logo.Quadrangle = quadrangle;
	for (const LObj::CPoint& point : points) {
		logo.MatchedPoints.Add(Image::CPointMatchedWithLogo{point, point});
	}
	return logo;
}

// Corners run from the top left to the top right, bottom right and bottom left, the order the
// detected quadrangles use.
CQuadrangle square(double left, double top, double side)
{
	return CQuadrangle(CFPoint(left, top), CFPoint(left + side, top), CFPoint(left + side, top + side),
	                   CFPoint(left, top + side));
}

// Sets only the transformation from pattern to page, from which the raster check places the mask.
// Its quadrangle and matched points are left as constructed.
Access::CDetectedLogoCandidate candidateAt(double scale, double shiftX, double shiftY)
{
	Access::CDetectedLogoCandidate candidate(PatternId);
	Image::CPlanarTransformationParams params;
	params.Scale = scale;
	params.ShiftX = shiftX;
	params.ShiftY = shiftY;
	candidate.Converter.Initialize(params);
	return candidate;
}

struct CCase
{
	const char* Name;
	std::function<void()> Run;
};

// The lambdas only run inside the test below, so their expectations are reported there and not
// while the table is being built.
const CCase Cases[] = {
    {"a 100 x 40 box: steps 50 and 20, (130, 45) in windows (1, 1), (1, 2), (2, 1), (2, 2)",
     [] {
	     EXPECT_EQ(Access::LogoSize(LObj::CRect(10, 10, 110, 50), 1, 0), LObj::CSize(100, 40));
	     // A window spans two steps and starts at a multiple of the step, so neighbours overlap by
	     // half. On x, 130 lies in windows 1 (50 to 150) and 2 (100 to 200); on y, 45 lies in
	     // windows 1 (20 to 60) and 2 (40 to 80).
	     const Access::CWindows windows =
	         Access::Windows({CMatchedPoints{LObj::CPoint(0, 0), LObj::CPoint(130, 45)}}, 50, 20);
	     std::vector<std::pair<int, int>> keys;
	     for (const auto& [key, matches] : windows) {
		     keys.push_back(key);
		     EXPECT_EQ(matches.Size(), 1);
	     }
	     // Keyed (j, i): row first.
	     EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
     }},
    {"a turn of pi / 2 gives 40 x 100; scale 1.5 and 30 degrees the rotated box",
     [] {
	     // The result is the upright box around the turned rectangle, rounded to whole pixels:
	     // width 100 · cos + 40 · sin, height 100 · sin + 40 · cos.
	     EXPECT_EQ(Access::LogoSize(LObj::CRect(0, 0, 100, 40), 1, std::numbers::pi / 2),
	               LObj::CSize(40, 100));
	     // 150 · cos 30° + 60 · sin 30° = 159.9, 150 · sin 30° + 60 · cos 30° = 126.96.
	     EXPECT_EQ(Access::LogoSize(LObj::CRect(0, 0, 100, 40), 1.5, std::numbers::pi / 6),
	               LObj::CSize(160, 127));
     }},
    {"a window of consistent matches gives the pattern's rectangle on the page",
     [] {
	     CFinderWithPattern f(textured);
	     LObj::CArray<Access::CDetectedLogoCandidate> candidates;
	     // The page points span x 129 to 189 and y 99 to 139. Only window (3, 3), covering x 120
	     // to 200 and y 90 to 150, holds all four; its neighbours hold at most two, fewer than the
	     // four required.
	     Access::SlidingWindows(f.Finder,
	                            clusterOf({mapped(5, 5), mapped(35, 5), mapped(35, 25), mapped(5, 25)}),
	                            PatternId, candidates);
	     ASSERT_EQ(candidates.Size(), 1);
	     const CQuadrangle& q = candidates[0].Quadrangle;
	     // The pattern's corners (0, 0) and (40, 30) mapped by 2x + 119 and 2y + 89, not the
	     // bounding box of the matches.
	     const CFPoint expected[4] = {{119, 89}, {199, 89}, {199, 149}, {119, 149}};
	     for (int k = 0; k < 4; k++) {
		     EXPECT_NEAR(q[k].x, expected[k].x, 1e-6);
		     EXPECT_NEAR(q[k].y, expected[k].y, 1e-6);
	     }
	     ASSERT_EQ(candidates[0].MatchedPoints.Size(), 4);
	     EXPECT_EQ(candidates[0].MatchedPoints[1].ImagePoint, LObj::CPoint(189, 99));
	     EXPECT_EQ(candidates[0].MatchedPoints[1].LogoPoint, LObj::CPoint(35, 5));
	     EXPECT_EQ(candidates[0].PatternId, PatternId);
     }},
    {"of the four windows holding all matches, only the one whose first cell holds the centre reports",
     [] {
	     CFinderWithPattern f(textured);
	     LObj::CArray<Access::CDetectedLogoCandidate> candidates;
	     // Page x 123 … 155 and y 91 … 117 lie in windows (2, 2), (3, 2), (2, 3) and (3, 3); the box's
	     // centre (159, 119) in the first cell of (3, 3).
	     Access::SlidingWindows(f.Finder,
	                            clusterOf({mapped(2, 1), mapped(18, 1), mapped(18, 14), mapped(2, 14)}),
	                            PatternId, candidates);
	     ASSERT_EQ(candidates.Size(), 1);
	     EXPECT_EQ(candidates[0].MatchedPoints.Size(), 4);
     }},
    {"a window of MinMatchesCount matches with one outlier gives nothing",
     [] {
	     CFinderWithPattern f(textured);
	     CMatchedPoints outlier = mapped(35, 25);
	     // The page point moves from x 189 to 174 and stays in window (3, 3). That window still
	     // holds four matches, so it is refused because only three of them agree, not because too
	     // few fell into it.
	     outlier.PointInQuery.x -= 15;
	     LObj::CArray<Access::CDetectedLogoCandidate> candidates;
	     Access::SlidingWindows(f.Finder, clusterOf({mapped(5, 5), mapped(35, 5), outlier, mapped(5, 25)}),
	                            PatternId, candidates);
	     EXPECT_TRUE(candidates.IsEmpty());
     }},
    {"quadrangles match by corner tolerance or by 80 % overlap of the smaller",
     [] {
	     const CQuadrangle base = square(100, 100, 50);
	     // The overlap is 45 × 45 of 50 × 50, or 81 %, so this pair also passes the overlap rule.
	     EXPECT_TRUE(Access::QuadranglesMatch(base, square(105, 95, 50), 5));
	     // 5.5 apart: no longer within the tolerance, but the overlap is 44.5 × 44.5 of 50 × 50 ≈ 79 %…
	     EXPECT_FALSE(Access::QuadranglesMatch(base, square(105.5, 105.5, 50), 5));
	     // …while a smaller square inside overlaps wholly.
	     EXPECT_TRUE(Access::QuadranglesMatch(base, square(110, 110, 30), 5));
	     // The corners are 4 apart on each axis, beyond the tolerance of 3.9, so the overlap
	     // decides: 46 × 46 of 50 × 50 is about 85 %.
	     EXPECT_TRUE(Access::QuadranglesMatch(base, square(104, 104, 50), 3.9));
     }},
    {"a later candidate at the place of an earlier one gives it its points",
     [] {
	     LObj::CArray<Access::CDetectedLogoCandidate> candidates;
	     for (const double left : {100.0, 300.0, 102.0}) {
		     Access::CDetectedLogoCandidate candidate(PatternId);
		     candidate.Quadrangle = square(left, 100, 50);
		     // The x of the single match equals the candidate's left edge, so after merging it
		     // tells which candidate a point came from.
		     candidate.MatchedPoints.Add(
		         Image::CPointMatchedWithLogo{LObj::CPoint(static_cast<int>(left), 0), LObj::CPoint()});
		     candidates.Add(std::move(candidate));
	     }
	     // The square at 102 is within 5 px of the one at 100 and is dissolved into it. The
	     // earlier candidate keeps its own quadrangle, and the one at 300 keeps its place in the
	     // order.
	     Access::MergeDuplicates(candidates, 5);
	     ASSERT_EQ(candidates.Size(), 2);
	     EXPECT_EQ(candidates[0].Quadrangle[0], CFPoint(100, 100));
	     ASSERT_EQ(candidates[0].MatchedPoints.Size(), 2);
	     EXPECT_EQ(candidates[0].MatchedPoints[1].ImagePoint.x, 102);
	     EXPECT_EQ(candidates[1].Quadrangle[0], CFPoint(300, 100));
     }},
    {"degenerate bands: 2 px under a short side, 10 px at a side of 300",
     [] {
	     // Shortest side 30: the band is 2 px (30 / 20 = 1.5, raised to 2); these lie 1.6 px from their line.
	     EXPECT_TRUE(Access::IsDegenerate(logoWith(square(0, 0, 30), {{0, 10}, {10, 7}, {20, 8}, {30, 9}})));
	     // The two middle points lie 3 px on either side of y = 10, outside the 2 px band, so the
	     // set counts as spread out.
	     EXPECT_FALSE(
	         Access::IsDegenerate(logoWith(square(0, 0, 30), {{0, 10}, {10, 13}, {20, 7}, {30, 10}})));
	     // Shortest side 300: the band is 10 px (300 / 20 = 15, lowered to 10).
	     EXPECT_TRUE(Access::IsDegenerate(
	         logoWith(square(0, 0, 300), {{0, 100}, {100, 109}, {200, 91}, {300, 100}})));
	     // Deviations of 12 px exceed the band of 10, while the 9 px of the previous set stayed
	     // inside it.
	     EXPECT_FALSE(Access::IsDegenerate(
	         logoWith(square(0, 0, 300), {{0, 100}, {100, 112}, {200, 88}, {300, 100}})));
	     // Points in one place span nothing.
	     EXPECT_TRUE(Access::IsDegenerate(logoWith(square(0, 0, 300), {{5, 5}, {5, 5}, {5, 5}})));
     }},
    {"raster check: uniform over uniform passes with 0, uniform over texture fails, the pattern over itself "
     "passes, a mask mapped off the page fails with 0",
     [] {
	     const LObj::CPtr<Image::IImage> uniformPage =
	         TestImages::GrayImage(200, 150, [](int, int) { return 90; });
	     // The texture starts at page (50, 40), so a candidate with that shift and scale 1 lies
	     // over an exact copy of the textured pattern.
	     const LObj::CPtr<Image::IImage> texturedPage =
	         TestImages::GrayImage(200, 150, [](int x, int y) { return textured(x - 50, y - 40); });

	     CFinderWithPattern uniform([](int, int) { return 200; });
	     Access::CDetectedLogoCandidate flat = candidateAt(1, 50, 40);
	     // Two flat areas have no variation to correlate, so the value is 0. The candidate is
	     // accepted all the same, although 0 is below the threshold and the grey levels 200 and 90
	     // differ.
	     EXPECT_TRUE(Access::VerifyRaster(uniform.Finder, flat, uniformPage.Ptr()));
	     EXPECT_EQ(flat.RasterCorrelation, 0);
	     Access::CDetectedLogoCandidate overTexture = candidateAt(1, 50, 40);
	     EXPECT_FALSE(Access::VerifyRaster(uniform.Finder, overTexture, texturedPage.Ptr()));
	     EXPECT_EQ(overTexture.RasterCorrelation, 0);

	     CFinderWithPattern pattern(textured);
	     Access::CDetectedLogoCandidate same = candidateAt(1, 50, 40);
	     EXPECT_TRUE(Access::VerifyRaster(pattern.Finder, same, texturedPage.Ptr()));
	     EXPECT_NEAR(same.RasterCorrelation, 1, 1e-9);
	     // Three pixels to the right of the true place is enough to fall below the threshold.
	     Access::CDetectedLogoCandidate moved = candidateAt(1, 53, 40);
	     EXPECT_FALSE(Access::VerifyRaster(pattern.Finder, moved, texturedPage.Ptr()));
	     EXPECT_LT(moved.RasterCorrelation, 0.85);
	     Access::CDetectedLogoCandidate away = candidateAt(1, 500, 40);
	     // A value set beforehand shows that the check itself writes 0 when the mask lands outside
	     // the page, here at x 500 on a page 200 px wide.
	     away.RasterCorrelation = 0.5;
	     EXPECT_FALSE(Access::VerifyRaster(pattern.Finder, away, texturedPage.Ptr()));
	     EXPECT_EQ(away.RasterCorrelation, 0);
     }},
};

TEST(LogoFinderVerificationTest, Cases)
{
	for (const CCase& c : Cases) {
		// An ASSERT that fails inside a case returns from that case's lambda only, so the loop
		// goes on with the next one. The trace adds the case name to each failure message.
		SCOPED_TRACE(c.Name);
		c.Run();
	}
}

} // namespace
