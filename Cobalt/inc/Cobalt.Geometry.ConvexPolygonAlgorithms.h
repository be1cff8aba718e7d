#pragma once
// The algorithms behind the convex polygons, over the point type of a family: hull construction
// (a Graham scan over the points sorted around the pivot), the linear merge of two hulls, point
// containment by binary search over the wedges around vertex 0, and array rotation.

#include <Cobalt.Geometry.ConvexPolygon.h>

#include <LObj/Sort.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Cobalt {

// Rotates the array left by first (reduced modulo the size) in place: the element at first moves to
// the front and the cyclic order stays. A negative shift or an empty array is a contract violation.
template <class TArray> void ShiftArray(TArray& array, int first)
{
	const int size = array.Size();
	LOBJ_CHECK(first >= 0 && size > 0);
	first %= size;
	std::reverse(array.begin(), array.begin() + first);
	std::reverse(array.begin() + first, array.end());
	std::reverse(array.begin(), array.end());
}

} // namespace Cobalt

namespace Cobalt::Geometry {

// Smallest y, then smallest x; exact in all families.
template <class TPoint> bool IsLowerPivot(const TPoint& a, const TPoint& b)
{
	return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// The index of the first lowest-leftmost point; -1 for none.
template <class TPoint> int FindPivot(const LObj::CArray<TPoint>& points)
{
	int pivot = points.IsEmpty() ? -1 : 0;
	for (int i = 1; i < points.Size(); i++) {
		if (IsLowerPivot(points[i], points[pivot])) {
			pivot = i;
		}
	}
	return pivot;
}

// Keeps the points that turn strictly right on the image (side +1 of the previous hull edge); the
// points must be sorted around the first one.
template <class TPoint> void PerformGrahamScan(LObj::CArray<TPoint>& points)
{
	if (points.Size() <= 2) {
		return;
	}
	LObj::CFastArray<TPoint, 4> stack;
	stack.Add(points[0]);
	stack.Add(points[1]);
	for (int i = 2; i < points.Size(); i++) {
		const TPoint& point = points[i];
		while (stack.Size() >= 2 &&
		       GetPointSide(stack[stack.Size() - 2], stack.Last(), point) != Line::PS_Positive) {
			stack.DeleteLast();
		}
		stack.Add(point);
	}
	points = std::move(stack);
}

// Sorts the points around the pivot by the comparer's order, for the scan.
template <class TPoint> void PrepareGrahamScan(LObj::CArray<TPoint>& points, const TPoint& pivot)
{
	using TLine = typename CGeometryFamily<TPoint>::TLine;
	points.QuickSort(CPointsComparer<TPoint, TLine>(pivot));
}

// Drops the points strictly inside the polygon of the points extreme along eight directions (counter-
// clockwise with y up; a polygon of input points): strictly left of each of its edges, such a point
// lies strictly inside the hull, so that the scan would drop it too. Exact for coordinates below 2^30
// in magnitude.
inline void DropPointsInsideExtremes(LObj::CArray<LObj::CPoint>& points)
{
	static constexpr int directionX[] = {1, 1, 0, -1, -1, -1, 0, 1};
	static constexpr int directionY[] = {0, 1, 1, 1, 0, -1, -1, -1};
	LObj::CPoint extremes[8];
	int64_t largest[8];
	for (int k = 0; k < 8; k++) {
		extremes[k] = points[0];
		largest[k] = int64_t{directionX[k]} * points[0].x + int64_t{directionY[k]} * points[0].y;
	}
	for (const LObj::CPoint& point : points) {
		for (int k = 0; k < 8; k++) {
			const int64_t value = int64_t{directionX[k]} * point.x + int64_t{directionY[k]} * point.y;
			if (value > largest[k]) {
				largest[k] = value;
				extremes[k] = point;
			}
		}
	}
	// The polygon's edges, without those of length 0.
	LObj::CPoint starts[8];
	LObj::CPoint ends[8];
	int edges = 0;
	for (int k = 0; k < 8; k++) {
		if (!(extremes[k] == extremes[(k + 1) % 8])) {
			starts[edges] = extremes[k];
			ends[edges] = extremes[(k + 1) % 8];
			edges++;
		}
	}
	if (edges < 3) {
		return;
	}
	const auto isInside = [&](const LObj::CPoint& point) {
		for (int e = 0; e < edges; e++) {
			const int64_t side = (int64_t{ends[e].x} - starts[e].x) * (int64_t{point.y} - starts[e].y) -
			                     (int64_t{ends[e].y} - starts[e].y) * (int64_t{point.x} - starts[e].x);
			if (side <= 0) {
				return false;
			}
		}
		return true;
	};
	points.SetSize(static_cast<int>(std::remove_if(points.begin(), points.end(), isInside) - points.begin()));
}

// The same for integer points. Where every coordinate is below 2^30 in magnitude the points inside the
// extremes go first, and the side of a point is the exact cross product of the offsets from the pivot
// and the distance their exact squared length: a cheaper comparison and sort give the same sequence
// (points that compare equal coincide).
inline void PrepareGrahamScan(LObj::CArray<LObj::CPoint>& points, const LObj::CPoint& pivot)
{
	constexpr int limit = 1 << 30;
	const bool isSmall = std::all_of(points.begin(), points.end(), [](const LObj::CPoint& p) {
		return p.x > -limit && p.x < limit && p.y > -limit && p.y < limit;
	});
	if (!isSmall) {
		points.QuickSort(CPointsComparer<LObj::CPoint, CLine>(pivot));
		return;
	}
	DropPointsInsideExtremes(points);
	struct COffset
	{
		int32_t dx;
		int32_t dy;
	};
	std::vector<COffset> offsets(static_cast<size_t>(points.Size()));
	for (int i = 0; i < points.Size(); i++) {
		offsets[i] = {points[i].x - pivot.x, points[i].y - pivot.y};
	}
	// a before b: a on the negative side of pivot -> b, or on its line and nearer.
	std::sort(offsets.begin(), offsets.end(), [](const COffset& a, const COffset& b) {
		const int64_t side = int64_t{b.dx} * a.dy - int64_t{b.dy} * a.dx;
		if (side != 0) {
			return side < 0;
		}
		return int64_t{a.dx} * a.dx + int64_t{a.dy} * a.dy < int64_t{b.dx} * b.dx + int64_t{b.dy} * b.dy;
	});
	for (int i = 0; i < points.Size(); i++) {
		points[i] = LObj::CPoint(pivot.x + offsets[i].dx, pivot.y + offsets[i].dy);
	}
}

// Turns the points into their convex hull in canonical form.
template <class TPoint> void BuildConvexHull(LObj::CArray<TPoint>& points)
{
	if (points.Size() >= 2) {
		PrepareGrahamScan(points, TPoint(points[FindPivot(points)]));
		for (int k = points.Size() - 1; k >= 1; k--) {
			if (AreCoinciding(points[k], points[k - 1])) {
				points.DeleteAt(k);
			}
		}
		while (points.Size() >= 2 && AreCoinciding(points.Last(), points[0])) {
			points.DeleteLast();
		}
	}
	PerformGrahamScan(points);
}

// Keeps the stretch of the chain's vertex cycle that runs in increasing order as seen from the
// comparer's pivot: the far side of the chain between its two tangent points.
template <class TPoint, class TLine>
void RemoveViolatingChainPoints(const CPointsComparer<TPoint, TLine>& comparer, LObj::CArray<TPoint>& chain)
{
	const int n = chain.Size();
	if (n < 2) {
		return;
	}
	int start = n - 1;
	for (int i = 0; i + 1 < n; i++) {
		if (comparer.Predicate(chain[i], chain[i + 1])) {
			start = i;
			break;
		}
	}
	int end = 0;
	for (int k = n; k >= start + 1; k--) {
		if (comparer.Predicate(chain[k - 1], chain[k % n])) {
			end = k % n;
			break;
		}
	}
	if (end != 0) {
		chain.SetSize(end + 1);
	} else {
		chain.Add(TPoint(chain[0]));
	}
	chain.DeleteAt(0, start);
}

// Merges two arrays sorted by the comparer; of two coinciding points the first array's is kept.
template <class TPoint, class TLine>
void MergeSortedArraysDiscardDuplicates(const LObj::CArray<TPoint>& a, const LObj::CArray<TPoint>& b,
                                        LObj::CArray<TPoint>& out,
                                        const CPointsComparer<TPoint, TLine>& comparer)
{
	out.DeleteAll();
	out.SetBufferSize(a.Size() + b.Size());
	int i = 0;
	int j = 0;
	while (i < a.Size() && j < b.Size()) {
		if (comparer.Predicate(a[i], b[j])) {
			out.Add(a[i++]);
		} else if (AreCoinciding(a[i], b[j])) {
			out.Add(a[i++]);
			j++;
		} else {
			out.Add(b[j++]);
		}
	}
	for (; i < a.Size(); i++) {
		out.Add(a[i]);
	}
	for (; j < b.Size(); j++) {
		out.Add(b[j]);
	}
}

// The canonical hull of two canonical vertex arrays, in linear time.
template <class TPoint>
void MergeConvexHulls(const LObj::CArray<TPoint>& a, const LObj::CArray<TPoint>& b, LObj::CArray<TPoint>& out)
{
	using TLine = typename CGeometryFamily<TPoint>::TLine;
	out.DeleteAll();
	const bool baseIsA = IsLowerPivot(a[0], b[0]);
	const LObj::CArray<TPoint>& base = baseIsA ? a : b;
	LObj::CArray<TPoint> chain = baseIsA ? b : a;
	// No point of the chain's polygon is lower than the pivot: it sees the chain from outside.
	const CPointsComparer<TPoint, TLine> comparer(base[0]);
	RemoveViolatingChainPoints(comparer, chain);
	MergeSortedArraysDiscardDuplicates(base, chain, out, comparer);
	PerformGrahamScan(out);
}

// The on-edge test of the containment: an exact zero squared distance for the integer families,
// below Precision² for the floating one.
template <class TPoint> bool IsPointOnConvexEdge(const TPoint& point, const TPoint& start, const TPoint& end)
{
	using TSegment = typename CGeometryFamily<TPoint>::TSegment;
	const auto distance = Distance(point, TSegment(start, end));
	if constexpr (std::is_same_v<TPoint, CFPoint>) {
		return distance.value < Precision * Precision;
	} else {
		return distance.numerator == 0;
	}
}

// Whether the point lies inside the canonical convex polygon, or on its boundary unless that is
// excluded. Logarithmic: a binary search finds the wedge around vertex 0, then one side test.
template <class TPoint, class TPolygon>
bool IsPointInsideConvexPolygon(const TPoint& point, const TPolygon& polygon, bool excludeBoundary = false)
{
	using TLine = typename CGeometryFamily<TPoint>::TLine;
	const int n = polygon.Size();
	if (n == 0 || IsLowerPivot(point, polygon[0])) {
		return false;
	}
	if (n == 1) {
		return !excludeBoundary && AreCoinciding(point, polygon[0]);
	}
	if (n == 2) {
		return !excludeBoundary && IsPointOnConvexEdge(point, polygon[0], polygon[1]);
	}
	const CPointsComparer<TPoint, TLine> comparer(polygon[0]);
	const int m = LObj::FindInsertionPoint(point, polygon.begin(), n, comparer);
	const TPoint& start = polygon[m - 1];
	const TPoint& end = polygon[m % n];
	if (GetPointSide(start, end, point) == Line::PS_Positive) {
		// The wedge of the last vertex also holds the closing edge back to vertex 0, which the search
		// never names: a point on it is on the boundary.
		return !(excludeBoundary && m == n - 1 && IsPointOnConvexEdge(point, polygon[n - 1], polygon[0]));
	}
	return !excludeBoundary && IsPointOnConvexEdge(point, start, end);
}

namespace Detail {

template <class TSelf, class TPolygon>
TSelf CConvexPolygonBase<TSelf, TPolygon>::fromCanonicalVertices(const LObj::CArray<TPoint>& vertices)
{
	TSelf result;
	if (!vertices.IsEmpty()) {
		result.vertices() = vertices;
	}
	return result;
}

template <class TSelf, class TPolygon>
void CConvexPolygonBase<TSelf, TPolygon>::copyVertices(LObj::CArray<TPoint>& vertices) const
{
	vertices.DeleteAll();
	vertices.SetBufferSize(this->Size());
	for (const TPoint& point : *this) {
		vertices.Add(point);
	}
}

template <class TSelf, class TPolygon>
TSelf CConvexPolygonBase<TSelf, TPolygon>::ConstructFromPointsArray(const TPoint* points, int count)
{
	LOBJ_CHECK(count >= 0 && (points != nullptr || count == 0));
	TSelf result;
	if (count > 0) {
		LObj::CArray<TPoint>& vertices = result.vertices();
		vertices.SetBufferSize(count);
		for (int i = 0; i < count; i++) {
			vertices.Add(points[i]);
		}
		BuildConvexHull(vertices);
	}
	return result;
}

template <class TSelf, class TPolygon> void CConvexPolygonBase<TSelf, TPolygon>::Transpose()
{
	TPolygon::Transpose();
	if (this->Size() < 2) {
		return;
	}
	LObj::CArray<TPoint>& points = vertices();
	ShiftArray(points, FindPivot(points) + 1);
	std::reverse(points.begin(), points.end());
}

template <class TSelf, class TPolygon>
bool CConvexPolygonBase<TSelf, TPolygon>::IsEqual(const TSelf& other) const
{
	if (this->Size() != other.Size()) {
		return false;
	}
	for (int i = 0; i < this->Size(); i++) {
		if (!AreCoinciding((*this)[i], other[i])) {
			return false;
		}
	}
	return true;
}

template <class TSelf, class TPolygon> void CConvexPolygonBase<TSelf, TPolygon>::MergeWith(const TSelf& other)
{
	if (this->IsEmpty()) {
		static_cast<TSelf&>(*this) = other;
		return;
	}
	if (other.IsEmpty()) {
		return;
	}
	LObj::CFastArray<TPoint, 4> own;
	copyVertices(own);
	LObj::CFastArray<TPoint, 4> others;
	other.copyVertices(others);
	LObj::CFastArray<TPoint, 4> merged;
	MergeConvexHulls<TPoint>(own, others, merged);
	static_cast<TSelf&>(*this) = fromCanonicalVertices(merged);
}

template <class TSelf, class TPolygon>
bool CConvexPolygonBase<TSelf, TPolygon>::Contains(const TPoint& point) const
{
	return IsPointInsideConvexPolygon(point, *this, false);
}

template <class TSelf, class TPolygon>
bool CConvexPolygonBase<TSelf, TPolygon>::Contains(const TSegment& segment) const
{
	return Contains(segment.start) && Contains(segment.end);
}

template <class TSelf, class TPolygon>
bool CConvexPolygonBase<TSelf, TPolygon>::Contains(const TSelf& other) const
{
	TSelf merged = static_cast<const TSelf&>(*this);
	merged.MergeWith(other);
	return merged.IsEqual(static_cast<const TSelf&>(*this));
}

} // namespace Detail

} // namespace Cobalt::Geometry
