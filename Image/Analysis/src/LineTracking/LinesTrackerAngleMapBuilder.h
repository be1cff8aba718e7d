#pragma once
// The angle map of a tracking context: up to three partial maps drawn from line segments (long
// quadrangle sides, central-polyline edges, the caller's extra lines) by the distance-transform
// map builder at a quarter of the frame, blended with fixed weights, brought to the frame's size
// and smoothed in proportion to the text height.

#include "LinesTrackerTextFragment.h"

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Vector.h>
#include <Image/Image.h>
#include <Image/LineTrackerParams.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class CAngleMapBuilder
{
public:
	// Keeps the two map weights and a reference to the image (none allowed), which the map builder
	// is handed.
	CAngleMapBuilder(const CLineTrackerParams& params, const IImage* image);

	// Null when neither the sides nor the central edges give a map (a weight of 0 or no segments).
	LObj::CPtr<IImage> BuildAngleMap(const LObj::CArray<Cobalt::Geometry::CSegment>& sides,
	                                 const LObj::CArray<Cobalt::Geometry::CSegment>& centralEdges,
	                                 const LineTrackerTextFragment::CLinesTrackingContext& context) const;

private:
	LObj::CPtr<const IImage> image;
	double bordersWeight;
	double centralWeight;
	double smoothingFactor = 0.8;
	double maxAngle;

	// A quarter-size map, or null without segments.
	LObj::CPtr<IImage> buildAngleMap(const LObj::CArray<Cobalt::Geometry::CSegment>& segments,
	                                 const Cobalt::Geometry::CFVector& direction,
	                                 const LObj::CSize& size) const;
};

} // namespace Image
