#pragma once
// Dense fields of local directions built from line segments, the lines that follow such a field,
// and nearest-point searches on those lines.
//
// An angle map is a gray image; a value g encodes the angle g·pi/508 - pi/4 radians relative to a
// reference direction (127 is 0, 254 is +pi/4, 0 is -pi/4); angles beyond about +-pi/4 saturate.
// An isoline is a polyline of points about 3 pixels apart that follows the map's directions; a set
// of isolines is ordered by the position of the seeds they were traced from.

#include <Cobalt.Geometry.Distance.h>
#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Vector.h>

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class MapsBuilder
{
public:
	// The angle of each segment to the direction (a segment and its reverse alike; short segments
	// pulled towards 0 by length / normalLength), segments beyond maxAngle left out, painted into a
	// raster of size / reduction and spread to every pixel from the nearest painted one. Returned at
	// that size, or stretched back to `size` when stretchToSize is set; null when no segment was kept
	// or none reached the raster. `image` is not used. Empty segments, a reduction below 1 or a
	// raster of no pixels are the internal error.
	static LObj::CPtr<IImage>
	BuildAngleMapDistanceTransform(const LObj::CArray<Cobalt::Geometry::CSegment>& segments,
	                               const Cobalt::Geometry::CFVector& direction, const LObj::CSize& size,
	                               double maxAngle, int reduction, double normalLength, bool stretchToSize,
	                               const IImage* image);

	// Isolines traced both ways from seeds `step` apart across the map (on its middle column when the
	// direction is mostly horizontal, on its middle row otherwise), then, unless skipExpansion is set,
	// extended at the map's edges with the shapes of their neighbours. A null map, a near-zero
	// direction, a step not above 0 or a non-empty output are the internal error.
	static void BuildIsolines(const IImage* angleMap, const Cobalt::Geometry::CFVector& direction,
	                          double step, LObj::CArray<LObj::CArray<LObj::CPoint>>& isolines,
	                          bool skipExpansion);

	// Local searches that start from an index guessed from the position along the line and stop
	// after four passes without improvement.
	// The index of the isoline point nearest to the point (-1 for an empty isoline, `distance`
	// untouched), its squared distance in `distance`.
	static int SelectNearestPointIdx(const CFPoint& point, const LObj::CArray<LObj::CPoint>& isoline,
	                                 Cobalt::Geometry::CFDistance& distance);
	// That point; an empty isoline is the internal error.
	static LObj::CPoint SelectNearestPoint(const CFPoint& point, const LObj::CArray<LObj::CPoint>& isoline);
	// The index of the nearest isoline (-1 when there is none with points), its nearest point in
	// `nearest`; `guess` is an isoline index to start from, or -1 to compute one.
	static int SelectNearestIsoline(CFPoint point, const LObj::CArray<LObj::CArray<LObj::CPoint>>& isolines,
	                                LObj::CPoint& nearest, int guess);
};

} // namespace Image
