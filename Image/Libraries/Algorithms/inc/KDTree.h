#pragma once
// A 2-d tree over integer points for rectangle and nearest-point queries. T begins with two int32
// fields x and y (image coordinates) and is copied by value; a node at depth d splits on x for even d
// and on y for odd d. Everything in a node's left subtree lies strictly below the node on its axis,
// everything in the right subtree at or above it.
//
// A built tree is balanced around medians estimated from at most 20 points sampled with the tree's own
// generator, which starts at the same seed in every tree: equal inputs give equal trees. Points can
// also be added one by one without rebalancing. All walks use explicit stacks, so a degenerate tree
// (a chain of equal or sorted points) cannot exhaust the call stack.

#include <RandomInRange.h>

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Random.h>
#include <LObj/Values.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

namespace Image {

template <class T> class C2DTree
{
public:
	struct CTreeNode
	{
		T Value;
		int Left = -1;
		int Right = -1;
	};

	// Builds a balanced tree of the points; the tree must be empty.
	void Build(const LObj::CArray<T>& points);
	// Inserts one point as a new leaf.
	void AddPoint(const T& value);

	// Every stored point with left <= x < right and top <= y < bottom, in pre-order.
	void FindPointsInRect(const LObj::CRect& rect, LObj::CArray<T>& result) const;
	// The stored point closest to the query, the first found of equally close ones; the tree must not
	// be empty. Squared distances are 64-bit, so coordinate differences must stay below 2^31.
	T FindNearestPoint(const LObj::CPoint& query) const;

	// The nodes, root first; a built tree holds them in pre-order.
	const LObj::CArray<CTreeNode>& Nodes() const { return nodes; }

private:
	static constexpr int SampleSize = 20;
	static constexpr int PendingReserve = 64;

	LObj::CArray<CTreeNode> nodes;
	LObj::CXorShift64RandomGeneratorEngine randomEngine{42};

	// Where the node made from a list of points is linked.
	struct CBuildTask
	{
		LObj::CArray<T> Points;
		int Depth = 0;
		int* Link = nullptr;
	};

	// The coordinate on the axis of the depth, of a stored value or of a query point.
	template <class Point> static int coordinate(const Point& point, int depth)
	{
		return depth % 2 == 0 ? point.x : point.y;
	}
	int buildNode(const LObj::CArray<T>& points, int depth, LObj::CArray<T>& left, LObj::CArray<T>& right);
	int estimateMedian(const LObj::CArray<T>& points, int axis);
	static int64_t squaredDistance(const LObj::CPoint& query, int64_t x, int64_t y);
	static int64_t distanceToCell(const LObj::CPoint& query, const LObj::CRect& cell);
};

template <class T> void C2DTree<T>::Build(const LObj::CArray<T>& points)
{
	LOBJ_CHECK(nodes.IsEmpty());
	if (points.IsEmpty()) {
		return;
	}
	// Node links are written through pointers into the node array, so it must not move meanwhile.
	nodes.SetBufferSize(points.Size());
	int root = -1;
	LObj::CArray<CBuildTask> tasks;
	tasks.Add(CBuildTask{points, 0, &root});
	while (!tasks.IsEmpty()) {
		CBuildTask task = std::move(tasks.Last());
		tasks.DeleteLast();
		LObj::CArray<T> left;
		LObj::CArray<T> right;
		const int node = buildNode(task.Points, task.Depth, left, right);
		*task.Link = node;
		// The left subtree is built (and draws its samples) before the right one.
		if (!right.IsEmpty()) {
			tasks.Add(CBuildTask{std::move(right), task.Depth + 1, &nodes[node].Right});
		}
		if (!left.IsEmpty()) {
			tasks.Add(CBuildTask{std::move(left), task.Depth + 1, &nodes[node].Left});
		}
	}
	LOBJ_CHECK(root == 0);
}

// Appends the node of a non-empty list and splits the other points into the lists of its subtrees.
template <class T>
int C2DTree<T>::buildNode(const LObj::CArray<T>& points, int depth, LObj::CArray<T>& left,
                          LObj::CArray<T>& right)
{
	const int index = nodes.Size();
	if (points.Size() == 1) {
		nodes.Add(CTreeNode{points[0], -1, -1});
		return index;
	}
	const int median = estimateMedian(points, depth % 2);
	int found = -1;
	for (int i = 0; i < points.Size(); i++) {
		const int value = coordinate(points[i], depth);
		if (value < median) {
			left.Add(points[i]);
		} else if (value == median && found == -1) {
			found = i;
		} else {
			right.Add(points[i]);
		}
	}
	LOBJ_CHECK(found != -1);
	nodes.Add(CTreeNode{points[found], -1, -1});
	return index;
}

// The median of the coordinates of a partial Fisher–Yates sample of at most SampleSize points: the
// upper one of the two middle values for an even sample.
template <class T> int C2DTree<T>::estimateMedian(const LObj::CArray<T>& points, int axis)
{
	const int n = points.Size();
	const int m = std::min(n, SampleSize);
	LObj::CArray<int> order;
	order.SetSize(n);
	for (int i = 0; i < n; i++) {
		order[i] = i;
	}
	int sample[SampleSize] = {};
	for (int j = 0; j < m; j++) {
		const int r = RandomInRange(randomEngine, j, n - 1);
		std::swap(order[j], order[r]);
		sample[j] = coordinate(points[order[j]], axis);
	}
	std::sort(sample, sample + m);
	return sample[m / 2];
}

template <class T> void C2DTree<T>::AddPoint(const T& value)
{
	if (nodes.IsEmpty()) {
		nodes.Add(CTreeNode{value, -1, -1});
		return;
	}
	int node = 0;
	int depth = 0;
	for (;;) {
		CTreeNode& current = nodes[node];
		int& link =
		    coordinate(value, depth) < coordinate(current.Value, depth) ? current.Left : current.Right;
		depth++;
		if (link == -1) {
			const int added = nodes.Size();
			link = added;
			nodes.Add(CTreeNode{value, -1, -1});
			return;
		}
		node = link;
	}
}

template <class T> void C2DTree<T>::FindPointsInRect(const LObj::CRect& rect, LObj::CArray<T>& result) const
{
	result.DeleteAll();
	if (nodes.IsEmpty() || rect.left >= rect.right || rect.top >= rect.bottom) {
		return;
	}
	// Goes down one side in the loop and keeps the other side, when it can hold matches too, for
	// later; the later side is the right one, so results come in pre-order.
	LObj::CArray<std::pair<int, int>> pending;
	pending.SetBufferSize(PendingReserve);
	pending.Add({0, 0});
	while (!pending.IsEmpty()) {
		auto [node, depth] = pending.Last();
		pending.DeleteLast();
		while (node != -1) {
			const CTreeNode& current = nodes.GetPtr()[node];
			const T& p = current.Value;
			if (rect.left <= p.x && p.x < rect.right && rect.top <= p.y && p.y < rect.bottom) {
				result.Add(p);
			}
			const int split = coordinate(p, depth);
			const int lo = depth % 2 == 0 ? rect.left : rect.top;
			const int hi = depth % 2 == 0 ? rect.right : rect.bottom;
			LOBJ_CHECK(lo < hi);
			depth++;
			if (split < hi) {
				if (split >= lo && current.Left != -1) {
					pending.Add({current.Right, depth});
					node = current.Left;
				} else {
					node = current.Right;
				}
			} else {
				node = current.Left;
			}
		}
	}
}

template <class T> T C2DTree<T>::FindNearestPoint(const LObj::CPoint& query) const
{
	LOBJ_CHECK(!nodes.IsEmpty());
	int64_t bestDistance = INT64_MAX;
	int best = -1;
	struct CVisit
	{
		int Node;
		int Depth;
		LObj::CRect Cell;
	};
	// The far side of a node is pushed before its near side, so that it is looked at only after the
	// whole near side, with the best distance found there.
	LObj::CArray<CVisit> pending;
	// Each level leaves at most one far side behind: a balanced tree needs no reallocation.
	pending.SetBufferSize(PendingReserve);
	pending.Add(CVisit{0, 0, LObj::CRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX)});
	while (!pending.IsEmpty()) {
		const CVisit visit = pending.Last();
		pending.DeleteLast();
		if (visit.Node == -1 || distanceToCell(query, visit.Cell) >= bestDistance) {
			continue;
		}
		const CTreeNode& current = nodes.GetPtr()[visit.Node];
		const int64_t distance = squaredDistance(query, current.Value.x, current.Value.y);
		if (distance < bestDistance) {
			bestDistance = distance;
			best = visit.Node;
		}
		const int split = coordinate(current.Value, visit.Depth);
		LObj::CRect below = visit.Cell;
		LObj::CRect above = visit.Cell;
		if (visit.Depth % 2 == 0) {
			below.right = split;
			above.left = split;
		} else {
			below.bottom = split;
			above.top = split;
		}
		const CVisit left{current.Left, visit.Depth + 1, below};
		const CVisit right{current.Right, visit.Depth + 1, above};
		const bool queryBelow = coordinate(query, visit.Depth) < split;
		pending.Add(queryBelow ? right : left);
		pending.Add(queryBelow ? left : right);
	}
	LOBJ_CHECK(best != -1);
	return nodes[best].Value;
}

template <class T> int64_t C2DTree<T>::squaredDistance(const LObj::CPoint& query, int64_t x, int64_t y)
{
	const int64_t dx = query.x - x;
	const int64_t dy = query.y - y;
	return dx * dx + dy * dy;
}

// The distance to the nearest point of the cell (right and bottom exclusive).
template <class T> int64_t C2DTree<T>::distanceToCell(const LObj::CPoint& query, const LObj::CRect& cell)
{
	const auto clamp = [](int64_t value, int64_t begin, int64_t end) {
		return value < begin ? begin : (value > end - 1 ? end - 1 : value);
	};
	return squaredDistance(query, clamp(query.x, cell.left, cell.right),
	                       clamp(query.y, cell.top, cell.bottom));
}

} // namespace Image
