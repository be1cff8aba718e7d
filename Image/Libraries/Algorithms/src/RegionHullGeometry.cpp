// The banded region's convex hull and least-area rotated rectangle. They live with the hull
// algorithms rather than with the region because the hull starts from the region's row end points
// computed there (the region library does not depend on the algorithms).

#include <RegionConvexHull.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Rgn {

namespace {

int roundHalfAwayFromZero(double value)
{
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

// The direction of an edge folded into [0, pi/2] (pi when no fold lands there).
double foldedEdgeAngle(const LObj::CPoint& from, const LObj::CPoint& to)
{
	constexpr double pi = std::numbers::pi;
	const double a = std::atan2(static_cast<double>(to.y - from.y), static_cast<double>(to.x - from.x));
	double best = pi;
	for (double candidate : {a, a - pi / 2, a + pi / 2, a - pi}) {
		while (candidate < -pi) {
			candidate += 2 * pi;
		}
		while (candidate > pi) {
			candidate -= 2 * pi;
		}
		if (candidate >= 0 && candidate < best) {
			best = candidate;
		}
	}
	return best;
}

// The largest value of the hull's vertices, climbing from index (left at the vertex reached): around a
// convex polygon the projections on a direction rise to their largest once, so the climb may start
// from the extreme of a nearby direction. Both neighbours are compared too, as the two ends of an
// edge square to the direction may round either way.
template <class TValue>
double climbToLargest(const LObj::CArray<LObj::CPoint>& vertices, int& index, const TValue& value)
{
	const int n = vertices.Size();
	const auto next = [n](int i) { return i + 1 == n ? 0 : i + 1; };
	const auto previous = [n](int i) { return i == 0 ? n - 1 : i - 1; };
	double largest = value(vertices[index]);
	for (int candidate = next(index); value(vertices[candidate]) > largest; candidate = next(candidate)) {
		index = candidate;
		largest = value(vertices[candidate]);
	}
	for (int candidate = previous(index); value(vertices[candidate]) > largest;
	     candidate = previous(candidate)) {
		index = candidate;
		largest = value(vertices[candidate]);
	}
	return std::max({largest, value(vertices[next(index)]), value(vertices[previous(index)])});
}

} // namespace

void CRegion::BuildConvexHull(LObj::CArray<LObj::CPoint>& vertices) const
{
	vertices.DeleteAll();
	if (SurroundingRect().IsRectEmpty()) {
		return;
	}
	if (!isHullValid) {
		LObj::CArray<LObj::CPoint> left;
		LObj::CArray<LObj::CPoint> right;
		Image::GetRegionOrderedEndPoints(*this, left, right);
		LObj::CArray<LObj::CPoint> outline;
		Image::BuildEndPointsBoundary(left, right, outline);
		// The outline runs in order, so its hull vertices come in one pass, clockwise and without
		// collinear ones; the polygon starts at the topmost vertex, the leftmost of its row.
		Cobalt::GeometryOld::CPolygon vertices;
		Image::FindConvexHullVertices(outline, vertices);
		const int count = vertices.Size();
		int first = 0;
		for (int i = 1; i < count; i++) {
			if (vertices[i].y < vertices[first].y ||
			    (vertices[i].y == vertices[first].y && vertices[i].x < vertices[first].x)) {
				first = i;
			}
		}
		hull.DeleteAll();
		for (int i = 0; i < count; i++) {
			hull.Add(vertices[(first + i) % count]);
		}
		isHullValid = true;
	}
	vertices = hull;
}

CRotatedRect CRegion::BuildMinimumAreaRotatedRect() const
{
	if (isRotatedRectValid) {
		return rotatedRect;
	}
	rotatedRect = CRotatedRect();
	LObj::CArray<LObj::CPoint> vertices;
	BuildConvexHull(vertices);
	LObj::CArray<double> angles;
	for (int i = 0; i < vertices.Size(); i++) {
		angles.Add(foldedEdgeAngle(vertices[i], vertices[(i + 1) % vertices.Size()]));
	}
	angles.QuickSort();
	constexpr double tolerance = std::numbers::pi * 0.1 / 180;
	double bestArea = INT_MAX;
	double reference = 2 * std::numbers::pi;
	// The vertices farthest along +u, -u, +v and -v; they move on as the angle grows.
	int extremes[4] = {0, 0, 0, 0};
	for (const double t : angles) {
		if (std::fabs(t - reference) <= tolerance) {
			continue;
		}
		const double c = std::cos(t);
		const double s = std::sin(t);
		const auto alongU = [c, s](const LObj::CPoint& vertex) { return vertex.x * c + vertex.y * s; };
		const auto alongV = [c, s](const LObj::CPoint& vertex) { return -vertex.x * s + vertex.y * c; };
		const double maxU = climbToLargest(vertices, extremes[0], alongU);
		const double minU =
		    -climbToLargest(vertices, extremes[1], [&](const LObj::CPoint& p) { return -alongU(p); });
		const double maxV = climbToLargest(vertices, extremes[2], alongV);
		const double minV =
		    -climbToLargest(vertices, extremes[3], [&](const LObj::CPoint& p) { return -alongV(p); });
		const double area = (maxU - minU) * (maxV - minV);
		if (area < bestArea) {
			const double frame[4][2] = {{minU, maxV}, {minU, minV}, {maxU, minV}, {maxU, maxV}};
			for (int k = 0; k < 4; k++) {
				const double u = frame[k][0];
				const double v = frame[k][1];
				rotatedRect.Corners[k] = {roundHalfAwayFromZero(u * c - v * s),
				                          roundHalfAwayFromZero(u * s + v * c)};
			}
			rotatedRect.Angle = t * 180 / std::numbers::pi;
			bestArea = area;
			reference = t;
		}
	}
	isRotatedRectValid = true;
	return rotatedRect;
}

} // namespace Rgn
