/*
 * Picks the neighbours of a point and turns their layout round it into a list of floats.
 * Neighbours come either from a tree of the points themselves or from a plain scan of the markup
 * points, and both routes end in the same sort by distance. ComputeSRIFDescriptor then walks
 * through the combinations of those neighbours, so their order decides which value lands where.
 */
#include "SRIFDescriptors.h"

#include "CombinationsFinder.h"

#include <LinesGeometry.h>

#include <Cobalt.Geometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Image {

namespace {

// The first window's half side; it doubles until the window holds more than N points.
constexpr int FirstHalfSide = 50;

// Index refers to the caller's point array; Weight is the distance, smaller being better.
struct CCandidate
{
	int Index;
	double Weight;
};

double exactDistance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	// Widened before subtracting, since the square of a difference above 46340 no longer fits in
	// 32 bits.
	const int64_t dx = int64_t{a.x} - b.x;
	const int64_t dy = int64_t{a.y} - b.y;
	return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

// The first `count` candidates by distance, equal distances in index order.
LObj::CArray<CFeaturePoint> nearest(std::vector<CCandidate> candidates,
                                    const LObj::CArray<CFeaturePoint>& points, int count)
{
	// Breaking ties by index makes the order complete, so std::sort, which is not stable, still
	// gives the same neighbours each time.
	std::sort(candidates.begin(), candidates.end(), [](const CCandidate& a, const CCandidate& b) {
		return a.Weight != b.Weight ? a.Weight < b.Weight : a.Index < b.Index;
	});
	LOBJ_CHECK(static_cast<int>(candidates.size()) >= count);
	LObj::CArray<CFeaturePoint> result;
	for (int i = 0; i < count; i++) {
		result.Add(points[candidates[static_cast<size_t>(i)].Index]);
	}
	return result;
}

} // namespace

LObj::CPoint RoundedPosition(const CFeaturePoint& point)
{
	return LObj::CPoint(Cobalt::Geometry::Detail::RoundHalfAwayFromZero(point.Point.x),
	                    Cobalt::Geometry::Detail::RoundHalfAwayFromZero(point.Point.y));
}

LObj::CArray<CFeaturePoint> FindNNearestNeighbours(const C2DTree<CPointWithIndex>& tree,
                                                   const LObj::CArray<CFeaturePoint>& points, int count,
                                                   int index)
{
	LOBJ_CHECK(count < points.Size());
	const LObj::CPoint centre = RoundedPosition(points[index]);
	LObj::CArray<CPointWithIndex> found;
	// The window also finds the point itself, so it must hold more than count: for 4 neighbours,
	// at least 5 points. The check above guarantees that a large enough window exists.
	for (int half = FirstHalfSide; found.Size() <= count; half *= 2) {
		found.DeleteAll();
		tree.FindPointsInRect(LObj::CRect(centre.x - half, centre.y - half, centre.x + half, centre.y + half),
		                      found);
	}
	std::vector<CCandidate> candidates;
	for (int i = 0; i < found.Size(); i++) {
		// Excluded by index and not by position, so another point at the same place still counts
		// as a neighbour.
		if (found[i].index != index) {
			candidates.push_back(
			    {found[i].index, exactDistance(centre, LObj::CPoint(found[i].x, found[i].y))});
		}
	}
	return nearest(std::move(candidates), points, count);
}

LObj::CArray<CFeaturePoint> FindNearestNeighbours(const LObj::CArray<CFeaturePoint>& markup, int count,
                                                  const LObj::CPoint& position)
{
	LOBJ_CHECK(markup.Size() >= count);
	std::vector<CCandidate> candidates;
	for (int i = 0; i < markup.Size(); i++) {
		candidates.push_back({i, exactDistance(position, RoundedPosition(markup[i]))});
	}
	return nearest(std::move(candidates), markup, count);
}

// For N neighbours and combinations of k this yields C(N, k) · k · (k − 1) floats, for example 10
// · 6 = 60 for N = 5 and k = 3. At least 2 per combination are needed to form a pair.
LObj::CPtr<CPointDescriptor> ComputeSRIFDescriptor(const CFeaturePoint& point,
                                                   const LObj::CArray<CFeaturePoint>& neighbours,
                                                   int combinationSize)
{
	LOBJ_CHECK(combinationSize >= 2);
	const LObj::CPoint vertex = RoundedPosition(point);
	CDescriptorFloats values;
	CCombinationsFinder combinations(neighbours.Size(), combinationSize);
	LObj::CArray<int> combination;
	while (combinations.Next(combination)) {
		for (int m = 0; m < combinationSize; m++) {
			for (int j = m + 1; j < combinationSize; j++) {
				const CFeaturePoint& first = neighbours[combination[m]];
				const CFeaturePoint& second = neighbours[combination[j]];
				// Distances use the unrounded coordinates, while the angle below uses rounded
				// ones.
				const double firstDistance = Cobalt::Geometry::Distance(point.Point, first.Point).GetMetric();
				const double secondDistance =
				    Cobalt::Geometry::Distance(point.Point, second.Point).GetMetric();
				const double angle = GetAngle(vertex, RoundedPosition(first), RoundedPosition(second));
				// The smaller quotient; two neighbours at the point itself are equally far.
				double ratio = 1;
				// Distances 3 and 4 give 0.75 in either order. If just one is zero, the quotients
				// are infinity and 0, and 0 is taken; if both are, the division would give NaN, so
				// the ratio stays 1.
				if (firstDistance != 0 || secondDistance != 0) {
					ratio = secondDistance / firstDistance > firstDistance / secondDistance
					            ? firstDistance / secondDistance
					            : secondDistance / firstDistance;
				}
				values.Add(static_cast<float>(angle));
				values.Add(static_cast<float>(ratio));
			}
		}
	}
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor());
	descriptor->MoveFrom(values);
	return descriptor;
}

} // namespace Image
