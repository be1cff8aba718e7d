#pragma once
// Minkowski sums A ⊕ B = {a + b} of canonical convex polygons by merging their edge sequences in
// angular order, and reflections -P = {-p}. A ⊕ (-B) holds the origin exactly when A and B share a
// point, which is the overlap test of the convex polygons.

#include <Cobalt.Geometry.ConvexPolygonAlgorithms.h>

namespace Cobalt::Geometry {

template <class TPoint, class TSegment, class TVector, class TLine, class TConvexPolygon>
class CMinkowskiCalculator
{
public:
	// The canonical sum; both polygons need at least two vertices.
	static TConvexPolygon Sum(const TConvexPolygon& a, const TConvexPolygon& b)
	{
		const int n = a.Size();
		const int m = b.Size();
		LOBJ_CHECK(n >= 2 && m >= 2);
		LObj::CFastArray<TPoint, 4> result;
		result.SetBufferSize(n + m + 1);
		result.Add(a[0] + TVector(TPoint(), b[0]));
		int i = 0;
		int j = 0;
		while (i < n || j < m) {
			TVector step;
			if (i == n) {
				step = edge(b, j++);
			} else if (j == m) {
				step = edge(a, i++);
			} else {
				const TVector edgeA = edge(a, i);
				const TVector edgeB = edge(b, j);
				const int classA = directionClass(edgeA);
				const int classB = directionClass(edgeB);
				if (classA != classB) {
					step = classA < classB ? edgeA : edgeB;
					(classA < classB ? i : j)++;
				} else {
					switch (GetPointSide(TPoint(), TPoint() + edgeA, TPoint() + edgeB)) {
					case Line::PS_Positive:
						step = edgeA;
						i++;
						break;
					case Line::PS_Negative:
						step = edgeB;
						j++;
						break;
					default:
						// Parallel edges of one direction join into one.
						step = edgeA + edgeB;
						i++;
						j++;
					}
				}
			}
			result.Add(result.Last() + step);
		}
		result.DeleteLast();
		return TConvexPolygon::fromCanonicalVertices(result);
	}

	// The canonical reflection through the origin; an empty polygon is a contract violation.
	static TConvexPolygon invert(const TConvexPolygon& polygon)
	{
		LObj::CFastArray<TPoint, 4> vertices;
		polygon.copyVertices(vertices);
		for (TPoint& point : vertices) {
			point = TPoint() + TVector(point, TPoint());
		}
		// A reflection keeps the orientation: bringing the new pivot to the front is enough.
		Cobalt::ShiftArray(vertices, FindPivot(vertices));
		return TConvexPolygon::fromCanonicalVertices(vertices);
	}

private:
	static TVector edge(const TConvexPolygon& polygon, int index)
	{
		return TVector(polygon[index], polygon[(index + 1) % polygon.Size()]);
	}
	// The quarter turns of direction, from +x towards +y; exact sign tests in every family.
	static int directionClass(const TVector& v)
	{
		if (v.y >= 0) {
			return v.x >= 0 ? 0 : 1;
		}
		return v.x <= 0 ? 2 : 3;
	}
};

using CIntegerMinkowskiCalculator =
    CMinkowskiCalculator<LObj::CPoint, CSegment, CVector2D, CLine, CConvexPolygon>;
using CShortMinkowskiCalculator = CMinkowskiCalculator<CSPoint, CSSegment, CSVector, CSLine, CSConvexPolygon>;
using CFloatMinkowskiCalculator = CMinkowskiCalculator<CFPoint, CFSegment, CFVector, CFLine, CFConvexPolygon>;

namespace Detail {

template <class TSelf, class TPolygon>
bool CConvexPolygonBase<TSelf, TPolygon>::Overlaps(const TSelf& other) const
{
	if (other.IsEmpty() || this->IsEmpty()) {
		return false;
	}
	if (other.Size() == 1) {
		return IsPointInsideConvexPolygon(other[0], *this, false);
	}
	if (this->Size() == 1) {
		return IsPointInsideConvexPolygon((*this)[0], other, false);
	}
	using TCalculator =
	    CMinkowskiCalculator<TPoint, TSegment, typename CGeometryFamily<TPoint>::TVector, TLine, TSelf>;
	const TSelf difference = TCalculator::Sum(static_cast<const TSelf&>(*this), TCalculator::invert(other));
	return IsPointInsideConvexPolygon(TPoint(), difference, false);
}

} // namespace Detail

} // namespace Cobalt::Geometry
