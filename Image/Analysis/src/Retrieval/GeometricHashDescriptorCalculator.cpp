/*
 * Describes each feature point by hashes of the geometry of its nearest neighbours.
 * SetImageFeaturePoints rounds the points and builds a 2D tree; GetDescriptor then aims at each
 * point in turn, collects its neighbours and hashes every subset of them. Within a subset, each
 * tuple of points gives a ratio, which is quantized to a level and written as four bits. The aimed
 * point and the parameters are kept in members between these steps, so the points must be set
 * first and one object serves one call at a time.
 */
#include "GeometricHashDescriptorCalculator.h"

#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <utility>

namespace Image {

LOBJ_REGISTER_CLASS(CGeometricHashDescriptorCalculator, L"Image.Analysis.GeometricHashDescriptorCalculator");

namespace {

constexpr int WindowCount = 10;
constexpr int WindowStep = 10;

int roundHalfAwayFromZero(double value)
{
	// The cast truncates towards zero, so the half is added away from it: 2.5 becomes 3 and -2.5
	// becomes -3.
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

int clampToInt(int64_t value)
{
	return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The 32-bit cross product of b − a and c − a, wrapping as two's complement does.
int32_t wrappedCross(const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c)
{
	// Computed unsigned because overflow of signed integers is undefined, while unsigned
	// arithmetic wraps.
	const uint32_t bx = static_cast<uint32_t>(b.x) - static_cast<uint32_t>(a.x);
	const uint32_t by = static_cast<uint32_t>(b.y) - static_cast<uint32_t>(a.y);
	const uint32_t cx = static_cast<uint32_t>(c.x) - static_cast<uint32_t>(a.x);
	const uint32_t cy = static_cast<uint32_t>(c.y) - static_cast<uint32_t>(a.y);
	return static_cast<int32_t>(bx * cy - by * cx);
}

} // namespace

void CNextSubSetFinder::Initialize(int setSize, int subsetSize)
{
	LOBJ_CHECK(subsetSize >= 0 && setSize >= subsetSize);
	n = setSize;
	k = subsetSize;
}

void CNextSubSetFinder::FindFirstSubSet(LObj::CArray<int>& subset) const
{
	subset.SetSize(k);
	for (int i = 0; i < k; i++) {
		subset[i] = i;
	}
}

// Steps to the next subset in lexicographic order: the last position that can still grow is
// raised, and those after it follow on consecutively. For 3 of 5, {0, 1, 4} has its last place at
// the limit 5 - 3 + 2 = 4, so the middle one rises and the result is {0, 2, 3}. After {2, 3, 4} it
// returns false and leaves the subset unchanged.
bool CNextSubSetFinder::FindNextSubSet(LObj::CArray<int>& subset) const
{
	LOBJ_CHECK(subset.Size() == k);
	for (int j = k - 1; j >= 0; j--) {
		if (subset[j] < n - k + j) {
			subset[j]++;
			for (int later = j + 1; later < k; later++) {
				subset[later] = subset[later - 1] + 1;
			}
			return true;
		}
	}
	return false;
}

int64_t CCompareByDistanceToPoint::getDistance(const LObj::CPoint& first, const LObj::CPoint& second)
{
	// Widened before subtracting, since the difference of two int coordinates may not fit an int.
	const int64_t dx = static_cast<int64_t>(first.x) - second.x;
	const int64_t dy = static_cast<int64_t>(first.y) - second.y;
	return dx * dx + dy * dy;
}

bool CCompareByDistanceToPoint::Predicate(const CIndexedPoint& first, const CIndexedPoint& second) const
{
	const int64_t firstDistance = distanceOf(first);
	const int64_t secondDistance = distanceOf(second);
	// Ties go to the lower index, so points at equal distance have a fixed order even though
	// quicksort is not stable. The order matters because it decides which points enter each tuple.
	return firstDistance != secondDistance ? firstDistance < secondDistance : first.Index < second.Index;
}

bool CCompareByDistanceToPoint::IsEqual(const CIndexedPoint& first, const CIndexedPoint& second) const
{
	return distanceOf(first) == distanceOf(second) && first.Index == second.Index;
}

void CCompareByDistanceToPoint::Swap(CIndexedPoint& first, CIndexedPoint& second) const
{
	std::swap(first, second);
}

int GeometricHashRatioArity(CGeometricHashDescriptorParams::TMethodType method)
{
	switch (method) {
	case CGeometricHashDescriptorParams::MT_AffineRatio:
		return 5;
	case CGeometricHashDescriptorParams::MT_ScaleAndRotationRatio:
		return 2;
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "a known method");
}

int QuantizeGeometricHashRatio(double ratio, CGeometricHashDescriptorParams::TMethodType method)
{
	constexpr int levels = CGeometricHashDescriptorCalculator::Levels;
	// For the scale and rotation method 180 is the largest ratio possible, an angle in degrees
	// times a factor of at most 1.
	const double range = method == CGeometricHashDescriptorParams::MT_AffineRatio ? 30.0 : 180.0;
	const double quantized = std::floor(levels * (ratio / range));
	// Out of range (or not a number) is INT_MIN, as the hashes stored so far have it.
	const int32_t level =
	    quantized >= static_cast<double>(INT_MIN) && quantized <= static_cast<double>(INT_MAX)
	        ? static_cast<int32_t>(quantized)
	        : INT_MIN;
	// Only the low byte survives, read as signed: level 200 becomes -56, and INT_MIN becomes 0.
	// The cap below limits the top only, so negative levels do reach AddGeometricHashLevel.
	const int8_t lowByte = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(level) & 0xFF));
	return lowByte < levels - 1 ? lowByte : levels - 1;
}

// Writes one level as four bits, low half of a byte first. Level 0 sets all four bits, levels 1,
// 2, 4 and 8 set a single one, and every other level leaves them clear. Levels 0 and 4 in a row
// give 0x0F and then 0x4F. The position must be 0 for a new hash, as that is what adds its first
// byte.
void AddGeometricHashLevel(int level, int& nibblePosition, CGeometricHash& hash)
{
	int pattern = 0;
	switch (level) {
	case 0:
		pattern = 0xF;
		break;
	case 1:
	case 2:
	case 4:
	case 8:
		pattern = level;
		break;
	default:
		break;
	}
	if (nibblePosition == 0) {
		hash.Add(0);
	}
	hash.Last() = static_cast<char>(static_cast<unsigned char>(hash.Last()) | (pattern << nibblePosition));
	nibblePosition = nibblePosition == 0 ? 4 : 0;
}

void CGeometricHashDescriptorCalculator::SetImageFeaturePoints(
    const LObj::CArray<CFeaturePoint>& featurePoints)
{
	points.DeleteAll();
	tree = C2DTree<CIndexedPoint>();
	LObj::CArray<CIndexedPoint> indexed;
	indexed.SetBufferSize(featurePoints.Size());
	for (const CFeaturePoint& featurePoint : featurePoints) {
		const LObj::CPoint point(roundHalfAwayFromZero(featurePoint.Point.x),
		                         roundHalfAwayFromZero(featurePoint.Point.y));
		// The index is the size before the point is added, which makes it the point's own position
		// in points.
		indexed.Add(CIndexedPoint{point.x, point.y, points.Size()});
		points.Add(point);
	}
	tree.Build(indexed);
}

void CGeometricHashDescriptorCalculator::GetDescriptor(const CGeometricHashDescriptorParams& params,
                                                       CGeometricHashDescriptor& descriptor)
{
	const int arity = GeometricHashRatioArity(params.MethodType);
	// Both subset finders need a set at least as large as the subset: tuples are drawn from a
	// group and groups from the neighbours.
	LOBJ_CHECK(arity <= params.SubsetSize && params.SubsetSize <= params.NearestNeighborsCount);
	textSize = params.TextSize;
	neighborsCount = params.NearestNeighborsCount;
	subsetSize = params.SubsetSize;
	LObj::CArray<LObj::CPoint> neighbours;
	for (int i = 0; i < points.Size(); i++) {
		SetAimedPoint(i);
		// A point without enough neighbours gets no entry, so positions in the descriptor need not
		// match those in points; the stored Point tells them apart.
		if (GetNearestNeighbors(neighbours)) {
			CGeometricHashPointDescriptor& pointDescriptor = descriptor.Append();
			pointDescriptor.Point = points[i];
			calculateGeometricHash(neighbours, params.MethodType, pointDescriptor);
		}
	}
}

void CGeometricHashDescriptorCalculator::SetAimedPoint(int index)
{
	LOBJ_CHECK(index >= 0 && index < points.Size());
	aimedPoint = points[index];
}

bool CGeometricHashDescriptorCalculator::GetNearestNeighbors(LObj::CArray<LObj::CPoint>& neighbours) const
{
	neighbours.DeleteAll();
	// One more point than the neighbours is needed, since the aimed point is found too: 7
	// neighbours take at least 8 points.
	if (neighborsCount >= points.Size()) {
		return false;
	}
	LOBJ_CHECK(!tree.Nodes().IsEmpty());
	LObj::CArray<CIndexedPoint> found;
	for (int window = 1; window <= WindowCount; window++) {
		// The window grows with the text size: for a size of 12 the half sides run 120, 240 and so
		// on up to 1200. The search stops at the first window with enough points, and the
		// neighbours are chosen from that window alone. The sum is 64-bit and then clamped, so a
		// window over the edge of the int range is cut off there and does not wrap.
		const int64_t halfSide = static_cast<int64_t>(WindowStep) * window * textSize;
		const LObj::CRect rect(clampToInt(aimedPoint.x - halfSide), clampToInt(aimedPoint.y - halfSide),
		                       clampToInt(aimedPoint.x + halfSide), clampToInt(aimedPoint.y + halfSide));
		tree.FindPointsInRect(rect, found);
		if (found.Size() > neighborsCount) {
			break;
		}
	}
	if (found.Size() <= neighborsCount) {
		return false;
	}
	LObj::doQuickSort(found.GetPtr(), found.Size(), CCompareByDistanceToPoint(aimedPoint));
	// The first is the aimed point itself, or a point on it.
	for (int i = 1; i <= neighborsCount; i++) {
		neighbours.Add(LObj::CPoint(found[i].x, found[i].y));
	}
	return true;
}

double CGeometricHashDescriptorCalculator::getTriangleArea(const LObj::CPoint& a, const LObj::CPoint& b,
                                                           const LObj::CPoint& c)
{
	return std::abs(static_cast<double>(wrappedCross(a, b, c))) / 2;
}

// An affine map multiplies all areas by the same factor, which cancels out between two areas above
// and two below. All four triangles share p1, so the value depends on the order of the points. A
// degenerate triangle in the divisor gives 0.
double CGeometricHashDescriptorCalculator::GetAffineRatio(const LObj::CPoint& p1, const LObj::CPoint& p2,
                                                          const LObj::CPoint& p3, const LObj::CPoint& p4,
                                                          const LObj::CPoint& p5) const
{
	const double divisor = getTriangleArea(p1, p2, p4) * getTriangleArea(p1, p3, p5);
	return divisor == 0 ? 0 : getTriangleArea(p1, p2, p3) * getTriangleArea(p1, p4, p5) / divisor;
}

// Multiplies the angle between p and q, seen from the aimed point, by the shorter distance over
// the longer. With p 10 to the right and q 20 straight down, that is 90 * 0.5 = 45. Rotation and
// uniform scaling leave it unchanged, as does swapping p and q.
double CGeometricHashDescriptorCalculator::GetScaleAndRotationRatio(const LObj::CPoint& p,
                                                                    const LObj::CPoint& q) const
{
	const double pDistance =
	    std::sqrt(static_cast<double>(CCompareByDistanceToPoint::getDistance(p, aimedPoint)));
	const double qDistance =
	    std::sqrt(static_cast<double>(CCompareByDistanceToPoint::getDistance(q, aimedPoint)));
	// A neighbour may coincide with the aimed point after rounding; it has no direction, and its
	// distance would end up as a divisor.
	if (pDistance == 0 || qDistance == 0) {
		return 0;
	}
	const double px = static_cast<double>(p.x) - aimedPoint.x;
	const double py = static_cast<double>(p.y) - aimedPoint.y;
	const double qx = static_cast<double>(q.x) - aimedPoint.x;
	const double qy = static_cast<double>(q.y) - aimedPoint.y;
	const double angle = std::abs(std::atan2(px * qy - py * qx, px * qx + py * qy)) * 180 / std::numbers::pi;
	return angle * std::min(pDistance / qDistance, qDistance / pDistance);
}

// Makes one hash per group of neighbours and four bits per tuple within it. With 7 neighbours and
// groups of 6 there are 7 hashes; the affine method has 6 tuples of 5 in each, so 3 bytes, and the
// other has 15 pairs, so 8 bytes with the last half unused. The order of the subsets fixes the
// place of each level.
void CGeometricHashDescriptorCalculator::calculateGeometricHash(
    const LObj::CArray<LObj::CPoint>& neighbours, CGeometricHashDescriptorParams::TMethodType method,
    CGeometricHashPointDescriptor& descriptor) const
{
	const int arity = GeometricHashRatioArity(method);
	CNextSubSetFinder groups;
	groups.Initialize(neighbours.Size(), subsetSize);
	CNextSubSetFinder tuples;
	tuples.Initialize(subsetSize, arity);
	LObj::CArray<int> group;
	LObj::CArray<int> tuple;
	LObj::CPoint chosen[5];
	groups.FindFirstSubSet(group);
	do {
		CGeometricHash& hash = descriptor.Hashes.Append();
		int nibblePosition = 0;
		tuples.FindFirstSubSet(tuple);
		do {
			for (int j = 0; j < arity; j++) {
				// Two steps of indexing: the tuple picks places in the group, and the group picks
				// neighbours, which are sorted by distance.
				chosen[j] = neighbours[group[tuple[j]]];
			}
			const double ratio = method == CGeometricHashDescriptorParams::MT_AffineRatio
			                         ? GetAffineRatio(chosen[0], chosen[1], chosen[2], chosen[3], chosen[4])
			                         : GetScaleAndRotationRatio(chosen[0], chosen[1]);
			AddGeometricHashLevel(QuantizeGeometricHashRatio(ratio, method), nibblePosition, hash);
		} while (tuples.FindNextSubSet(tuple));
	} while (groups.FindNextSubSet(group));
}

} // namespace Image
