/*
 * Fits a word's direction, box and size to its list of segments. FillSegLinksTextArea drives the
 * rest: it settles the angle first, builds the quadrangle in a frame turned by that angle, and
 * measures the size from the finished quadrangle. One angle must therefore serve all the steps,
 * because the box is aligned with the axes only in that frame. The functions share no state, and
 * an empty list ends in the internal error.
 */
#include "SegLinksUtils.h"

#include <OrthogonalRegression.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Image::SegLinkUtils {

using Cobalt::Geometry::CFPolygon;

namespace {

CFRect boundingRect(const CQuadrangle& quadrangle)
{
	// Starting from the first corner rather than from zero keeps the origin out of the box when
	// the corners all lie to one side of it.
	CFRect rect(quadrangle[0].x, quadrangle[0].y, quadrangle[0].x, quadrangle[0].y);
	for (int i = 1; i < CQuadrangle::Size(); i++) {
		rect.left = std::min(rect.left, quadrangle[i].x);
		rect.right = std::max(rect.right, quadrangle[i].x);
		rect.top = std::min(rect.top, quadrangle[i].y);
		rect.bottom = std::max(rect.bottom, quadrangle[i].y);
	}
	return rect;
}

} // namespace

CFPoint Rotate(const CFPoint& point, double angle, CFPoint centre)
{
	return Cobalt::Geometry::RotatePoint(point, angle, centre);
}

CFPolygon Rotate(const CFPolygon& polygon, double angle, CFPoint centre)
{
	CFPolygon rotated = polygon;
	rotated.Rotate(angle, centre);
	return rotated;
}

CQuadrangle Rotate(const CFRect& rect, double angle, CFPoint centre)
{
	return CQuadrangle{Rotate(CFPoint(rect.left, rect.top), angle, centre),
	                   Rotate(CFPoint(rect.right, rect.top), angle, centre),
	                   Rotate(CFPoint(rect.right, rect.bottom), angle, centre),
	                   Rotate(CFPoint(rect.left, rect.bottom), angle, centre)};
}

void FillSegLinksTextArea(CSegLinksTextArea& area, const LObj::CArray<CSegmentPolygon>& segments)
{
	FillSegLinksTextArea(area, segments, computeWordDirection(segments));
}

void FillSegLinksTextArea(CSegLinksTextArea& area, const LObj::CArray<CSegmentPolygon>& segments,
                          double angle)
{
	area.Angle = angle;
	area.SegmentHeight = getAverageHeight(segments);
	// The size is taken from the quadrangle just stored, so this order must stay, and both calls
	// need the same angle.
	area.Quadrangle = getWordQuadrangle(segments, angle);
	const CFSize size = getWordSize(area.Quadrangle, angle);
	area.Width = size.cx;
	area.Height = size.cy;
}

double computeWordDirection(const LObj::CArray<CSegmentPolygon>& segments)
{
	// The regression result stays within a quarter turn of the x axis, while the averaged one can
	// point anywhere in the full circle.
	return isWordLongEnough(segments) ? getRegressionAngle(segments) : getAverageAngle(segments);
}

double getAverageHeight(const LObj::CArray<CSegmentPolygon>& segments)
{
	LOBJ_CHECK(!segments.IsEmpty());
	double sum = 0;
	for (const CSegmentPolygon& segment : segments) {
		sum += segment.Height;
	}
	return sum / segments.Size();
}

double getAverageAngle(const LObj::CArray<CSegmentPolygon>& segments)
{
	LOBJ_CHECK(!segments.IsEmpty());
	// Summing sines and cosines keeps angles on either side of the half turn together: 170 and
	// -170 degrees average to 180, where a plain mean would give 0.
	double sumSin = 0;
	double sumCos = 0;
	for (const CSegmentPolygon& segment : segments) {
		sumSin += std::sin(segment.Angle);
		sumCos += std::cos(segment.Angle);
	}
	return std::atan2(sumSin / segments.Size(), sumCos / segments.Size());
}

double getRegressionAngle(const LObj::CArray<CSegmentPolygon>& segments)
{
	LOBJ_CHECK(segments.Size() >= 2);
	COrthogonalRegression regression;
	for (const CSegmentPolygon& segment : segments) {
		regression.AddPoint(segment.Center);
	}
	// The line a x + b y + c = 0 runs along (-b, a) or (b, -a); the one in [-pi/2, pi/2] is taken.
	const Cobalt::GeometryOld::CTwoDimensionalLine line = regression.CalcLineParametersOld();
	// The angle is that of (b, -a), and half a turn is added or removed when it points to the
	// left. For a = 1, b = -1 atan2 gives -135 degrees, which becomes 45.
	double angle = std::atan2(-line.a, line.b);
	if (angle > std::numbers::pi / 2) {
		angle -= std::numbers::pi;
	} else if (angle < -std::numbers::pi / 2) {
		angle += std::numbers::pi;
	}
	return angle;
}

CFPoint getSegmentsCenterPoint(const LObj::CArray<CSegmentPolygon>& segments)
{
	LOBJ_CHECK(!segments.IsEmpty());
	CFPoint sum;
	for (const CSegmentPolygon& segment : segments) {
		sum.x += segment.Center.x;
		sum.y += segment.Center.y;
	}
	return CFPoint(sum.x / segments.Size(), sum.y / segments.Size());
}

bool isWordLongEnough(const LObj::CArray<CSegmentPolygon>& segments)
{
	if (segments.Size() < 3) {
		return false;
	}
	const CFPoint centre = getSegmentsCenterPoint(segments);
	double largestDistance = 0;
	for (const CSegmentPolygon& segment : segments) {
		largestDistance =
		    std::max(largestDistance, std::hypot(segment.Center.x - centre.x, segment.Center.y - centre.y));
	}
	// Centres at x = 0, 10 and 20 reach 10 from their mean: with a mean height of 8 the word
	// counts as long, with 12 it does not.
	return largestDistance > getAverageHeight(segments);
}

CQuadrangle getWordQuadrangle(const LObj::CArray<CSegmentPolygon>& segments, double angle)
{
	LOBJ_CHECK(!segments.IsEmpty());
	const CFPoint centre = getSegmentsCenterPoint(segments);
	const int count = segments.Size();
	std::vector<double> tops(count);
	std::vector<double> bottoms(count);
	double left = 0;
	double right = 0;
	for (int i = 0; i < count; i++) {
		const CFPolygon& polygon = segments[i].Polygon;
		LOBJ_CHECK(!polygon.IsEmpty());
		// The bounding rectangle of the polygon turned into the word's frame.
		CFRect rect;
		for (int k = 0; k < polygon.Size(); k++) {
			const CFPoint point = Rotate(polygon[k], -angle, centre);
			rect = k == 0 ? CFRect(point.x, point.y, point.x, point.y)
			              : CFRect(std::min(rect.left, point.x), std::min(rect.top, point.y),
			                       std::max(rect.right, point.x), std::max(rect.bottom, point.y));
		}
		// Left and right take the extremes of all the segments, so the trimming below shortens the
		// box only across the word.
		left = i == 0 ? rect.left : std::min(left, rect.left);
		right = i == 0 ? rect.right : std::max(right, rect.right);
		tops[i] = rect.top;
		bottoms[i] = rect.bottom;
	}
	// The outer fifth of the tops and of the bottoms is left out.
	const size_t quantile = std::lround((count - 1) * 0.2);
	// With y downward the highest tops are the smallest values, so tops are ranked ascending and
	// bottoms descending. Up to three segments give quantile 0 and nothing is dropped; four give
	// lround(0.6) = 1, so the single highest top and lowest bottom are passed over.
	std::nth_element(tops.begin(), tops.begin() + quantile, tops.end());
	std::nth_element(bottoms.begin(), bottoms.begin() + quantile, bottoms.end(), std::greater<>());
	return Rotate(CFRect(left, tops[quantile], right, bottoms[quantile]), angle, centre);
}

CFSize getWordSize(const CQuadrangle& quadrangle, double angle)
{
	CQuadrangle turned;
	for (int i = 0; i < CQuadrangle::Size(); i++) {
		// The centre of rotation only shifts the turned corners and leaves their extents alone, so
		// the origin does as well as the word's centre.
		turned[i] = Rotate(quadrangle[i], -angle, CFPoint());
	}
	const CFRect rect = boundingRect(turned);
	return CFSize(rect.right - rect.left, rect.bottom - rect.top);
}

} // namespace Image::SegLinkUtils
