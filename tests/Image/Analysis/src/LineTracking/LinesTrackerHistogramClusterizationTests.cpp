/*
 * Checks the clusters built from fragment histograms and the clusterizer that keeps joining the
 * closest pair. The first tests fix single rules with hand-computed numbers: normalisation,
 * weighted merging, the distance threshold, the geometry factors and the refusal of clusters whose
 * projections overlap. The last test runs random clusters through both the clusterizer and a slow
 * reference written out below, which recomputes each distance after every merge. Both must give
 * the same groups in the same order, so the reference has to follow the same tie and refusal
 * rules.
 */
#include "LineTrackingTestFragments.h"

#include <LinesTrackerHistogramClusterization.h>

#include <ImageServicesFacades.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Image::LinesTrackerClusterization {
namespace {

using LineTrackerTextFragment::CTextFragment;

using LineTrackingTests::BoxFragment;

// A region one row high covering the columns from `from` up to but not including `to`, so its area
// is the number of columns.
LObj::CPtr<IRegion> interval(int from, int to)
{
	LObj::CPtr<IRegion> region = CreateRegion();
	region->SetRect(LObj::CRect(from, 0, to, 1));
	return region;
}

CFixedSizeVector vectorOf(const std::vector<double>& values)
{
	CFixedSizeVector result(static_cast<int>(values.size()));
	for (size_t i = 0; i < values.size(); i++) {
		result(static_cast<int>(i)) = values[i];
	}
	return result;
}

std::vector<double> valuesOf(const CFixedSizeVector& vector)
{
	return std::vector<double>(vector.GetArray().begin(), vector.GetArray().end());
}

TEST(HistogramClusterizationTests, ClustersMergeAndNormalise)
{
	LObj::CArray<CTextFragment> fragments;
	// The third box has no area and serves only to provoke the refusal of a weightless cluster
	// further down.
	fragments.Add({BoxFragment(0, 0, 40, 10), BoxFragment(100, 20, 20, 30), BoxFragment(0, 0, 0, 0)});
	// Running sums over their total; a total below 1 is kept.
	CCluster first(vectorOf({1, 0, 3}), interval(0, 40).Ptr(), LObj::CArray<int>{0}, fragments);
	// The running sums 1, 1, 4 are divided by their total of 4. The next cluster's total is 0.5,
	// so its sums 0.25, 0.5, 0.5 stay undivided.
	EXPECT_EQ(valuesOf(first.Distribution()), (std::vector<double>{0.25, 0.25, 1}));
	const CCluster small(vectorOf({0.25, 0.25, 0}), interval(100, 120).Ptr(), LObj::CArray<int>{1},
	                     fragments);
	EXPECT_EQ(valuesOf(small.Distribution()), (std::vector<double>{0.25, 0.5, 0.5}));
	// The weight is the box's area, 20 * 30, and the centre is the middle of the box at (100 + 10,
	// 20 + 15).
	EXPECT_EQ(small.Weight(), 600);
	EXPECT_EQ(small.Centre(), CFPoint(110, 35));

	// Copies own their region.
	CCluster copy = first;
	// Merging changes only the copy: the original keeps its 40 columns, while the copy covers 40 +
	// 20, as the two intervals are disjoint.
	copy.Merge(small);
	EXPECT_EQ(first.Region()->GetArea(), 40);
	EXPECT_EQ(copy.Region()->GetArea(), 60);
	// Weights 400 and 600.
	EXPECT_EQ(copy.Weight(), 1000);
	EXPECT_DOUBLE_EQ(copy.Centre().x, (20 * 400 + 110 * 600) / 1000.0);
	EXPECT_DOUBLE_EQ(copy.Centre().y, (5 * 400 + 35 * 600) / 1000.0);
	EXPECT_DOUBLE_EQ(copy.MeanHeight(), 15);
	// Distributions are averaged by weight, entry by entry: the second becomes (100 + 300) / 1000
	// = 0.4 and the third (400 + 300) / 1000 = 0.7.
	const std::vector<double> merged = valuesOf(copy.Distribution());
	EXPECT_DOUBLE_EQ(merged[0], 0.25);
	EXPECT_DOUBLE_EQ(merged[1], (0.25 * 400 + 0.5 * 600) / 1000);
	EXPECT_DOUBLE_EQ(merged[2], (400 + 0.5 * 600) / 1000);
	// The merged-in cluster's fragments are appended after the cluster's own.
	EXPECT_EQ(std::vector<int>(copy.FragmentIndexes().begin(), copy.FragmentIndexes().end()),
	          (std::vector<int>{0, 1}));

	TestSupport::ExpectInternalError(
	    [&] { CCluster(vectorOf({1}), interval(0, 1).Ptr(), LObj::CArray<int>{2}, fragments); },
	    "weight > 0");
	// Two entries against three: distributions of different length cannot be merged.
	const CCluster shorter(vectorOf({1, 1}), interval(0, 1).Ptr(), LObj::CArray<int>{0}, fragments);
	TestSupport::ExpectInternalError([&] { first.Merge(shorter); },
	                                 "distribution.Size() == other.distribution.Size()");
}

// The boxes give a cluster its centre, weight and height, while the intervals give its width and
// overlap. The two are set independently, so an interval need not match its box.
struct CPairCase
{
	std::string Name;
	std::vector<double> First;
	std::vector<double> Second;
	// Fragment boxes (left, top, width, height) and projected intervals of the two clusters.
	std::vector<int> FirstBox;
	std::vector<int> SecondBox;
	// Half-open column ranges. Two clusters may share at most 0.05 of the columns they cover
	// together: [0, 20) and [19, 39) share 1 of 39, about 0.026, and may merge; [0, 20) and [18,
	// 38) share 2 of 38, about 0.053, and may not.
	std::pair<int, int> FirstInterval;
	std::pair<int, int> SecondInterval;
	// The threshold, then whether geometry counts. With geometry, centres 60 apart and widths 20
	// and 30 give 60 / (0.6 * 50) = 2, so a distance of 0.05 becomes 0.05 * 4 = 0.2 and fails the
	// threshold of 0.15. Without the lower limit of 1 on that factor, near clusters at 0.18 would
	// shrink to 0.02 and merge.
	CHistogramClusterizationParams Params;
	bool Merged;
};

TEST(HistogramClusterizationTests, PairsMergeByDistanceAndOverlap)
{
	const std::vector<CPairCase> cases = {
	    {"equal distributions, overlap 1 of 39 pixels",
	     {0.5, 0.5},
	     {0.5, 0.5},
	     {0, 0, 40, 10},
	     {0, 30, 40, 10},
	     {0, 20},
	     {19, 39},
	     {0, false},
	     true},
	    {"equal distributions, overlap 2 of 38 pixels",
	     {0.5, 0.5},
	     {0.5, 0.5},
	     {0, 0, 40, 10},
	     {0, 30, 40, 10},
	     {0, 20},
	     {18, 38},
	     {0, false},
	     false},
	    // Totals of 1: the running sums differ by the shift of the first entry.
	    {"distance 0.18 above threshold 0.15",
	     {0.5, 0.5},
	     {0.32, 0.68},
	     {0, 0, 40, 10},
	     {0, 30, 40, 10},
	     {0, 20},
	     {30, 60},
	     {0.15, false},
	     false},
	    {"distance 0.12 within threshold 0.15",
	     {0.5, 0.5},
	     {0.38, 0.62},
	     {0, 0, 40, 10},
	     {0, 30, 40, 10},
	     {0, 20},
	     {30, 60},
	     {0.15, false},
	     true},
	    // Centres 10 apart, widths 20 and 30: the factor 1/3 is raised to 1.
	    {"near clusters keep the distance",
	     {0.5, 0.5},
	     {0.32, 0.68},
	     {0, 0, 20, 10},
	     {10, 0, 20, 10},
	     {0, 20},
	     {30, 60},
	     {0.15, true},
	     false},
	    // Centres 60 apart, widths 20 and 30: factor 2, squared.
	    {"far clusters weigh four times",
	     {0.5, 0.5},
	     {0.45, 0.55},
	     {0, 0, 20, 10},
	     {60, 0, 20, 10},
	     {0, 20},
	     {30, 60},
	     {0.15, true},
	     false},
	    {"far clusters without geometry",
	     {0.5, 0.5},
	     {0.45, 0.55},
	     {0, 0, 20, 10},
	     {60, 0, 20, 10},
	     {0, 20},
	     {30, 60},
	     {0.15, false},
	     true},
	    // Heights 10 and 30: times 1 + 20 / 40.
	    {"different heights weigh 1.5 times",
	     {0.5, 0.5},
	     {0.38, 0.62},
	     {0, 0, 20, 10},
	     {10, 0, 20, 30},
	     {0, 20},
	     {30, 60},
	     {0.15, true},
	     false},
	};
	for (const CPairCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		LObj::CArray<CTextFragment> fragments;
		fragments.Add(BoxFragment(testCase.FirstBox[0], testCase.FirstBox[1], testCase.FirstBox[2],
		                          testCase.FirstBox[3]));
		fragments.Add(BoxFragment(testCase.SecondBox[0], testCase.SecondBox[1], testCase.SecondBox[2],
		                          testCase.SecondBox[3]));
		LObj::CArray<CCluster> clusters;
		clusters.Add(CCluster(vectorOf(testCase.First),
		                      interval(testCase.FirstInterval.first, testCase.FirstInterval.second).Ptr(),
		                      LObj::CArray<int>{0}, fragments));
		clusters.Add(CCluster(vectorOf(testCase.Second),
		                      interval(testCase.SecondInterval.first, testCase.SecondInterval.second).Ptr(),
		                      LObj::CArray<int>{1}, fragments));
		const LObj::CArray<LObj::CArray<int>> groups =
		    CHistogramClusterizer(testCase.Params).Clusterize(clusters);
		EXPECT_EQ(groups.Size(), testCase.Merged ? 1 : 2);
		// Clusterize works on the array it is given: merged clusters disappear from it, leaving
		// one per returned group.
		EXPECT_EQ(clusters.Size(), groups.Size());
	}
}

TEST(HistogramClusterizationTests, StackedFragmentsOfAHorizontalPageNeverMerge)
{
	LObj::CArray<CTextFragment> fragments;
	fragments.Add({BoxFragment(0, 0, 40, 10), BoxFragment(0, 30, 40, 10), BoxFragment(200, 30, 40, 10)});
	// Two bins for each of three fragments; elements are addressed by row first, so row i belongs
	// to fragment i. Equal rows make all distributions the same.
	CFixedSizeMatrix matrix(2, 3);
	for (int i = 0; i < 3; i++) {
		matrix(i, 0) = matrix(i, 1) = 1;
	}
	LObj::CArray<LObj::CArray<int>> groups;
	groups.Add({LObj::CArray<int>{0}, LObj::CArray<int>{1}, LObj::CArray<int>{2}});
	LObj::CArray<CCluster> clusters =
	    ClustersCreator(fragments, matrix, Cobalt::Geometry::CFVector(1, 0)).CreateClusters(groups);
	ASSERT_EQ(clusters.Size(), 3);
	// A box 40 wide projects onto 41 columns because its right end counts too.
	EXPECT_EQ(clusters[0].Region()->GetBoundingRect(), LObj::CRect(0, 0, 41, 1));
	// The huge threshold lets any distance pass, so only the overlap rule can keep clusters apart.
	// Fragments 0 and 1 cover the same 41 columns and are refused; 0 and 2 are disjoint and merge.
	// The merged cluster then shares 41 of 82 columns with fragment 1, which is refused again.
	const LObj::CArray<LObj::CArray<int>> result = CHistogramClusterizer({1e9, true}).Clusterize(clusters);
	// The first fragment joins the one beside the second, never the one below it.
	ASSERT_EQ(result.Size(), 2);
	EXPECT_EQ(std::vector<int>(result[0].begin(), result[0].end()), (std::vector<int>{0, 2}));
	EXPECT_EQ(std::vector<int>(result[1].begin(), result[1].end()), (std::vector<int>{1}));

	const CFixedSizeMatrix shortMatrix(2, 2);
	TestSupport::ExpectInternalError(
	    [&] {
		    ClustersCreator(fragments, shortMatrix, Cobalt::Geometry::CFVector(1, 0)).CreateClusters(groups);
	    },
	    "fragments.Size() == matrix.Height()");
}

// A naive reference: every distance recomputed after each merge.
struct CReferenceCluster
{
	std::vector<double> Distribution;
	// The covered columns one by one, so that union and overlap can be simply counted.
	std::set<int> Pixels;
	CFPoint Centre;
	double MeanHeight;
	double Weight;
	int Count;
	// Indexes of the original clusters in the order they were merged; they also identify the
	// cluster in the list of refused pairs.
	std::vector<int> Positions;
};

// The largest difference between the two running sums over the entries [from, to), raised by the
// geometry factors if these are in use.
double referenceDistance(const CReferenceCluster& a, const CReferenceCluster& b,
                         const CHistogramClusterizationParams& params, int from, int to)
{
	double r = 0;
	for (int i = from; i < to; i++) {
		r = std::max(
		    r, std::abs(a.Distribution[static_cast<size_t>(i)] - b.Distribution[static_cast<size_t>(i)]));
		// An early return gives only a partial maximum, but that is enough: the factors below are
		// at least 1, so they could not bring the distance back under the threshold.
		if (r > params.Threshold) {
			return r;
		}
	}
	if (!params.UseGeometry) {
		return r;
	}
	// Widths run from the first to the last covered column, so gaps inside a merged cluster count
	// as well.
	const double widths =
	    (*a.Pixels.rbegin() - *a.Pixels.begin() + 1) + (*b.Pixels.rbegin() - *b.Pixels.begin() + 1);
	const double f =
	    std::max(1.0, std::hypot(a.Centre.x - b.Centre.x, a.Centre.y - b.Centre.y) / (0.6 * widths));
	return r * f * f * (1 + std::abs(a.MeanHeight - b.MeanHeight) / (a.MeanHeight + b.MeanHeight));
}

// Takes the clusters by value because it merges and erases them. At least one is needed, as the
// first sets the length of the distributions.
std::vector<std::vector<int>> referenceClusterize(std::vector<CReferenceCluster> clusters,
                                                  const CHistogramClusterizationParams& params)
{
	const int length = static_cast<int>(clusters[0].Distribution.size());
	// Narrows the comparison to entries that can differ. Leading entries where every sum is 0 and
	// trailing ones where every sum has practically reached 1 add nothing: for {0, 0.5, 1} and {0,
	// 0.25, 1} only entry 1 remains, with from = 1 and to = 2.
	int from = length;
	int to = 0;
	for (const CReferenceCluster& c : clusters) {
		for (int i = 0; i < length; i++) {
			if (c.Distribution[static_cast<size_t>(i)] > DBL_EPSILON) {
				from = std::min(from, i);
			}
			if (c.Distribution[static_cast<size_t>(i)] < 0.9999998807907104) {
				to = std::max(to, i + 1);
			}
		}
	}
	// Pairs turned down for overlap, keyed by the members of both sides. Once either side grows
	// its key changes, so the new pair is examined afresh.
	std::set<std::pair<std::vector<int>, std::vector<int>>> refused;
	// Each round either merges two clusters or adds a refused pair, so the loop ends.
	for (;;) {
		int bestR = -1;
		int bestQ = -1;
		double best = DBL_MAX;
		for (size_t r = 0; r < clusters.size(); r++) {
			for (size_t q = r + 1; q < clusters.size(); q++) {
				if (refused.count({clusters[r].Positions, clusters[q].Positions}) > 0) {
					continue;
				}
				const double d = referenceDistance(clusters[r], clusters[q], params, from, to);
				// The strict comparison leaves ties to the pair found first, which decides the
				// order of merging and so the expected groups.
				if (d < best) {
					best = d;
					bestR = static_cast<int>(r);
					bestQ = static_cast<int>(q);
				}
			}
		}
		// Stops when no pair is left or the closest is too far; a distance equal to the threshold
		// still merges.
		if (bestR < 0 || best > params.Threshold) {
			break;
		}
		CReferenceCluster& a = clusters[static_cast<size_t>(bestR)];
		const CReferenceCluster& b = clusters[static_cast<size_t>(bestQ)];
		std::set<int> united = a.Pixels;
		united.insert(b.Pixels.begin(), b.Pixels.end());
		int common = 0;
		for (const int pixel : a.Pixels) {
			common += static_cast<int>(b.Pixels.count(pixel));
		}
		// Shared columns over all columns covered by either cluster. A refused pair is only
		// skipped, and the search goes on with the next closest.
		if (static_cast<double>(common) / static_cast<double>(united.size()) > 0.05) {
			refused.insert({a.Positions, b.Positions});
			continue;
		}
		// The averages below need the old weights and counts, so a.Weight and a.Count may be
		// updated only after the values that use them.
		const double w = a.Weight + b.Weight;
		a.Centre = CFPoint((a.Centre.x * a.Weight + b.Centre.x * b.Weight) / w,
		                   (a.Centre.y * a.Weight + b.Centre.y * b.Weight) / w);
		// Averaged by number of fragments, unlike the centre and the distribution, which go by
		// weight.
		a.MeanHeight = (a.Count * a.MeanHeight + b.Count * b.MeanHeight) / (a.Count + b.Count);
		a.Count += b.Count;
		for (size_t i = 0; i < a.Distribution.size(); i++) {
			a.Distribution[i] = (a.Weight * a.Distribution[i] + b.Weight * b.Distribution[i]) / w;
		}
		a.Weight = w;
		a.Pixels = united;
		a.Positions.insert(a.Positions.end(), b.Positions.begin(), b.Positions.end());
		// Must come last, since b refers into the vector and the erase ends its use. The cluster a
		// stands before it and keeps its place.
		clusters.erase(clusters.begin() + bestQ);
	}
	std::vector<std::vector<int>> groups;
	for (const CReferenceCluster& c : clusters) {
		groups.push_back(c.Positions);
	}
	return groups;
}

TEST(HistogramClusterizationTests, ClusterizeMatchesANaiveReference)
{
	// A fixed seed makes the trials repeat from run to run.
	std::mt19937 random(3);
	// The last trials hold more clusters on longer distributions, where most pairs lie apart.
	for (int trial = 0; trial < 208; trial++) {
		SCOPED_TRACE(trial);
		const bool wide = trial >= 200;
		const int count = std::uniform_int_distribution<int>(wide ? 50 : 1, wide ? 80 : 30)(random);
		const int length = wide ? 40 : 8;
		LObj::CArray<CTextFragment> fragments;
		LObj::CArray<CCluster> clusters;
		std::vector<CReferenceCluster> reference;
		for (int i = 0; i < count; i++) {
			const int left = std::uniform_int_distribution<int>(0, 400)(random);
			const int width = std::uniform_int_distribution<int>(5, 60)(random);
			const int top = std::uniform_int_distribution<int>(0, 400)(random);
			const int height = std::uniform_int_distribution<int>(5, 20)(random);
			fragments.Add(BoxFragment(left, top, width, height));
			// Mass in a few neighbouring entries, as fragments of nearby lines have.
			std::vector<double> values(length, 0.0);
			// Starts at most at length - 3, so that the three entries written from here stay
			// inside the distribution.
			const int start = std::uniform_int_distribution<int>(0, length - 3)(random);
			for (int k = 0; k < 3; k++) {
				values[static_cast<size_t>(start + k)] = std::uniform_int_distribution<int>(0, 4)(random);
			}
			// Keeps the total at 1 or more, so the distribution is never empty and its running
			// sums always end at 1.
			values[static_cast<size_t>(start)] += 1;
			// One column more than the width, as ClustersCreator projects a box; the pixel set
			// below includes left + width for the same reason.
			clusters.Add(CCluster(vectorOf(values), interval(left, left + width + 1).Ptr(),
			                      LObj::CArray<int>{i}, fragments));
			const CCluster& made = clusters.Last();
			std::set<int> pixels;
			for (int x = left; x <= left + width; x++) {
				pixels.insert(x);
			}
			// The starting values are read from the built cluster, so this test compares the
			// merging alone and both sides begin with identical numbers.
			reference.push_back({valuesOf(made.Distribution()),
			                     pixels,
			                     made.Centre(),
			                     made.MeanHeight(),
			                     made.Weight(),
			                     1,
			                     {i}});
		}
		// A random threshold for each trial, with geometry in use on the even ones.
		const CHistogramClusterizationParams params{std::uniform_real_distribution<double>(0.05, 0.6)(random),
		                                            trial % 2 == 0};
		// Changes the clusters in place; the reference holds its own copies, taken beforehand.
		const LObj::CArray<LObj::CArray<int>> groups = CHistogramClusterizer(params).Clusterize(clusters);
		const std::vector<std::vector<int>> expected = referenceClusterize(reference, params);
		// Asserted before the loop, which indexes both lists by the same number.
		ASSERT_EQ(groups.Size(), static_cast<int>(expected.size()));
		for (int g = 0; g < groups.Size(); g++) {
			EXPECT_EQ(std::vector<int>(groups[g].begin(), groups[g].end()), expected[static_cast<size_t>(g)]);
		}
	}
}

} // namespace
} // namespace Image::LinesTrackerClusterization
