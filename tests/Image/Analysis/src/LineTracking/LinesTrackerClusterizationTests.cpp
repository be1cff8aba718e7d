/*
 * Checks three ways of grouping text fragments: into columns, into chains along the text direction
 * and into strips of already formed groups. Each case lists plain boxes, which become fragments in
 * the same order, so the numbers in the expected groups are positions in the box list. The order
 * of groups and of their members is compared too, not just who belongs together.
 */
#include "LineTrackingTestFragments.h"

#include <LinesTrackerClusterization.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Image::LinesTrackerClusterization {
namespace {

using TGroups = std::vector<std::vector<int>>;

struct CBox
{
	int Left;
	int Top;
	int Width;
	int Height;
};

CFragments fragmentsOf(const std::vector<CBox>& boxes)
{
	CFragments fragments;
	for (const CBox& b : boxes) {
		fragments.Add(LineTrackingTests::BoxFragment(b.Left, b.Top, b.Width, b.Height));
	}
	return fragments;
}

// Plain vectors can be compared with the expected groups directly, and nothing is sorted on the
// way, so order counts.
TGroups groupsOf(const LObj::CArray<LObj::CArray<int>>& groups)
{
	TGroups result;
	for (const LObj::CArray<int>& group : groups) {
		result.emplace_back(group.begin(), group.end());
	}
	return result;
}

LObj::CArray<int> allOf(const CFragments& fragments)
{
	LObj::CArray<int> indexes;
	for (int i = 0; i < fragments.Size(); i++) {
		indexes.Add(i);
	}
	return indexes;
}

TEST(LinesTrackerClusterizationTests, ColumnsAndChains)
{
	struct CCase
	{
		std::string Name;
		std::vector<CBox> Boxes;
		// Ordered by first pixel with rows before columns: in the last case fragment 2 starts on
		// row 0 and so comes before fragment 1 on row 4.
		TGroups Columns;
		// Members run from left to right whatever their index: boxes at 129 and 0 with length 100
		// leave a gap of 29, below the limit of 30, and give {1, 0}. In the overlap case fragment
		// 1 cannot follow 0, but 2 follows 1 after a gap of 210 - 190 = 20.
		TGroups Chains;
	};
	// Blocks of three 40 x 10 lines 4 pixels apart; dilation by 7 up and down.
	const std::vector<CCase> cases = {
	    {"blocks side by side",
	     {{0, 0, 40, 10},
	      {0, 14, 40, 10},
	      {0, 28, 40, 10},
	      {100, 0, 40, 10},
	      {100, 14, 40, 10},
	      {100, 28, 40, 10}},
	     {{0, 1, 2}, {3, 4, 5}},
	     {{0}, {1}, {2}, {3}, {4}, {5}}},
	    {"blocks one above the other, 7 pixels apart",
	     {{0, 0, 40, 10},
	      {0, 14, 40, 10},
	      {0, 28, 40, 10},
	      {0, 45, 40, 10},
	      {0, 59, 40, 10},
	      {0, 73, 40, 10}},
	     {{0, 1, 2, 3, 4, 5}},
	     {{0}, {1}, {2}, {3}, {4}, {5}}},
	    {"blocks one above the other, 15 pixels apart",
	     {{0, 0, 40, 10}, {0, 14, 40, 10}, {0, 53, 40, 10}, {0, 67, 40, 10}},
	     {{0, 1}, {2, 3}},
	     {{0}, {1}, {2}, {3}}},
	    // Mean length 100: the gap limit is 30. Columns only grow vertically and come in the order
	    // of their first pixel.
	    {"a gap of 0.29 lengths", {{129, 0, 100, 10}, {0, 0, 100, 10}}, {{1}, {0}}, {{1, 0}}},
	    {"a gap of 0.31 lengths", {{0, 0, 100, 10}, {131, 0, 100, 10}}, {{0}, {1}}, {{0}, {1}}},
	    {"an overlapping fragment starts its own chain",
	     {{0, 0, 100, 10}, {90, 0, 100, 10}, {210, 0, 100, 10}},
	     {{0, 1}, {2}},
	     {{0}, {1, 2}}},
	    {"a fragment too far up or too tall",
	     {{0, 0, 100, 10}, {110, 4, 100, 10}, {220, 0, 100, 14}},
	     {{0}, {2}, {1}},
	     {{0}, {1}, {2}}},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		const CFragments fragments = fragmentsOf(testCase.Boxes);
		EXPECT_EQ(groupsOf(CColumnClusterizer(fragments).Clusterize()), testCase.Columns);
		EXPECT_EQ(
		    groupsOf(
		        CFastClusterizer(fragments, Cobalt::Geometry::CFVector(1, 0)).Clusterize(allOf(fragments))),
		    testCase.Chains);
	}
	const CFragments none;
	EXPECT_TRUE(CColumnClusterizer(none).Clusterize().IsEmpty());
}

TEST(LinesTrackerClusterizationTests, StripsOfSortedGroups)
{
	struct CCase
	{
		std::string Name;
		// Fragment tops and lefts; one 40 x 10 fragment per group, 3 strips aimed at; T = 30.
		std::vector<int> Tops;
		std::vector<int> Lefts;
		bool Horizontal;
		// Strips may share a group. In the first case the order by top is 1, 3, 4, 0, 5, 2, 6, and
		// 7 / 3 gives runs of 2. The last run holds only 6 at 600, so it also takes 2 at 590,
		// which stays in {5, 2} as well. For two groups 2 / 3 would be 0, and the run length is 1
		// instead.
		TGroups Strips;
	};
	const std::vector<CCase> cases = {
	    {"7 groups: strips start at 0, 2, 4 and 6; the last takes its neighbour within T",
	     {300, 0, 590, 100, 200, 400, 600},
	     {0, 0, 0, 0, 0, 0, 0},
	     true,
	     {{1, 3}, {4, 0}, {5, 2}, {2, 6}}},
	    {"2 groups: runs of 1", {0, 500}, {300, 0}, true, {{0}, {1}}},
	    {"vertical text sorts by x", {0, 500}, {300, 0}, false, {{1}, {0}}},
	};
	for (const CCase& testCase : cases) {
		SCOPED_TRACE(testCase.Name);
		std::vector<CBox> boxes;
		LObj::CArray<LObj::CArray<int>> groups;
		for (size_t i = 0; i < testCase.Tops.size(); i++) {
			boxes.push_back({testCase.Lefts[i], testCase.Tops[i], 40, 10});
			// Group i holds just fragment i, so group numbers and fragment indexes coincide in the
			// expected strips.
			groups.Append().Add(static_cast<int>(i));
		}
		const CFragments fragments = fragmentsOf(boxes);
		EXPECT_EQ(groupsOf(CStripClusterizer(fragments, testCase.Horizontal, 3).Clusterize(groups)),
		          testCase.Strips);
	}
}

} // namespace
} // namespace Image::LinesTrackerClusterization
