#pragma once
// Lines, segments and angles on integer raster points (image axes: x to the right, y downward).
// A line is given by two distinct points on it, a segment by its two end points. Products are
// formed in 64 bits, so the results hold for any int32 coordinates.

#include <LObj/Values.h>

namespace Image {

// The intersection of the lines a1a2 and b1b2 rounded half away from zero to a raster point; false
// for parallel lines, with `result` left as it was.
bool CalculateLinesIntersection(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                                const LObj::CPoint& b2, LObj::CPoint& result);
// The same; parallel lines are the internal error.
LObj::CPoint CalculateLinesIntersection(const LObj::CPoint& a1, const LObj::CPoint& a2,
                                        const LObj::CPoint& b1, const LObj::CPoint& b2);

// The angle at the vertex between the directions to p1 and to p2, in radians, 0 to pi; 0 when p1 or
// p2 is the vertex.
double GetAngle(const LObj::CPoint& vertex, const LObj::CPoint& p1, const LObj::CPoint& p2);
// The angle between the directions a2 - a1 and b2 - b1 in degrees, 0 to 180; 0 for a zero direction.
double GetAngle(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                const LObj::CPoint& b2);
// The direction of (dx, dy) in degrees, 0 <= angle < 360, from the x axis towards the y axis
// (clockwise on the image); 0 for (0, 0).
double GetDirectionAngle(int dx, int dy);

// Whether the segments cross. A point exactly on the other segment's line counts as lying on its
// negative side, so touching configurations follow that convention: collinear overlapping segments
// do not count as intersecting.
bool AreSegmentsIntersected(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                            const LObj::CPoint& b2);
// Whether the lines make an angle smaller than maxAngle degrees; false for a zero-length direction.
bool AreLinesParallel(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                      const LObj::CPoint& b2, double maxAngle);

// The mean distance of b1 and b2 from the line a1a2 (a1 must differ from a2).
double GetDistanceBetweenLines(const LObj::CPoint& a1, const LObj::CPoint& a2, const LObj::CPoint& b1,
                               const LObj::CPoint& b2);
// The signed distance of the point from the line through a and b: positive below a line that runs
// from left to right. Equal a and b are the internal error.
double GetOrientedDistanceToLine(const LObj::CPoint& point, const LObj::CPoint& a, const LObj::CPoint& b);

} // namespace Image
