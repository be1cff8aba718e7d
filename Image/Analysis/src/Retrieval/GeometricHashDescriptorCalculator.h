#pragma once
// The geometric-hash calculator and its helpers: the k-subsets of a set in lexicographic order and the
// order of points by their distance to a reference point.

#include <Image/GeometricHash.h>
#include <KDTree.h>

#include <cstdint>

namespace Image {

// The k-subsets of {0, …, n − 1} as increasing index lists, in lexicographic order.
class CNextSubSetFinder
{
public:
	// n ≥ k ≥ 0 (internal error otherwise).
	void Initialize(int n, int k);
	void FindFirstSubSet(LObj::CArray<int>& subset) const;
	// The subset after `subset`; false after the last one.
	bool FindNextSubSet(LObj::CArray<int>& subset) const;

private:
	int n = 0;
	int k = 0;
};

// A point of the calculator's set with its position in the set.
struct CIndexedPoint
{
	int32_t x = 0;
	int32_t y = 0;
	int32_t Index = 0;
};

// Nearer to the reference point first (squared integer distances); equally near points by their index
// in the point set, so the neighbours do not depend on the order the tree returns them in.
class CCompareByDistanceToPoint
{
public:
	explicit CCompareByDistanceToPoint(const LObj::CPoint& reference) : reference(reference) {}

	bool Predicate(const CIndexedPoint& first, const CIndexedPoint& second) const;
	bool IsEqual(const CIndexedPoint& first, const CIndexedPoint& second) const;
	void Swap(CIndexedPoint& first, CIndexedPoint& second) const;
	static int64_t getDistance(const LObj::CPoint& first, const LObj::CPoint& second);

private:
	LObj::CPoint reference;

	int64_t distanceOf(const CIndexedPoint& point) const
	{
		return getDistance(reference, {point.x, point.y});
	}
};

class CGeometricHashDescriptorCalculator : public IGeometricHashDescriptorCalculator
{
public:
	void SetImageFeaturePoints(const LObj::CArray<CFeaturePoint>& points) override;
	// Checks the parameters first: method 0 or 1, 5 (method 0) or 2 (method 1) ≤ K ≤ N (internal error
	// otherwise).
	void GetDescriptor(const CGeometricHashDescriptorParams& params,
	                   CGeometricHashDescriptor& descriptor) override;

	// The point to describe: 0 ≤ index < number of points (internal error otherwise).
	void SetAimedPoint(int index);
	void SetNearestNeighborsCount(int count) { neighborsCount = count; }
	void SetTextSize(int size) { textSize = size; }
	// The N nearest neighbours of the aimed point, nearest first, from the first of the windows of
	// 10·s, 20·s, … 100·s half-width that holds more than N points (the aimed point included); false
	// when there are at most N points or no window holds enough.
	bool GetNearestNeighbors(LObj::CArray<LObj::CPoint>& neighbours) const;
	// Area(p1, p2, p3) · Area(p1, p4, p5) / (Area(p1, p2, p4) · Area(p1, p3, p5)); 0 when a divisor is 0.
	double GetAffineRatio(const LObj::CPoint& p1, const LObj::CPoint& p2, const LObj::CPoint& p3,
	                      const LObj::CPoint& p4, const LObj::CPoint& p5) const;
	// The angle at the aimed point between p and q in degrees times the ratio of the shorter distance to
	// the longer; 0 when p or q coincides with the aimed point. In [0, 180].
	double GetScaleAndRotationRatio(const LObj::CPoint& p, const LObj::CPoint& q) const;

	static constexpr int Levels = 16;

private:
	LObj::CArray<LObj::CPoint> points;
	C2DTree<CIndexedPoint> tree;
	LObj::CPoint aimedPoint;
	int neighborsCount = 0;
	int subsetSize = 0;
	int textSize = 0;

	void calculateGeometricHash(const LObj::CArray<LObj::CPoint>& neighbours,
	                            CGeometricHashDescriptorParams::TMethodType method,
	                            CGeometricHashPointDescriptor& descriptor) const;
	static double getTriangleArea(const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c);
};

// The subset size of a method: 5 for the affine ratio, 2 for the scale-and-rotation ratio.
int GeometricHashRatioArity(CGeometricHashDescriptorParams::TMethodType method);
// The 4-bit level of a ratio: floor(16 · r / 30) (method 0) or floor(16 · r / 180) (method 1) as an
// int32 (INT_MIN outside its range), its low byte read as signed, capped at 15.
int QuantizeGeometricHashRatio(double ratio, CGeometricHashDescriptorParams::TMethodType method);
// Adds a level as a nibble: level 0 sets all four bits, 1, 2, 4 and 8 one bit each, any other none.
// At position 0 a new byte is started; the position alternates between 0 and 4.
void AddGeometricHashLevel(int level, int& nibblePosition, CGeometricHash& hash);

} // namespace Image
