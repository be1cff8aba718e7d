/*
 * Checks the geometry that leads from maxima in Hough space to the quadrangle used for removing
 * perspective, mostly against numbers worked out by hand. The maxima give a vanishing point or a
 * common direction, the remover turns that into four corners, and the corners give the output
 * size. The tests take these steps one at a time, reaching the remover's private ones through a
 * probe. Broken preconditions are expected as internal errors, recognised by a piece of the failed
 * condition. The last test covers the remover's image difference against OpenCV.
 */
#include <HoughSpaceTools.h>
#include <ImagePerspectiveRemover.h>

#include <ImageServicesFacades.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Image {

// The remover's private steps.
struct CImagePerspectiveRemoverProbe
{
	static void Estimate(TVanishPointType kind, const LObj::CRect& rect, double angle,
	                     const LObj::CPoint& point, IPerspectiveRemovalParams* params)
	{
		CImagePerspectiveRemover::estimateRemovePerspectiveParams(kind, rect, angle, point, params);
	}
	static LObj::CPtr<IImage> AbsDifference(const IImage* first, const IImage* second)
	{
		return CImagePerspectiveRemover::absDifference(first, second);
	}
};

namespace {

using TestSupport::ExpectInternalError;

LObj::CPtr<IPerspectiveRemovalParams> removalParams()
{
	return FacadesDetail::CreateByName<IPerspectiveRemovalParams>(L"Image.PerspectiveRemovalParams");
}

// Corners in the order top-left, top-right, bottom-right, bottom-left.
std::vector<LObj::CPoint> cornersOf(const IPerspectiveRemovalParams& params)
{
	// The order matters to the expected lists below: setCorners writes by the same indices, and
	// the proportions take opposite sides from it.
	std::vector<LObj::CPoint> corners;
	for (int i = 0; i < 4; i++) {
		const CFPoint corner = params.GetCorner(i);
		// The cast cuts toward zero, so the tests compare whole pixels: a corner at -4204.2 reads
		// as -4204.
		corners.emplace_back(static_cast<int>(corner.x), static_cast<int>(corner.y));
	}
	return corners;
}

void setCorners(IPerspectiveRemovalParams& params, const std::vector<LObj::CPoint>& corners)
{
	for (int i = 0; i < 4; i++) {
		params.SetCorner(i, CFPoint(corners[i].x, corners[i].y));
	}
}

LObj::CArray<CPointWithWeight> pointsOf(const std::vector<CPointWithWeight>& points)
{
	LObj::CArray<CPointWithWeight> array;
	for (const CPointWithWeight& point : points) {
		array.Add(point);
	}
	return array;
}

TEST(HoughSpaceToolsTests, HoughSizeKeepsTheWidthAndCutsTheHeightToAPowerOfTwo)
{
	EXPECT_EQ(CHoughSpaceTools::CalcHoughSize(LObj::CSize(640, 480)), LObj::CSize(640, 256));
	EXPECT_EQ(CHoughSpaceTools::CalcHoughSize(LObj::CSize(100, 512)), LObj::CSize(100, 512));
	EXPECT_EQ(CHoughSpaceTools::CalcHoughSize(LObj::CSize(7, 2)), LObj::CSize(7, 2));
	// The largest accepted height is 2^30 - 2, which is cut to 2^29. Heights below 2 and from 2^30
	// - 1 upwards are refused.
	EXPECT_EQ(CHoughSpaceTools::CalcHoughSize(LObj::CSize(7, 1073741822)), LObj::CSize(7, 536870912));
	for (const int height : {1, 0, -4, 1073741823}) {
		ExpectInternalError([&] { CHoughSpaceTools::CalcHoughSize(LObj::CSize(640, height)); }, "1073741822");
	}
}

TEST(HoughSpaceToolsTests, HoughPointsAreLinesFromTheLeftBorderCutAtTheTopAndBottom)
{
	struct CCase
	{
		LObj::CPoint Hough;
		LObj::CPoint To;
	};
	// Hough width 200, image 1000 x 800: d = 100 - x.
	const CCase cases[] = {
	    {{100, 50}, {1000, 50}},
	    // d = 10 reaches the bottom after 5 rows: at x = 5 x 1000 / 10.
	    {{90, 795}, {500, 800}},
	    {{90, 790}, {1000, 800}},
	    // d = -10 reaches the top after 5 rows.
	    {{110, 5}, {500, 0}},
	    {{110, 10}, {1000, 0}},
	    {{0, 0}, {1000, 100}},
	};
	// d is the number of rows the line falls over the full image width. For (0, 0) it is 100, so
	// the line ends at (1000, 100). From row 790, d = 10 reaches row 800 exactly at the right
	// border, so that line is not shortened.
	for (const CCase& c : cases) {
		LObj::CPoint from;
		LObj::CPoint to;
		CHoughSpaceTools::CalcLineFromHoughPoint(c.Hough, LObj::CSize(200, 800), LObj::CSize(1000, 800), from,
		                                         to);
		EXPECT_EQ(from, LObj::CPoint(0, c.Hough.y)) << c.Hough.x << ", " << c.Hough.y;
		EXPECT_EQ(to, c.To) << c.Hough.x << ", " << c.Hough.y;
	}
	LObj::CPoint from;
	LObj::CPoint to;
	for (const auto& [hough, image] :
	     {std::pair{LObj::CSize(0, 8), LObj::CSize(10, 10)},
	      std::pair{LObj::CSize(8, 0), LObj::CSize(10, 10)}, std::pair{LObj::CSize(8, 8), LObj::CSize(0, 10)},
	      std::pair{LObj::CSize(8, 8), LObj::CSize(10, 0)}}) {
		// A zero in any one of the four dimensions fails the same combined condition, so a single
		// text serves for all pairs.
		ExpectInternalError(
		    [&] { CHoughSpaceTools::CalcLineFromHoughPoint(LObj::CPoint(1, 1), hough, image, from, to); },
		    "houghSize.cx != 0");
	}
}

TEST(HoughSpaceToolsTests, AnglesAndEdgeLengths)
{
	EXPECT_EQ(CHoughSpaceTools::CalcAngleFromHoughPoint(100, 200, 1000), 0);
	// The column lies 200 / 2 - 90 = 10 left of the centre, so the line falls 10 rows over 1000
	// columns and the angle is positive.
	EXPECT_DOUBLE_EQ(CHoughSpaceTools::CalcAngleFromHoughPoint(90, 200, 1000), std::atan2(10, 1000));
	// An odd width halves in floating point.
	EXPECT_DOUBLE_EQ(CHoughSpaceTools::CalcAngleFromHoughPoint(100, 201, 1000), std::atan2(0.5, 1000));
	// The first two lengths are opposite edges in either order and the third is the sum of the
	// other two edges. The result is half that sum times longer / shorter: 300 x 200 / 100 / 2 =
	// 300, and below 1100 x 1000 / 800 / 2 = 687.5.
	EXPECT_EQ(CHoughSpaceTools::calcEdgeLenWithoutPerspectiveDistortion(100, 200, 300), 300);
	EXPECT_EQ(CHoughSpaceTools::calcEdgeLenWithoutPerspectiveDistortion(200, 100, 300), 300);
	// 687.5 rounds away from zero.
	EXPECT_EQ(CHoughSpaceTools::calcEdgeLenWithoutPerspectiveDistortion(1000, 800, 1100), 688);
	// The shorter edge is the divisor, so zero and negative lengths are refused.
	ExpectInternalError([] { CHoughSpaceTools::calcEdgeLenWithoutPerspectiveDistortion(0, 5, 7); },
	                    "shorter > 0");
	ExpectInternalError([] { CHoughSpaceTools::calcEdgeLenWithoutPerspectiveDistortion(5, -1, 7); },
	                    "shorter > 0");
}

TEST(HoughSpaceToolsTests, ProportionsUndoTheForeshorteningAndStayWithin16256Pixels)
{
	struct CCase
	{
		std::vector<LObj::CPoint> Corners;
		LObj::CSize Size;
	};
	// In the first case the width is (1000 + 800) x 600 / 500 / 2 = 1080 and the height (600 +
	// 500) x 1000 / 800 / 2 = 687.5, rounded to 688. The second is scaled as a whole by 16256 /
	// 20000, which takes 10000 to 8128, and the third sits exactly at the limit and stays as it
	// is.
	const CCase cases[] = {
	    // Top 1000, bottom 800, left 600, right 500.
	    {{{0, 0}, {1000, 0}, {900, 500}, {100, 600}}, {1080, 688}},
	    {{{0, 0}, {20000, 0}, {20000, 10000}, {0, 10000}}, {16256, 8128}},
	    {{{0, 0}, {16256, 0}, {16256, 100}, {0, 100}}, {16256, 100}},
	};
	for (const CCase& c : cases) {
		const LObj::CPtr<IPerspectiveRemovalParams> params = removalParams();
		setCorners(*params, c.Corners);
		CHoughSpaceTools::EstimateImageProportions(params.Ptr());
		EXPECT_EQ(params->GetOutputSize(), c.Size) << c.Size.cx << " x " << c.Size.cy;
	}
	const LObj::CPtr<IPerspectiveRemovalParams> flat = removalParams();
	// The top and bottom edges coincide, so the left and right sides have length 0 and cannot
	// serve as a divisor.
	setCorners(*flat, {{0, 0}, {100, 0}, {100, 0}, {0, 0}});
	ExpectInternalError([&] { CHoughSpaceTools::EstimateImageProportions(flat.Ptr()); }, "shorter > 0");
	ExpectInternalError([] { CHoughSpaceTools::EstimateImageProportions(nullptr); }, "params != nullptr");
}

TEST(HoughSpaceToolsTests, VanishPointOfTheHoughMaxima)
{
	const LObj::CSize hough(1000, 800);
	const LObj::CSize image(1000, 800);
	// These start values cannot come from the first case, so an unchanged point shows that
	// parallel lines leave it alone.
	LObj::CPoint point(-7, -7);
	double angle = -1;
	// One Hough column: parallel lines falling 10 rows over the width; the point stays.
	EXPECT_EQ(CHoughSpaceTools::CalcVanishPoint(pointsOf({{490, 10, 1}, {490, 300, 2}}), hough, image, point,
	                                            angle),
	          VPT_Direction);
	EXPECT_EQ(point, LObj::CPoint(-7, -7));
	EXPECT_DOUBLE_EQ(angle, std::atan2(10, 1000));
	// Lines through (500, 400), from (0, 300) falling 200 rows and from (0, 500) rising 200 rows,
	// meet inside the image.
	EXPECT_EQ(CHoughSpaceTools::CalcVanishPoint(pointsOf({{300, 300, 1}, {700, 500, 1}}), hough, image, point,
	                                            angle),
	          VPT_None);
	EXPECT_NEAR(point.x, 500, 2);
	EXPECT_NEAR(point.y, 400, 2);
	// Lines through (3000, 400): y + 3 (500 - x) = 400 in Hough space.
	EXPECT_EQ(CHoughSpaceTools::CalcVanishPoint(pointsOf({{400, 100, 3}, {500, 400, 1}, {600, 700, 2}}),
	                                            hough, image, point, angle),
	          VPT_Point);
	// The three maxima all fulfil the equation: 100 + 3 x 100, 400 + 0 and 700 - 3 x 100 are each
	// 400, so their different weights cannot move the line. The factor 3 times the width of 1000
	// gives x = 3000.
	EXPECT_NEAR(point.x, 3000, 40);
	EXPECT_NEAR(point.y, 400, 10);
	// The image lines of Hough points (x, y) leave the left border at y with the slope (500 - x) / width;
	// the shallow ones meet at x = round(1000 (y_B - y_A) / 801), the diagonal one at the width, the
	// steeper one past it. The image with its one-pixel margin holds x from -1 to the width.
	const LObj::CSize tall(1000, 2000);
	const LObj::CSize narrow(500, 800);
	const struct
	{
		std::vector<CPointWithWeight> Maxima;
		LObj::CSize Image;
		int X;
		TVanishPointType Kind;
	} margins[] = {
	    {{{99, 500, 1}, {900, 499, 1}}, tall, -1, VPT_None},
	    {{{99, 500, 1}, {900, 498, 1}}, tall, -2, VPT_Point},
	    {{{100, 100, 1}, {500, 500, 1}}, narrow, 500, VPT_None},
	    {{{100, 100, 1}, {565, 566, 1}}, narrow, 501, VPT_Point},
	};
	// Worked out, the four x are 1000 x -1 / 801 = -1.25, 1000 x -2 / 801 = -2.50 (just short of
	// it), 500 x 400 / 400 = 500 and 500 x 466 / 465 = 501.08. They round to -1, -2, 500 and 501,
	// so each pair straddles one end of the margin and the kind changes between neighbouring
	// pixels.
	for (const auto& margin : margins) {
		EXPECT_EQ(
		    CHoughSpaceTools::CalcVanishPoint(pointsOf(margin.Maxima), hough, margin.Image, point, angle),
		    margin.Kind)
		    << margin.X;
		EXPECT_EQ(point.x, margin.X);
	}
	// A fitted line outside the Hough space.
	EXPECT_EQ(
	    CHoughSpaceTools::CalcVanishPoint(pointsOf({{10, 900, 1}, {20, 900, 1}}), hough, image, point, angle),
	    VPT_None);
	ExpectInternalError(
	    [&] {
		    // One maximum fixes no line in Hough space, so at least two are required.
		    CHoughSpaceTools::CalcVanishPoint(pointsOf({{1, 1, 1}}), hough, image, point, angle);
	    },
	    "points.Size() >= 2");
}

TEST(HoughSpaceToolsTests, RemovalQuadrangleFollowsTheVanishPointOrTheDirection)
{
	struct CCase
	{
		const char* Name;
		TVanishPointType Kind;
		double Angle;
		LObj::CPoint Point;
		std::vector<LObj::CPoint> Corners;
	};
	const LObj::CRect rect(0, 0, 1000, 800);
	// The corners on the side nearer the point stay on the rectangle and the other two slide along
	// lines through the point. For (3000, 400) the line through (1000, 0) has slope 0.2 and meets
	// x = 0 at -200, and the one through (1000, 800) meets it at 1000. The far point gives 0 -
	// 1000 x 5000000 / 999000 = -5005.0 in the same way.
	const CCase cases[] = {
	    // d = round(1000 tan) = 50: the left side rises, the right one falls.
	    {"falling lines", VPT_Direction, std::atan(0.05), {}, {{0, -50}, {1000, 0}, {1000, 850}, {0, 800}}},
	    {"rising lines", VPT_Direction, -std::atan(0.05), {}, {{0, 0}, {1000, -50}, {1000, 800}, {0, 850}}},
	    // Products of 5e9 do not fit 32 bits.
	    {"a far point to the right",
	     VPT_Point,
	     0,
	     {1000000, 5000000},
	     {{0, -5005}, {1000, 0}, {1000, 800}, {0, -4204}}},
	    {"a point to the right", VPT_Point, 0, {3000, 400}, {{0, -200}, {1000, 0}, {1000, 800}, {0, 1000}}},
	    {"a point to the left", VPT_Point, 0, {-2000, 400}, {{0, 0}, {1000, -200}, {1000, 1000}, {0, 800}}},
	};
	for (const CCase& c : cases) {
		const LObj::CPtr<IPerspectiveRemovalParams> params = removalParams();
		CImagePerspectiveRemoverProbe::Estimate(c.Kind, rect, c.Angle, c.Point, params.Ptr());
		EXPECT_EQ(cornersOf(*params), c.Corners) << c.Name;
		EXPECT_TRUE(params->GetReplicateBorder()) << c.Name;
		// The output size comes from the proportions of the quadrangle.
		const LObj::CPtr<IPerspectiveRemovalParams> expected = removalParams();
		// The expected size is computed by the same function from the expected corners. This shows
		// that the estimate uses its final quadrangle; the formula itself is covered by the
		// proportions test.
		setCorners(*expected, c.Corners);
		CHoughSpaceTools::EstimateImageProportions(expected.Ptr());
		EXPECT_EQ(params->GetOutputSize(), expected->GetOutputSize()) << c.Name;
	}
	const LObj::CPtr<IPerspectiveRemovalParams> params = removalParams();
	// The point must lie left of 0 or right of the rectangle. Both the border x = 1000 and x = 1
	// inside fail the second condition, while x = 0 is caught by a condition of its own.
	for (const LObj::CPoint point : {LObj::CPoint(0, 5), LObj::CPoint(1000, 5), LObj::CPoint(1, 5)}) {
		ExpectInternalError(
		    [&] { CImagePerspectiveRemoverProbe::Estimate(VPT_Point, rect, 0, point, params.Ptr()); },
		    point.x == 0 ? "x != 0" : "x > right");
	}
	// VPT_None leaves nothing to build a quadrangle from, so a caller has to sort out that result
	// before this step.
	ExpectInternalError([&] { CImagePerspectiveRemoverProbe::Estimate(VPT_None, rect, 0, {}, params.Ptr()); },
	                    "kind == VPT_Point");
	ExpectInternalError([&] { CImagePerspectiveRemoverProbe::Estimate(VPT_Direction, rect, 0, {}, nullptr); },
	                    "p != nullptr");
}

TEST(HoughSpaceToolsTests, AbsoluteDifferenceIsFourfoldAndSaturated)
{
	const cv::Mat first = TestImages::Noise(37, 11, 1);
	const cv::Mat second = TestImages::Noise(37, 11, 2);
	const LObj::CPtr<IImage> difference = CImagePerspectiveRemoverProbe::AbsDifference(
	    TestImages::GrayImage(first).Ptr(), TestImages::GrayImage(second).Ptr());
	cv::Mat expected;
	cv::absdiff(first, second, expected);
	// convertTo multiplies by 4 and saturates to 8 bits: a difference of 10 becomes 40, and one of
	// 64 would be 256 and becomes 255.
	expected.convertTo(expected, CV_8U, 4);
	// The infinity norm is the largest difference of any pixel, so 0 means that the images are
	// identical.
	EXPECT_EQ(cv::norm(TestImages::MatOf(difference.Ptr()), expected, cv::NORM_INF), 0);
	ExpectInternalError(
	    [&] {
		    // The second image is one column narrower, 36 instead of 37; images of different sizes
		    // are refused rather than compared over their common part.
		    CImagePerspectiveRemoverProbe::AbsDifference(TestImages::GrayImage(first).Ptr(),
		                                                 TestImages::GrayImage(first.colRange(0, 36)).Ptr());
	    },
	    "sizeOf(second)");
	ExpectInternalError([&] { CImagePerspectiveRemoverProbe::AbsDifference(nullptr, nullptr); }, "nullptr");
}

} // namespace

} // namespace Image
