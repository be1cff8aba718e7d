#pragma once
// SRIF descriptors: each point is described by the geometry of its N nearest neighbours only, the
// angle at the point between two of them and the ratio of their distances, for every pair of every
// k-combination of the neighbours.

#include <KDTree.h>
#include <PointWithIndex.h>

#include <Image/FeaturePoint.h>
#include <Image/PointDescriptor.h>
#include <LObj/Array.h>

namespace Image {

// Half away from zero.
LObj::CPoint RoundedPosition(const CFeaturePoint& point);

// The N nearest of the points to points[index], itself left out: among those in the first square
// window round it (sides 100, 200, 400, ...) that holds more than N points, by exact distance of the
// rounded positions, equal distances in point order. N must be less than the point count.
LObj::CArray<CFeaturePoint> FindNNearestNeighbours(const C2DTree<CPointWithIndex>& tree,
                                                   const LObj::CArray<CFeaturePoint>& points, int count,
                                                   int index);
// The N nearest markup points to the position (rounded), equal distances in markup order.
LObj::CArray<CFeaturePoint> FindNearestNeighbours(const LObj::CArray<CFeaturePoint>& markup, int count,
                                                  const LObj::CPoint& position);

// The descriptor of a point from its neighbours, nearest first: per k-combination in lexicographic
// order, per pair in lexicographic order, the angle (radians) then the smaller distance ratio. Two
// neighbours at the point itself give the ratio 1.
LObj::CPtr<CPointDescriptor> ComputeSRIFDescriptor(const CFeaturePoint& point,
                                                   const LObj::CArray<CFeaturePoint>& neighbours,
                                                   int combinationSize);

} // namespace Image
