/*
 * Computes convex hulls of pixel sets in integer arithmetic. For a region, the outermost pixels of
 * each row are collected, thinned and joined into one closed clockwise boundary, which a single
 * stack scan reduces to its corners; the resulting polygon is then turned back into a region.
 * Points without an order are first sorted by angle around a pivot. Both scans share one test for
 * dropping a corner, so they agree on direction and on collinear points.
 */
#include <RegionConvexHull.h>

#include <LObj/Registry.h>

#include <unordered_set>
#include <vector>

namespace Image {

using LObj::CArray;
using LObj::CPoint;

namespace {

// Products in 64 bits: pixel coordinates and their differences fit 32 bits, their products do not.
int64_t cross(const CPoint& u, const CPoint& v)
{
	return int64_t{u.x} * v.y - int64_t{u.y} * v.x;
}

int64_t dot(const CPoint& u, const CPoint& v)
{
	return int64_t{u.x} * v.x + int64_t{u.y} * v.y;
}

CPoint difference(const CPoint& a, const CPoint& b)
{
	return {a.x - b.x, a.y - b.y};
}

// Whether a, the top of the stack above b, must go before q is pushed: a reflex corner of the
// clockwise boundary, a straight continuation or a repeated point.
bool mustPop(const CPoint& b, const CPoint& a, const CPoint& q)
{
	const CPoint u = difference(a, b);
	const CPoint v = difference(q, a);
	const int64_t turn = cross(u, v);
	// A repeated point gives a zero vector, hence turn 0 and dot 0, and is popped. An exact
	// reversal has a negative dot and stays, which lets a two-point boundary keep both its ends.
	return turn < 0 || (turn == 0 && dot(u, v) >= 0);
}

} // namespace

// Goes down the right ends and back up the left ends, which is clockwise with y pointing down. The
// lists may differ in length after thinning, but both must begin in the same top row and finish in
// the same bottom row.
void BuildEndPointsBoundary(const CArray<CPoint>& left, const CArray<CPoint>& right, CArray<CPoint>& boundary)
{
	LOBJ_CHECK(!left.IsEmpty() && !right.IsEmpty());
	boundary.SetBufferSize(left.Size() + right.Size());
	boundary = right;
	// In a row one pixel wide the left and right ends coincide, and the shared pixel is added
	// once. The same holds for the top row below.
	if (left.Last() != right.Last()) {
		boundary.Add(left.Last());
	}
	for (int i = left.Size() - 2; i >= 1; i--) {
		boundary.Add(left[i]);
	}
	// With a single left end, First is Last and has been dealt with above.
	if (left.Size() > 1 && left.First() != right.First()) {
		boundary.Add(left.First());
	}
}

namespace {

struct CPointHash
{
	size_t operator()(const CPoint& point) const
	{
		// The casts through 32 unsigned bits keep a negative y from spreading its sign into the
		// half that holds x.
		return std::hash<uint64_t>()((uint64_t{static_cast<uint32_t>(point.x)} << 32) |
		                             static_cast<uint32_t>(point.y));
	}
};

struct CPointAndDirection
{
	CPoint Point;
	CPoint Direction;
	int64_t SquaredLength;
};

// By angle from +x towards +y around the pivot, then by distance.
struct CPointsSortFunction
{
	bool Predicate(const CPointAndDirection& a, const CPointAndDirection& b) const
	{
		// Comparing cross products avoids division and angles. It is a valid order only because
		// the pivot has the least y, then the least x, so that all directions lie within half a
		// turn.
		const int64_t left = int64_t{a.Direction.y} * b.Direction.x;
		const int64_t right = int64_t{a.Direction.x} * b.Direction.y;
		return left < right || (left == right && a.SquaredLength < b.SquaredLength);
	}
	bool IsEqual(const CPointAndDirection& a, const CPointAndDirection& b) const
	{
		return a.Point == b.Point;
	}
	void Swap(CPointAndDirection& a, CPointAndDirection& b) const { std::swap(a, b); }
};

} // namespace

// Drops the inside of vertical runs, which can hold no hull corner. Points at x = 4 and y = 0, 1,
// 2, 3 leave only y = 0 and y = 3. The first and last points stay, and a skipped row ends a run,
// so its neighbours stay too.
void filterMiddlePoints(const CArray<CPoint>& in, CArray<CPoint>& out)
{
	out.DeleteAll();
	LOBJ_CHECK(!in.IsEmpty());
	const int n = in.Size();
	out.SetBufferSize(n);
	out.Add(in[0]);
	for (int i = 1; i + 1 < n; i++) {
		const bool middle = in[i - 1].x == in[i].x && in[i].x == in[i + 1].x && in[i - 1].y + 1 == in[i].y &&
		                    in[i].y + 1 == in[i + 1].y;
		if (!middle) {
			out.Add(in[i]);
		}
	}
	if (n >= 2) {
		out.Add(in[n - 1]);
	}
}

void GetRegionOrderedEndPoints(const IRegion* region, CArray<CPoint>& leftEnds, CArray<CPoint>& rightEnds)
{
	LOBJ_CHECK(region != nullptr && !region->IsEmpty());
	const LObj::CRect bounds = region->GetBoundingRect();
	// Rows are read at x >= 0: a region reaching left of 0 is read from a shifted copy.
	const int shift = bounds.left < 0 ? -bounds.left : 0;
	LObj::CPtr<IRegion> shifted;
	if (shift > 0) {
		shifted = region->Duplicate();
		LOBJ_CHECK(shifted != nullptr);
		shifted->Offset(shift, 0);
		region = shifted.Ptr();
	}
	CArray<CPoint> left;
	CArray<CPoint> right;
	// The vertical bounds were taken before the shift, which moves only x, so they still fit the
	// copy.
	for (int y = bounds.top; y < bounds.bottom; y++) {
		const CRleStroke* line = region->GetLine(y);
		if (line->IsSentinel()) {
			continue;
		}
		const CRleStroke* last = line;
		while (!last[1].IsSentinel()) {
			last++;
		}
		// Undoes the shift. End is exclusive, so the last pixel of a run is End - 1.
		left.Add({line->Start - shift, y});
		right.Add({last->End - 1 - shift, y});
	}
	filterMiddlePoints(left, leftEnds);
	filterMiddlePoints(right, rightEnds);
}

void GetRegionOrderedEndPoints(const Rgn::CRegion& region, CArray<CPoint>& leftEnds,
                               CArray<CPoint>& rightEnds)
{
	// Every row of a band holds the band's runs: its ends repeat down the band.
	CArray<CPoint> left;
	CArray<CPoint> right;
	left.SetBufferSize(region.SurroundingRect().Height());
	right.SetBufferSize(region.SurroundingRect().Height());
	for (int band = 0; band < region.lastBand(); band++) {
		if (region.isEmptyBand(band)) {
			continue;
		}
		const Rgn::CRegion::CIntRLEStroke* runs = region.bandRuns(band);
		const int first = runs[0].Start;
		// The count includes a closing entry after the runs, so the last run sits at count - 2.
		const int last = runs[region.bandRunCount(band) - 2].End - 1;
		const int top = region.bands.GetPtr()[band].Top;
		const int bottom = region.bands.GetPtr()[band + 1].Top;
		LOBJ_CHECK(top > INT_MIN && bottom < INT_MAX); // a bounded region
		for (int y = top; y < bottom; y++) {
			left.Add({first, y});
			right.Add({last, y});
		}
	}
	LOBJ_CHECK(!left.IsEmpty());
	filterMiddlePoints(left, leftEnds);
	filterMiddlePoints(right, rightEnds);
}

// Expects a closed boundary in clockwise order whose first point is a hull corner, since that
// point is never popped. In (4,0), (4,4), (2,2), (0,4), (0,0) the dent (2,2) goes when (0,4)
// arrives, because the turn there is -8.
void FindConvexHullVertices(const CArray<CPoint>& boundary, Cobalt::GeometryOld::CPolygon& hull)
{
	const int n = boundary.Size();
	LOBJ_CHECK(n >= 1);
	const CPoint* points = boundary.GetPtr();
	std::vector<CPoint> stack;
	stack.reserve(n + 1);
	stack.push_back(points[0]);
	if (n > 1) {
		stack.push_back(points[1]);
		for (int i = 2; i <= n; i++) {
			// The first point comes round once more at i == n, so that the final corners are
			// tested against it too.
			const CPoint& q = points[i == n ? 0 : i];
			while (stack.size() >= 2 && mustPop(stack[stack.size() - 2], stack.back(), q)) {
				stack.pop_back();
			}
			stack.push_back(q);
		}
		stack.pop_back(); // the repeated first point
		LOBJ_CHECK(stack.size() >= 2);
	}
	hull.Vector().assign(stack.begin(), stack.end());
}

void FindConvexHullUnorderedVertices(const CArray<CPoint>& points, Cobalt::GeometryOld::CPolygon& hull)
{
	LOBJ_CHECK(!points.IsEmpty());
	CPoint pivot = points[0];
	for (const CPoint& point : points) {
		if (point.y < pivot.y || (point.y == pivot.y && point.x < pivot.x)) {
			pivot = point;
		}
	}
	std::unordered_set<CPoint, CPointHash> seen;
	CArray<CPointAndDirection> records;
	for (const CPoint& point : points) {
		// Repeats are dropped before sorting, and so is the pivot, whose zero direction has no
		// angle.
		if (point != pivot && seen.insert(point).second) {
			const CPoint direction = difference(point, pivot);
			records.Add({point, direction, dot(direction, direction)});
		}
	}
	if (records.IsEmpty()) {
		hull.Vector().assign(1, pivot);
		return;
	}
	records.QuickSort(CPointsSortFunction());
	const CPointAndDirection& last = records.Last();
	if (records.Size() == 1) {
		hull.Vector().assign({last.Point, pivot});
		return;
	}
	CArray<CPoint> stack;
	// Starting with the last point under the pivot gives the first record two points to be tested
	// against.
	stack.Add(last.Point);
	stack.Add(pivot);
	for (const CPointAndDirection& record : records) {
		while (mustPop(stack[stack.Size() - 2], stack.Last(), record.Point)) {
			stack.DeleteLast();
			LOBJ_CHECK(stack.Size() >= 2);
		}
		stack.Add(record.Point);
	}
	stack.DeleteLast(); // the last point, pushed a second time
	LOBJ_CHECK(stack.Size() >= 3);
	hull.Vector().assign(stack.Vector().begin(), stack.Vector().end());
}

// The result may be the very object passed in: a region one pixel wide or high is returned without
// a copy. A caller that wants to alter the hull has to duplicate it first.
LObj::CPtr<IRegion> BuildRegionConvexHull(const IRegion* region)
{
	LOBJ_CHECK(region != nullptr && !region->IsEmpty());
	const LObj::CRect bounds = region->GetBoundingRect();
	if (bounds.Width() == 1 || bounds.Height() == 1) {
		return LObj::CPtr<IRegion>(const_cast<IRegion*>(region));
	}
	CArray<CPoint> left;
	CArray<CPoint> right;
	GetRegionOrderedEndPoints(region, left, right);
	CArray<CPoint> boundary;
	BuildEndPointsBoundary(left, right, boundary);
	Cobalt::GeometryOld::CPolygon hull;
	FindConvexHullVertices(boundary, hull);

	const LObj::CPtr<IRegion> result =
	    LObj::CastOrFail<IRegion>(LObj::DoCreateObject(L"Image.Region", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(result != nullptr);
	result->FromPolygon(hull.GetPtr(), hull.Size());
	// Confirms that the trip through the polygon lost no pixel of the region and did not widen its
	// bounds.
	LOBJ_CHECK(result->Contains(region));
	LOBJ_CHECK(result->GetBoundingRect() == bounds);
	return result;
}

} // namespace Image
