/*
 * Intersection tests, clipping, distances and area overlap for lines, segments, rects and
 * polygons, in int, short and floating-point coordinates. The public overloads are thin: they pick
 * a template from the unnamed namespace, turning a rect into a polygon first where needed, and
 * CGeometryFamily supplies the vector, line and distance types that belong to a point type. The
 * distance between two full convex polygons is reduced to the distance from a point to one polygon
 * by a Minkowski sum. A polygon is clipped to a rect by four half-plane cuts in a row. The convex
 * distance helpers need at least one vertex, and the region walk also needs canonical vertex
 * order.
 */
#include <Cobalt.Geometry.FloatConvexPolygonOperations.h>
#include <Cobalt.Geometry.MinkowskiCalculator.h>
#include <Cobalt.Geometry.PolygonRelations.h>

namespace Cobalt::Geometry {

namespace {

template <class TDistance> TDistance zeroDistance()
{
	// CFDistance is built from a single squared value, while the integer distances are fractions,
	// so their zero is 0/1.
	if constexpr (std::is_same_v<TDistance, CFDistance>) {
		return CFDistance(0);
	} else {
		return TDistance(0, 1);
	}
}

// The second replaces the first only when strictly smaller.
template <class TDistance> void keepMinimum(TDistance& best, const TDistance& candidate)
{
	if (candidate < best) {
		best = candidate;
	}
}

// This overload set lets a template choose the polygon type from the rect type alone.
CPolygon rectPolygon(const LObj::CRect& rect)
{
	return CPolygon(rect);
}
CSPolygon rectPolygon(const CSRect& rect)
{
	return CSPolygon(rect);
}
CFPolygon rectPolygon(const CFRect& rect)
{
	return CFPolygon(rect);
}

// The rect outline as a convex polygon; it is already in canonical order.
template <class TRect> auto rectConvexPolygon(const TRect& rect)
{
	// The outline stays in a local because its points are read through begin() during the
	// construction below.
	const auto polygon = rectPolygon(rect);
	using TPoint = typename decltype(polygon)::TVertex;
	using TConvexPolygon = typename CGeometryFamily<TPoint>::TConvexPolygon;
	return TConvexPolygon::ConstructFromPointsArray(polygon.begin(), polygon.Size());
}

// The line touches or crosses the polygon: some vertex lies on it or on another side than vertex 0.
template <class TLine, class TPolygon> bool lineMeetsPolygon(const TLine& line, const TPolygon& polygon)
{
	// Without this exit, reading vertex 0 below would be out of range.
	if (polygon.IsEmpty()) {
		return false;
	}
	// Testing vertices is enough: if they lie strictly on one side, so do the edges between them.
	// This holds for polygons that are not convex too.
	const Line::TPointSide firstSide = line.GetPointSide(polygon[0]);
	if (firstSide == Line::PS_OnLine) {
		return true;
	}
	for (int i = 1; i < polygon.Size(); i++) {
		// firstSide is a strict side here, so a later vertex on the line also differs from it and
		// touching counts as meeting.
		if (line.GetPointSide(polygon[i]) != firstSide) {
			return true;
		}
	}
	return false;
}

// The regions around a canonical convex polygon: a vertex region returns the distance to the vertex,
// an edge region the distance to the edge's line; a point in no region is inside.
template <class TPoint, class TPolygon>
auto pointToConvexDistance(const TPoint& point, const TPolygon& polygon)
{
	using TFamily = CGeometryFamily<TPoint>;
	using TVector = typename TFamily::TVector;
	using TLine = typename TFamily::TLine;
	using TDistance = typename TFamily::TDistance;
	const int n = polygon.Size();
	LOBJ_CHECK(n > 0);
	// A single vertex has no edge: next would be the vertex itself and the line below would have
	// no direction.
	if (n == 1) {
		return Distance(point, polygon[0]);
	}
	// The walk also serves a polygon of two vertices: its two edges run in opposite directions, so
	// between them they cover both sides of the segment.
	for (int i = 0; i < n; i++) {
		const TPoint& vertex = polygon[i];
		// Adding n - 1 instead of subtracting 1 keeps the index from going negative: for n = 4 and
		// i = 0 it gives 3.
		const TPoint& previous = polygon[(i + n - 1) % n];
		const TPoint& next = polygon[(i + 1) % n];
		const TVector toPoint(vertex, point);
		const TVector fromNext(next, point);
		const TLine line(vertex, next);
		if constexpr (std::is_same_v<TPoint, CFPoint>) {
			// Unit directions turn the scalar products below into lengths along the edge, which
			// can be compared with Precision.
			const CFVector in = CFVector(previous, vertex).Normalized();
			const CFVector out = CFVector(vertex, next).Normalized();
			// The tolerance widens the regions a little, so that rounding does not drop a point on
			// the border of two regions into neither, which would read as inside.
			if (CFVector::ScalarProduct(in, toPoint) >= -Precision &&
			    CFVector::ScalarProduct(out, toPoint) <= Precision) {
				return Distance(point, vertex);
			}
			if (line.SignedDistance(point) <= Precision &&
			    CFVector::ScalarProduct(out, toPoint) >= -Precision &&
			    CFVector::ScalarProduct(out, fromNext) <= Precision) {
				return Distance(point, line);
			}
		} else {
			const TVector in(previous, vertex);
			const TVector out(vertex, next);
			// The point is past the end of the incoming edge and before the start of the outgoing
			// one. For the square (0,0), (4,0), (4,4), (0,4) and the point (-3,-4), at vertex
			// (0,0) the products are 16 and -12, so the result is the distance to that vertex, 5.
			if (TVector::ScalarProduct(in, toPoint) >= 0 && TVector::ScalarProduct(out, toPoint) <= 0) {
				return Distance(point, vertex);
			}
			// The point is on the line or on its outer side, and its projection falls between the
			// edge's ends. In the same square the point (2,-3) gives 8 and -8 for the edge from
			// (0,0) to (4,0), so the distance to that line, 3, is the answer. The interior has to
			// be on the positive side, which is why vertex order matters.
			if (line.GetPointSide(point) != Line::PS_Positive && TVector::ScalarProduct(out, toPoint) >= 0 &&
			    TVector::ScalarProduct(out, fromNext) <= 0) {
				return Distance(point, line);
			}
		}
	}
	return zeroDistance<TDistance>();
}

template <class TSegment, class TPolygon>
auto segmentToConvexDistance(const TSegment& segment, const TPolygon& polygon)
{
	const int n = polygon.Size();
	LOBJ_CHECK(n > 0);
	using TDistance = typename CGeometryFamily<typename TPolygon::TPoint>::TDistance;
	// A segment wholly inside may touch no edge, and the minimum over the edges would then be
	// above zero, so containment is settled first. A segment that crosses the border gets its zero
	// from the edge distances.
	if (polygon.Contains(segment)) {
		return zeroDistance<TDistance>();
	}
	// With one vertex, 1 % n is 0, so the edge becomes a zero-length segment instead of reading
	// past the end.
	TDistance best = Distance(segment, TSegment(polygon[0], polygon[1 % n]));
	for (int i = 1; i < n; i++) {
		// For i = n - 1 the modulo leads back to vertex 0 and covers the closing edge.
		keepMinimum(best, Distance(segment, TSegment(polygon[i], polygon[(i + 1) % n])));
	}
	return best;
}

template <class TLine, class TPolygon> auto lineToConvexDistance(const TLine& line, const TPolygon& polygon)
{
	LOBJ_CHECK(!polygon.IsEmpty());
	using TDistance = typename CGeometryFamily<typename TPolygon::TPoint>::TDistance;
	if (lineMeetsPolygon(line, polygon)) {
		return zeroDistance<TDistance>();
	}
	// From here on the polygon lies strictly on one side of the line, so its nearest point is a
	// vertex and edges need no measuring.
	TDistance best = Distance(polygon[0], line);
	for (int i = 1; i < polygon.Size(); i++) {
		keepMinimum(best, Distance(polygon[i], line));
	}
	return best;
}

template <class TPolygon> auto convexToConvexDistance(const TPolygon& a, const TPolygon& b)
{
	using TPoint = typename TPolygon::TPoint;
	using TFamily = CGeometryFamily<TPoint>;
	using TSegment = typename TFamily::TSegment;
	// The small sizes are peeled off first, points before segments, because the helpers for them
	// accept the other polygon at whatever size it has. The Minkowski sum is thus left for two
	// polygons with real area-bounding outlines.
	if (a.Size() == 1) {
		return pointToConvexDistance(a[0], b);
	}
	if (b.Size() == 1) {
		return pointToConvexDistance(b[0], a);
	}
	if (a.Size() == 2) {
		return segmentToConvexDistance(TSegment(a[0], a[1]), b);
	}
	if (b.Size() == 2) {
		return segmentToConvexDistance(TSegment(b[0], b[1]), a);
	}
	using TCalculator =
	    CMinkowskiCalculator<TPoint, TSegment, typename TFamily::TVector, typename TFamily::TLine, TPolygon>;
	// The sum of a and the inverted b holds the differences between points of a and points of b,
	// so its distance from the origin is the distance between the polygons. If a spans 0 to 2 in
	// x, b spans 5 to 7 and their y ranges match, the sum spans -7 to -3 and the origin is 3 away.
	// Overlapping polygons put the origin inside, giving zero.
	return pointToConvexDistance(TPoint(), TCalculator::Sum(a, TCalculator::invert(b)));
}

// Keeps the part of the polygon where the signed distance to the line is not negative.
CFPolygon cutPositivePart(const CFPolygon& polygon, const CFLine& line)
{
	CFPolygon result;
	const int n = polygon.Size();
	for (int i = 0; i < n; i++) {
		const CFPoint& vertex = polygon[i];
		const CFPoint& next = polygon[(i + 1) % n];
		const double distance = line.SignedDistance(vertex);
		const double nextDistance = line.SignedDistance(next);
		// The vertex goes in before the crossing of the edge that leaves it, which keeps the
		// output in outline order. Distances 3 and -1 add the vertex and then the crossing; -1 and
		// 3 add just the crossing.
		if (distance >= 0) {
			result.Add(vertex);
		}
		// An edge of zero length (a polygon already cut down to one point) has no crossing of its own.
		if (AreCoinciding(vertex, next)) {
			continue;
		}
		// This is the same condition under which TryIntersect for a segment and a line succeeds,
		// so the check below holds. The two have to change together.
		if (std::abs(distance) < Precision || std::abs(nextDistance) < Precision ||
		    distance * nextDistance < 0) {
			CFPoint crossing;
			LOBJ_CHECK(TryIntersect(CFSegment(vertex, next), line, crossing));
			result.Add(crossing);
		}
	}
	// A vertex on the line is added both as a vertex and as a crossing of its edges, so
	// neighbouring duplicates are removed. Going backwards keeps the indexes still to be visited
	// valid after a deletion.
	for (int k = result.Size() - 1; k >= 1; k--) {
		if (AreCoinciding(result[k - 1], result[k])) {
			result.DeleteAt(k);
		}
	}
	// The last and first points are neighbours too, but the loop above does not compare them. The
	// size test keeps a lone point from being matched with itself and deleted.
	if (result.Size() >= 2 && AreCoinciding(result[result.Size() - 1], result[0])) {
		result.DeleteAt(result.Size() - 1);
	}
	return result;
}

} // namespace

bool HasIntersection(const CLine& line, const LObj::CRect& rect)
{
	return lineMeetsPolygon(line, CPolygon(rect));
}
bool HasIntersection(const CSLine& line, const CSRect& rect)
{
	return lineMeetsPolygon(line, CSPolygon(rect));
}
bool HasIntersection(const CFLine& line, const CFRect& rect)
{
	return lineMeetsPolygon(line, CFPolygon(rect));
}
bool HasIntersection(const CLine& line, const CPolygon& polygon)
{
	return lineMeetsPolygon(line, polygon);
}
bool HasIntersection(const CSLine& line, const CSPolygon& polygon)
{
	return lineMeetsPolygon(line, polygon);
}
bool HasIntersection(const CFLine& line, const CFPolygon& polygon)
{
	return lineMeetsPolygon(line, polygon);
}

// The rect takes its convex outline, so mixed pairs follow the same Overlaps rule as two polygons.
bool HasIntersection(const LObj::CRect& rect, const CConvexPolygon& polygon)
{
	return rectConvexPolygon(rect).Overlaps(polygon);
}
bool HasIntersection(const CSRect& rect, const CSConvexPolygon& polygon)
{
	return rectConvexPolygon(rect).Overlaps(polygon);
}
bool HasIntersection(const CFRect& rect, const CFConvexPolygon& polygon)
{
	return rectConvexPolygon(rect).Overlaps(polygon);
}
bool HasIntersection(const CConvexPolygon& a, const CConvexPolygon& b)
{
	return a.Overlaps(b);
}
bool HasIntersection(const CSConvexPolygon& a, const CSConvexPolygon& b)
{
	return a.Overlaps(b);
}
bool HasIntersection(const CFConvexPolygon& a, const CFConvexPolygon& b)
{
	return a.Overlaps(b);
}

bool TryIntersect(const CFLine& line, const CFPolygon& polygon, CFSegment& chord)
{
	LObj::CFastArray<CFPoint, 4> found;
	const int n = polygon.Size();
	for (int i = 0; i < n; i++) {
		CFPoint point;
		// A vertex on the line is found by both of its edges, and an edge along the line
		// contributes its middle.
		if (TryIntersect(CFSegment(polygon[i], polygon[(i + 1) % n]), line, point)) {
			found.Add(point);
		}
	}
	if (found.IsEmpty()) {
		return false;
	}
	// One point gives a chord of zero length. With two, the chord follows the order of the
	// polygon's edges, not the direction of the line.
	if (found.Size() <= 2) {
		chord = CFSegment(found.First(), found.Last());
		return true;
	}
	// A line through a vertex, or a polygon that is not convex: the extreme points along the line.
	int lowest = 0;
	// The diagonal of a square finds its corners as (0,0), (4,4), (4,4), (0,0); first and last
	// would make an empty chord, the extremes give the full one. For a line along an edge, the
	// extremes are the edge's ends rather than its middle.
	int highest = 0;
	for (int i = 1; i < found.Size(); i++) {
		const double coordinate = line.ProjectionCoordinate(found[i]);
		if (coordinate < line.ProjectionCoordinate(found[lowest])) {
			lowest = i;
		}
		if (coordinate > line.ProjectionCoordinate(found[highest])) {
			highest = i;
		}
	}
	chord = CFSegment(found[lowest], found[highest]);
	return true;
}

bool TryIntersect(const CFLine& line, const CFRect& rect, CFSegment& chord)
{
	return TryIntersect(line, CFPolygon(rect), chord);
}

CFSegment Intersect(const CFLine& line, const CFRect& rect)
{
	CFSegment chord;
	// A miss is a failed check here; callers that expect misses use TryIntersect. The call inside
	// the macro is also what fills chord.
	LOBJ_CHECK(TryIntersect(line, rect, chord));
	return chord;
}

CFSegment Intersect(const CFLine& line, const CFPolygon& polygon)
{
	CFSegment chord;
	LOBJ_CHECK(TryIntersect(line, polygon, chord));
	return chord;
}

CFPolygon Intersect(const CFRect& rect, const CFPolygon& polygon)
{
	// An empty or inverted rect ends here, before its corners could form lines without direction
	// or with the wrong side kept.
	if (rect.left >= rect.right || rect.top >= rect.bottom) {
		return {};
	}
	// The corners run in the order that puts the rect's interior on the non-negative side of the
	// four lines, the side cutPositivePart keeps. Reversing them would keep the outside.
	const CFPoint corners[] = {
	    {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
	CFPolygon result = polygon;
	for (int i = 0; i < 4; i++) {
		// Each cut works on what the previous one left; an empty polygon passes through the
		// remaining cuts unchanged.
		result = cutPositivePart(result, CFLine(corners[i], corners[(i + 1) % 4]));
	}
	return result;
}

bool TryIntersect(const CFRect& rect, const CFPolygon& polygon, CFPolygon& clipped)
{
	CFPolygon result = Intersect(rect, polygon);
	// A polygon that merely touches the rect can leave one or two points, and that counts as
	// success. On failure clipped stays as it was.
	if (result.IsEmpty()) {
		return false;
	}
	clipped = result;
	return true;
}

CFConvexPolygon Intersect(const CFConvexPolygon& a, const CFConvexPolygon& b)
{
	return CFConvexPolygonOperations(a, b).Intersect();
}

void Union(const CFConvexPolygon& a, const CFConvexPolygon& b, LObj::CArray<CFPolygon>& out)
{
	CFConvexPolygonOperations(a, b).Union(out);
}

double JaccardIndex(const CFConvexPolygon& a, const CFConvexPolygon& b)
{
	CFConvexPolygonOperations operations(a, b);
	LObj::CArray<CFPolygon> united;
	operations.Union(united);
	// The union may come back as several polygons, so their areas are added up.
	double unionArea = 0;
	for (const CFPolygon& polygon : united) {
		unionArea += polygon.Area();
	}
	const double intersectionArea = operations.Intersect().Area();
	// Shapes without area would lead to a division by zero and get 0 instead. An intersection of 2
	// and a union of 6 give 1/3.
	return unionArea > 0 ? intersectionArea / unionArea : 0;
}

// A point inside the rect or on its border is at distance zero.
CDistance Distance(const LObj::CPoint& point, const LObj::CRect& rect)
{
	return pointToConvexDistance(point, rectConvexPolygon(rect));
}
CSDistance Distance(const CSPoint& point, const CSRect& rect)
{
	return pointToConvexDistance(point, rectConvexPolygon(rect));
}
CFDistance Distance(const CFPoint& point, const CFRect& rect)
{
	return pointToConvexDistance(point, rectConvexPolygon(rect));
}
CDistance Distance(const LObj::CPoint& point, const CConvexPolygon& polygon)
{
	return pointToConvexDistance(point, polygon);
}
CSDistance Distance(const CSPoint& point, const CSConvexPolygon& polygon)
{
	return pointToConvexDistance(point, polygon);
}
CFDistance Distance(const CFPoint& point, const CFConvexPolygon& polygon)
{
	return pointToConvexDistance(point, polygon);
}
// The distance is zero as soon as the segment touches the shape or lies inside it.
CDistance Distance(const CSegment& segment, const LObj::CRect& rect)
{
	return segmentToConvexDistance(segment, rectConvexPolygon(rect));
}
CSDistance Distance(const CSSegment& segment, const CSRect& rect)
{
	return segmentToConvexDistance(segment, rectConvexPolygon(rect));
}
CFDistance Distance(const CFSegment& segment, const CFRect& rect)
{
	return segmentToConvexDistance(segment, rectConvexPolygon(rect));
}
CDistance Distance(const CSegment& segment, const CConvexPolygon& polygon)
{
	return segmentToConvexDistance(segment, polygon);
}
CSDistance Distance(const CSSegment& segment, const CSConvexPolygon& polygon)
{
	return segmentToConvexDistance(segment, polygon);
}
CFDistance Distance(const CFSegment& segment, const CFConvexPolygon& polygon)
{
	return segmentToConvexDistance(segment, polygon);
}
CDistance Distance(const CLine& line, const LObj::CRect& rect)
{
	return lineToConvexDistance(line, rectConvexPolygon(rect));
}
CSDistance Distance(const CSLine& line, const CSRect& rect)
{
	return lineToConvexDistance(line, rectConvexPolygon(rect));
}
CFDistance Distance(const CFLine& line, const CFRect& rect)
{
	return lineToConvexDistance(line, rectConvexPolygon(rect));
}
CDistance Distance(const CLine& line, const CConvexPolygon& polygon)
{
	return lineToConvexDistance(line, polygon);
}
CSDistance Distance(const CSLine& line, const CSConvexPolygon& polygon)
{
	return lineToConvexDistance(line, polygon);
}
CFDistance Distance(const CFLine& line, const CFConvexPolygon& polygon)
{
	return lineToConvexDistance(line, polygon);
}
// Two rects take the same route as two convex polygons, so overlapping or touching rects give
// zero.
CDistance Distance(const LObj::CRect& a, const LObj::CRect& b)
{
	return convexToConvexDistance(rectConvexPolygon(a), rectConvexPolygon(b));
}
CSDistance Distance(const CSRect& a, const CSRect& b)
{
	return convexToConvexDistance(rectConvexPolygon(a), rectConvexPolygon(b));
}
CFDistance Distance(const CFRect& a, const CFRect& b)
{
	return convexToConvexDistance(rectConvexPolygon(a), rectConvexPolygon(b));
}
CDistance Distance(const CConvexPolygon& a, const CConvexPolygon& b)
{
	return convexToConvexDistance(a, b);
}
CSDistance Distance(const CSConvexPolygon& a, const CSConvexPolygon& b)
{
	return convexToConvexDistance(a, b);
}
CFDistance Distance(const CFConvexPolygon& a, const CFConvexPolygon& b)
{
	return convexToConvexDistance(a, b);
}
CDistance Distance(const LObj::CRect& rect, const CConvexPolygon& polygon)
{
	return convexToConvexDistance(rectConvexPolygon(rect), polygon);
}
CSDistance Distance(const CSRect& rect, const CSConvexPolygon& polygon)
{
	return convexToConvexDistance(rectConvexPolygon(rect), polygon);
}
CFDistance Distance(const CFRect& rect, const CFConvexPolygon& polygon)
{
	return convexToConvexDistance(rectConvexPolygon(rect), polygon);
}

} // namespace Cobalt::Geometry
