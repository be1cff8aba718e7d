/*
 * Measures how a quadrangle's area spreads over the strips between isolines. The walk starts at
 * the isoline nearest to the centre and goes up, then down, each step ending at the next isoline's
 * point nearest to the last one. Every step becomes a segment running from the strip's upper side
 * to its lower one, so sub-band 0 is the upper one in both walks. A strip without area is the
 * signal that ends a walk, which leaves the remaining entries at zero.
 */
#include "LinesTrackerProjectionHistogram.h"

#include <AngleMapBuilder.h>

#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace Image::IsolineProjectionBuilding {

using Cobalt::Geometry::CFFixedPolygon;
using Cobalt::Geometry::CSegment;

namespace {

const double floatEpsilon = 1.1920928955078125e-7;

// The area of the quadrangle in each of `binCount` equal bands across the segment: the bands lie
// between lines perpendicular to the segment, from its start to its end. The quadrangle is turned
// so that the segment runs straight down and cut into an upper triangle, a middle band and a lower
// triangle by its corners' heights; for a rectangle the areas are exact.
CFixedSizeVector estimateBinDistribution(const CFFixedPolygon<4>& quadrangle, const CSegment& segment,
                                         int binCount)
{
	CFixedSizeVector result(binCount);
	// A segment of no length has no direction and would fail the check after the rotation; the
	// empty result ends the walk instead.
	if (segment.start == segment.end) {
		return result;
	}
	const double dx = segment.end.x - segment.start.x;
	const double dy = segment.end.y - segment.start.y;
	// The arctangent alone cannot tell a segment from its reverse, so upward ones get half a turn
	// more. For a segment from (0, 0) to (10, 0) the angle is pi/2, which turns it to point down.
	double angle = dy == 0 ? std::numbers::pi / 2 : std::atan(dx / dy);
	if (dy < 0 || (dy == 0 && dx < 0)) {
		angle = angle > 0 ? angle - std::numbers::pi : angle + std::numbers::pi;
	}
	const CFPoint centre = quadrangle.Center();
	CFFixedPolygon<4> turned(quadrangle.Duplicate());
	turned.Rotate(angle, centre);
	const CFPoint start = Cobalt::Geometry::RotatePoint(CFPoint(segment.start), angle, centre);
	const CFPoint end = Cobalt::Geometry::RotatePoint(CFPoint(segment.end), angle, centre);
	LOBJ_CHECK(std::abs(start.x - end.x) < floatEpsilon && start.y < end.y);

	LOBJ_CHECK(turned.Size() == 4);
	CFPoint p[4] = {turned[0], turned[1], turned[2], turned[3]};
	std::sort(p, p + 4, [](const CFPoint& a, const CFPoint& b) { return a.y < b.y; });
	if (p[0].y > end.y || start.y > p[3].y) {
		return result;
	}
	// For a rectangle, the horizontal width at the second corner follows from similar triangles: t
	// on one side of the top corner and h * h / t on the other. With t = 4 and h = 2 the width is
	// 1 + 4 = 5 and the slope 5 / 4 = 1.25. With level upper corners h is 0, the width is t and
	// the triangles vanish.
	const double t = std::abs(p[1].x - p[0].x);
	const double h = p[1].y - p[0].y;
	const double width = t > DBL_EPSILON ? h * h / t + t : std::abs(p[2].x - p[0].x) / (p[2].y - p[0].y) * h;
	const double slope = h > floatEpsilon ? width / (2 * h) : 0;
	const double bandHeight = (end.y - start.y) / binCount;
	for (int i = 0; i < binCount; i++) {
		const double lo = start.y + i * bandHeight;
		const double hi = lo + bandHeight;
		double area = 0;
		const double u1 = std::max(lo, p[0].y);
		const double u2 = std::min(hi, p[1].y);
		if (u2 > u1) {
			// The triangle's area down to depth d is slope * d * d, so a band gets the difference
			// of two such areas: 1.25 * (4 - 1) = 3.75 between depths 1 and 2.
			area += slope * ((u2 - p[0].y) * (u2 - p[0].y) - (u1 - p[0].y) * (u1 - p[0].y));
		}
		const double middle = std::min(hi, p[2].y) - std::max(lo, p[1].y);
		if (middle > 0) {
			area += middle * width;
		}
		const double f = std::max(lo, p[2].y);
		const double g = std::min(hi, p[3].y);
		if (g > f) {
			// The lower triangle mirrors the upper one, so depths are measured upwards from the
			// lowest corner with the same slope.
			area += slope * ((p[3].y - f) * (p[3].y - f) - (p[3].y - g) * (p[3].y - g));
		}
		result(i) = area;
	}
	return result;
}

double sum(const CFixedSizeVector& values)
{
	double total = 0;
	for (const double value : values.GetArray()) {
		total += value;
	}
	return total;
}

// Copies the strip's bins into the histogram unless the strip got no area; answers whether it did.
bool addStrip(CFixedSizeVector& histogram, const CFFixedPolygon<4>& quadrangle, const CSegment& segment,
              int slot, int bins)
{
	const CFixedSizeVector strip = estimateBinDistribution(quadrangle, segment, bins);
	LOBJ_CHECK(strip.Size() == bins);
	if (sum(strip) < DBL_EPSILON) {
		return false;
	}
	for (int t = 0; t < bins; t++) {
		histogram(slot * bins + t) = strip(t);
	}
	return true;
}

} // namespace

CFixedSizeVector BuildDistributionHistogram(const CFFixedPolygon<4>& quadrangle,
                                            const LObj::CArray<LObj::CArray<LObj::CPoint>>& isolines,
                                            int binsPerStrip, int mapHeight)
{
	const int n = isolines.Size();
	CFixedSizeVector result(binsPerStrip * (n + 1));
	const CFPoint centre = quadrangle.Center();
	const CFPoint roundedCentre(std::lround(centre.x), std::lround(centre.y));
	LObj::CPoint nearest(0, 0);
	const int k = MapsBuilder::SelectNearestIsoline(roundedCentre, isolines, nearest, -1);

	LObj::CPoint current = nearest;
	// Strip i ends at isoline i, so the slot is taken before i moves up. With three isolines and k
	// = 1 this walk can fill strips 1 and 0.
	for (int i = k; i >= 0;) {
		LObj::CPoint next(current.x, 0);
		const int slot = i;
		if (i > 0) {
			next = MapsBuilder::SelectNearestPoint(CFPoint(current), isolines[i - 1]);
			i--;
		} else {
			i = -1;
		}
		if (!addStrip(result, quadrangle, CSegment(next, current), slot, binsPerStrip)) {
			break;
		}
		current = next;
	}

	current = nearest;
	// Here the slot is the isoline reached, or n for the last strip, so neither walk writes the
	// other's strips: with three isolines and k = 1 these are 2 and 3. Without isolines, a k of -1
	// skips the upward walk and runs this one once, for strip 0.
	for (int i = k; i < n;) {
		LObj::CPoint next(current.x, mapHeight);
		int slot = n;
		if (i < n - 1) {
			next = MapsBuilder::SelectNearestPoint(CFPoint(current), isolines[i + 1]);
			i++;
			slot = i;
		} else {
			i = n;
		}
		if (!addStrip(result, quadrangle, CSegment(current, next), slot, binsPerStrip)) {
			break;
		}
		current = next;
	}
	return result;
}

} // namespace Image::IsolineProjectionBuilding
