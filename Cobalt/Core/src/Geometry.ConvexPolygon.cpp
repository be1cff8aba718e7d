/*
 * Converts convex polygons between the integer, short and floating-point families, and splits a
 * floating-point one along a line. Conversions back to integers collect the points in a local
 * array and construct the polygon anew, since rounding can merge vertices or flatten corners. Cut
 * works on the vertices in place and builds both parts in one pass.
 */
#include <Cobalt.Geometry.MinkowskiCalculator.h>

namespace Cobalt::Geometry {

namespace Detail {

template class CConvexPolygonBase<CConvexPolygon, CPolygon>;
template class CConvexPolygonBase<CSConvexPolygon, CSPolygon>;
template class CConvexPolygonBase<CFConvexPolygon, CFPolygon>;

} // namespace Detail

void CSConvexPolygon::assignFrom(const CConvexPolygon& polygon)
{
	for (const LObj::CPoint& point : polygon) {
		Add(CSPoint(Detail::Low16(point.x), Detail::Low16(point.y)));
	}
}

CConvexPolygon CSConvexPolygon::CreateConvexPolygon() const
{
	LObj::CFastArray<LObj::CPoint, 4> points;
	for (const CSPoint& point : *this) {
		points.Add(LObj::CPoint(point.x, point.y));
	}
	return CConvexPolygon::ConstructFromPointsArray(points.GetPtr(), points.Size());
}

CFConvexPolygon::CFConvexPolygon(const CConvexPolygon& polygon)
{
	for (const LObj::CPoint& point : polygon) {
		Add(CFPoint(point));
	}
}

CConvexPolygon CFConvexPolygon::CreateConvexPolygon() const
{
	LObj::CFastArray<LObj::CPoint, 4> points;
	for (const CFPoint& point : *this) {
		points.Add(
		    LObj::CPoint(Detail::RoundHalfAwayFromZero(point.x), Detail::RoundHalfAwayFromZero(point.y)));
	}
	return CConvexPolygon::ConstructFromPointsArray(points.GetPtr(), points.Size());
}

// A vertex exactly on the line counts as negative. Both parts receive each crossing, so a part can
// repeat a point or start at a crossing. Without a crossing one part gets the whole polygon.
// Neither output may be this polygon, because both are emptied first.
bool CFConvexPolygon::Cut(const CFLine& line, CFConvexPolygon& positive, CFConvexPolygon& negative) const
{
	positive.DeleteAll();
	negative.DeleteAll();
	bool crossed = false;
	const int n = Size();
	for (int i = 0; i < n; i++) {
		const CFPoint& vertex = (*this)[i];
		const CFPoint& next = (*this)[(i + 1) % n];
		const bool vertexPositive = line.SignedDistance(vertex) > 0;
		(vertexPositive ? positive : negative).Add(vertex);
		if (vertexPositive != (line.SignedDistance(next) > 0)) {
			const CFPoint crossing = Intersect(CFSegment(vertex, next), line);
			positive.Add(crossing);
			negative.Add(crossing);
			crossed = true;
		}
	}
	return crossed;
}

} // namespace Cobalt::Geometry
