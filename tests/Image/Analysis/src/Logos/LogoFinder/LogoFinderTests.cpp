/*
 * Runs the registered logo finder end to end on generated pages and checks its answers against the
 * placement that drew the logo. A test adds patterns to a finder first, because FindLogos fails
 * without one, and then passes a page, parameters and an output array to which detections are
 * appended. The remaining tests feed small hand-made patterns to AddLogoPattern and read the
 * finder's inner state through CLogoFinderTestAccess, to see what is refused and what stays
 * unchanged after a refusal.
 */
#include "LogoFinderTestAccess.h"
#include "LogoScenes.h"

#include <InternalErrors.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Image::CDetectedLogo;
using Image::CLogoFinderParams;
using Image::ILogoFinder;

constexpr int PageWidth = 1600;
constexpr int PageHeight = 1200;

LObj::CPtr<ILogoFinder> newFinder()
{
	return TestSupport::CreateRegistered<ILogoFinder>(L"Image.Analysis.LogoFinder");
}

struct CScene
{
	cv::Mat Logo;
	LogoScenes::CPlacement Placement;
	cv::Mat Page;
};

// The background seed is kept apart from the logo seed by adding 100, so scene(3) draws logo 3
// over background 103. The page must be filled before the logo is drawn, since DrawLogo paints
// onto the existing pixels.
CScene scene(uint32_t seed)
{
	CScene result;
	result.Logo = LogoScenes::LogoImage(300, 200, seed);
	result.Placement = {1.3, 20, cv::Point2d(900, 560)};
	result.Page = LogoScenes::Background(PageWidth, PageHeight, seed + 100);
	LogoScenes::DrawLogo(result.Page, result.Logo, result.Placement);
	return result;
}

// The parameter is the pattern type, so one test body covers both kinds of descriptor.
class LogoFinderDetectionTest : public testing::TestWithParam<Image::TLogoPatternType>
{
};

TEST_P(LogoFinderDetectionTest, FindsAScaledAndTurnedLogo)
{
	const CScene s = scene(3);
	const LObj::CPtr<ILogoFinder> finder = newFinder();
	ASSERT_NE(finder, nullptr);
	finder->AddLogoPattern(7, LogoScenes::MakePattern(s.Logo, GetParam(), L"logo").Ptr());
	// Another logo that is not on the page.
	finder->AddLogoPattern(
	    8, LogoScenes::MakePattern(LogoScenes::LogoImage(300, 200, 11), GetParam(), L"other").Ptr());

	// The array starts empty and both patterns are searched in one call, so a size of 1 also
	// proves that the absent logo 8 was not reported.
	LObj::CArray<CDetectedLogo> logos;
	finder->FindLogos(TestImages::GrayImage(s.Page).Ptr(), CLogoFinderParams(), logos);
	ASSERT_EQ(logos.Size(), 1);
	const CDetectedLogo& logo = logos[0];
	EXPECT_EQ(logo.PatternId, 7);
	EXPECT_GE(logo.RasterCorrelation, 0.85);
	const std::array<cv::Point2d, 4> truth = LogoScenes::Corners(s.Logo, s.Placement);
	for (int k = 0; k < 4; k++) {
		SCOPED_TRACE(k);
		// Corners are held as floating-point values but must be whole pixels. That rounding is
		// part of what the 3 px tolerance below has to absorb.
		EXPECT_EQ(logo.Quadrangle[k].x, std::round(logo.Quadrangle[k].x));
		EXPECT_EQ(logo.Quadrangle[k].y, std::round(logo.Quadrangle[k].y));
		EXPECT_NEAR(logo.Quadrangle[k].x, truth[static_cast<size_t>(k)].x, 3);
		EXPECT_NEAR(logo.Quadrangle[k].y, truth[static_cast<size_t>(k)].y, 3);
	}
	// Matched points: on the page where the placement puts their pattern points.
	ASSERT_GE(logo.MatchedPoints.Size(), 4);
	// The first two rows map a pattern point to the page: x' = m00 · x + m01 · y + m02, and y'
	// likewise from the second row.
	const cv::Mat matrix = LogoScenes::PlacementMatrix(s.Logo, s.Placement);
	int close = 0;
	for (const Image::CPointMatchedWithLogo& point : logo.MatchedPoints) {
		// The far edges are included, so a point may have x equal to the logo's width or y equal
		// to its height.
		EXPECT_TRUE(point.LogoPoint.x >= 0 && point.LogoPoint.x <= s.Logo.cols && point.LogoPoint.y >= 0 &&
		            point.LogoPoint.y <= s.Logo.rows);
		const double x = matrix.at<double>(0, 0) * point.LogoPoint.x +
		                 matrix.at<double>(0, 1) * point.LogoPoint.y + matrix.at<double>(0, 2);
		const double y = matrix.at<double>(1, 0) * point.LogoPoint.x +
		                 matrix.at<double>(1, 1) * point.LogoPoint.y + matrix.at<double>(1, 2);
		// The comparison adds 1 for a point within 8 px of its true place and 0 otherwise. The
		// total must equal the number of matched points, so a single stray match fails the test.
		close += std::hypot(x - point.ImagePoint.x, y - point.ImagePoint.y) <= 8;
	}
	EXPECT_EQ(close, logo.MatchedPoints.Size());
}

INSTANTIATE_TEST_SUITE_P(Types, LogoFinderDetectionTest, testing::Values(Image::LPT_BRISK, Image::LPT_SIFT),
                         [](const testing::TestParamInfo<Image::TLogoPatternType>& info) {
	                         // Test names within a suite must be unique, so a third pattern type
	                         // in the list above would need a name of its own here instead of
	                         // falling into the SIFT branch.
	                         return info.param == Image::LPT_BRISK ? "BRISK" : "SIFT";
                         });

// A pattern of binary points at the positions, with a small image.
LObj::CPtr<Image::ILogoPattern> patternAt(const std::vector<CFPoint>& positions, Image::TLogoPatternType type)
{
	// The points differ only in position: size, angle and descriptor are the same for all of them,
	// because the tests using this helper look at ids, types and coordinates and never search a
	// page.
	LObj::CArray<Image::CDescribedPoint> points;
	for (const CFPoint& position : positions) {
		Image::CDescribedPoint point;
		point.Point = position;
		point.Size = 10;
		point.Angle = 0;
		const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
		// The descriptor has to suit the type: 64 bytes give 512 bits for BRISK, while other
		// values, including an unknown type, get 128 floats.
		if (type == Image::LPT_BRISK) {
			unsigned char bytes[64] = {1, 2, 3};
			descriptor->InitializeAsBinary(bytes, 64, 512);
		} else {
			float values[128] = {1, 2, 3};
			descriptor->InitializeAsNonBinary(values, 128);
		}
		point.Descriptor = LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
		points.Add(point);
	}
	const LObj::CPtr<Image::ILogoPattern> pattern =
	    TestSupport::CreateRegistered<Image::ILogoPattern>(L"Image.Analysis.LogoPattern");
	pattern->SetPatternType(type);
	pattern->SetPatternPoints(points);
	pattern->SetLogoId(L"made");
	// The image stays 40 × 30 whatever the positions are, so points such as (4095.4, 3) lie far
	// outside it.
	pattern->SetPatternImage(TestImages::GrayImage(40, 30, [](int x, int y) { return (x * y) % 256; }).Ptr());
	return pattern;
}

// Gives the test access functions the concrete class behind the interface. The cast is to a
// reference, so a finder of another class throws std::bad_cast instead of yielding null.
const Image::CLogoFinder& implementation(const LObj::CPtr<ILogoFinder>& finder)
{
	return dynamic_cast<const Image::CLogoFinder&>(*finder);
}

TEST(LogoFinderTest, PageWithoutTheLogoLeavesTheOutputAsItWas)
{
	const LObj::CPtr<ILogoFinder> finder = newFinder();
	finder->AddLogoPattern(
	    1, LogoScenes::MakePattern(LogoScenes::LogoImage(300, 200, 3), Image::LPT_BRISK, L"a").Ptr());
	LObj::CArray<CDetectedLogo> logos;
	// An entry with recognisable values shows whether a search that finds nothing clears or
	// changes the caller's array.
	CDetectedLogo earlier;
	earlier.PatternId = 42;
	earlier.RasterCorrelation = 0.5;
	logos.Add(earlier);
	finder->FindLogos(TestImages::GrayImage(LogoScenes::Background(PageWidth, PageHeight, 77)).Ptr(),
	                  CLogoFinderParams(), logos);
	ASSERT_EQ(logos.Size(), 1);
	EXPECT_EQ(logos[0].PatternId, 42);
	EXPECT_EQ(logos[0].RasterCorrelation, 0.5);
	// A blank page has no points at all.
	finder->FindLogos(TestImages::GrayImage(800, 600, [](int, int) { return 255; }).Ptr(),
	                  CLogoFinderParams(), logos);
	EXPECT_EQ(logos.Size(), 1);
}

// Each call uses its own parameters, and the last call's stay with the finder.
TEST(LogoFinderTest, ParametersOfEachCall)
{
	const CScene s = scene(3);
	const LObj::CPtr<ILogoFinder> finder = newFinder();
	finder->AddLogoPattern(7, LogoScenes::MakePattern(s.Logo, Image::LPT_SIFT, L"logo").Ptr());
	const LObj::CPtr<Image::IImage> page = TestImages::GrayImage(s.Page);

	LObj::CArray<CDetectedLogo> logos;
	// The page does hold the logo, so the empty result comes from demanding 1000 matches. The
	// output stays empty, and the single entry after the next call therefore belongs to that call.
	finder->FindLogos(page.Ptr(), CLogoFinderParams{1000, 0.85}, logos);
	EXPECT_TRUE(logos.IsEmpty());
	EXPECT_EQ(Image::CLogoFinderTestAccess::Params(implementation(finder)).MinMatchesCount, 1000);

	// Without the raster check the correlation is −1.
	finder->FindLogos(page.Ptr(), CLogoFinderParams{4, 0}, logos);
	ASSERT_EQ(logos.Size(), 1);
	EXPECT_EQ(logos[0].RasterCorrelation, -1);
	EXPECT_EQ(Image::CLogoFinderTestAccess::Params(implementation(finder)).MinMatchesCount, 4);
	EXPECT_EQ(Image::CLogoFinderTestAccess::Params(implementation(finder)).RasterCorrelationThreshold, 0);
}

TEST(LogoFinderTest, RefusedPatternsLeaveTheFinderAsItWas)
{
	const LObj::CPtr<ILogoFinder> finder = newFinder();
	// Searching before a pattern has been added is an internal error. The text passed last tells
	// which check is expected to fail.
	TestSupport::ExpectInternalError(
	    [&] {
		    LObj::CArray<CDetectedLogo> logos;
		    finder->FindLogos(TestImages::GrayImage(100, 100, [](int, int) { return 0; }).Ptr(),
		                      CLogoFinderParams(), logos);
	    },
	    "initialized");
	// A point that rounds to x 4096 cannot be packed: refused, even as the first pattern.
	TestSupport::ExpectInternalError(
	    [&] {
		    finder->AddLogoPattern(3, patternAt({{10, 10}, {4095.5, 20}}, Image::LPT_SIFT).Ptr());
	    },
	    "rounded");
	// This pattern is BRISK although the refused one was SIFT. Types may not be mixed in one
	// finder, so its acceptance shows that the refusal did not fix the type. The x of 4095.4
	// rounds to 4095, the largest value that fits in 12 bits.
	finder->AddLogoPattern(1, patternAt({{10, 10}, {20, 12}, {4095.4, 3}}, Image::LPT_BRISK).Ptr());

	// The reference looks at the live finder, so the counts read in the loop reflect each attempt.
	const Image::CLogoFinder& state = implementation(finder);
	struct CCase
	{
		const char* Name;
		int Id;
		LObj::CPtr<Image::ILogoPattern> Pattern;
		const char* Check;
	};
	// Each pattern breaks one rule. Halves round away from zero, so 4095.5 becomes 4096 and -0.5
	// becomes -1. Points sharing a rounded position are told apart by a counter with 256 values, 0
	// to 255, so the 257th point at (10, 10) has none left.
	const CCase cases[] = {
	    {"a SIFT pattern after a BRISK one", 2, patternAt({{5, 5}}, Image::LPT_SIFT), "patternType"},
	    {"a repeated id", 1, patternAt({{5, 5}}, Image::LPT_BRISK), "patterns.Has"},
	    {"a negative id", -1, patternAt({{5, 5}}, Image::LPT_BRISK), "patternId >= 0"},
	    {"a point rounding to x 4096", 3, patternAt({{10, 10}, {4095.5, 20}}, Image::LPT_BRISK), "rounded"},
	    {"a point rounding to y -1", 3, patternAt({{10, -0.5}}, Image::LPT_BRISK), "rounded"},
	    {"257 points at one position", 3,
	     patternAt(std::vector<CFPoint>(257, CFPoint(9.6, 9.6)), Image::LPT_BRISK), "duplicateCounter"},
	    {"an unknown type", 3, patternAt({{5, 5}}, static_cast<Image::TLogoPatternType>(7)), "patternType"},
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		TestSupport::ExpectInternalError([&] { finder->AddLogoPattern(c.Id, c.Pattern.Ptr()); }, c.Check);
		// One pattern with three points must remain. Some refused patterns begin with acceptable
		// points, such as (10, 10) before (4095.5, 20), so storing points before all of them are
		// checked would raise the second count.
		EXPECT_EQ(Image::CLogoFinderTestAccess::PatternCount(state), 1);
		EXPECT_EQ(Image::CLogoFinderTestAccess::IndexedPointCount(state), 3);
	}
	// The refused id can be added later, with points that fit.
	finder->AddLogoPattern(3, patternAt({{4094.6, 20}, {9.6, 9.6}, {9.6, 9.6}}, Image::LPT_BRISK).Ptr());
	EXPECT_EQ(Image::CLogoFinderTestAccess::PatternCount(state), 2);
	// Three earlier points plus three new ones: the two at (9.6, 9.6) share a position but are
	// both indexed.
	EXPECT_EQ(Image::CLogoFinderTestAccess::IndexedPointCount(state), 6);
	// The rectangle is widened to whole pixels, not rounded: the left edge 9.6 goes down to 9 and
	// the right edge 4094.6 goes up to 4095.
	EXPECT_EQ(Image::CLogoFinderTestAccess::PatternRect(state, 3), LObj::CRect(9, 9, 4095, 20));
}

// The raster mask: 15 × 15 squares around the rounded points, within the pattern image (40 × 30).
TEST(LogoFinderTest, RasterMaskSurroundsThePatternPoints)
{
	const LObj::CPtr<ILogoFinder> finder = newFinder();
	// Zero is the smallest id accepted, as only negative ones are refused.
	finder->AddLogoPattern(0, patternAt({{3.4, 4.5}, {30.5, 20}}, Image::LPT_BRISK).Ptr());
	const cv::Mat mask =
	    TestImages::ToMask(&Image::CLogoFinderTestAccess::RasterMask(implementation(finder), 0), 40, 30);
	cv::Mat expected(30, 40, CV_8UC1, cv::Scalar(0));
	// The point (3.4, 4.5) rounds to (3, 5), and 7 px each way gives x -4 to 10 and y -2 to 12,
	// cut off at 0. The second corner of a cv::Rect is exclusive, hence 3 + 8 and 5 + 8.
	cv::rectangle(expected, cv::Rect(cv::Point(0, 0), cv::Point(3 + 8, 5 + 8)), cv::Scalar(255), cv::FILLED);
	// The point (30.5, 20) rounds to (31, 20), so its square covers x 24 to 38 and y 13 to 27 and
	// needs no cutting.
	cv::rectangle(expected, cv::Rect(cv::Point(31 - 7, 20 - 7), cv::Point(39, 28)), cv::Scalar(255),
	              cv::FILLED);
	EXPECT_TRUE(TestImages::SameMasks(mask, expected));
	EXPECT_EQ(Image::CLogoFinderTestAccess::PatternRect(implementation(finder), 0),
	          LObj::CRect(3, 4, 31, 20));
}

} // namespace
