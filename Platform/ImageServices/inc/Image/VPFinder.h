#pragma once
// The vanishing-point estimator of the image services ("Image.VPFinder"). Its evidence types are
// the shared geometry of the Cobalt headers (their users have Cobalt/inc on their include path).

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Line.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

enum TVanishPointType
{
	VPT_Point = 0,          // a finite vanishing point (mode 1), Value = the share of agreeing evidence
	VPT_Direction = 1,      // the lines are parallel: Point is their unit direction, Value the share
	VPT_None = 2,           // too little evidence (fewer than two lines); Point (0, 0), Value 0
	VPT_Unused = 3,         // never reported
	VPT_PointWithAngle = 4, // a finite vanishing point of mode 0; Value = the angle in degrees
	                        // (clockwise as displayed) of the direction from the image centre to it
};

struct CVanishPointEstimate
{
	int32_t Kind = VPT_None;
	CFPoint Point;
	double Value = 0;
};

class IVPFinder : public virtual LObj::IObject
{
public:
	// Mode 0: the vanishing point of the horizontal lines (segments within 45 degrees of horizontal,
	// the top and bottom sides of the quadrangles); mode 1: of the vertical lines (the other
	// segments, the left and right sides). Lines weigh by their length; the point is found by
	// RANSAC over pairs of lines (fixed seed) and refined by least squares over homogeneous lines.
	virtual CVanishPointEstimate
	Estimate(const LObj::CArray<Cobalt::Geometry::CFSegment>& segments,
	         const LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>>& quadrangles,
	         const LObj::CRect& imageRect, int mode) const = 0;
};

} // namespace Image
