#pragma once
// The straight line through a point set by total least squares: through the centroid along the
// principal axis. One point gives the vertical line through it, two the line through them.

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.GeometryPrimitives.h>

#include <LObj/Array.h>

namespace Image {

class COrthogonalRegression
{
public:
	void AddPoint(const CFPoint& point) { points.Add(point); }

	// At least one point must have been added.
	Cobalt::Geometry::CFLine CalcLineParameters() const;
	Cobalt::Geometry::CFLine CalcLineParameters(CFPoint& centre) const;
	// Two coinciding points have no line in this form and are a contract violation.
	Cobalt::GeometryOld::CTwoDimensionalLine CalcLineParametersOld() const;
	Cobalt::GeometryOld::CTwoDimensionalLine CalcLineParametersOld(CFPoint& centre) const;

private:
	LObj::CArray<CFPoint> points;

	Cobalt::Geometry::CFLine calcLineParameters(CFPoint& centre) const;
	Cobalt::GeometryOld::CTwoDimensionalLine calcLineParametersOld(CFPoint& centre) const;
	// The unit normal and the centre of three or more points.
	void principalNormal(double& a, double& b, CFPoint& centre) const;
};

} // namespace Image
