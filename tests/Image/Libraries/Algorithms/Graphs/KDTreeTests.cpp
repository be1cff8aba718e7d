/*
 * Checks a two-dimensional search tree stored as an array of nodes with child indexes, filled
 * either by Build from a whole set or by AddPoint one by one. Test points carry their input
 * position as Index, which tells equal coordinates apart and lets a found point be looked up
 * again. One helper walks the nodes and tests the ordering rule, another compares rectangle and
 * nearest-point answers with a linear scan. The generators have fixed seeds, so a failure repeats
 * from run to run.
 */
#include <KDTree.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

using Image::C2DTree;
using LObj::CArray;
using LObj::CPoint;
using LObj::CRect;

namespace {

// Index takes part in both comparisons. Without it, a tree that returned one of two coinciding
// points twice and missed the other would still match the expected list.
struct CPointWithIndex
{
	int x = 0;
	int y = 0;
	int Index = -1;

	bool operator==(const CPointWithIndex&) const = default;
	bool operator<(const CPointWithIndex& other) const
	{
		return std::tie(x, y, Index) < std::tie(other.x, other.y, other.Index);
	}
};

using CTree = C2DTree<CPointWithIndex>;

// Coordinates run from 0 to range - 1, as the distribution includes both ends. Index equals the
// position in the returned array, which the lookup points[nearest.Index] relies on.
CArray<CPointWithIndex> randomPoints(int count, int range, unsigned seed)
{
	std::mt19937 random(seed);
	std::uniform_int_distribution<int> coordinate(0, range - 1);
	CArray<CPointWithIndex> points;
	for (int i = 0; i < count; i++) {
		const int x = coordinate(random);
		points.Add({x, coordinate(random), i});
	}
	return points;
}

// The products need 64 bits: a difference of 110000 already squares to 12100000000.
int64_t squaredDistance(const CPointWithIndex& p, const CPoint& q)
{
	const int64_t dx = p.x - q.x;
	const int64_t dy = p.y - q.y;
	return dx * dx + dy * dy;
}

// Every node splits its subtrees correctly and each point is stored once.
void expectValidTree(const CTree& tree, int pointCount)
{
	const auto& nodes = tree.Nodes();
	ASSERT_EQ(nodes.Size(), pointCount);
	std::vector<int> seen(pointCount, 0);
	// Walk every node with the list of its ancestors' constraints.
	struct CBound
	{
		int Axis;
		int Split;
		bool Below;
	};
	// Starts at node 0, so the tree must hold at least one point. An explicit stack replaces
	// recursion, and each entry owns a copy of its bounds, one for each ancestor.
	std::vector<std::pair<int, std::vector<CBound>>> stack{{0, {}}};
	while (!stack.empty()) {
		auto [node, bounds] = std::move(stack.back());
		stack.pop_back();
		if (node == -1) {
			continue;
		}
		const auto& current = nodes[node];
		seen[current.Value.Index]++;
		for (const CBound& bound : bounds) {
			const int value = bound.Axis == 0 ? current.Value.x : current.Value.y;
			EXPECT_TRUE(bound.Below ? value < bound.Split : value >= bound.Split) << node;
		}
		// The number of bounds is the depth of the node, so its parity gives the axis: the root
		// splits by x, its children by y. The left side is strictly below the split and the right
		// side takes equal values.
		const int axis = static_cast<int>(bounds.size()) % 2;
		const int split = axis == 0 ? current.Value.x : current.Value.y;
		auto left = bounds;
		left.push_back({axis, split, true});
		auto right = bounds;
		right.push_back({axis, split, false});
		stack.push_back({current.Left, left});
		stack.push_back({current.Right, right});
	}
	EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int count) { return count == 1; }));
}

void expectQueriesLikeBruteForce(const CTree& tree, const CArray<CPointWithIndex>& points, int range,
                                 unsigned seed)
{
	std::mt19937 random(seed);
	// Reaches a tenth beyond the points on both sides. For range 60 the draws are -6 to 66 and the
	// extents of the rectangle -1 to 16, so empty and inverted rectangles can occur too.
	std::uniform_int_distribution<int> coordinate(-range / 10, range + range / 10);
	for (int query = 0; query < 1000; query++) {
		const int x = coordinate(random);
		const int y = coordinate(random);
		const CRect rect(x, y, x + coordinate(random) / 4, y + coordinate(random) / 4);
		CArray<CPointWithIndex> found;
		tree.FindPointsInRect(rect, found);
		std::vector<CPointWithIndex> expected;
		for (const CPointWithIndex& p : points) {
			if (rect.PtInRect({p.x, p.y})) {
				expected.push_back(p);
			}
		}
		std::vector<CPointWithIndex> actual(found.begin(), found.end());
		std::sort(actual.begin(), actual.end());
		std::sort(expected.begin(), expected.end());
		ASSERT_EQ(actual, expected) << "rect query " << query;

		const CPoint target(coordinate(random), coordinate(random));
		int64_t best = INT64_MAX;
		for (const CPointWithIndex& p : points) {
			best = std::min(best, squaredDistance(p, target));
		}
		const CPointWithIndex nearest = tree.FindNearestPoint(target);
		// Compares distances, not points, because several points can be equally near. The next
		// check then shows that the answer is an input point with its coordinates intact.
		ASSERT_EQ(squaredDistance(nearest, target), best) << "nearest query " << query;
		ASSERT_EQ(points[nearest.Index], nearest);
	}
}

} // namespace

TEST(KDTreeTests, BuildIsDeterministicAndBalancedAroundSampledMedians)
{
	// Worked out by hand from the draws of the generator seeded 42.
	const CArray<CPointWithIndex> points{{5, 1, 0}, {2, 7, 1}, {8, 3, 2}, {2, 2, 3},
	                                     {9, 9, 4}, {5, 5, 5}, {1, 8, 6}, {5, 0, 7}};
	CTree tree;
	tree.Build(points);
	// A row is the input index, left child and right child of a node. The root (5, 1) sends x
	// below 5 to nodes 1 to 3 and the rest to nodes 4 to 7; node 1 holds (2, 7) and splits by y,
	// so (2, 2) goes left and (1, 8) right.
	const int expected[][3] = {{0, 1, 4}, {1, 2, 3},  {3, -1, -1}, {6, -1, -1},
	                           {5, 5, 7}, {2, 6, -1}, {7, -1, -1}, {4, -1, -1}};
	ASSERT_EQ(tree.Nodes().Size(), 8);
	for (int i = 0; i < 8; i++) {
		EXPECT_EQ(tree.Nodes()[i].Value.Index, expected[i][0]) << i;
		EXPECT_EQ(tree.Nodes()[i].Left, expected[i][1]) << i;
		EXPECT_EQ(tree.Nodes()[i].Right, expected[i][2]) << i;
	}
	EXPECT_THROW(tree.Build(points), LObj::CInternalError);

	// Two new trees of the same large input are identical, node for node.
	const CArray<CPointWithIndex> many = randomPoints(10000, 100000, 1);
	CTree first;
	CTree second;
	first.Build(many);
	second.Build(many);
	ASSERT_EQ(first.Nodes().Size(), second.Nodes().Size());
	for (int i = 0; i < first.Nodes().Size(); i++) {
		ASSERT_EQ(first.Nodes()[i].Value, second.Nodes()[i].Value) << i;
		ASSERT_EQ(first.Nodes()[i].Left, second.Nodes()[i].Left) << i;
		ASSERT_EQ(first.Nodes()[i].Right, second.Nodes()[i].Right) << i;
	}
	// Pre-order: a left child directly follows its parent.
	for (int i = 0; i < first.Nodes().Size(); i++) {
		if (first.Nodes()[i].Left != -1) {
			ASSERT_EQ(first.Nodes()[i].Left, i + 1);
		}
	}
}

TEST(KDTreeTests, QueriesMatchBruteForce)
{
	// Wide coordinates, and a narrow range with many equal coordinates and points.
	for (const int range : {100000, 60}) {
		const CArray<CPointWithIndex> points = randomPoints(10000, range, 2);
		CTree built;
		built.Build(points);
		expectValidTree(built, points.Size());
		expectQueriesLikeBruteForce(built, points, range, 3);

		CTree grown;
		for (const CPointWithIndex& p : points) {
			grown.AddPoint(p);
		}
		expectValidTree(grown, points.Size());
		expectQueriesLikeBruteForce(grown, points, range, 4);
	}
}

TEST(KDTreeTests, DegenerateTreesAndEdges)
{
	CTree empty;
	empty.Build({});
	EXPECT_TRUE(empty.Nodes().IsEmpty());
	// Starts with a stale point to show that a query replaces the contents of the array.
	CArray<CPointWithIndex> found{{1, 1, 1}};
	empty.FindPointsInRect(CRect(0, 0, 10, 10), found);
	EXPECT_TRUE(found.IsEmpty());
	EXPECT_THROW(empty.FindNearestPoint({0, 0}), LObj::CInternalError);

	CTree single;
	single.Build({{3, 4, 0}});
	ASSERT_EQ(single.Nodes().Size(), 1);
	EXPECT_EQ(single.Nodes()[0].Left, -1);
	EXPECT_EQ(single.Nodes()[0].Right, -1);
	EXPECT_EQ(single.FindNearestPoint({-100, 1000}).Index, 0);

	// Fifty equal points and a few others: each equal one is found once.
	CArray<CPointWithIndex> equal;
	for (int i = 0; i < 50; i++) {
		equal.Add({7, 7, i});
	}
	equal.Add({6, 7, 50});
	equal.Add({7, 8, 51});
	CTree duplicates;
	duplicates.Build(equal);
	expectValidTree(duplicates, equal.Size());
	duplicates.FindPointsInRect(CRect(7, 7, 8, 8), found);
	EXPECT_EQ(found.Size(), 50);
	// Right and bottom are exclusive; an empty rectangle finds nothing.
	duplicates.FindPointsInRect(CRect(6, 7, 7, 8), found);
	EXPECT_EQ(found, (CArray<CPointWithIndex>{{6, 7, 50}}));
	duplicates.FindPointsInRect(CRect(7, 7, 7, 9), found);
	EXPECT_TRUE(found.IsEmpty());
	// Of equally near points the first one found stays.
	EXPECT_EQ(duplicates.FindNearestPoint({7, 7}).Index, duplicates.Nodes()[0].Value.Index);

	// Points added in increasing x and y make a chain of twenty thousand nodes.
	constexpr int ChainLength = 20000;
	CTree chain;
	for (int i = 0; i < ChainLength; i++) {
		// Both coordinates exceed those of the earlier nodes, so the new point goes right at each
		// step and the depth equals the number of points.
		chain.AddPoint({i, i, i});
	}
	EXPECT_EQ(chain.Nodes()[ChainLength - 2].Right, ChainLength - 1);
	EXPECT_EQ(chain.FindNearestPoint({ChainLength + 5, ChainLength}).Index, ChainLength - 1);
	EXPECT_EQ(chain.FindNearestPoint({-3, 2}).Index, 0);
	chain.FindPointsInRect(CRect(ChainLength - 3, 0, ChainLength * 2, ChainLength * 2), found);
	EXPECT_EQ(found, (CArray<CPointWithIndex>{{ChainLength - 3, ChainLength - 3, ChainLength - 3},
	                                          {ChainLength - 2, ChainLength - 2, ChainLength - 2},
	                                          {ChainLength - 1, ChainLength - 1, ChainLength - 1}}));
}

TEST(KDTreeTests, PlainPoints)
{
	C2DTree<CPoint> tree;
	tree.Build({{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}});
	EXPECT_EQ(tree.FindNearestPoint({6, 4}), CPoint(5, 5));
	EXPECT_EQ(tree.FindNearestPoint({100, -3}), CPoint(10, 0));
	CArray<CPoint> found;
	// The right edge 10 drops both points with x = 10, while the bottom edge 11 still admits y =
	// 10.
	tree.FindPointsInRect(CRect(0, 0, 10, 11), found);
	std::sort(found.begin(), found.end(),
	          [](CPoint a, CPoint b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
	EXPECT_EQ(found, (CArray<CPoint>{{0, 0}, {0, 10}, {5, 5}}));
}
