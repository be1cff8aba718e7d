#pragma once
// Convex hulls in exact integer arithmetic: of an engine region (as a new region), of the ordered row
// end points of a region (as a polygon) and of any set of points. Hulls run clockwise on the image
// (y grows downward) and have no vertex collinear with its neighbours.

#include <RegionN.h>

#include <Cobalt.GeometryPrimitives.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// The hull of a non-empty region, filled as a region that contains it and has its bounding
// rectangle; a region one pixel high or wide is its own hull (the same object comes back).
LObj::CPtr<IRegion> BuildRegionConvexHull(const IRegion* region);

// The first (left) and last (right) pixel of every non-empty row of a non-empty region, top to
// bottom, without the middle points of vertical runs; in the region's own coordinates.
void GetRegionOrderedEndPoints(const IRegion* region, LObj::CArray<LObj::CPoint>& leftEnds,
                               LObj::CArray<LObj::CPoint>& rightEnds);
// (The banded region's form is declared with the region.)

// The closed boundary of the end points: down the right ends, back up the left ends, without
// repeating an end that both lists share.
void BuildEndPointsBoundary(const LObj::CArray<LObj::CPoint>& leftEnds,
                            const LObj::CArray<LObj::CPoint>& rightEnds,
                            LObj::CArray<LObj::CPoint>& boundary);
// The hull of a closed boundary given in order: down the right ends, back up the left ends.
void FindConvexHullVertices(const LObj::CArray<LObj::CPoint>& boundary, Cobalt::GeometryOld::CPolygon& hull);
// The hull of points in any order (duplicates allowed); collinear points are the internal error.
void FindConvexHullUnorderedVertices(const LObj::CArray<LObj::CPoint>& points,
                                     Cobalt::GeometryOld::CPolygon& hull);
// Drops every point whose two input neighbours have its x and the rows just above and below it.
void filterMiddlePoints(const LObj::CArray<LObj::CPoint>& in, LObj::CArray<LObj::CPoint>& out);

} // namespace Image
