/*
 * Works on polygons given as vertex lists whose last vertex joins the first. Chords, cuts and
 * clips run in doubles, with integer polygons converted first, while convexity and the Minkowski
 * difference use integers and so judge turns without rounding. Intersection and distance of two
 * convex polygons both become a question about the origin and the difference p - q. That
 * difference records which input edge gave each of its edges, from which the distance function
 * finds the line midway between the polygons. Its inputs must be convex and in positive order,
 * which NormalizeConvexPolygon establishes for polygons with area.
 */
#include <Cobalt.TwoDimensionalGeometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Cobalt::GeometryOld {

namespace {

constexpr double Largest = std::numeric_limits<double>::max();
// The closeness of repeated vertices and of edges along a clipping boundary.
constexpr double ClipPrecision = 1e-8;

double valueOf(const CFPoint& p, const CTwoDimensionalLine& line)
{
	return line.a * p.x + line.b * p.y + line.c;
}

// 2.5 gives 3 and -2.5 gives -3. The rounded value must fit in 32 bits.
int32_t roundHalfAwayFromZero(double value)
{
	return static_cast<int32_t>(value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

LObj::CPoint difference(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return {a.x - b.x, a.y - b.y};
}
LObj::CPoint sum(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return {a.x + b.x, a.y + b.y};
}
// One factor is widened first, so products of 32-bit coordinates don't wrap. Positive means a turn
// from the x axis towards the y axis: (1, 0) and (0, 1) give 1.
int64_t cross(const LObj::CPoint& u, const LObj::CPoint& v)
{
	return int64_t{u.x} * v.y - int64_t{u.y} * v.x;
}
int64_t dot(const LObj::CPoint& u, const LObj::CPoint& v)
{
	return int64_t{u.x} * v.x + int64_t{u.y} * v.y;
}

// The pixel polygon of an exclusive rect, in doubles.
CFPolygon pixelPolygon(const LObj::CRect& rect)
{
	const double right = rect.right - 1;
	const double bottom = rect.bottom - 1;
	return CFPolygon{{double(rect.left), double(rect.top)},
	                 {right, double(rect.top)},
	                 {right, bottom},
	                 {double(rect.left), bottom}};
}

// One clipping pass: keeps the side of an axis-parallel boundary where inside() holds.
template <class TInside, class TCrossing>
void clipPass(const CFPolygon& in, CFPolygon& out, TInside inside, TCrossing crossing)
{
	// Cleared before in is read, so in and out must be different polygons.
	out.DeleteAll();
	const int n = in.Size();
	for (int i = 0; i < n; i++) {
		const CFPoint& vertex = in[i];
		const CFPoint& next = in[(i + 1) % n];
		if (inside(vertex)) {
			out.Add(vertex);
		}
		if (inside(vertex) != inside(next)) {
			crossing(vertex, next, out);
		}
	}
}

} // namespace

CFPolygon::CFPolygon(const CPolygon& polygon)
{
	for (const LObj::CPoint& point : polygon) {
		Add(CFPoint(point.x, point.y));
	}
}

CPolygon CFPolygon::CreatePolygon() const
{
	CPolygon result;
	for (const CFPoint& point : *this) {
		result.Add(LObj::CPoint(roundHalfAwayFromZero(point.x), roundHalfAwayFromZero(point.y)));
	}
	return result;
}

const CFPolygon& CQuadrangle::checked(const CFPolygon& polygon)
{
	LOBJ_CHECK(polygon.Size() == 4);
	return polygon;
}

// Picks the outermost points along line, lower coordinate first. Two points are returned in the
// order given.
CFLineSegment getMaxSegment(const LObj::CArray<CFPoint>& points, const CTwoDimensionalLine& line)
{
	LOBJ_CHECK(points.Size() >= 2);
	if (points.Size() == 2) {
		return {points[0], points[1]};
	}
	int lowest = 0;
	int highest = 0;
	for (int i = 1; i < points.Size(); i++) {
		const double coordinate = GetCoordinateAlongTheLine(points[i], line);
		if (coordinate < GetCoordinateAlongTheLine(points[lowest], line)) {
			lowest = i;
		}
		if (coordinate > GetCoordinateAlongTheLine(points[highest], line)) {
			highest = i;
		}
	}
	return {points[lowest], points[highest]};
}

// A line through a vertex is found on both adjoining edges, so more than two points can turn up
// and the outermost pair is kept. Touching a single corner thus gives a chord of no length and
// still returns true. On false, chord is unchanged.
bool FindIntersectionsWithPolygon(const CTwoDimensionalLine& line, const CFPolygon& polygon,
                                  CFLineSegment& chord)
{
	LObj::CFastArray<CFPoint, 4> found;
	const int n = polygon.Size();
	for (int i = 0; i < n; i++) {
		CFPoint point;
		if (GetLineAndSegmentIntersection(line, CFLineSegment(polygon[i], polygon[(i + 1) % n]), point)) {
			found.Add(point);
		}
	}
	if (found.Size() < 2) {
		return false;
	}
	chord = getMaxSegment(found, line);
	return true;
}

bool FindIntersectionsWithPolygon(const CTwoDimensionalLine& line, const CPolygon& polygon,
                                  CFLineSegment& chord)
{
	return FindIntersectionsWithPolygon(line, CFPolygon(polygon), chord);
}

bool FindIntersectionsWithRectangle(const CTwoDimensionalLine& line, const LObj::CRect& rect,
                                    CFLineSegment& chord)
{
	if (rect.left >= rect.right || rect.top >= rect.bottom) {
		return false;
	}
	return FindIntersectionsWithPolygon(line, pixelPolygon(rect), chord);
}

// Each crossing goes to both outputs, which closes both outlines. Cutting the square (0, 0), (4,
// 0), (4, 4), (0, 4) with the line (1, 0, -1) gives vertex values -1, 3, 3, -1, and negative
// becomes (0, 0), (1, 0), (1, 4), (0, 4). The outputs are appended to, so pass them empty.
bool CutPolygon(const CTwoDimensionalLine& line, const CFPolygon& polygon, CFPolygon& positive,
                CFPolygon& negative)
{
	bool crossed = false;
	const int n = polygon.Size();
	for (int i = 0; i < n; i++) {
		const CFPoint& vertex = polygon[i];
		const CFPoint& next = polygon[(i + 1) % n];
		// A vertex exactly on the line counts as negative.
		const bool vertexPositive = valueOf(vertex, line) > 0;
		(vertexPositive ? positive : negative).Add(vertex);
		if (vertexPositive != (valueOf(next, line) > 0)) {
			CFPoint crossing;
			LOBJ_CHECK(GetLineAndSegmentIntersection(line, CFLineSegment(vertex, next), crossing));
			positive.Add(crossing);
			negative.Add(crossing);
			crossed = true;
		}
	}
	return crossed;
}

bool CutPolygon(const CTwoDimensionalLine& line, const CPolygon& polygon, CFPolygon& positive,
                CFPolygon& negative)
{
	return CutPolygon(line, CFPolygon(polygon), positive, negative);
}

// Uses the outer borders right and bottom, whereas FindIntersectionsWithRectangle ends at the last
// pixels, right - 1 and bottom - 1.
bool CutRectangle(const CTwoDimensionalLine& line, const LObj::CRect& rect, CFPolygon& positive,
                  CFPolygon& negative)
{
	const CFPolygon corners{{double(rect.left), double(rect.top)},
	                        {double(rect.right), double(rect.top)},
	                        {double(rect.right), double(rect.bottom)},
	                        {double(rect.left), double(rect.bottom)}};
	return CutPolygon(line, corners, positive, negative);
}

// Clips against one side after another, each pass reading the previous result. Borders belong to
// the rect, so mere contact can leave a single point and return true. out is written last and may
// be the same object as polygon.
bool IntersectPolygonWithRectangle(const CFPolygon& polygon, const CFRect& rect, CFPolygon& out)
{
	if (polygon.IsEmpty()) {
		out.DeleteAll();
		return false;
	}
	// Crossings of an edge with x = X or y = Y, for edges that cross the boundary far enough apart.
	const auto crossX = [](double x) {
		return [x](const CFPoint& a, const CFPoint& b, CFPolygon& target) {
			// Avoids dividing by almost nothing; the edge's inner end already lies within
			// ClipPrecision of the border and serves as the crossing.
			if (std::abs(b.x - a.x) >= ClipPrecision) {
				target.Add(CFPoint(x, a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x)));
			}
		};
	};
	const auto crossY = [](double y) {
		return [y](const CFPoint& a, const CFPoint& b, CFPolygon& target) {
			if (std::abs(b.y - a.y) >= ClipPrecision) {
				target.Add(CFPoint(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), y));
			}
		};
	};
	CFPolygon work;
	CFPolygon result;
	clipPass(
	    polygon, work, [&rect](const CFPoint& p) { return p.x >= rect.left; }, crossX(rect.left));
	clipPass(
	    work, result, [&rect](const CFPoint& p) { return p.x <= rect.right; }, crossX(rect.right));
	clipPass(
	    result, work, [&rect](const CFPoint& p) { return p.y >= rect.top; }, crossY(rect.top));
	clipPass(
	    work, result, [&rect](const CFPoint& p) { return p.y <= rect.bottom; }, crossY(rect.bottom));
	const auto close = [](const CFPoint& a, const CFPoint& b) {
		return std::abs(a.x - b.x) < ClipPrecision && std::abs(a.y - b.y) < ClipPrecision;
	};
	// Goes backwards so that a deletion doesn't shift vertices still to be compared.
	for (int k = result.Size() - 1; k >= 1; k--) {
		if (close(result[k], result[k - 1])) {
			result.DeleteAt(k);
		}
	}
	if (result.Size() >= 2 && close(result.Last(), result[0])) {
		result.DeleteLast();
	}
	out = std::move(result);
	return !out.IsEmpty();
}

bool IntersectPolygonWithRectangle(const CFPolygon& polygon, const LObj::CRect& rect, CFPolygon& out)
{
	return IntersectPolygonWithRectangle(polygon,
	                                     CFRect(rect.left, rect.top, rect.right - 1, rect.bottom - 1), out);
}

bool IntersectPolygonWithRectangle(const CPolygon& polygon, const CFRect& rect, CFPolygon& out)
{
	return IntersectPolygonWithRectangle(CFPolygon(polygon), rect, out);
}

bool IntersectPolygonWithRectangle(const CPolygon& polygon, const LObj::CRect& rect, CFPolygon& out)
{
	return IntersectPolygonWithRectangle(CFPolygon(polygon), rect, out);
}

// Measures to the outline, so a point inside doesn't get 0 unless it lies on an edge. An empty
// polygon gives Largest. Equal neighbouring vertices fail the check in GetLineThroughTwoPoints.
double GetMinDistanceToPolygon(const CFPoint& point, const CFPolygon& polygon)
{
	double best = Largest;
	const int n = polygon.Size();
	for (int i = 0; i < n; i++) {
		best =
		    std::min(best, GetMinDistanceToSegment(point, CFLineSegment(polygon[i], polygon[(i + 1) % n])));
	}
	return best;
}

// Counts the edges met by a ray towards larger x; an odd count means inside. Points on the outline
// depend on the side: in the square from (0, 0) to (4, 4), (4, 2) is inside and (0, 2) is not.
bool IsPtInPolygon(const CFPoint& point, const CFPolygon& polygon)
{
	const int n = polygon.Size();
	bool inside = false;
	for (int i = 0; i < n; i++) {
		const CFPoint& a = polygon[i];
		const CFPoint& b = polygon[(i + 1) % n];
		const double da = a.y - point.y;
		const double db = b.y - point.y;
		// Counting zero as positive puts a vertex at the ray's height on one side, so an outline
		// passing through there is counted once. It also drops horizontal edges and keeps db - da
		// from being 0 below.
		if ((da >= 0) == (db >= 0) || (a.x < point.x && b.x < point.x)) {
			continue;
		}
		if ((a.x >= point.x && b.x >= point.x) || (a.x * db - b.x * da) / (db - da) >= point.x) {
			inside = !inside;
		}
	}
	return inside;
}

bool IsPtInPolygon(const LObj::CPoint& point, const CPolygon& polygon)
{
	const int n = polygon.Size();
	bool inside = false;
	for (int i = 0; i < n; i++) {
		const LObj::CPoint& a = polygon[i];
		const LObj::CPoint& b = polygon[(i + 1) % n];
		const int64_t da = int64_t{a.y} - point.y;
		const int64_t db = int64_t{b.y} - point.y;
		if ((da >= 0) == (db >= 0) || (a.x < point.x && b.x < point.x)) {
			continue;
		}
		// The crossing's x against point.x without dividing; the inequality turns with the divisor.
		const int64_t numerator = a.x * db - da * b.x;
		const int64_t bound = point.x * (db - da);
		if ((a.x >= point.x && b.x >= point.x) || (db - da > 0 ? numerator >= bound : numerator <= bound)) {
			inside = !inside;
		}
	}
	return inside;
}

LObj::CRect GetSurroundingRect(const CPolygon& polygon)
{
	if (polygon.IsEmpty()) {
		return {};
	}
	LObj::CRect rect(polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y);
	for (const LObj::CPoint& point : polygon) {
		rect.left = std::min(rect.left, point.x);
		rect.top = std::min(rect.top, point.y);
		rect.right = std::max(rect.right, point.x);
		rect.bottom = std::max(rect.bottom, point.y);
	}
	// The far borders are exclusive, so the single point (2, 3) gives 2, 3, 3, 4.
	return {rect.left, rect.top, rect.right + 1, rect.bottom + 1};
}

// Rounds outwards without adding one: 1.2 to 3.7 becomes 1 to 4. No width or height left means a
// default rect.
LObj::CRect GetSurroundingRect(const CFPolygon& polygon)
{
	if (polygon.IsEmpty()) {
		return {};
	}
	const CFRect bounds = GetSurroundingFRect(polygon);
	const LObj::CRect rect(
	    static_cast<int32_t>(std::floor(bounds.left)), static_cast<int32_t>(std::floor(bounds.top)),
	    static_cast<int32_t>(std::ceil(bounds.right)), static_cast<int32_t>(std::ceil(bounds.bottom)));
	return rect.left >= rect.right || rect.top >= rect.bottom ? LObj::CRect() : rect;
}

CFRect GetSurroundingFRect(const CFPolygon& polygon)
{
	if (polygon.IsEmpty()) {
		// The inverted rect marks emptiness; all zeros would be the bounds of the point (0, 0).
		return {0, 0, -1, -1};
	}
	CFRect rect(polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y);
	for (const CFPoint& point : polygon) {
		rect.left = std::min(rect.left, point.x);
		rect.top = std::min(rect.top, point.y);
		rect.right = std::max(rect.right, point.x);
		rect.bottom = std::max(rect.bottom, point.y);
	}
	return rect;
}

// The corner tests find containment, where no edges cross; the edge pairs find shapes laid like a
// plus sign, where no corner is inside the other.
bool DoQuadranglesIntersect(const CQuadrangle& q1, const CQuadrangle& q2)
{
	LOBJ_CHECK(q1.Size() == 4 && q2.Size() == 4);
	for (const CFPoint& corner : q1) {
		if (IsPtInPolygon(corner, q2)) {
			return true;
		}
	}
	for (const CFPoint& corner : q2) {
		if (IsPtInPolygon(corner, q1)) {
			return true;
		}
	}
	for (int i = 0; i < 4; i++) {
		for (int j = 0; j < 4; j++) {
			if (DoLineSegmentsIntersect(CFLineSegment(q1[i], q1[(i + 1) % 4]),
			                            CFLineSegment(q2[j], q2[(j + 1) % 4]))) {
				return true;
			}
		}
	}
	return false;
}

bool IsConvexPolygon(const CPolygon& polygon)
{
	bool positiveOrder = false;
	return IsConvexPolygon(polygon, positiveOrder);
}

// Requires all turns to go the same way, with straight vertices allowed. The order (0, 0), (4, 0),
// (4, 4), (0, 4) is positive. positiveOrder stays unchanged for fewer than three points, for a
// line walked there and back, and on false.
bool IsConvexPolygon(const CPolygon& polygon, bool& positiveOrder)
{
	const int n = polygon.Size();
	if (n < 3) {
		return true;
	}
	enum TOrientation
	{
		O_None,
		O_Positive,
		O_Negative
	};
	TOrientation orientation = O_None;
	int reversals = 0;
	// Starting with the closing edge makes the loop test the turn at vertex 0 too.
	LObj::CPoint previous = difference(polygon[0], polygon[n - 1]);
	for (int i = 1; i <= n; i++) {
		const LObj::CPoint edge = difference(polygon[i % n], polygon[i - 1]);
		const int64_t turn = cross(previous, edge);
		if (turn > 0) {
			if (orientation == O_Negative) {
				return false;
			}
			orientation = O_Positive;
		} else if (turn < 0) {
			if (orientation == O_Positive) {
				return false;
			}
			orientation = O_Negative;
		} else if (dot(previous, edge) < 0) {
			// The outline doubles back.
			if (orientation != O_None || reversals == 2) {
				return false;
			}
			reversals++;
		}
		previous = edge;
	}
	// For example (0, 0), (4, 0), (2, 0), which reverses at both ends.
	if (orientation == O_None && reversals == 2) {
		return true;
	}
	// Turns after reversals, or neither turns nor a line walked there and back (all points equal).
	LOBJ_CHECK(orientation != O_None && reversals == 0);
	positiveOrder = orientation == O_Positive;
	return true;
}

// Reverses the vertices unless the order is reported as positive, so two points come out swapped.
// A polygon that isn't convex fails the check. result is filled first, so in and out may be the
// same object.
void NormalizeConvexPolygon(const CPolygon& in, CPolygon& out)
{
	bool positiveOrder = false;
	LOBJ_CHECK(IsConvexPolygon(in, positiveOrder));
	CPolygon result;
	result.SetBufferSize(in.Size());
	for (int i = 0; i < in.Size(); i++) {
		result.Add(in[positiveOrder ? i : in.Size() - 1 - i]);
	}
	out = std::move(result);
}

// Adds p and the reflected q. In convex polygons of positive order the edges are sorted by
// direction, so merging both edge lists gives the outline of the sum. edgeSources[k] names the
// edge leaving out[k]: i below n is edge i of p, and n + j is edge j of q. out is cleared before p
// is read and must be a different object.
void GetMinkowskiDifference(const CPolygon& p, const CPolygon& q, CPolygon& out,
                            LObj::CArray<int>& edgeSources)
{
	const int n = p.Size();
	const int m = q.Size();
	CPolygon reflected;
	for (const LObj::CPoint& point : q) {
		reflected.Add(LObj::CPoint(-point.x, -point.y));
	}
	edgeSources.DeleteAll();
	out.DeleteAll();
	if (m == 0) {
		LOBJ_CHECK(n == 1);
		return;
	}
	if (n == 1) {
		for (int j = 0; j < m; j++) {
			out.Add(sum(p[0], reflected[j]));
			edgeSources.Add(1 + j);
		}
		return;
	}
	if (m == 1) {
		for (int i = 0; i < n; i++) {
			out.Add(sum(p[i], reflected[0]));
			edgeSources.Add(i);
		}
		return;
	}
	LOBJ_CHECK(n >= 2);
	const auto edgeOfP = [&p, n](int i) { return difference(p[(i + 1) % n], p[i % n]); };
	const auto edgeOfQ = [&reflected, m](int j) {
		return difference(reflected[(j + 1) % m], reflected[j % m]);
	};
	// The start vertex of -q: where its edges begin to turn past p's first edge.
	const LObj::CPoint first = edgeOfP(0);
	// Holds for directions more than 0 and up to 180 degrees ahead of first; dot tells the
	// opposite direction from the same one.
	const auto turnsPast = [&first](const LObj::CPoint& edge) {
		const int64_t turn = cross(first, edge);
		return turn > 0 || (turn == 0 && dot(first, edge) < 0);
	};
	int start = -1;
	bool previousHolds = turnsPast(edgeOfQ(0));
	// Goes round up to twice, since the change from false to true may lie across the list's end.
	for (int j = 1; j < 2 * m && start < 0; j++) {
		const bool holds = turnsPast(edgeOfQ(j));
		if (holds && !previousHolds) {
			start = j % m;
		}
		previousHolds = holds;
	}
	LOBJ_CHECK(start >= 0);
	// With p and q both the square (0, 0), (2, 0), (2, 2), (0, 2), start is 3 and this vertex (0,
	// -2). The sources become 0, 7, 1, 4, 2, 5, 3, 6, round the square from -2 to 2.
	out.Add(sum(p[0], reflected[start]));
	out.Add(sum(out.Last(), first));
	edgeSources.Add(0);
	int i = 1;
	int j = start;
	LObj::CPoint taken = first;
	while (out.Size() < n + m) {
		bool takeQ = i == n;
		if (!takeQ && j != start + m) {
			const LObj::CPoint edgeP = edgeOfP(i);
			const int64_t turn = cross(edgeP, edgeOfQ(j));
			// The edge that turns less goes first. A zero cross product can also mean opposite
			// directions, so q's edge is taken if p's lies a quarter turn or more from the last
			// one.
			takeQ = turn < 0 || (turn == 0 && dot(taken, edgeP) <= 0);
		}
		if (takeQ) {
			taken = edgeOfQ(j);
			edgeSources.Add(n + j % m);
			j++;
		} else {
			taken = edgeOfP(i);
			edgeSources.Add(i % n);
			i++;
		}
		out.Add(sum(out.Last(), taken));
	}
	// The closing edge is the one edge left.
	const bool pLeft = i == n - 1;
	const bool qLeft = j == start + m - 1;
	LOBJ_CHECK(pLeft != qLeft);
	edgeSources.Add(pLeft ? i % n : n + j % m);
	LOBJ_CHECK(out.Size() == n + m && edgeSources.Size() == n + m);
}

// The polygons share a point when p - q contains the origin. For bare contact the origin is on the
// outline, where IsPtInPolygon depends on the side.
bool DoConvexPolygonsIntersect(const CPolygon& p, const CPolygon& q)
{
	CPolygon difference;
	LObj::CArray<int> sources;
	GetMinkowskiDifference(p, q, difference, sources);
	return IsPtInPolygon(LObj::CPoint(0, 0), difference);
}

// Finds the segment's point nearest to the vertex and sets a line across the middle of the
// connection. For (5, 0), the segment (2, 0) to (2, 2) and edgeFromFirst, nearest is (2, 0) and
// the result (-1, 0, 3.5), that is x = 3.5.
CTwoDimensionalLine getGapCenterLine(const LObj::CPoint& point, const CLineSegment& segment,
                                     bool edgeFromFirst)
{
	const CTwoDimensionalLine line = GetLineThroughTwoPoints(segment);
	const CFPoint p(point.x, point.y);
	const CFPoint start(segment.start.x, segment.start.y);
	const CFPoint end(segment.end.x, segment.end.y);
	const double along = GetCoordinateAlongTheLine(p, line);
	const double u1 = GetCoordinateAlongTheLine(start, line) - along;
	const double u2 = GetCoordinateAlongTheLine(end, line) - along;
	CFPoint nearest = ProjectPtToLine(p, line);
	if (u1 * u2 > 0) {
		nearest = std::abs(u1) < std::abs(u2) ? start : end;
	}
	double nx = line.a;
	double ny = line.b;
	// A vertex lying on the edge gives no direction, so the edge's own normal stays.
	if (std::abs(nearest.x - p.x) + std::abs(nearest.y - p.y) > Epsilon) {
		const double length = GetDistanceBetweenPoints(nearest, p);
		nx = (nearest.x - p.x) / length;
		ny = (nearest.y - p.y) / length;
	}
	// In positive order an edge's normal points into its own polygon. The flip therefore puts the
	// first polygon on the positive side, whichever polygon gave the edge.
	const double facing = line.a * nx + line.b * ny;
	if ((edgeFromFirst && facing < 0) || (!edgeFromFirst && facing > 0)) {
		nx = -nx;
		ny = -ny;
	}
	return {nx, ny, -(nx * (p.x + nearest.x) / 2 + ny * (p.y + nearest.y) / 2)};
}

// The origin's distance to the outline of p - q is the gap between the polygons. With the origin
// inside it is the shift needed to part them, returned as a negative number.
double GetDistanceBetweenTwoConvexPolygons(const CPolygon& p, const CPolygon& q, CTwoDimensionalLine& gapLine)
{
	const int n = p.Size();
	const int m = q.Size();
	CPolygon difference;
	LObj::CArray<int> sources;
	GetMinkowskiDifference(p, q, difference, sources);
	const int count = difference.Size();
	LOBJ_CHECK(count > 0);
	double best = Largest;
	int nearest = 0;
	for (int k = 0; k < count; k++) {
		const LObj::CPoint& a = difference[k];
		const LObj::CPoint& b = difference[(k + 1) % count];
		// Passing best as the limit lets an edge whose line is already farther return early with a
		// value that can't win below.
		const double d =
		    getMinDistanceToSegment(CFPoint(0, 0), CFLineSegment(CFPoint(a.x, a.y), CFPoint(b.x, b.y)), best);
		if (best > d) {
			best = d;
			nearest = k;
		}
	}
	const int source = sources[nearest];
	LOBJ_CHECK(source >= 0 && source < n + m);
	const bool edgeFromFirst = source < n;
	const CLineSegment edge = edgeFromFirst ? CLineSegment(p[source], p[(source + 1) % n])
	                                        : CLineSegment(q[source - n], q[(source - n + 1) % m]);
	// The nearest vertex of the other polygon: the first following vertex of the difference whose
	// outgoing edge belongs to it.
	int opposite = -1;
	for (int k = (nearest + 1) % count; k != nearest; k = (k + 1) % count) {
		if ((sources[k] < n) != edgeFromFirst) {
			opposite = sources[k];
			break;
		}
	}
	// Both polygons need at least two points: with a single one, all sources belong to the other
	// polygon and this fails.
	LOBJ_CHECK(opposite >= 0);
	const LObj::CPoint& vertex = edgeFromFirst ? q[opposite - n] : p[opposite];
	gapLine = getGapCenterLine(vertex, edge, edgeFromFirst);
	return IsPtInPolygon(LObj::CPoint(0, 0), difference) ? -best : best;
}

// With all vertices on one side the value nearest to 0 wins: 3 and 5 give 3, -3 and -5 give -3.
// Vertices on both sides, or none at all, give 0. It is a distance only if line is normalized.
double GetSignedDistanceFromPolygonToLine(const CFPolygon& polygon, const CTwoDimensionalLine& line)
{
	if (polygon.IsEmpty()) {
		return 0;
	}
	bool positive = false;
	bool notPositive = false;
	double nearestPositive = Largest;
	double nearestNotPositive = -Largest;
	for (const CFPoint& point : polygon) {
		const double value = valueOf(point, line);
		if (value > 0) {
			positive = true;
			nearestPositive = std::min(nearestPositive, value);
		} else {
			notPositive = true;
			nearestNotPositive = std::max(nearestNotPositive, value);
		}
		if (positive && notPositive) {
			return 0;
		}
	}
	return positive ? nearestPositive : nearestNotPositive;
}

double GetSignedDistanceFromPolygonToLine(const CPolygon& polygon, const CTwoDimensionalLine& line)
{
	return GetSignedDistanceFromPolygonToLine(CFPolygon(polygon), line);
}

} // namespace Cobalt::GeometryOld
