/*
 * Groups of fragments are merged greedily, nearest pair first, when their cumulative distributions
 * nearly agree and they hardly overlap along the text direction. ClustersCreator sums the matrix
 * rows of a group and projects its quadrangles onto a line; the CCluster constructor turns that
 * sum into a cumulative distribution. CHistogramClusterizer then keeps a queue of candidate pairs
 * and folds the second cluster of a pair into the first with Merge. It rewrites the caller's
 * cluster array, so the returned index lists are the only link back to the input order.
 */
#include "LinesTrackerHistogramClusterization.h"

#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <queue>
#include <vector>

namespace Image::LinesTrackerClusterization {

using LineTrackerTextFragment::CTextFragment;

namespace {

CFPoint centreOf(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle)
{
	return Cobalt::Geometry::CFPolygon(quadrangle.Polygon()).Center();
}

// The projection interval of the quadrangle on the line, as a one-pixel-high rectangle region.
LObj::CPtr<IRegion> projectAsRegion(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
                                    const Cobalt::Geometry::CFLine& line)
{
	const CFInterval interval = line.ProjectionInterval(Cobalt::Geometry::CFPolygon(quadrangle.Polygon()));
	LObj::CPtr<IRegion> region = CreateRegion();
	// The extra pixel gives even a point-like projection some area: 10.4 to 19.6 becomes 10 to 21.
	// At a height of 1 the area equals the covered length.
	region->SetRect(LObj::CRect(std::lround(interval.first), 0, std::lround(interval.second) + 1, 1));
	return region;
}

// The largest gap between the distributions over the interval, returned as soon as it passes the
// threshold; with the geometry flag, weighted by the separation over the projected widths (at
// least 1, squared) and by the relative height difference.
double distance(const CCluster& a, const CCluster& b, const CHistogramClusterizationParams& params, int from,
                int to)
{
	double result = 0;
	for (int i = from; i < to; i++) {
		result = std::max(result, std::abs(a.Distribution()(i) - b.Distribution()(i)));
		// Leaving without the weighting is enough, because the weights are at least 1 and could
		// only push the value further past the threshold.
		if (result > params.Threshold) {
			return result;
		}
	}
	if (!params.UseGeometry) {
		return result;
	}
	const LObj::CRect boundsA = a.Region()->GetBoundingRect();
	const LObj::CRect boundsB = b.Region()->GetBoundingRect();
	const double widths = (boundsA.right - boundsA.left) + (boundsB.right - boundsB.left);
	// Projected widths of 100 each allow a separation of 120 without penalty; at 240 the factor is
	// 2 and counts fourfold. Heights of 10 and 30 multiply by a further 1.5, so a gap of 0.1
	// becomes 0.6.
	double factor = std::hypot(a.Centre().x - b.Centre().x, a.Centre().y - b.Centre().y) / (0.6 * widths);
	// Written as a negation so that a NaN factor also becomes 1.
	if (!(factor > 1)) {
		factor = 1;
	}
	return result * factor * factor *
	       (1 + std::abs(a.MeanHeight() - b.MeanHeight()) / (a.MeanHeight() + b.MeanHeight()));
}

// The share of the union that both projections cover.
double overlap(const CCluster& a, const CCluster& b)
{
	const LObj::CPtr<IRegion> united = a.Region()->Duplicate();
	united->Union(b.Region());
	const LObj::CPtr<IRegion> common = a.Region()->Duplicate();
	common->Intersect(b.Region());
	const int64_t area = united->GetArea();
	return area == 0 ? 0 : static_cast<double>(common->GetArea()) / static_cast<double>(area);
}

} // namespace

// Even an empty cluster owns a region, because copying and Merge use it without a null check.
CCluster::CCluster() : distribution(1), region(CreateRegion()) {}

CCluster::CCluster(const CFixedSizeVector& values, const IRegion* source, const LObj::CArray<int>& indexes,
                   const LObj::CArray<CTextFragment>& fragments)
    : distribution(values), fragmentIndexes(indexes)
{
	LOBJ_CHECK(source != nullptr && !indexes.IsEmpty());
	double sum = 0;
	// Running sums make the entries comparable as a cumulative distribution: 1, 2, 1 becomes 1, 3,
	// 4 and, after the division, 0.25, 0.75, 1.
	for (int i = 0; i < distribution.Size(); i++) {
		sum += distribution(i);
		distribution(i) = sum;
	}
	// A total below 1 is not scaled up, so a group with little mass ends below 1: 0.2, 0.3 becomes
	// 0.2, 0.5.
	distribution /= sum < 1 ? 1 : sum;
	region = source->Duplicate();
	double heights = 0;
	CFPoint weightedCentres;
	for (const int index : indexes) {
		const CTextFragment& fragment = fragments[index];
		heights += fragment.Height();
		// The fragment's area serves as its weight, so large fragments dominate the centre,
		// whereas the mean height counts each fragment once.
		const double w = fragment.Height() * fragment.Length();
		const CFPoint c = centreOf(fragment.Quadrangle());
		weight += w;
		weightedCentres.x += w * c.x;
		weightedCentres.y += w * c.y;
	}
	meanHeight = heights / indexes.Size();
	LOBJ_CHECK(weight > 0);
	centre = CFPoint(weightedCentres.x / weight, weightedCentres.y / weight);
}

// The region is duplicated because Merge grows it in place; a shared one would change along with
// the other cluster.
CCluster::CCluster(const CCluster& other)
    : distribution(other.distribution), region(other.region->Duplicate()),
      fragmentIndexes(other.fragmentIndexes), centre(other.centre), meanHeight(other.meanHeight),
      weight(other.weight)
{
}

CCluster& CCluster::operator=(const CCluster& other)
{
	if (this != &other) {
		*this = CCluster(other);
	}
	return *this;
}

// The old weight and the old fragment count are needed throughout, so the count is read before the
// indexes are appended and the weight is updated last. Centre and distribution are averaged by
// weight: 100 at x = 10 and 300 at x = 50 give x = 40. The mean height is averaged by fragment
// count: two fragments of 10 and one of 16 give 12.
void CCluster::Merge(const CCluster& other)
{
	const double total = weight + other.weight;
	LOBJ_CHECK(total > 0);
	LOBJ_CHECK(distribution.Size() == other.distribution.Size());
	centre = CFPoint((centre.x * weight + other.centre.x * other.weight) / total,
	                 (centre.y * weight + other.centre.y * other.weight) / total);
	const int n = fragmentIndexes.Size();
	const int m = other.fragmentIndexes.Size();
	meanHeight = (n * meanHeight + m * other.meanHeight) / (n + m);
	fragmentIndexes.Add(other.fragmentIndexes);
	region->Union(other.region.Ptr());
	for (int i = 0; i < distribution.Size(); i++) {
		distribution(i) = (weight * distribution(i) + other.weight * other.distribution(i)) / total;
	}
	weight = total;
}

LObj::CArray<LObj::CArray<int>> CHistogramClusterizer::Clusterize(LObj::CArray<CCluster>& clusters) const
{
	LObj::CArray<LObj::CArray<int>> groups;
	const int n = clusters.Size();
	if (n == 0) {
		return groups;
	}
	for (int i = 0; i < n; i++) {
		groups.Append().Add(i);
	}
	if (n == 1) {
		return groups;
	}
	// Only the entries where some distribution is neither 0 nor 1 can tell clusters apart.
	const int length = clusters[0].Distribution().Size();
	// Starts inverted so that the first matching entries set both ends. If every distribution
	// jumps from 0 to 1 at entry 3, the interval is 3 to 3, hence empty, and the gap between any
	// two is 0.
	CInterval interval{length, 0};
	for (const CCluster& cluster : clusters) {
		LOBJ_CHECK(cluster.Distribution().Size() == length);
		for (int i = 0; i < length; i++) {
			if (cluster.Distribution()(i) > DBL_EPSILON) {
				interval.From = std::min(interval.From, i);
			}
			if (cluster.Distribution()(i) < 0.9999998807907104) {
				interval.To = std::max(interval.To, i + 1);
			}
		}
	}
	// A cluster keeps its slot (the lower one of a merged pair) and slots keep their order, so the
	// nearest pair first, the lower slots first among equals, is the least (distance, slot, slot).
	// Only pairs within the threshold can be merged; after a merge the pairs of the merged
	// cluster are computed anew and the old ones, stale by its version, are dropped as they come.
	std::vector<CInterval> spans(static_cast<size_t>(n));
	std::vector<int> versions(static_cast<size_t>(n), 0);
	std::vector<bool> alive(static_cast<size_t>(n), true);
	std::priority_queue<CCandidate, std::vector<CCandidate>, std::greater<>> candidates;
	const auto offer = [&](int r, int q) {
		const double d = distance(clusters[r], clusters[q], params, interval.From, interval.To);
		// The first test also drops NaN and infinite distances, which would upset the order of the
		// queue.
		if (d < DBL_MAX && !(d > params.Threshold)) {
			candidates.push({d, r, q, versions[static_cast<size_t>(r)], versions[static_cast<size_t>(q)]});
		}
	};
	std::vector<int> byStart(static_cast<size_t>(n));
	for (int i = 0; i < n; i++) {
		spans[static_cast<size_t>(i)] = reachSpan(clusters[i].Distribution(), 0);
		byStart[static_cast<size_t>(i)] = i;
	}
	std::sort(byStart.begin(), byStart.end(), [&](int a, int b) {
		return spans[static_cast<size_t>(a)].From < spans[static_cast<size_t>(b)].From;
	});
	for (size_t i = 0; i < byStart.size(); i++) {
		const int a = byStart[i];
		for (size_t j = i + 1; j < byStart.size(); j++) {
			const int b = byStart[j];
			// Where a passes the threshold, b is still 0, so their gap is already too large. The
			// clusters after b start no earlier, which ends the search for a.
			if (spans[static_cast<size_t>(b)].From > spans[static_cast<size_t>(a)].To) {
				break;
			}
			offer(std::min(a, b), std::max(a, b));
		}
	}
	while (!candidates.empty()) {
		const CCandidate best = candidates.top();
		candidates.pop();
		const size_t r = static_cast<size_t>(best.First);
		const size_t q = static_cast<size_t>(best.Second);
		if (!alive[r] || !alive[q] || versions[r] != best.FirstVersion || versions[q] != best.SecondVersion) {
			continue;
		}
		// The pair is dropped for good unless one of the two merges with something else and is
		// offered again. Stretches 0 to 100 and 90 to 190 share 10 of 190, about 0.053, and are
		// refused.
		if (overlap(clusters[best.First], clusters[best.Second]) > 0.05) {
			continue;
		}
		clusters[best.First].Merge(clusters[best.Second]);
		groups[best.First].Add(groups[best.Second]);
		alive[q] = false;
		// Makes every queued pair with the old state of r stale; pairs with q are already ruled
		// out by the alive flag.
		versions[r]++;
		// Entries that were 0 in both stay 0.
		spans[r] = reachSpan(clusters[best.First].Distribution(), std::min(spans[r].From, spans[q].From));
		// The merged distribution differs from both sources, so its distance to each living
		// cluster whose span meets the new one has to be computed again.
		for (int k = 0; k < n; k++) {
			const CInterval& span = spans[static_cast<size_t>(k)];
			if (alive[static_cast<size_t>(k)] && k != best.First && span.From <= spans[r].To &&
			    spans[r].From <= span.To) {
				offer(std::min(k, best.First), std::max(k, best.First));
			}
		}
	}
	LObj::CArray<LObj::CArray<int>> remaining;
	LObj::CArray<CCluster> kept;
	for (int i = 0; i < n; i++) {
		if (alive[static_cast<size_t>(i)]) {
			remaining.Add(std::move(groups[i]));
			kept.Add(std::move(clusters[i]));
		}
	}
	// Clusters and returned groups stay parallel: entry k of one belongs to entry k of the other.
	clusters = std::move(kept);
	return remaining;
}

// From is the first non-zero entry and To the first above the threshold, each the full length if
// there is none. With a threshold of 0.2, the values 0, 0.1, 0.5, 1 give 1 to 2; a cluster that
// starts at 3 differs from it by 0.5 at entry 2 and cannot be near. Entries before zerosBefore
// must be known to be 0, as they are not looked at.
CHistogramClusterizer::CInterval CHistogramClusterizer::reachSpan(const CFixedSizeVector& distribution,
                                                                  int zerosBefore) const
{
	const int length = distribution.Size();
	// Without a threshold that a distribution can pass, any two clusters may be near.
	if (!(params.Threshold > 4 * DBL_EPSILON)) {
		return {0, length};
	}
	CInterval span{length, length};
	for (int i = zerosBefore; i < length; i++) {
		if (span.From == length && distribution(i) != 0) {
			span.From = i;
		}
		if (distribution(i) > params.Threshold) {
			span.To = i;
			break;
		}
	}
	return span;
}

LObj::CArray<CCluster> ClustersCreator::CreateClusters(const LObj::CArray<LObj::CArray<int>>& groups) const
{
	// Row i of the matrix must describe fragment i, since the same index is used for both below.
	LOBJ_CHECK(fragments.Size() == matrix.Height());
	const Cobalt::Geometry::CFLine line(-direction.y, direction.x, 0);
	LObj::CArray<CCluster> clusters;
	for (const LObj::CArray<int>& group : groups) {
		LOBJ_CHECK(!group.IsEmpty());
		CFixedSizeVector distribution(matrix.Width());
		LObj::CPtr<IRegion> region = CreateRegion();
		for (const int index : group) {
			// Raw rows are added here and normalised only in the CCluster constructor, so a
			// fragment with a larger row total has more say in the group's distribution.
			distribution += matrix.GetRow(index);
			region->Union(projectAsRegion(fragments[index].Quadrangle(), line).Ptr());
		}
		clusters.Add(CCluster(distribution, region.Ptr(), group, fragments));
	}
	return clusters;
}

} // namespace Image::LinesTrackerClusterization
