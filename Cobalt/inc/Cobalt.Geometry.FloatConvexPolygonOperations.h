#pragma once
// Intersection and union of two floating-point convex polygons by one walk along both boundaries at
// once (edge chasing in the manner of O'Rourke, Chien, Olson and Naddor): where the current edges
// cross, the crossing is recorded and the inside state notes whose boundary continues inside the
// other; elsewhere advance rules move one polygon on, recording the vertices passed according to
// that state. The intersection records the inner boundary, the union the outer one.
//
// In general position the walk's outline is the result: the intersection runs in the canonical
// direction from the first recorded point, the union is one outline that is in general not convex.
// Where the walk cannot decide (points and segments as polygons, collinear or touching boundaries,
// vertices on the other polygon's edges), the result comes from a direct construction instead: the
// intersection in canonical form, possibly a point or a segment, and the union as the outline of
// both, the container alone, or both operands when they only touch or lie apart.

#include <Cobalt.Geometry.ConvexPolygon.h>

#include <LObj/Array.h>

namespace Cobalt::Geometry {

class CFConvexPolygonOperations
{
public:
	CFConvexPolygonOperations(const CFConvexPolygon& first, const CFConvexPolygon& second);
	~CFConvexPolygonOperations() { points.DeleteAll(); }

	CFConvexPolygon Intersect();
	// out must be empty; it receives one polygon, the operands (one or two), or nothing when both are
	// empty.
	void Union(LObj::CArray<CFPolygon>& out);
	// Whether the last Intersect or Union answered with the walk's own outline rather than with the
	// direct construction.
	bool AnsweredByWalk() const { return answeredByWalk; }

private:
	CFConvexPolygon first;
	CFConvexPolygon second;
	bool isIntersection = true;
	LObj::CArray<CFPoint> points;
	int firstIndex = 0;
	int secondIndex = 0;
	int insideState = 0;
	CFSegment firstEdge;
	CFSegment secondEdge;
	bool isStopped = false;
	bool firstWrapped = false;
	bool secondWrapped = false;
	int iterationCount = 0;
	// The recorded boundary closed onto its first point.
	bool isClosed = false;
	// The walk met a position its rules do not decide.
	bool isFailed = false;
	bool answeredByWalk = false;

	void initialize();
	bool findBorderIntersections();
	bool processIntersectionCase(const CFPoint& point, Line::TPointSide side);
	bool checkAndProcessEndIntersection(const CFPoint& point);
	bool processOppositeDirectionCase();
	bool isOppositeDirection() const;
	void processNotIntersectionCase(Line::TPointSide side);
	int decideMoveFirstOrSecond(Line::TPointSide side, bool testA, bool testB);
	void detectNotIntersectionPolygons();
	bool stopCriterion();
	void stop() { isStopped = true; }
	bool require(bool condition);
	void pushFirst();
	void pushSecond();
	CFSegment getNextFirstEdge() const;
	CFSegment getNextSecondEdge() const;
	CFSegment getPrevFirstEdge() const;
	CFSegment getPrevSecondEdge() const;

	bool isWalkable() const;
	bool walkOutlineIsInsideBoth() const;
	CFConvexPolygon directIntersection() const;
	void directUnion(LObj::CArray<CFPolygon>& out, const CFConvexPolygon& intersection) const;
};

} // namespace Cobalt::Geometry
