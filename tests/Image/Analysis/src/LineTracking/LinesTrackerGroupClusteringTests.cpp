// The strip-by-strip clustering of groups: groups of overlapping strips that hold a common cluster
// are clustered again as one component, and groups that share nothing come after, unchanged. And the
// number of page-wide strips.

#include "LineTrackingTestFragments.h"

#include <LinesTrackerClusterization.h>
#include <LinesTrackerGroupClustering.h>

#include <ImageServicesFacades.h>

#include <gtest/gtest.h>

#include <vector>

namespace Image::LinesTrackerClusterization {
namespace {

using LineTrackerTextFragment::CTextFragment;
using LineTrackingTests::BoxFragment;

// A cluster of one fragment whose distribution puts all of it in bin `bin` of three, projected on
// [left, left + 40).
CCluster clusterOf(int fragment, int bin, int left, const LObj::CArray<CTextFragment>& fragments)
{
	CFixedSizeVector distribution(3);
	distribution(bin) = 1;
	const LObj::CPtr<IRegion> region = CreateRegion();
	region->SetRect(LObj::CRect(left, 0, left + 40, 1));
	return CCluster(distribution, region.Ptr(), LObj::CArray<int>{fragment}, fragments);
}

std::vector<std::vector<int>> groupsOf(const CClusterizationContext& context)
{
	std::vector<std::vector<int>> groups;
	for (const LObj::CArray<int>& group : context.Groups) {
		groups.emplace_back(group.begin(), group.end());
	}
	return groups;
}

TEST(GroupClusteringTests, OverlappingStripsAndLoneGroups)
{
	LObj::CArray<CTextFragment> fragments;
	for (int i = 0; i < 5; i++) {
		fragments.Add(BoxFragment(i * 50, 0, 40, 10));
	}
	// Clusters 0 and 1 lie on one line (equal distributions), 2 on another, 3 and 4 on a third.
	CClusterizationContext input;
	const int bins[] = {0, 0, 2, 1, 1};
	for (int i = 0; i < 5; i++) {
		input.Clusters.Add(clusterOf(i, bins[i], i * 50, fragments));
		input.Groups.Append().Add(i);
	}
	const CHistogramClusterizer clusterizer({0.5, false});

	// Cluster 1 lies in both strips: merged with 0 in the first, alone in the second. The two groups
	// holding it form one component; the lone group {2} comes after it.
	CClusterizationContext output;
	ClustUsingGroupDistribution(clusterizer, input, {{0, 1}, {1, 2}}, output);
	EXPECT_EQ(groupsOf(output), (std::vector<std::vector<int>>{{0, 1}, {2}}));
	EXPECT_EQ(output.Clusters.Size(), 2);

	// Strips that share nothing: every group as its strip merged it, in strip order.
	CClusterizationContext apart;
	ClustUsingGroupDistribution(clusterizer, input, {{2, 3}, {4}}, apart);
	EXPECT_EQ(groupsOf(apart), (std::vector<std::vector<int>>{{2}, {3}, {4}}));
	// The same with 3 and 4 in one strip: merged there.
	CClusterizationContext merged;
	ClustUsingGroupDistribution(clusterizer, input, {{0, 2}, {3, 4}, {4, 1}}, merged);
	EXPECT_EQ(groupsOf(merged), (std::vector<std::vector<int>>{{3, 4}, {0}, {2}, {1}}));

	CClusterizationContext broken = input;
	broken.Groups.DeleteLast();
	EXPECT_THROW(ClustUsingGroupDistribution(clusterizer, broken, {{0}}, output), LObj::CInternalError);
}

TEST(GroupClusteringTests, PageStripsAreHalfTheGroupsFromOneToTen)
{
	for (const auto& [groups, strips] : {std::pair{25, 10},
	                                     {3, 1},
	                                     {1, 1},
	                                     {0, 1},
	                                     {2, 1},
	                                     {4, 2},
	                                     {5, 2},
	                                     {19, 9},
	                                     {20, 10},
	                                     {21, 10},
	                                     {1000, 10}}) {
		EXPECT_EQ(PageStripCount(groups), strips) << groups << " groups";
	}
	// 25 groups of one line each, far apart (nothing widens a strip): 13 strips of two groups, the
	// last of one.
	LObj::CArray<CTextFragment> fragments;
	LObj::CArray<LObj::CArray<int>> groups;
	for (int i = 0; i < 25; i++) {
		fragments.Add(BoxFragment(10, 100 * i, 200, 10));
		groups.Add(LObj::CArray<int>{i});
	}
	const LObj::CArray<LObj::CArray<int>> strips =
	    CStripClusterizer(fragments, true, PageStripCount(groups.Size())).Clusterize(groups);
	ASSERT_EQ(strips.Size(), 13);
	for (int i = 0; i < strips.Size(); i++) {
		EXPECT_EQ(strips[i].Size(), i < 12 ? 2 : 1) << i;
	}
}

} // namespace
} // namespace Image::LinesTrackerClusterization
