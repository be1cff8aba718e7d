// Quadrangle helpers: canonical corner order, convexity, area, construction and conversion.

#include <Quadrangle.h>

#include <Cobalt.ArrayExt.h>
#include <Cobalt.Geometry.Vector.h>
#include <Cobalt.Geometry.h>

#include <LObj/Sort.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Image {

using Cobalt::Geometry::CFFixedPolygon;
using Cobalt::Geometry::CFixedPolygon;
using Cobalt::Geometry::CFPolygon;
using Cobalt::Geometry::CPolygon;

namespace {

// The start corner is chosen by x + y: exact for integer corners, as stored for double ones.
int64_t coordinateSum(const LObj::CPoint& point)
{
	// Widened before the addition, since two int32 coordinates near the limit would overflow their
	// own type.
	return int64_t{point.x} + point.y;
}
double coordinateSum(const CFPoint& point)
{
	return point.x + point.y;
}

const CFPolygon& asDouble(const CFPolygon& polygon)
{
	return polygon;
}
CFPolygon asDouble(const CPolygon& polygon)
{
	return CFPolygon(polygon);
}

// Sorts the corners by their angle around the centre, then rotates the ring to begin at the
// smallest x + y: (10,0), (0,0), (0,10), (10,10) becomes (0,0), (10,0), (10,10), (0,10). False
// leaves the quad in one of two states: untouched when a corner sits on the centre, already
// reordered when the convexity test fails.
template <class TQuad> bool normalize(TQuad& quad)
{
	using TPoint = typename TQuad::TPoint;
	using TPolygon = std::decay_t<decltype(quad.Polygon())>;

	// The const reference keeps the converted temporary of an integer quad alive to the end of the
	// function.
	const auto& corners = asDouble(quad.Polygon());
	const CFPoint centre = corners.Center();
	LObj::CFastArray<double, 4> angles;
	LObj::CFastArray<TPoint, 4> sorted;
	for (int i = 0; i < 4; i++) {
		const Cobalt::Geometry::CFVector d(centre, corners[i]);
		// A corner on the centre has no direction, hence no place in the angular order. Squares
		// are compared, which spares the root.
		if (d.x * d.x + d.y * d.y < Cobalt::Geometry::Precision * Cobalt::Geometry::Precision) {
			return false;
		}
		// In (-pi, pi]: ascending angles run clockwise on the screen, starting from the left.
		angles.Add(Cobalt::Geometry::CFVector::AngleInRadians(Cobalt::Geometry::CFVector(1, 0), d));
		sorted.Add(quad[i]);
	}
	const LObj::Ascending<double> ascending;
	Cobalt::SortParallelArrays(angles, sorted, &ascending);

	int start = 0;
	for (int k = 1; k < 4; k++) {
		const auto sum = coordinateSum(sorted[k]);
		const auto best = coordinateSum(sorted[start]);
		// Equal sums go to the upper corner, so the result does not depend on the input order: in
		// the diamond (5,0), (10,5), (5,10), (0,5) both (5,0) and (0,5) sum to 5, and (5,0)
		// starts.
		if (sum < best || (sum == best && sorted[k].y < sorted[start].y)) {
			start = k;
		}
	}
	TPoint ordered[4];
	for (int k = 0; k < 4; k++) {
		ordered[k] = sorted[(start + k) % 4];
	}
	quad = TQuad(TPolygon::ConstructFromPointsArray(ordered, 4));
	return IsConvex(quad);
}

// Each diagonal must put the corner before it on its negative side and the corner after it on its
// positive side.
template <class TLine, class TQuad> bool isConvex(const TQuad& quad)
{
	using Cobalt::Geometry::AreCoinciding;
	using Cobalt::Geometry::Line::PS_Negative;
	using Cobalt::Geometry::Line::PS_Positive;
	// Tested before the lines are built, because two coinciding points define no line.
	if (AreCoinciding(quad[3], quad[1]) || AreCoinciding(quad[0], quad[2])) {
		return false;
	}
	const TLine first(quad[3], quad[1]);
	if (first.GetPointSide(quad[0]) != PS_Negative || first.GetPointSide(quad[2]) != PS_Positive) {
		return false;
	}
	const TLine second(quad[0], quad[2]);
	return second.GetPointSide(quad[1]) == PS_Negative && second.GetPointSide(quad[3]) == PS_Positive;
}

// The pixel under the mapped centre of the pixel.
template <class TConvert> LObj::CPoint convertPixel(const LObj::CPoint& point, const TConvert& convert)
{
	CFPoint centre(point.x + 0.5, point.y + 0.5);
	convert(centre);
	// Floor, not a plain cast, which would round negative values towards zero: -0.25 belongs to
	// pixel -1, not 0.
	const double x = std::floor(centre.x);
	const double y = std::floor(centre.y);
	constexpr double low = std::numeric_limits<int32_t>::min();
	constexpr double high = std::numeric_limits<int32_t>::max();
	// Must precede the casts, as converting a double outside the int32 range is undefined. A NaN
	// fails the comparisons and is rejected too.
	LOBJ_CHECK(x >= low && x <= high && y >= low && y <= high);
	return LObj::CPoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

template <class TConvert>
CFixedPolygon<4> convertCorners(const CFixedPolygon<4>& quad, const ICoordinatesConverter* converter,
                                bool normalize, const TConvert& convert)
{
	// Without a converter the quad comes back as given, and normalize has no effect. The callers'
	// lambdas dereference the pointer, so this has to come before the first convertPixel.
	if (converter == nullptr) {
		return quad;
	}
	LObj::CPoint corners[4];
	for (int i = 0; i < 4; i++) {
		corners[i] = convertPixel(quad[i], convert);
	}
	CFixedPolygon<4> result(CPolygon::ConstructFromPointsArray(corners, 4));
	// A mapping that turns or mirrors the image changes which corner comes first or the direction
	// of the ring. The parameter hides the template of the same name, hence the call to the public
	// overload.
	if (normalize) {
		NormalizeQuadrangle(result);
	}
	return result;
}

} // namespace

bool NormalizeQuadrangle(CFixedPolygon<4>& quad)
{
	return normalize(quad);
}

bool NormalizeQuadrangle(CFFixedPolygon<4>& quad)
{
	return normalize(quad);
}

// Normalizes a copy and compares corner by corner, so the same square listed from another corner,
// such as (10,0), (10,10), (0,10), (0,0), is not normalized.
bool IsNormalized(const CFixedPolygon<4>& quad)
{
	CFixedPolygon<4> copy = quad;
	if (!NormalizeQuadrangle(copy)) {
		return false;
	}
	for (int i = 0; i < 4; i++) {
		if (!(copy[i] == quad[i])) {
			return false;
		}
	}
	return true;
}

// Direction counts as well as shape: listing a passing quad the other way round swaps the sides of
// its diagonals, and the result is false.
bool IsConvex(const CFixedPolygon<4>& quad)
{
	return isConvex<Cobalt::Geometry::CLine>(quad);
}

bool IsConvex(const CFFixedPolygon<4>& quad)
{
	return isConvex<Cobalt::Geometry::CFLine>(quad);
}

double GetArea(const CFixedPolygon<4>& quad)
{
	// A difference and a sum of int32 take 33 bits each, so the products are formed in 128.
	__int128 sum = 0;
	const int count = quad.Size();
	for (int i = 0; i < count; i++) {
		const LObj::CPoint& a = quad[i];
		const LObj::CPoint& b = quad[(i + 1) % count];
		// Signed trapezoid under each side, doubled. For (0,0), (10,0), (10,10), (0,10) the terms
		// are 0, 0, 200 and 0, giving an area of 100; the sign only tells the direction and is
		// dropped below.
		sum += static_cast<__int128>(int64_t{a.x} - b.x) * (int64_t{a.y} + b.y);
	}
	return std::abs(static_cast<double>(sum)) / 2;
}

CFixedPolygon<4> CreateQuadrangle(std::initializer_list<LObj::CPoint> corners, bool normalize)
{
	LObj::CArray<LObj::CPoint> array(corners);
	return CreateQuadrangle(array, normalize);
}

CFixedPolygon<4> CreateQuadrangle(const CPolygon& polygon, bool normalize)
{
	LObj::CFastArray<LObj::CPoint, 4> array;
	for (const LObj::CPoint& point : polygon) {
		array.Add(point);
	}
	return CreateQuadrangle(array, normalize);
}

// For a rectangle with left < right and top < bottom this order is already canonical, as left +
// top is the smallest sum, so no normalization is asked for.
CFixedPolygon<4> CreateQuadrangle(const LObj::CRect& rect)
{
	return CreateQuadrangle(
	    {{rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}},
	    false);
}

CFixedPolygon<4> CreateQuadrangle(const ICropHypothesis* hypothesis)
{
	LOBJ_CHECK(hypothesis != nullptr);
	return CreateQuadrangle({hypothesis->GetCorner(0), hypothesis->GetCorner(1), hypothesis->GetCorner(2),
	                         hypothesis->GetCorner(3)},
	                        false);
}

// Side value 0 gives from = 3, the side from corner 3 to corner 0; value 3 gives the side from
// corner 2 to corner 3. Adding 3 instead of subtracting 1 keeps the remainder from going negative.
Cobalt::Geometry::CSegment GetQuadrangleSide(const CFixedPolygon<4>& quad, TQuadrangleSide side)
{
	LOBJ_CHECK(side >= QS_Left && side <= QS_Bottom);
	// Side s runs from corner s - 1 to corner s (mod 4).
	const int from = (static_cast<int>(side) + 3) % 4;
	return {quad[from], quad[(from + 1) % 4]};
}

CFixedPolygon<4> ConvertToTransformed(const CFixedPolygon<4>& quad, const ICoordinatesConverter* converter,
                                      bool normalize, bool /*flag*/)
{
	return convertCorners(quad, converter, normalize,
	                      [converter](CFPoint& point) { converter->ConvertForward(point); });
}

LObj::CPoint ConvertToTransformed(const LObj::CPoint& point, const ICoordinatesConverter* converter,
                                  bool /*flag*/)
{
	if (converter == nullptr) {
		return point;
	}
	return convertPixel(point, [converter](CFPoint& centre) { converter->ConvertForward(centre); });
}

// Not an exact inverse of ConvertToTransformed, since each way rounds down to a whole pixel: with
// a converter that halves coordinates, (2,6) goes to (1,3), whose centre (1.5,3.5) maps back to
// (3,7).
CFixedPolygon<4> ConvertToOriginal(const CFixedPolygon<4>& quad, const ICoordinatesConverter* converter,
                                   bool normalize, bool /*flag*/)
{
	return convertCorners(quad, converter, normalize,
	                      [converter](CFPoint& point) { converter->ConvertBackward(point); });
}

} // namespace Image
