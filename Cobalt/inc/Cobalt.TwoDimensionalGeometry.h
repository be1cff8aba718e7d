#pragma once
// Free functions of the older geometry set: lines through points, crossings, distances, chords,
// cuts and clips of polygons, point and quadrangle tests, convex polygons with their Minkowski
// difference and the signed distance between two of them. The value of a point for a line (a, b, c)
// is a·x + b·y + c; its coordinate along the line is b·x - a·y.

#include <Cobalt.GeometryPrimitives.h>

namespace Cobalt::GeometryOld {

// Normalised lines through p1 and then p2; coincident points are a contract violation.
CTwoDimensionalLine GetLineThroughTwoPoints(const CFPoint& p1, const CFPoint& p2);
CTwoDimensionalLine GetLineThroughTwoPoints(const LObj::CPoint& p1, const LObj::CPoint& p2);
CTwoDimensionalLine GetLineThroughTwoPoints(const CFLineSegment& segment);
CTwoDimensionalLine GetLineThroughTwoPoints(const CLineSegment& segment);
// At most one of the points at infinity.
CTwoDimensionalLine GetLineThroughTwoPoints(const CHomogeneousPoint& p1, const CHomogeneousPoint& p2);
CTwoDimensionalLine GetParallelLineThroughPoint(const CTwoDimensionalLine& line, const CFPoint& point);
CTwoDimensionalLine GetParallelLineThroughPoint(const CTwoDimensionalLine& line, const LObj::CPoint& point);
// Through the point, perpendicular to the line.
CTwoDimensionalLine GetOrthogonalLine(const CTwoDimensionalLine& line, const CFPoint& point);
double GetAcuteAngleCosineBetweenLines(const CTwoDimensionalLine& l1, const CTwoDimensionalLine& l2);
// w >= 0; parallel lines meet at infinity, the same line twice gives its direction (-b, a, 0).
CHomogeneousPoint GetLinesIntersection(const CTwoDimensionalLine& l1, const CTwoDimensionalLine& l2);
// With acuteOnly the bisector lies in the angle whose normals agree; otherwise the normals are summed.
CTwoDimensionalLine GetBisector(const CTwoDimensionalLine& l1, const CTwoDimensionalLine& l2, bool acuteOnly);

double GetSignedDistanceToLine(const CFPoint& point, const CTwoDimensionalLine& line);
double GetSignedDistanceToLine(const LObj::CPoint& point, const CTwoDimensionalLine& line);
double GetCoordinateAlongTheLine(const CFPoint& point, const CTwoDimensionalLine& line);
double GetCoordinateAlongTheLine(const LObj::CPoint& point, const CTwoDimensionalLine& line);
// The foot of the perpendicular (for a normalised line).
CFPoint ProjectPtToLine(const CFPoint& point, const CTwoDimensionalLine& line);
CFPoint ProjectPtToLine(const LObj::CPoint& point, const CTwoDimensionalLine& line);

bool DoPointsCoincide(const CFPoint& p1, const CFPoint& p2);
CFPoint GetMiddlePoint(const CFPoint& p1, const CFPoint& p2);
CFPoint GetMiddlePoint(const CFLineSegment& segment);
double GetDistanceBetweenPoints(const CFPoint& p1, const CFPoint& p2);
double GetSquaredDistanceBetweenPoints(const CFPoint& p1, const CFPoint& p2);
double GetDistanceBetweenPoints(const LObj::CPoint& p1, const LObj::CPoint& p2);
double GetSegmentLength(const CFLineSegment& segment);

// The ends are not strictly on one side.
bool DoLineAndSegmentIntersect(const CTwoDimensionalLine& line, const CFLineSegment& segment);
// The crossing point; false for a segment on one side, along the line or parallel to it.
bool GetLineAndSegmentIntersection(const CTwoDimensionalLine& line, const CFLineSegment& segment,
                                   CFPoint& point);
// Each segment's ends are not strictly on one side of the other's line; collinear segments meet only
// when they overlap or touch. Zero-length segments are a contract violation.
bool DoLineSegmentsIntersect(const CFLineSegment& s1, const CFLineSegment& s2);
// The crossing point; overlapping collinear segments have none and are a contract violation.
bool GetLineSegmentsIntersection(const CFLineSegment& s1, const CFLineSegment& s2, CFPoint& point);
// The metric distance (not squared).
double GetMinDistanceToSegment(const CFPoint& point, const CFLineSegment& segment);

// Chords: with two meeting points found edge by edge, the first and the second; with more, the
// extreme ones along the line. Fewer than two: false, out untouched.
bool FindIntersectionsWithRectangle(const CTwoDimensionalLine& line, const LObj::CRect& rect,
                                    CFLineSegment& chord);
bool FindIntersectionsWithPolygon(const CTwoDimensionalLine& line, const CPolygon& polygon,
                                  CFLineSegment& chord);
bool FindIntersectionsWithPolygon(const CTwoDimensionalLine& line, const CFPolygon& polygon,
                                  CFLineSegment& chord);
CFLineSegment getMaxSegment(const LObj::CArray<CFPoint>& points, const CTwoDimensionalLine& line);

// Appends the vertices with a positive value to positive and the others to negative, with the
// crossings in both; true when an edge crosses the line.
bool CutRectangle(const CTwoDimensionalLine& line, const LObj::CRect& rect, CFPolygon& positive,
                  CFPolygon& negative);
bool CutPolygon(const CTwoDimensionalLine& line, const CPolygon& polygon, CFPolygon& positive,
                CFPolygon& negative);
bool CutPolygon(const CTwoDimensionalLine& line, const CFPolygon& polygon, CFPolygon& positive,
                CFPolygon& negative);

// Clips by the inclusive rect (an integer rect counts as (left, top, right - 1, bottom - 1)); true
// when out has a vertex.
bool IntersectPolygonWithRectangle(const CFPolygon& polygon, const CFRect& rect, CFPolygon& out);
bool IntersectPolygonWithRectangle(const CFPolygon& polygon, const LObj::CRect& rect, CFPolygon& out);
bool IntersectPolygonWithRectangle(const CPolygon& polygon, const CFRect& rect, CFPolygon& out);
bool IntersectPolygonWithRectangle(const CPolygon& polygon, const LObj::CRect& rect, CFPolygon& out);

// The metric distance to the nearest edge; the largest double for no vertex.
double GetMinDistanceToPolygon(const CFPoint& point, const CFPolygon& polygon);
// Crossings of the ray towards +x: points on right and bottom edges are inside, on left and top
// edges outside.
bool IsPtInPolygon(const CFPoint& point, const CFPolygon& polygon);
bool IsPtInPolygon(const LObj::CPoint& point, const CPolygon& polygon);

// Exclusive: (min x, min y, max x + 1, max y + 1).
LObj::CRect GetSurroundingRect(const CPolygon& polygon);
// (min floor x, min floor y, max ceil x, max ceil y); (0, 0, 0, 0) when empty or flat.
LObj::CRect GetSurroundingRect(const CFPolygon& polygon);
// (min x, min y, max x, max y); (0, 0, -1, -1) for no vertex.
CFRect GetSurroundingFRect(const CFPolygon& polygon);

bool DoQuadranglesIntersect(const CQuadrangle& q1, const CQuadrangle& q2);

bool IsConvexPolygon(const CPolygon& polygon);
// positiveOrder is set for polygons that turn; collinear ones leave it untouched.
bool IsConvexPolygon(const CPolygon& polygon, bool& positiveOrder);
// out = in in positive order; a non-convex polygon is a contract violation.
void NormalizeConvexPolygon(const CPolygon& in, CPolygon& out);
// out = p ⊕ (-q) with |p| + |q| vertices (collinear ones kept); edgeSources[k] names the edge that
// leaves out[k]: i < |p| for edge i of p, |p| + j for edge j of -q. Both convex, in positive order.
void GetMinkowskiDifference(const CPolygon& p, const CPolygon& q, CPolygon& out,
                            LObj::CArray<int>& edgeSources);
bool DoConvexPolygonsIntersect(const CPolygon& p, const CPolygon& q);
// The gap between two convex polygons in positive order, negative by the overlap when they overlap,
// and the centre line of the gap with its normal towards p.
double GetDistanceBetweenTwoConvexPolygons(const CPolygon& p, const CPolygon& q,
                                           CTwoDimensionalLine& gapLine);
CTwoDimensionalLine getGapCenterLine(const LObj::CPoint& point, const CLineSegment& segment,
                                     bool edgeFromFirst);
double getMinDistanceToSegment(const CFPoint& point, const CFLineSegment& segment, double limit);

// 0 when the polygon straddles the line (or has no vertex), else the vertex value nearest to it.
double GetSignedDistanceFromPolygonToLine(const CFPolygon& polygon, const CTwoDimensionalLine& line);
double GetSignedDistanceFromPolygonToLine(const CPolygon& polygon, const CTwoDimensionalLine& line);

} // namespace Cobalt::GeometryOld
