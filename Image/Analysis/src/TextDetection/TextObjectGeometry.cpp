/*
 * Derives directions, base lines, central lines and pixel regions from text quadrangles and
 * polylines. The functions keep no state and rest on one corner order: 0 to 1 is the top side, 1
 * to 2 the right, 2 to 3 the bottom and 3 to 0 the left. Middles are computed in doubles and
 * rounded only at the end, when an integer result is asked for.
 */
#include "TextObjectGeometry.h"

#include <ImageServicesFacades.h>

#include <cmath>
#include <cstdlib>

namespace Image::TextObjectGeometry {

using namespace Cobalt::Geometry;

namespace {

CFPoint middle(const LObj::CPoint& a, const LObj::CPoint& b)
{
	// Converting before adding keeps the sum of two large int32 coordinates from overflowing; 3
	// and 4 give 3.5.
	return {(static_cast<double>(a.x) + b.x) / 2, (static_cast<double>(a.y) + b.y) / 2};
}

LObj::CPoint round(const CFPoint& point)
{
	// The rounded value must fit in int32_t, as converting a larger double is undefined.
	return {static_cast<int32_t>(std::round(point.x)), static_cast<int32_t>(std::round(point.y))};
}

double distance(const CFPoint& a, const CFPoint& b)
{
	return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

LObj::CPtr<const IRegion> CreateQuadrangleRegion(const CFixedPolygon<4>& quadrangle)
{
	const LObj::CPoint corners[4] = {quadrangle[0], quadrangle[1], quadrangle[2], quadrangle[3]};
	LObj::CPtr<IRegion> region = CreateRegion();
	region->FromPolygon(corners, 4);
	return region;
}

CFFixedPolygon<4> ToFloat(const CFixedPolygon<4>& quadrangle)
{
	return CFFixedPolygon<4>(CFPolygon(quadrangle.Polygon()));
}

CFSegment ToFloat(const CSegment& segment)
{
	return {segment.start, segment.end};
}

LObj::COptional<bool> IsVerticalLine(const CPolyline& line)
{
	if (line.Size() < 2) {
		return {};
	}
	// Only the end points count, so bends between them change nothing. Equal spans, such as 10 by
	// 10, read as horizontal.
	const LObj::CPoint& first = line[0];
	const LObj::CPoint& last = line[line.Size() - 1];
	// In 64 bits: the spans of any int32 points.
	return std::llabs(int64_t{last.x} - first.x) < std::llabs(int64_t{last.y} - first.y);
}

CSegment UpperBase(const CFixedPolygon<4>& k, bool vertical)
{
	return vertical ? CSegment(k[1], k[2]) : CSegment(k[0], k[1]);
}

CSegment LowerBase(const CFixedPolygon<4>& k, bool vertical)
{
	return vertical ? CSegment(k[3], k[0]) : CSegment(k[2], k[3]);
}

CFSegment CentralBase(const CFixedPolygon<4>& k, bool vertical)
{
	return vertical ? CFSegment(middle(k[0], k[1]), middle(k[2], k[3]))
	                : CFSegment(middle(k[3], k[0]), middle(k[1], k[2]));
}

CSegment Round(const CFSegment& segment)
{
	return {round(segment.start), round(segment.end)};
}

CPolyline CentralLine(const CFixedPolygon<4>& t)
{
	const CFPoint left = middle(t[3], t[0]);
	const CFPoint right = middle(t[1], t[2]);
	const CFPoint top = middle(t[0], t[1]);
	const CFPoint bottom = middle(t[2], t[3]);
	// Corners (0,0), (10,0), (10,4), (0,4) have side middles 10 apart and top and bottom middles 4
	// apart, so the line runs from (0,2) to (10,2). The unrounded lengths are compared.
	if (distance(left, right) >= distance(top, bottom)) {
		return CPolyline::ConstructFromPointsArray({round(left), round(right)});
	}
	return CPolyline::ConstructFromPointsArray({round(top), round(bottom)});
}

} // namespace Image::TextObjectGeometry
