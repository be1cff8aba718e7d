// Region outline simplification: boundary trace, chord splitting, corner sharpening and vertex
// deletion.

#include <RegionSimplifier.h>

#include <LinesGeometry.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace Image {

namespace {

constexpr int DirectionCount = 8;
constexpr int StepX[DirectionCount] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int StepY[DirectionCount] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr int RightOf[DirectionCount] = {1, 2, 3, 4, 5, 6, 7, 0};
constexpr int TwiceLeftOf[DirectionCount] = {6, 7, 0, 1, 2, 3, 4, 5};

// Sharpening: a side shorter than this between sides this close to perpendicular becomes a corner.
constexpr double ChamferMaxLength = 15;
constexpr double ChamferMaxAngleDeviation = 3;

int checkedDirection(int direction)
{
	LOBJ_CHECK(direction >= 0 && direction < DirectionCount);
	return direction;
}

int64_t cross(const LObj::CPoint& origin, const LObj::CPoint& a, const LObj::CPoint& b)
{
	return (int64_t{a.x} - origin.x) * (int64_t{b.y} - origin.y) -
	       (int64_t{a.y} - origin.y) * (int64_t{b.x} - origin.x);
}

int64_t squaredDistance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	const int64_t dx = int64_t{a.x} - b.x;
	const int64_t dy = int64_t{a.y} - b.y;
	return dx * dx + dy * dy;
}

// Deletes, one at a time, the vertex of least cost strictly below the limit (ties to the first in
// the order 1, 2, ..., n - 1, 0), while at least four vertices are left before the deletion and
// `goOn(spent)` agrees, spent being the cost just removed (0 before the first choice); stops after the
// deletion that leaves three.
// A vertex's cost depends on it and its two neighbours only, so the costs are kept ordered and after a
// deletion just the two neighbours are measured again: outlines of ragged masks reach this with
// thousands of vertices.
template <class TCost, class TMeasure, class TGoOn>
void deleteVertices(LObj::CArray<LObj::CPoint>& polygon, const TMeasure& measure, TCost limit,
                    const TGoOn& goOn)
{
	const int n = polygon.Size();
	if (n < 4) {
		return;
	}
	// Vertices keep their indices; the live ones form a ring. The first live vertex comes last in
	// the tie order, every other one by its index.
	std::vector<int> previous(n);
	std::vector<int> next(n);
	std::vector<TCost> costs(n);
	for (int i = 0; i < n; i++) {
		previous[i] = (i + n - 1) % n;
		next[i] = (i + 1) % n;
	}
	int first = 0;
	int alive = n;
	constexpr int LastRank = std::numeric_limits<int>::max();
	const auto keyOf = [&](int i) { return std::pair<TCost, int>(costs[i], i == first ? LastRank : i); };
	const auto remeasure = [&](int i) {
		costs[i] = measure(polygon[previous[i]], polygon[i], polygon[next[i]]);
	};
	std::set<std::pair<TCost, int>> order;
	for (int i = 0; i < n; i++) {
		remeasure(i);
		order.insert(keyOf(i));
	}

	bool going = goOn(TCost{});
	while (going && !order.empty() && order.begin()->first < limit) {
		const int chosen = order.begin()->second == LastRank ? first : order.begin()->second;
		const TCost spent = costs[chosen];
		const int before = previous[chosen];
		const int after = next[chosen];
		order.erase(keyOf(chosen));
		order.erase(keyOf(before));
		order.erase(keyOf(after));
		next[before] = after;
		previous[after] = before;
		if (chosen == first) {
			first = after;
		}
		if (alive-- < 5) {
			order.clear();
			break;
		}
		remeasure(before);
		remeasure(after);
		order.insert(keyOf(before));
		order.insert(keyOf(after));
		going = goOn(spent);
	}

	if (alive == n) {
		return;
	}
	LObj::CArray<LObj::CPoint> kept;
	kept.SetBufferSize(alive);
	for (int i = first, k = 0; k < alive; i = next[i], k++) {
		kept.Add(polygon[i]);
	}
	kept.MoveTo(polygon);
}

int64_t roundHalfAway(double value)
{
	// Budgets beyond any region's area all mean "no limit".
	constexpr double limit = 1e18;
	value = std::min(value, limit);
	return static_cast<int64_t>(value + 0.5);
}

} // namespace

// The runs of every row of the bounding rectangle, so that a membership question is a binary search
// rather than a walk along the row (rows of ragged outlines hold many runs).
class CRegionSimplifier::CRegionRows
{
public:
	explicit CRegionRows(const IRegion* region) : rect(region->GetBoundingRect())
	{
		for (int y = rect.top; y < rect.bottom; y++) {
			const CRleStroke* runs = region->GetLine(y);
			const CRleStroke* end = runs;
			while (!end->IsSentinel()) {
				end++;
			}
			rows.push_back({runs, end});
		}
	}

	bool Contains(const LObj::CPoint& point) const
	{
		if (point.y < rect.top || point.y >= rect.bottom) {
			return false;
		}
		const CRow& row = rows[point.y - rect.top];
		// The first run ending after x.
		const CRleStroke* run = std::upper_bound(row.First, row.Last, point.x,
		                                         [](int x, const CRleStroke& r) { return x < r.End; });
		return run != row.Last && run->Start <= point.x;
	}

private:
	struct CRow
	{
		const CRleStroke* First;
		const CRleStroke* Last;
	};
	LObj::CRect rect;
	std::vector<CRow> rows;
};

void CRegionSimplifier::CreatePolygonApproximation(const IRegion* region, double epsilon,
                                                   double angleThreshold, double areaFraction,
                                                   LObj::CArray<LObj::CPoint>& polygon) const
{
	LOBJ_CHECK(region != nullptr);
	LOBJ_CHECK(polygon.IsEmpty());
	LOBJ_CHECK(epsilon > 0);
	LOBJ_CHECK(angleThreshold >= 0);
	LOBJ_CHECK(areaFraction >= 0);

	LObj::CArray<LObj::CPoint> chain;
	getBoundaryPoints(region, chain);
	if (chain.IsEmpty()) {
		return;
	}
	const int traced = chain.Size();
	chain.Add(chain[0]);
	if (traced < 2) {
		chain.MoveTo(polygon);
		return;
	}
	const int64_t areaBudget = roundHalfAway(static_cast<double>(region->GetArea()) * areaFraction);
	getPolygonalApproximation(chain, epsilon, angleThreshold, areaBudget, polygon);
}

void CRegionSimplifier::getBoundaryPoints(const IRegion* region, LObj::CArray<LObj::CPoint>& points) const
{
	LOBJ_CHECK(region != nullptr);
	LOBJ_CHECK(points.IsEmpty());
	if (region->IsEmpty()) {
		return;
	}
	const LObj::CPoint start = getInitialPoint(region);
	const CRegionRows rows(region);
	points.Add(start);
	LObj::CPoint current = start;
	TStepDirection direction = SD_North;
	for (;;) {
		LObj::CPoint next;
		int turns = 0;
		while (!canMakeStep(current, direction, rows, next)) {
			// Only the start pixel can lack a neighbour: every later one has the pixel it came from.
			if (++turns == DirectionCount) {
				return;
			}
			direction = rotateRight(direction);
		}
		points.Add(next);
		current = next;
		direction = rotateLeftTwice(direction);
		const int count = points.Size();
		if (count >= 3 && points[count - 1] == points[1] && points[count - 2] == points[0]) {
			return;
		}
	}
}

LObj::CPoint CRegionSimplifier::getInitialPoint(const IRegion* region) const
{
	const int top = region->GetBoundingRect().top;
	const LObj::CPoint start(region->GetLine(top)->Start, top);
	LOBJ_CHECK(region->ContainsPoint(start));
	return start;
}

LObj::CPoint CRegionSimplifier::makeStepInDir(const LObj::CPoint& point, TStepDirection direction) const
{
	const int d = checkedDirection(direction);
	return LObj::CPoint(point.x + StepX[d], point.y + StepY[d]);
}

bool CRegionSimplifier::canMakeStep(const LObj::CPoint& point, TStepDirection direction,
                                    const CRegionRows& region, LObj::CPoint& next) const
{
	const LObj::CPoint neighbour = makeStepInDir(point, direction);
	if (!region.Contains(neighbour)) {
		return false;
	}
	next = neighbour;
	return true;
}

CRegionSimplifier::TStepDirection CRegionSimplifier::rotateRight(TStepDirection direction) const
{
	return static_cast<TStepDirection>(RightOf[checkedDirection(direction)]);
}

CRegionSimplifier::TStepDirection CRegionSimplifier::rotateLeftTwice(TStepDirection direction) const
{
	return static_cast<TStepDirection>(TwiceLeftOf[checkedDirection(direction)]);
}

void CRegionSimplifier::getPolygonalApproximation(const LObj::CArray<LObj::CPoint>& points, double epsilon,
                                                  double angleThreshold, int64_t areaBudget,
                                                  LObj::CArray<LObj::CPoint>& polygon) const
{
	polygon.Add(points[0]);
	getRegionApproximationBetween(points, epsilon, 0, points.Size() - 1, polygon);

	// The chain starts at an arbitrary boundary pixel: drop it when it lies on the closing side.
	if (polygon.Size() >= 2) {
		const LObj::CPoint& first = polygon[0];
		const LObj::CPoint& second = polygon[1];
		const LObj::CPoint& last = polygon.Last();
		const double distance = second == last ? Cobalt::GeometryOld::GetDistanceBetweenPoints(first, second)
		                                       : getDistanceToLine(second, last, first);
		if (epsilon > distance) {
			polygon.DeleteAt(0);
		}
	}

	accentuateCorners(polygon);
	if (polygon.Size() < 4) {
		return;
	}
	deleteSmallAngles(polygon, angleThreshold);
	if (polygon.Size() > 3) {
		deletePointsAndSaveArea(polygon, areaBudget);
	}
	if (polygon.Size() >= 4) {
		deleteSmallAngles(polygon, angleThreshold);
	}
}

void CRegionSimplifier::getRegionApproximationBetween(const LObj::CArray<LObj::CPoint>& points,
                                                      double epsilon, int first, int last,
                                                      LObj::CArray<LObj::CPoint>& polygon) const
{
	// Splitting in order: the part before a split point, the point, the part after it. Chains of a
	// whole outline can split about as often as they have points, so the pending parts are kept on a
	// stack of our own rather than on the call stack.
	struct CTask
	{
		int First;
		int Last;
		bool Emit; // append points[First]
	};
	std::vector<CTask> tasks{{first, last, false}};
	while (!tasks.empty()) {
		const CTask task = tasks.back();
		tasks.pop_back();
		if (task.Emit) {
			polygon.Add(points[task.First]);
			continue;
		}
		if (task.Last - task.First <= 1) {
			continue;
		}
		const LObj::CPoint& a = points[task.First];
		const LObj::CPoint& b = points[task.Last];
		// Along one chord the distance grows with |cross product| (or with the squared distance to
		// a when the chord is a single point), so the farthest point is found in exact integers.
		const bool isPoint = a == b;
		int farthest = -1;
		int64_t farthestMeasure = -1;
		for (int i = task.First + 1; i < task.Last; i++) {
			const int64_t measure =
			    isPoint ? squaredDistance(a, points[i]) : std::abs(cross(a, b, points[i]));
			if (measure > farthestMeasure) {
				farthestMeasure = measure;
				farthest = i;
			}
		}
		const double distance = isPoint ? Cobalt::GeometryOld::GetDistanceBetweenPoints(a, points[farthest])
		                                : getDistanceToLine(a, b, points[farthest]);
		if (!(distance > epsilon)) {
			continue;
		}
		tasks.push_back({farthest, task.Last, false});
		tasks.push_back({farthest, farthest, true});
		tasks.push_back({task.First, farthest, false});
	}
}

double CRegionSimplifier::getDistanceToLine(const LObj::CPoint& lineStart, const LObj::CPoint& lineEnd,
                                            const LObj::CPoint& point) const
{
	return static_cast<double>(std::abs(cross(lineStart, lineEnd, point))) /
	       Cobalt::GeometryOld::GetDistanceBetweenPoints(lineStart, lineEnd);
}

void CRegionSimplifier::accentuateCorners(LObj::CArray<LObj::CPoint>& polygon) const
{
	const int n = polygon.Size();
	LOBJ_CHECK(n > 0);
	const auto vertex = [&](int i) -> const LObj::CPoint& { return polygon[((i % n) + n) % n]; };
	std::vector<bool> marked(n);
	for (int i = 0; i < n; i++) {
		const double length = Cobalt::GeometryOld::GetDistanceBetweenPoints(vertex(i), vertex(i + 1));
		const double angle = GetAngle(vertex(i - 1), vertex(i), vertex(i + 1), vertex(i + 2));
		marked[i] = length < ChamferMaxLength && std::abs(angle - 90) < ChamferMaxAngleDeviation;
	}
	LObj::CArray<LObj::CPoint> rebuilt;
	for (int i = 0; i < n;) {
		if (marked[(i + n - 1) % n]) {
			i++;
		} else if (marked[i]) {
			rebuilt.Add(getSidesIntersection(polygon, (i + n - 1) % n, (i + 1) % n));
			i += 2;
		} else {
			rebuilt.Add(polygon[i]);
			i++;
		}
	}
	rebuilt.MoveTo(polygon);
}

LObj::CPoint CRegionSimplifier::getSidesIntersection(const LObj::CArray<LObj::CPoint>& polygon, int side1,
                                                     int side2) const
{
	const int n = polygon.Size();
	LOBJ_CHECK(side1 >= 0 && side1 < n);
	LOBJ_CHECK(side2 >= 0 && side2 < n);
	return CalculateLinesIntersection(polygon[side1], polygon[(side1 + 1) % n], polygon[side2],
	                                  polygon[(side2 + 1) % n]);
}

void CRegionSimplifier::deleteSmallAngles(LObj::CArray<LObj::CPoint>& polygon, double angleThreshold) const
{
	deleteVertices<double>(
	    polygon,
	    [&](const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c) {
		    return getAngle(a, b, c);
	    },
	    angleThreshold, [](double) { return true; });
}

void CRegionSimplifier::deletePointsAndSaveArea(LObj::CArray<LObj::CPoint>& polygon, int64_t areaBudget) const
{
	// Each deletion spends its triangle's area while some budget remains, but a triangle is measured
	// against the whole budget, not against what remains of it.
	int64_t remaining = areaBudget;
	deleteVertices<int64_t>(
	    polygon,
	    [&](const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c) { return getArea(a, b, c); },
	    areaBudget,
	    [&](int64_t spent) {
		    remaining -= spent;
		    return remaining > 0;
	    });
}

int64_t CRegionSimplifier::getArea(const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c) const
{
	// Exact in 64 bits; half the cross product rounded down.
	return std::abs(cross(a, b, c)) / 2;
}

double CRegionSimplifier::getAngle(const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c) const
{
	return GetAngle(a, b, b, c);
}

} // namespace Image
