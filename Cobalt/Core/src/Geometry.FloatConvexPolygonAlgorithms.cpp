/*
 * Computes the intersection and the union of two convex polygons with floating-point vertices.
 * Both operations first walk the two boundaries edge by edge, steered by one edge index per
 * polygon and by insideState, and collect an outline in points. That outline is accepted after
 * checks on closure, vertex count and geometry; otherwise a direct construction answers, by
 * clipping for the intersection and by sorting boundary points around a centre for the union. The
 * operations share the walk's fields, so an outline must be taken out of points before the other
 * operation runs.
 */
#include <Cobalt.Geometry.ConvexPolygonAlgorithms.h>
#include <Cobalt.Geometry.FloatConvexPolygonOperations.h>

#include <cmath>
#include <numbers>

namespace Cobalt::Geometry {

namespace {

constexpr double Pi = std::numbers::pi;

CFVector direction(const CFSegment& s)
{
	return CFVector(s.start, s.end);
}
double cross(const CFVector& u, const CFVector& v)
{
	return CFVector::VectorProduct(u, v);
}
double dot(const CFVector& u, const CFVector& v)
{
	return CFVector::ScalarProduct(u, v);
}

// The cross product is not divided by the lengths, so the tolerance applies to the area the two
// vectors span, not to the angle between them.
bool areCoDirected(const CFSegment& a, const CFSegment& b)
{
	const CFVector u = direction(a);
	const CFVector v = direction(b);
	return std::abs(cross(u, v)) <= Precision && dot(u, v) > 0;
}

CFConvexPolygon hullOf(const LObj::CArray<CFPoint>& points)
{
	return CFConvexPolygon::ConstructFromPointsArray(points.GetPtr(), points.Size());
}

// A polygon the walk can take: three or more vertices (of a canonical polygon, hence an area).
bool isProper(const CFConvexPolygon& polygon)
{
	return polygon.Size() >= 3;
}

// The operand itself when it is in canonical form, else its hull: results of cuts and intersections
// start elsewhere or repeat points, and the walk and the containment tests need the canonical form.
CFConvexPolygon canonical(const CFConvexPolygon& polygon)
{
	const int n = polygon.Size();
	bool isCanonical = true;
	for (int i = 0; i < n && isCanonical; i++) {
		const CFPoint& next = polygon[(i + 1) % n];
		// Canonical means that no vertex is a lower pivot than the first, neighbours differ, and
		// each corner turns to the positive side. A single point is its own neighbour and two
		// points have no third, hence the exemptions for n == 1 and n < 3.
		isCanonical = !IsLowerPivot(polygon[i], polygon[0]) && (n == 1 || !AreCoinciding(polygon[i], next)) &&
		              (n < 3 || GetPointSide(polygon[i], next, polygon[(i + 2) % n]) == Line::PS_Positive);
	}
	return isCanonical ? polygon : CFConvexPolygon::ConstructFromPointsArray(polygon.begin(), n);
}

// The part of the (possibly degenerate) polygon on the inner side of every edge of the proper convex
// polygon, boundary included within the tolerance; as a canonical hull.
CFConvexPolygon clip(const CFConvexPolygon& polygon, const CFConvexPolygon& clipper)
{
	// Cuts the outline by one clipper edge at a time, each pass reading current and writing next.
	// A two-vertex polygon is traversed there and back, so its crossing appears twice until the
	// final hull merges the copies.
	LObj::CFastArray<CFPoint, 4> current;
	for (const CFPoint& point : polygon) {
		current.Add(point);
	}
	LObj::CFastArray<CFPoint, 4> next;
	for (int e = 0; e < clipper.Size() && !current.IsEmpty(); e++) {
		const CFLine line(clipper[e], clipper[(e + 1) % clipper.Size()]);
		next.DeleteAll();
		for (int k = 0; k < current.Size(); k++) {
			const CFPoint& a = current[k];
			const CFPoint& b = current[(k + 1) % current.Size()];
			const double da = line.SignedDistance(a);
			const double db = line.SignedDistance(b);
			const bool aInside = da >= -Precision;
			if (aInside) {
				next.Add(a);
			}
			if (aInside != (db >= -Precision)) {
				// The distances change linearly along the edge: da = 3 and db = -1 give t = 0.75,
				// three quarters of the way to b. The divisor is not zero, because exactly one of
				// the two distances reaches -Precision.
				const double t = da / (da - db);
				next.Add(CFPoint(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
			}
		}
		std::swap(current, next);
	}
	return hullOf(current);
}

// The common part of two polygons of at most two vertices each.
CFConvexPolygon intersectDegenerate(const CFConvexPolygon& a, const CFConvexPolygon& b)
{
	LObj::CFastArray<CFPoint, 4> common;
	// Both polygons must have at least one vertex here; directIntersection returns earlier for
	// empty operands.
	if (a.Size() == 1 || b.Size() == 1) {
		const CFConvexPolygon& point = a.Size() == 1 ? a : b;
		const CFConvexPolygon& other = a.Size() == 1 ? b : a;
		if (IsPointInsideConvexPolygon(point[0], other)) {
			common.Add(point[0]);
		}
		return hullOf(common);
	}
	const CFSegment first(a[0], a[1]);
	const CFSegment second(b[0], b[1]);
	if (!HasIntersection(first, second)) {
		return hullOf(common);
	}
	const CFLine line(first);
	const CFLine otherLine(second);
	if (line.IsParallel(otherLine) && line.IsEqualNoDirection(otherLine)) {
		// Collinear: the shared stretch.
		const CFInterval range = line.ProjectionInterval(first);
		const CFInterval otherRange = line.ProjectionInterval(second);
		const CFSegment shared = line.SegmentByProjection(
		    {std::max(range.first, otherRange.first), std::min(range.second, otherRange.second)});
		common.Add(shared.start);
		common.Add(shared.end);
	} else {
		common.Add(Cobalt::Geometry::Intersect(first, second));
	}
	return hullOf(common);
}

} // namespace

CFConvexPolygonOperations::CFConvexPolygonOperations(const CFConvexPolygon& first,
                                                     const CFConvexPolygon& second)
    : first(canonical(first)), second(canonical(second))
{
}

// Resets the walk but leaves isIntersection and answeredByWalk alone; Intersect and Union set
// those themselves.
void CFConvexPolygonOperations::initialize()
{
	points.DeleteAll();
	firstIndex = 0;
	secondIndex = 0;
	insideState = 0;
	isStopped = false;
	firstWrapped = false;
	secondWrapped = false;
	iterationCount = 0;
	isClosed = false;
	isFailed = false;
}

// A rule of the walk that does not hold: the position is degenerate, so the walk gives up and the
// direct construction takes over.
bool CFConvexPolygonOperations::require(bool condition)
{
	if (!condition) {
		isFailed = true;
		stop();
	}
	return condition;
}

CFSegment CFConvexPolygonOperations::getNextFirstEdge() const
{
	const int n = first.Size();
	return {first[(firstIndex + 1) % n], first[(firstIndex + 2) % n]};
}

CFSegment CFConvexPolygonOperations::getNextSecondEdge() const
{
	const int m = second.Size();
	return {second[(secondIndex + 1) % m], second[(secondIndex + 2) % m]};
}

// Adding n before subtracting keeps the index from going negative: with n = 4 and firstIndex 0 the
// edge runs from vertex 3 to vertex 0.
CFSegment CFConvexPolygonOperations::getPrevFirstEdge() const
{
	const int n = first.Size();
	return {first[(firstIndex + n - 1) % n], first[firstIndex % n]};
}

CFSegment CFConvexPolygonOperations::getPrevSecondEdge() const
{
	const int m = second.Size();
	return {second[(secondIndex + m - 1) % m], second[secondIndex % m]};
}

// Moves to the first polygon's next edge and keeps the head of the current one if it belongs to
// the result. insideState 1 means the first boundary runs inside the second polygon, 2 the
// reverse, 0 undecided. The intersection keeps the inner boundary and the union the outer one, so
// insideState must be set before the call. The index may reach Size() here;
// detectNotIntersectionPolygons wraps it.
void CFConvexPolygonOperations::pushFirst()
{
	if ((insideState == 1 && isIntersection) || (insideState == 2 && !isIntersection)) {
		points.Add(firstEdge.end);
	}
	firstIndex++;
}

void CFConvexPolygonOperations::pushSecond()
{
	if ((insideState == 2 && isIntersection) || (insideState == 1 && !isIntersection)) {
		points.Add(secondEdge.end);
	}
	secondIndex++;
}

// Not a pure test: when the newest point coincides with the first, the outline is closed and the
// repeated point is removed. The step limit ends a walk that does not close; two triangles get 12
// steps and the 13th ends it. That exit does not set isClosed, which the callers require.
bool CFConvexPolygonOperations::stopCriterion()
{
	if (points.Size() >= 2 && AreCoinciding(points.Last(), points.First())) {
		points.DeleteLast();
		isClosed = true;
		return true;
	}
	return iterationCount > 2 * (first.Size() + second.Size()) || isStopped;
}

// Wraps the indices before the next step reads vertices with them. A polygon that has gone one
// edge beyond a full lap with no point collected shows that the walk finds no crossing: for a
// square, the index goes from 4 to 0 and the walk stops at 1.
void CFConvexPolygonOperations::detectNotIntersectionPolygons()
{
	if (firstIndex >= first.Size()) {
		firstIndex %= first.Size();
		firstWrapped = true;
	}
	if (secondIndex >= second.Size()) {
		secondIndex %= second.Size();
		secondWrapped = true;
	}
	if (points.IsEmpty() && ((firstIndex > 0 && firstWrapped) || (secondIndex > 0 && secondWrapped))) {
		stop();
	}
}

// Runs the walk on the current pair of edges. A true result does not yet mean a usable outline: it
// is also returned when a step ends the walk early, so the callers test isFailed and isClosed as
// well.
bool CFConvexPolygonOperations::findBorderIntersections()
{
	if (first.IsEmpty() || second.IsEmpty()) {
		return false;
	}
	if (stopCriterion()) {
		return !isStopped;
	}
	do {
		iterationCount++;
		firstEdge = CFSegment(first[firstIndex], first[(firstIndex + 1) % first.Size()]);
		secondEdge = CFSegment(second[secondIndex], second[(secondIndex + 1) % second.Size()]);
		const Line::TPointSide side = GetPointSide(firstEdge.start, firstEdge.end, secondEdge.end);
		CFPoint crossing;
		if (!TryIntersect(firstEdge, secondEdge, crossing)) {
			processNotIntersectionCase(side);
		} else if (!processIntersectionCase(crossing, side)) {
			return true;
		}
		detectNotIntersectionPolygons();
	} while (!stopCriterion());
	return !isStopped;
}

void CFConvexPolygonOperations::processNotIntersectionCase(Line::TPointSide side)
{
	const CFVector a = direction(firstEdge);
	const CFVector b = direction(secondEdge);
	// An edge should advance when it aims at the line of the other edge and its head has not
	// passed that line. With the first edge from (0,0) to (3,0) and the second from (5,-1) to
	// (5,1), the cross product is 6 and the first head lies on the positive side, so testA holds.
	// Nearly parallel edges leave both tests false.
	bool testA = false;
	const double crossAB = cross(a, b);
	if (std::abs(crossAB) >= Precision) {
		const Line::TPointSide headSide = GetPointSide(secondEdge.start, secondEdge.end, firstEdge.end);
		testA = crossAB > 0 ? headSide != Line::PS_Negative : headSide != Line::PS_Positive;
	}
	bool testB = false;
	const double crossBA = cross(b, a);
	if (std::abs(crossBA) >= Precision) {
		testB = crossBA > 0 ? side != Line::PS_Negative : side != Line::PS_Positive;
	}
	if (decideMoveFirstOrSecond(side, testA, testB) == 1) {
		pushFirst();
	} else {
		pushSecond();
	}
}

// 1 moves the first polygon on, 2 the second.
int CFConvexPolygonOperations::decideMoveFirstOrSecond(Line::TPointSide side, bool testA, bool testB)
{
	if (testA != testB) {
		return testA ? 1 : 2;
	}
	// The tests agree, so the polygon running outside moves on while the inner one waits. With no
	// state yet, the side of the second edge's head decides: on the inner side of the first edge,
	// the first polygon moves.
	switch (insideState) {
	case 2:
		return 1;
	case 1:
		return 2;
	case 0:
		return side == Line::PS_Positive ? 1 : 2;
	default:
		require(false);
		return 2;
	}
}

bool CFConvexPolygonOperations::isOppositeDirection() const
{
	return dot(direction(firstEdge), direction(secondEdge)) < 0;
}

// Returns false when the walk must end at once. Crossings at an edge's end go first to
// checkAndProcessEndIntersection, because there the side of the second head alone does not tell
// which boundary enters the other.
bool CFConvexPolygonOperations::processIntersectionCase(const CFPoint& point, Line::TPointSide side)
{
	if (checkAndProcessEndIntersection(point)) {
		return !isFailed;
	}
	switch (side) {
	case Line::PS_Positive:
		// The second polygon's edge enters the first at the crossing.
		points.Add(point);
		// The second boundary cannot enter the first polygon when it is already inside. The point
		// added above does no harm on failure, since the callers discard the outline of a failed
		// walk.
		if (!require(insideState != 2)) {
			return false;
		}
		insideState = 2;
		firstIndex++;
		if (isIntersection) {
			return true;
		}
		// The crossing may close the outline, so this is tested before the edge's head is added; a
		// further point would hide the match with the first one. firstEdge still holds the edge
		// that firstIndex has just left.
		if (stopCriterion()) {
			return false;
		}
		points.Add(firstEdge.end);
		return true;
	case Line::PS_Negative:
		// It leaves the first polygon, whose boundary continues inside the second.
		points.Add(point);
		if (!require(insideState != 1)) {
			return false;
		}
		insideState = 1;
		if (!isIntersection) {
			if (stopCriterion()) {
				return false;
			}
			points.Add(secondEdge.end);
		}
		secondIndex++;
		return true;
	default:
		break;
	}
	// The edges lie on one line and overlap.
	if (!require(std::abs(cross(direction(firstEdge), direction(secondEdge))) <= Precision)) {
		return false;
	}
	if (isOppositeDirection()) {
		return processOppositeDirectionCase();
	}
	if (AreCoinciding(firstEdge.end, secondEdge.end)) {
		points.Add(firstEdge.end);
		insideState = 0;
	} else {
		const double toFirst = Distance(point, firstEdge.end).value;
		const double toSecond = Distance(point, secondEdge.end).value;
		const double precision2 = Precision * Precision;
		if (!require(std::min(toFirst, toSecond) > precision2 * precision2)) {
			return false;
		}
		// The nearer head ends the shared stretch. With the second head 3 away and the first 5
		// away, the intersection takes the point at 3 and the union the one at 5. The polygon that
		// turns off first then runs inside the other.
		if (toSecond <= toFirst) {
			points.Add(isIntersection ? secondEdge.end : firstEdge.end);
			insideState = 2;
		} else {
			points.Add(isIntersection ? firstEdge.end : secondEdge.end);
			insideState = 1;
		}
	}
	firstIndex++;
	secondIndex++;
	return true;
}

// Handles overlapping edges that run against each other, so the polygons lie on opposite sides of
// the line. For the union the outline passes from one polygon to the other at an edge's tail; the
// intersection ends here unclosed and is left to the direct construction.
bool CFConvexPolygonOperations::processOppositeDirectionCase()
{
	if (isIntersection) {
		// The polygons lie on the two sides of the shared line.
		return false;
	}
	if (points.IsEmpty()) {
		if (AreCoinciding(firstEdge.end, secondEdge.start)) {
			insideState = 1;
			points.Add(secondEdge.end);
			secondIndex++;
		} else {
			insideState = 2;
			points.Add(firstEdge.end);
			firstIndex++;
		}
		return true;
	}
	const CFPoint last = points.Last();
	const bool atFirstTail = AreCoinciding(last, firstEdge.start);
	const bool atSecondTail = AreCoinciding(last, secondEdge.start);
	if (!require(atFirstTail || atSecondTail)) {
		return false;
	}
	if (atFirstTail && atSecondTail) {
		stop();
		return false;
	}
	// The outline reached the line along the first polygon and leaves it along the second. With
	// the first edge from (0,0) to (4,0), the second from (3,0) to (-2,0) and the last point at
	// (0,0), the next point is (-2,0).
	if (atFirstTail) {
		if (!require(!AreCoinciding(secondEdge.end, firstEdge.start))) {
			return false;
		}
		insideState = 1;
		points.Add(secondEdge.end);
		secondIndex++;
		return true;
	}
	if (!require(!AreCoinciding(secondEdge.start, firstEdge.end))) {
		return false;
	}
	insideState = 2;
	points.Add(firstEdge.end);
	firstIndex++;
	return true;
}

// Handles a crossing that coincides with an end of either edge. False means the point is inside
// both edges and nothing was changed; true means the case was dealt with, including by failure,
// which the caller reads from isFailed.
bool CFConvexPolygonOperations::checkAndProcessEndIntersection(const CFPoint& point)
{
	const bool firstTail = AreCoinciding(point, firstEdge.start);
	const bool firstHead = AreCoinciding(point, firstEdge.end);
	const bool secondTail = AreCoinciding(point, secondEdge.start);
	const bool secondHead = AreCoinciding(point, secondEdge.end);
	if (!firstTail && !firstHead && !secondTail && !secondHead) {
		return false;
	}
	// An edge with both ends at the point is shorter than the tolerance and has no usable
	// direction.
	if (!require(!(firstTail && firstHead) && !(secondTail && secondHead))) {
		return true;
	}
	const CFVector a = direction(firstEdge);
	const CFVector b = direction(secondEdge);
	const bool parallel = std::abs(cross(a, b)) <= Precision;
	// Signed: positive when the second edge is turned to the positive side of the first.
	const double angle = CFVector::AngleInRadians(a, b);

	if ((firstTail && secondHead) || (firstHead && secondTail)) {
		// A tail at the other's head.
		insideState = 0;
		if (!parallel) {
			points.Add(point);
		}
		(firstHead ? firstIndex : secondIndex)++;
		return true;
	}
	if (firstTail && secondTail) {
		// Both edges start at the point: whose corner holds the other's edge.
		const CFVector previousA = direction(getPrevFirstEdge());
		const CFVector previousB = direction(getPrevSecondEdge());
		const double turnA = CFVector::AngleInRadians(previousA, a);
		const double turnB = CFVector::AngleInRadians(previousB, b);
		if (!require(turnA > 0 && turnA < Pi && turnB > 0 && turnB < Pi)) {
			return true;
		}
		// Pi - turnA is the inner angle of the first polygon's corner. For a square's corner turnA
		// is Pi / 2, so a second edge at an angle of Pi / 4 runs inside the first polygon. The
		// next branch is the mirror case.
		if (angle > 0 && angle < Pi - turnA) {
			insideState = 2;
			pushFirst();
		} else if (angle < 0 && -angle < Pi - turnB) {
			insideState = 1;
			pushSecond();
		} else if (std::abs(cross(a, previousB)) <= Precision &&
		           !areCoDirected(firstEdge, getPrevSecondEdge())) {
			// The first edge runs back along the edge that brought the second polygon here. Then
			// -angle equals Pi - turnB, which the strict comparison above leaves out.
			insideState = 1;
			pushSecond();
		} else if (std::abs(cross(b, previousA)) <= Precision &&
		           !areCoDirected(secondEdge, getPrevFirstEdge())) {
			insideState = 2;
			pushFirst();
		} else {
			// The corners meet only at the point.
			stop();
		}
		return true;
	}
	if (!firstHead && !secondHead) {
		// One tail on the other's edge.
		if (!require(!parallel)) {
			return true;
		}
		// The point may already have been collected as the head of the preceding edge, so it is
		// not added twice.
		if (!isIntersection && (points.IsEmpty() || !AreCoinciding(points.Last(), point)) &&
		    ((firstTail && angle > 0) || (secondTail && angle < 0))) {
			points.Add(point);
		}
		if (stopCriterion()) {
			return true;
		}
		switch (GetPointSide(firstEdge.start, firstEdge.end, secondEdge.end)) {
		case Line::PS_Positive:
			insideState = 2;
			pushFirst();
			break;
		case Line::PS_Negative:
			insideState = 1;
			pushSecond();
			break;
		default:
			require(false);
		}
		return true;
	}
	if (!firstTail && !secondTail && firstHead != secondHead) {
		// One head on the other's edge.
		if (!require(!parallel)) {
			return true;
		}
		if (isIntersection || (firstHead && angle < 0) || (secondHead && angle > 0)) {
			points.Add(point);
		}
		// Which boundary is inside is settled in the next step, when the edge after this head
		// starts at the point.
		insideState = 0;
		(firstHead ? firstIndex : secondIndex)++;
		return true;
	}
	// Both heads.
	if (!require(!areCoDirected(firstEdge, secondEdge))) {
		return true;
	}
	// The union leaves the point out when one edge continues straight into the other polygon's
	// next edge. If the first edge runs from (0,0) to (2,0) and the second polygon goes on to
	// (5,0), then (2,0) is no corner.
	if (isIntersection ||
	    !(areCoDirected(firstEdge, getNextSecondEdge()) || areCoDirected(secondEdge, getNextFirstEdge()))) {
		points.Add(point);
	}
	firstIndex++;
	secondIndex++;
	insideState = 0;
	return true;
}

bool CFConvexPolygonOperations::isWalkable() const
{
	return isProper(first) && isProper(second);
}

// Guards the intersection against a walk that closed but took a wrong turn within the tolerances;
// a common part cannot have a vertex outside either operand.
bool CFConvexPolygonOperations::walkOutlineIsInsideBoth() const
{
	for (const CFPoint& point : points) {
		if (!IsPointInsideConvexPolygon(point, first) || !IsPointInsideConvexPolygon(point, second)) {
			return false;
		}
	}
	return true;
}

CFConvexPolygon CFConvexPolygonOperations::directIntersection() const
{
	if (first.IsEmpty() || second.IsEmpty()) {
		return {};
	}
	// The clipper must have an area, while the clipped polygon may be a point or a segment. Hence
	// the proper operand is used as the clipper, whichever it is.
	if (isProper(second)) {
		return clip(first, second);
	}
	if (isProper(first)) {
		return clip(second, first);
	}
	return intersectDegenerate(first, second);
}

CFConvexPolygon CFConvexPolygonOperations::Intersect()
{
	initialize();
	isIntersection = true;
	// The order matters: isFailed, isClosed and points describe this walk only after
	// findBorderIntersections has run. Outlines of one or two points, as from mere contact, go to
	// the direct construction.
	answeredByWalk = isWalkable() && findBorderIntersections() && !isFailed && isClosed &&
	                 points.Size() > 2 && points.Size() <= 2 * (first.Size() + second.Size()) &&
	                 walkOutlineIsInsideBoth();
	if (answeredByWalk) {
		// The walk's outline, in walk order.
		return CFConvexPolygon::fromCanonicalVertices(points);
	}
	return directIntersection();
}

void CFConvexPolygonOperations::directUnion(LObj::CArray<CFPolygon>& out,
                                            const CFConvexPolygon& intersection) const
{
	// Containment comes first because an inner polygon adds nothing to the outline.
	if (first.Contains(second)) {
		if (!first.IsEmpty()) {
			out.Add(first);
		}
		return;
	}
	if (second.Contains(first)) {
		out.Add(second);
		return;
	}
	if (first.Size() == 2 && second.Size() == 2 && !intersection.IsEmpty()) {
		// Two segments that meet: one segment when they lie on one line.
		LObj::CFastArray<CFPoint, 4> ends{first[0], first[1], second[0], second[1]};
		const CFConvexPolygon hull = hullOf(ends);
		if (hull.Size() == 2) {
			out.Add(hull);
			return;
		}
	}
	if (intersection.Area() <= Precision) {
		// Apart, or touching without a common area.
		out.Add(first);
		out.Add(second);
		return;
	}
	// Both polygons are star-shaped around an inner point of their common part, and so is their union:
	// its outline is the boundary points of either that are not inside the other, and the crossings,
	// in angular order around that point.
	const CFPoint centre = intersection.Center();
	LObj::CArray<CFPoint> outline;
	const auto addOuterVertices = [&outline](const CFConvexPolygon& polygon, const CFConvexPolygon& other) {
		for (const CFPoint& point : polygon) {
			if (!IsPointInsideConvexPolygon(point, other, true)) {
				outline.Add(point);
			}
		}
	};
	addOuterVertices(first, second);
	addOuterVertices(second, first);
	// Tests each pair of edges. A crossing at a vertex is found by both edges that meet there,
	// which is one source of the repeats removed below.
	for (int i = 0; i < first.Size(); i++) {
		for (int j = 0; j < second.Size(); j++) {
			CFPoint crossing;
			if (TryIntersect(CFSegment(first[i], first[(i + 1) % first.Size()]),
			                 CFSegment(second[j], second[(j + 1) % second.Size()]), crossing)) {
				outline.Add(crossing);
			}
		}
	}
	const auto angle = [&centre](const CFPoint& p) { return std::atan2(p.y - centre.y, p.x - centre.x); };
	std::sort(outline.begin(), outline.end(),
	          [&angle](const CFPoint& a, const CFPoint& b) { return angle(a) < angle(b); });
	// Drop repeats and points in the middle of a straight stretch.
	for (int k = outline.Size() - 1; k >= 0 && outline.Size() >= 2; k--) {
		const int n = outline.Size();
		if (AreCoinciding(outline[k], outline[(k + 1) % n])) {
			outline.DeleteAt(k);
		}
	}
	for (int k = outline.Size() - 1; k >= 0 && outline.Size() >= 3; k--) {
		const int n = outline.Size();
		const CFPoint& previous = outline[(k + n - 1) % n];
		const CFPoint& next = outline[(k + 1) % n];
		if (GetPointSide(previous, next, outline[k]) == Line::PS_OnLine) {
			outline.DeleteAt(k);
		}
	}
	// The sort begins at the angle closest to -Pi, which need not be the pivot, so the outline is
	// rotated by the pivot's index.
	Cobalt::ShiftArray(outline, FindPivot(outline));
	out.Add(CFPolygon::ConstructFromPointsArray(outline.GetPtr(), outline.Size()));
}

// Expects an empty out and fills it with one polygon, or with two when the operands have no common
// area to join them. Two empty operands leave it empty.
void CFConvexPolygonOperations::Union(LObj::CArray<CFPolygon>& out)
{
	LOBJ_CHECK(out.IsEmpty());
	answeredByWalk = false;
	if (first.IsEmpty() || second.IsEmpty()) {
		if (!first.IsEmpty()) {
			out.Add(first);
		}
		if (!second.IsEmpty()) {
			out.Add(second);
		}
		return;
	}
	initialize();
	isIntersection = false;
	const bool walked = isWalkable() && findBorderIntersections();
	LObj::CArray<CFPoint> outline;
	const bool outlineFound =
	    walked && !isFailed && isClosed && points.Size() >= std::min(first.Size(), second.Size());
	if (outlineFound) {
		// The outline must be moved away now: the call to Intersect below resets points, isClosed
		// and isFailed and overwrites isIntersection and answeredByWalk.
		points.MoveTo(outline);
	}
	const CFConvexPolygon intersection = Intersect();
	if (outlineFound) {
		// The walk's outline stands when it encloses exactly the area of both.
		const CFPolygon polygon = CFPolygon::ConstructFromPointsArray(outline.GetPtr(), outline.Size());
		const double expected = first.Area() + second.Area() - intersection.Area();
		// The tolerance is relative, but not below 1e-9. Areas 4 and 4 with a common part of 1
		// give an expected 7 and a tolerance of 7e-9.
		if (std::abs(polygon.Area() - expected) <= 1e-9 * std::max(1.0, expected)) {
			out.Add(polygon);
			answeredByWalk = true;
			return;
		}
	}
	answeredByWalk = false;
	directUnion(out, intersection);
}

} // namespace Cobalt::Geometry
