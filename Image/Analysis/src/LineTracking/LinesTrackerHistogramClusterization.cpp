#include "LinesTrackerHistogramClusterization.h"

#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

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
	double factor = std::hypot(a.Centre().x - b.Centre().x, a.Centre().y - b.Centre().y) / (0.6 * widths);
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

CCluster::CCluster() : distribution(1), region(CreateRegion()) {}

CCluster::CCluster(const CFixedSizeVector& values, const IRegion* source, const LObj::CArray<int>& indexes,
                   const LObj::CArray<CTextFragment>& fragments)
    : distribution(values), fragmentIndexes(indexes)
{
	LOBJ_CHECK(source != nullptr && !indexes.IsEmpty());
	double sum = 0;
	for (int i = 0; i < distribution.Size(); i++) {
		sum += distribution(i);
		distribution(i) = sum;
	}
	distribution /= sum < 1 ? 1 : sum;
	region = source->Duplicate();
	double heights = 0;
	CFPoint weightedCentres;
	for (const int index : indexes) {
		const CTextFragment& fragment = fragments[index];
		heights += fragment.Height();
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
	CDistances distances = initMatrix(clusters, interval);
	for (;;) {
		int bestRow = -1;
		int bestColumn = -1;
		double best = DBL_MAX;
		for (int r = 0; r < clusters.Size(); r++) {
			for (int q = r + 1; q < clusters.Size(); q++) {
				if (distances[r][q] < best) {
					best = distances[r][q];
					bestRow = r;
					bestColumn = q;
				}
			}
		}
		if (bestRow < 0 || best > params.Threshold) {
			return groups;
		}
		if (overlap(clusters[bestRow], clusters[bestColumn]) > 0.05) {
			distances[bestRow][bestColumn] = distances[bestColumn][bestRow] = DBL_MAX;
			continue;
		}
		clusters[bestRow].Merge(clusters[bestColumn]);
		groups[bestRow].Add(groups[bestColumn]);
		clusters.DeleteAt(bestColumn);
		groups.DeleteAt(bestColumn);
		rebuildDistanceMatrix(bestRow, bestColumn, clusters, interval, distances);
	}
}

CHistogramClusterizer::CDistances CHistogramClusterizer::initMatrix(const LObj::CArray<CCluster>& clusters,
                                                                    CInterval interval) const
{
	const size_t n = static_cast<size_t>(clusters.Size());
	CDistances distances(n, std::vector<double>(n, 0.0));
	for (size_t i = 0; i < n; i++) {
		for (size_t j = i + 1; j < n; j++) {
			distances[i][j] = distances[j][i] =
			    distance(clusters[static_cast<int>(i)], clusters[static_cast<int>(j)], params, interval.From,
			             interval.To);
		}
	}
	return distances;
}

void CHistogramClusterizer::rebuildDistanceMatrix(int a, int b, const LObj::CArray<CCluster>& clusters,
                                                  CInterval interval, CDistances& distances) const
{
	LOBJ_CHECK(a < b);
	LOBJ_CHECK(static_cast<int>(distances.size()) == clusters.Size() + 1);
	distances.erase(distances.begin() + b);
	for (std::vector<double>& row : distances) {
		row.erase(row.begin() + b);
	}
	for (int k = 0; k < clusters.Size(); k++) {
		distances[a][k] = distances[k][a] =
		    distance(clusters[a], clusters[k], params, interval.From, interval.To);
	}
}

LObj::CArray<CCluster> ClustersCreator::CreateClusters(const LObj::CArray<LObj::CArray<int>>& groups) const
{
	LOBJ_CHECK(fragments.Size() == matrix.Height());
	const Cobalt::Geometry::CFLine line(-direction.y, direction.x, 0);
	LObj::CArray<CCluster> clusters;
	for (const LObj::CArray<int>& group : groups) {
		LOBJ_CHECK(!group.IsEmpty());
		CFixedSizeVector distribution(matrix.Width());
		LObj::CPtr<IRegion> region = CreateRegion();
		for (const int index : group) {
			distribution += matrix.GetRow(index);
			region->Union(projectAsRegion(fragments[index].Quadrangle(), line).Ptr());
		}
		clusters.Add(CCluster(distribution, region.Ptr(), group, fragments));
	}
	return clusters;
}

} // namespace Image::LinesTrackerClusterization
