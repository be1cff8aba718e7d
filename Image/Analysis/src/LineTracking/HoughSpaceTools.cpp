/*
 * Turns points of the Hough space into image lines and derives the vanishing point and the output
 * size of the perspective removal. CalcVanishPoint fits a line through weighted Hough points,
 * takes two points on it, converts both with CalcLineFromHoughPoint and intersects the two image
 * lines. EstimateImageProportions needs the corners to be set already and writes the size into the
 * same parameter object.
 */
#include "HoughSpaceTools.h"

#include "WeightLeastSquareLineApproximation.h"

#include <LinesGeometry.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Image {

namespace {

constexpr int maxOutputSide = 16256;

LObj::CPoint cornerOf(const IPerspectiveRemovalParams& params, int index)
{
	const CFPoint corner = params.GetCorner(index);
	return LObj::CPoint(static_cast<int>(std::lround(corner.x)), static_cast<int>(std::lround(corner.y)));
}

int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}

} // namespace

LObj::CSize CHoughSpaceTools::CalcHoughSize(const LObj::CSize& size)
{
	LOBJ_CHECK(size.cy >= 2 && size.cy <= 1073741822);
	int height = 1;
	// Stops at the largest power of two not above size.cy: 1000 gives 512, and 1024 stays 1024.
	while (height <= size.cy / 2) {
		height *= 2;
	}
	return LObj::CSize(size.cx, height);
}

void CHoughSpaceTools::CalcLineFromHoughPoint(const LObj::CPoint& houghPoint, const LObj::CSize& houghSize,
                                              const LObj::CSize& imageSize, LObj::CPoint& from,
                                              LObj::CPoint& to)
{
	LOBJ_CHECK(houghSize.cx != 0 && houghSize.cy != 0 && imageSize.cx != 0 && imageSize.cy != 0);
	from = LObj::CPoint(0, houghPoint.y);
	const int d = houghSize.cx / 2 - houghPoint.x;
	const int width = imageSize.cx;
	const int height = imageSize.cy;
	// For a 400 x 300 image and a Hough width of 200, point (50, 270) has d = 50 but 30 rows left,
	// so the line ends at (240, 300); point (150, 20) has d = -50 and ends at (160, 0). For y of
	// at least 0, d = 0 falls to the last branch, so neither division is by zero.
	if (d > 0 && d > height - houghPoint.y) {
		to = LObj::CPoint(static_cast<int>(int64_t{height - houghPoint.y} * width / d), height);
	} else if (d <= 0 && houghPoint.y < -d) {
		to = LObj::CPoint(static_cast<int>(-(int64_t{houghPoint.y} * width) / d), 0);
	} else {
		to = LObj::CPoint(width, houghPoint.y + d);
	}
}

double CHoughSpaceTools::CalcAngleFromHoughPoint(double x, int houghWidth, int imageWidth)
{
	return std::atan2(houghWidth / 2.0 - x, imageWidth);
}

TVanishPointType CHoughSpaceTools::CalcVanishPoint(const LObj::CArray<CPointWithWeight>& points,
                                                   const LObj::CSize& houghSize, const LObj::CSize& imageSize,
                                                   LObj::CPoint& vanishPoint, double& angle)
{
	LOBJ_CHECK(points.Size() >= 2);
	Cobalt::GeometryOld::CTwoDimensionalLine line =
	    CWeightLeastSquareLineApproximation().CalcLinearLeastSquareApproximation(points);
	// The parallel case at the end reads the column as -c, which needs the line in the normalised
	// form x + c = 0.
	line.Normalize(true);
	Cobalt::GeometryOld::CFLineSegment chord;
	if (!Cobalt::GeometryOld::FindIntersectionsWithRectangle(
	        line, LObj::CRect(0, 0, houghSize.cx, houghSize.cy), chord)) {
		return VPT_None;
	}
	// Two Hough points a tenth of the chord in from its ends.
	const int x1 = rounded(chord.start.x);
	const int y1 = rounded(chord.start.y);
	// Whole-number division: a chord from (20, 0) to (125, 512) gives steps 10 and 51, so the
	// points are (30, 51) and (115, 461).
	const int dx = (rounded(chord.end.x) - x1) / 10;
	const int dy = (rounded(chord.end.y) - y1) / 10;
	const LObj::CPoint first(rounded(chord.start.x + dx), rounded(chord.start.y + dy));
	const LObj::CPoint second(rounded(chord.end.x - dx), rounded(chord.end.y - dy));
	LObj::CPoint firstFrom;
	LObj::CPoint firstTo;
	LObj::CPoint secondFrom;
	LObj::CPoint secondTo;
	CalcLineFromHoughPoint(first, houghSize, imageSize, firstFrom, firstTo);
	CalcLineFromHoughPoint(second, houghSize, imageSize, secondFrom, secondTo);
	if (CalculateLinesIntersection(firstFrom, firstTo, secondFrom, secondTo, vanishPoint)) {
		// Coordinates from -1 up to and including the image side count as inside. vanishPoint
		// keeps the meeting point even when the result is VPT_None.
		const bool inside = vanishPoint.x >= -1 && vanishPoint.x <= imageSize.cx && vanishPoint.y >= -1 &&
		                    vanishPoint.y <= imageSize.cy;
		return inside ? VPT_None : VPT_Point;
	}
	// Parallel image lines: the fitted line is the Hough column x = -c.
	angle = std::atan2(houghSize.cx / 2.0 + line.c, imageSize.cx);
	return VPT_Direction;
}

void CHoughSpaceTools::EstimateImageProportions(IPerspectiveRemovalParams* params)
{
	LOBJ_CHECK(params != nullptr);
	const LObj::CPoint tl = cornerOf(*params, RC_TopLeft);
	const LObj::CPoint tr = cornerOf(*params, RC_TopRight);
	const LObj::CPoint bl = cornerOf(*params, RC_BottomLeft);
	const LObj::CPoint br = cornerOf(*params, RC_BottomRight);
	const int top = std::abs(tr.x - tl.x);
	const int bottom = std::abs(br.x - bl.x);
	const int left = std::abs(bl.y - tl.y);
	const int right = std::abs(br.y - tr.y);
	// The width is corrected by how much the left and right sides differ, the height by top and
	// bottom. Left 100, right 200, and top and bottom 300 give a width of 200 * 600 / 200 = 600
	// and a height of 300 * 300 / 600 = 150.
	int width = calcEdgeLenWithoutPerspectiveDistortion(left, right, top + bottom);
	int height = calcEdgeLenWithoutPerspectiveDistortion(top, bottom, left + right);
	const int longer = std::max(width, height);
	// One factor for both sides keeps the proportions: 32512 x 1000 becomes 16256 x 500.
	if (longer > maxOutputSide) {
		const double factor = static_cast<double>(maxOutputSide) / longer;
		width = rounded(width * factor);
		height = rounded(height * factor);
	}
	params->SetOutputSize(LObj::CSize(width, height));
}

int CHoughSpaceTools::calcEdgeLenWithoutPerspectiveDistortion(int a, int b, int c)
{
	const int shorter = std::min(a, b);
	LOBJ_CHECK(shorter > 0);
	// The cast comes first so that the product is formed in double and cannot overflow int; the
	// check below bounds the value before it is rounded to int.
	const double length = static_cast<double>(std::max(a, b)) * c / (2.0 * shorter);
	LOBJ_CHECK(std::abs(length) < INT_MAX);
	return rounded(length);
}

} // namespace Image
