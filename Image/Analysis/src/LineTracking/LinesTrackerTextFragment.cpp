/*
 * Turns detected text objects into fragments, finds two perpendicular basic directions among them,
 * sorts fragments and lines by these, and picks segments for the angle maps. A fragment's
 * direction comes from the ends of its polyline, while its height and length come from its
 * quadrangle; the first decides the sorting, the others whether it supplies segments. Normalising
 * a context shifts its fragments and extra lines together, so segments picked afterwards are in
 * the frame's coordinates and not the page's.
 */
#include "LinesTrackerTextFragment.h"

#include <Quadrangle.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace Image::LineTrackerTextFragment {

using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CFVector;
using Cobalt::Geometry::CPolyline;
using Cobalt::Geometry::CSegment;
using Cobalt::Geometry::Precision;

const double BorderCos = std::cos(std::numbers::pi / 4);

namespace {

// Directions are tested with this before an angle is taken from them, because a vector of almost
// no length has no meaningful angle. Comparing squares spares the root.
bool isDegenerate(const CFVector& v)
{
	return v.x * v.x + v.y * v.y < Precision * Precision;
}

double distance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
}

// Only the end points count, whatever the bends between them. A polyline of one point, or one that
// ends where it starts, gives the zero vector, which callers treat as degenerate.
CFVector polylineDirection(const CPolyline& polyline)
{
	LOBJ_CHECK(polyline.Size() >= 1);
	const LObj::CPoint& first = polyline[0];
	const LObj::CPoint& last = polyline[polyline.Size() - 1];
	return CFVector(last.x - first.x, last.y - first.y);
}

// The absolute value makes a direction and its reverse equal. At 30 degrees the cosine is 0.87,
// which is along; at 60 degrees it is 0.5, which is across.
bool isAlong(const CFVector& direction, const CFVector& anchor)
{
	return std::abs(CFVector::AngleCosine(direction, anchor)) > BorderCos;
}

// A rectangle of no width or height still stretches the union to its position.
void includeRect(LObj::CRect& united, const LObj::CRect& rect)
{
	united.left = std::min(united.left, rect.left);
	united.top = std::min(united.top, rect.top);
	united.right = std::max(united.right, rect.right);
	united.bottom = std::max(united.bottom, rect.bottom);
}

CFPoint middle(const CFixedPolygon<4>& polygon, int i, int j)
{
	return CFPoint((polygon[i].x + polygon[j].x) / 2.0, (polygon[i].y + polygon[j].y) / 2.0);
}

// Of the four joins between the middles of facing sides, the shortest (the first on a tie).
CSegment linkSegment(const CFixedPolygon<4>& a, const CFixedPolygon<4>& b)
{
	// The pairs join side 1-2 of one quadrangle to side 3-0 of the other, and 0-1 to 2-3, so they
	// are facing sides only if both quadrangles list their corners in the same order.
	const std::pair<CFPoint, CFPoint> candidates[] = {
	    {middle(a, 1, 2), middle(b, 3, 0)},
	    {middle(a, 3, 0), middle(b, 1, 2)},
	    {middle(a, 0, 1), middle(b, 2, 3)},
	    {middle(a, 2, 3), middle(b, 0, 1)},
	};
	const std::pair<CFPoint, CFPoint>* best = nullptr;
	double bestLength = 0;
	for (const auto& candidate : candidates) {
		const double dx = candidate.second.x - candidate.first.x;
		const double dy = candidate.second.y - candidate.first.y;
		if (best == nullptr || dx * dx + dy * dy < bestLength) {
			best = &candidate;
			bestLength = dx * dx + dy * dy;
		}
	}
	// Middles can fall on half pixels, so lengths are compared unrounded and only the chosen join
	// is rounded.
	return CSegment(LObj::CPoint(std::lround(best->first.x), std::lround(best->first.y)),
	                LObj::CPoint(std::lround(best->second.x), std::lround(best->second.y)));
}

} // namespace

CTextFragment::CTextFragment(const CFixedPolygon<4>& quadrangle, const CPolyline& polyline, int objectIndex)
    : centralPolyline(polyline), quadrangle(quadrangle), direction(polylineDirection(polyline)),
      objectIndex(objectIndex)
{
	const double firstPair =
	    (distance(quadrangle[0], quadrangle[1]) + distance(quadrangle[2], quadrangle[3])) / 2;
	const double secondPair =
	    (distance(quadrangle[3], quadrangle[0]) + distance(quadrangle[1], quadrangle[2])) / 2;
	// The lengths alone decide which pair is the height, without regard to the polyline: a
	// quadrangle 20 wide and 60 tall gets height 20 and length 60.
	height = std::min(firstPair, secondPair);
	length = std::max(firstPair, secondPair);
}

// The quadrangle keeps its corner order, and height and length do not depend on the reading
// direction, so only the polyline and the direction change.
void CTextFragment::Reverse()
{
	CPolyline reversed;
	for (int i = centralPolyline.Size() - 1; i >= 0; i--) {
		reversed.Add(centralPolyline[i]);
	}
	centralPolyline = reversed;
	direction = CFVector(-direction.x, -direction.y);
}

// The direction is a difference of points, so a shift leaves it as it is.
void CTextFragment::Offset(int dx, int dy)
{
	centralPolyline.Offset(dx, dy);
	quadrangle.Offset(dx, dy);
}

void CLinesTrackingContext::NormalizeAndCalculateContext()
{
	LOBJ_CHECK(!isDegenerate(Direction));
	LOBJ_CHECK(!Fragments.IsEmpty());
	for (CTextFragment& fragment : Fragments) {
		// A degenerate direction has no usable sign against the context's direction, so such a
		// fragment stays as it is.
		if (!isDegenerate(fragment.Direction()) &&
		    CFVector::ScalarProduct(fragment.Direction(), Direction) < 0) {
			fragment.Reverse();
		}
	}
	// The frame starts from a real rectangle, which is why an empty fragment list is rejected
	// above. It must be complete before anything moves, since all items have to shift by the same
	// amount. For a frame from (100, 50) to (400, 250) everything moves by (-100, -50) and the
	// size becomes 300 x 200.
	LObj::CRect frame = Fragments[0].Quadrangle().GetRect();
	for (const CTextFragment& fragment : Fragments) {
		includeRect(frame, fragment.CentralPolyline().GetRect());
		includeRect(frame, fragment.Quadrangle().GetRect());
	}
	for (const CPolyline& line : ExtraLines) {
		includeRect(frame, line.GetRect());
	}
	double heights = 0;
	for (CTextFragment& fragment : Fragments) {
		fragment.Offset(-frame.left, -frame.top);
		heights += fragment.Height();
	}
	for (CPolyline& line : ExtraLines) {
		line.Offset(-frame.left, -frame.top);
	}
	MeanHeight = heights / Fragments.Size();
	Size = LObj::CSize(frame.right - frame.left, frame.bottom - frame.top);
}

LObj::CArray<CTextFragment> CRAFTAreasToTextFragments(const IDetectedObjects* objects)
{
	LOBJ_CHECK(objects != nullptr);
	// The list hands out its entries through a non-const accessor; they are only read here.
	IDetectedObjects* list = const_cast<IDetectedObjects*>(objects);
	LObj::CArray<CTextFragment> fragments;
	for (int i = 0; i < list->Count(); i++) {
		const IDetectedTextObject* object = dynamic_cast<const IDetectedTextObject*>(list->Item(i));
		LOBJ_CHECK(object != nullptr);
		CFixedPolygon<4> quadrangle = object->Quadrangle();
		if (!NormalizeQuadrangle(quadrangle)) {
			const LObj::CRect rect = quadrangle.GetRect();
			// The rectangle's right and bottom are taken as lying one past the last pixel: left 10
			// and right 20 give corners at 10 and 19.
			const LObj::CPoint corners[] = {{rect.left, rect.top},
			                                {rect.right - 1, rect.top},
			                                {rect.right - 1, rect.bottom - 1},
			                                {rect.left, rect.bottom - 1}};
			quadrangle = CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(corners, 4));
		}
		const LObj::COptional<CPolyline> polyline = object->CentralPolyline();
		LOBJ_CHECK(polyline.IsValid());
		// The position in the list is kept as the object index, so a fragment can be traced to its
		// object after splitting has changed its place.
		fragments.Add(CTextFragment(quadrangle, *polyline, i));
	}
	return fragments;
}

// Each bin spans 9 degrees, and weighting by length lets long fragments outvote short ones. On
// failure `first` has already been overwritten.
bool EstimateBasicDirections(const LObj::CArray<CTextFragment>& fragments, CFVector& first, CFVector& second)
{
	const int binCount = 20;
	double weights[binCount] = {};
	LObj::CArray<int> members[binCount];
	for (int i = 0; i < fragments.Size(); i++) {
		const CFVector& v = fragments[i].Direction();
		if (isDegenerate(v)) {
			continue;
		}
		// A direction and its reverse are one line direction: both are binned as the one pointing
		// right, so that the angle lies in [-pi/2, pi/2] for either.
		const CFVector right = v.x < 0 ? CFVector(-v.x, -v.y) : v;
		// Rounding can push the sine slightly beyond 1, where the arcsine is undefined, hence the
		// inner clamp. An angle of 20 degrees gives 110 / 9 = 12.2, so bin 12; exactly 90 degrees
		// would give 20, which the outer clamp brings back to 19.
		const double angle = std::asin(std::clamp(CFVector::AngleSin(right, CFVector(1, 0)), -1.0, 1.0));
		const int bin = std::clamp(
		    static_cast<int>(std::floor((std::numbers::pi / 2 + angle) / (std::numbers::pi / binCount))), 0,
		    binCount - 1);
		weights[bin] += v.Length();
		members[bin].Add(i);
	}
	int best = 0;
	double bestWeight = -DBL_MAX;
	for (int b = 0; b < binCount; b++) {
		// The bins form a ring, because -88 and 88 degrees are nearly the same line: they fall
		// into bins 0 and 19, which are neighbours here. On a tie the lower bin wins.
		const double window =
		    weights[(b + binCount - 1) % binCount] + weights[b] + weights[(b + 1) % binCount];
		if (window > bestWeight) {
			bestWeight = window;
			best = b;
		}
	}
	CFVector sum;
	for (int offset = -1; offset <= 1; offset++) {
		for (const int index : members[(best + offset + binCount) % binCount]) {
			const CFVector& v = fragments[index].Direction();
			// The vectors are added unnormalised, so longer ones pull the result more. Each is
			// first turned to the side where x + y is not negative, which the sum keeps and the
			// check below relies on: (-30, 2) is added as (30, -2).
			sum += v.x + v.y > 0 ? v : CFVector(-v.x, -v.y);
		}
	}
	first = sum.Normalized();
	if (isDegenerate(first)) {
		return false;
	}
	LOBJ_CHECK(first.x + first.y >= 0);
	// Of the two perpendiculars, the one whose x + y is not negative is taken: (0.6, 0.8) gives
	// (0.8, -0.6), and (1, 0) gives (0, 1).
	second = first.x - first.y < 0 ? CFVector(first.y, -first.x) : CFVector(-first.y, first.x);
	return true;
}

void SplitFragmentsByAnchorDirection(const CFVector& anchor, LObj::CArray<CTextFragment>&& fragments,
                                     LObj::CArray<CTextFragment>& along, LObj::CArray<CTextFragment>& across)
{
	LOBJ_CHECK(along.IsEmpty() && across.IsEmpty());
	for (CTextFragment& fragment : fragments) {
		if (isDegenerate(fragment.Direction())) {
			// The copy has to come before the move, or the first output would receive a moved-from
			// fragment. The same object index then occurs in both outputs.
			along.Add(fragment);
			across.Add(std::move(fragment));
		} else if (isAlong(fragment.Direction(), anchor)) {
			along.Add(std::move(fragment));
		} else {
			across.Add(std::move(fragment));
		}
	}
	// The elements have been moved from, so the caller gets the array back empty.
	fragments.DeleteAll();
}

// The lines are copied and the input stays unchanged. Each must hold at least one point, or taking
// its direction fails the check.
void SplitAdditionalLinesByAnchorDirection(const CFVector& anchor, const LObj::CArray<CPolyline>& lines,
                                           LObj::CArray<CPolyline>& along, LObj::CArray<CPolyline>& across)
{
	LOBJ_CHECK(along.IsEmpty() && across.IsEmpty());
	for (const CPolyline& line : lines) {
		const CFVector direction = polylineDirection(line);
		if (isDegenerate(direction)) {
			along.Add(line);
			across.Add(line);
		} else if (isAlong(direction, anchor)) {
			along.Add(line);
		} else {
			across.Add(line);
		}
	}
}

void SelectSegmentsForMap(const LObj::CArray<CTextFragment>& fragments, LObj::CArray<CSegment>& sides,
                          LObj::CArray<CSegment>& centralEdges)
{
	LOBJ_CHECK(sides.IsEmpty() && centralEdges.IsEmpty());
	const auto squaredLength = [](const LObj::CPoint& a, const LObj::CPoint& b) {
		// The squares need 64 bits: a side of 50000 pixels squares to 2.5 billion, more than a
		// 32-bit int holds.
		const int64_t dx = b.x - a.x;
		const int64_t dy = b.y - a.y;
		return dx * dx + dy * dy;
	};
	for (const CTextFragment& fragment : fragments) {
		if (!fragment.IsElongated()) {
			continue;
		}
		const CFixedPolygon<4>& q = fragment.Quadrangle();
		// k is the corner where a long side starts. With k = 1 the sides are 1-2 and 3-0, with k =
		// 0 they are 0-1 and 2-3; equal sides give k = 1.
		const int k = squaredLength(q[1], q[2]) >= squaredLength(q[0], q[1]) ? 1 : 0;
		sides.Add(CSegment(q[k], q[k + 1]));
		sides.Add(CSegment(q[k + 2], q[(k + 3) % 4]));
		const CPolyline& polyline = fragment.CentralPolyline();
		// A polyline of two points adds nothing, one of four points adds its second and third
		// edges.
		for (int j = 1; j + 1 < polyline.Size(); j++) {
			centralEdges.Add(CSegment(polyline[j], polyline[j + 1]));
		}
	}
}

void SelectLinkSegmentsForMap(const LObj::CArray<CTextFragment>& fragments,
                              const LObj::CArray<LObj::CArray<int>>& lines, const CFVector& direction,
                              LObj::CArray<CSegment>& forSides, LObj::CArray<CSegment>& forCentral)
{
	LOBJ_CHECK(forSides.IsEmpty() && forCentral.IsEmpty());
	const CFVector axis = direction.Normalized();
	// The lower end of the quadrangle's projection onto the line through the origin along the axis.
	const auto key = [&](int index) {
		const CFixedPolygon<4>& q = fragments[index].Quadrangle();
		double lowest = DBL_MAX;
		for (int c = 0; c < 4; c++) {
			lowest = std::min(lowest, q[c].x * axis.x + q[c].y * axis.y);
		}
		return lowest;
	};
	// A line lists positions in `fragments`, not object indexes, so the array must be the one the
	// lines were found in, in the same order.
	for (const LObj::CArray<int>& line : lines) {
		if (line.Size() < 2) {
			continue;
		}
		std::vector<std::pair<double, int>> sorted;
		for (const int index : line) {
			sorted.emplace_back(key(index), index);
		}
		// Fragments that start at the same place along the axis keep their order in the line, so
		// the links do not vary between runs.
		std::stable_sort(sorted.begin(), sorted.end(),
		                 [](const auto& a, const auto& b) { return a.first < b.first; });
		for (size_t i = 1; i < sorted.size();) {
			const CTextFragment& fragment = fragments[sorted[i].second];
			if (!fragment.IsElongated()) {
				// Stepping by two drops the link to the previous fragment and also the one to the
				// next. If only fragment 2 of 0 to 4 is not elongated, the links 1-0 and 4-3
				// remain.
				i += 2;
				continue;
			}
			const CSegment link =
			    linkSegment(fragment.Quadrangle(), fragments[sorted[i - 1].second].Quadrangle());
			// Fragments that touch or nearly touch would give a link too short to carry a useful
			// direction.
			if (distance(link.start, link.end) > 1) {
				forSides.Add(link);
				forCentral.Add(link);
			}
			i++;
		}
	}
}

} // namespace Image::LineTrackerTextFragment
