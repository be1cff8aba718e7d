/*
 * Fits a line a * x + b * y + c = 0 to the points by minimizing the squared perpendicular
 * distances, and can also return the points' centre. One and two points are handled directly; more
 * go through principalNormal, which gives the unit normal, and c then follows from making the line
 * pass through the centre. The Old methods use the same fit but return the older line type.
 */
#include <OrthogonalRegression.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <cfloat>
#include <cmath>

namespace Image {

using Cobalt::Geometry::CFLine;
using Cobalt::GeometryOld::CTwoDimensionalLine;

CFLine COrthogonalRegression::CalcLineParameters() const
{
	CFPoint centre;
	return calcLineParameters(centre);
}

CFLine COrthogonalRegression::CalcLineParameters(CFPoint& centre) const
{
	return calcLineParameters(centre);
}

CTwoDimensionalLine COrthogonalRegression::CalcLineParametersOld() const
{
	CFPoint centre;
	return calcLineParametersOld(centre);
}

CTwoDimensionalLine COrthogonalRegression::CalcLineParametersOld(CFPoint& centre) const
{
	return calcLineParametersOld(centre);
}

void COrthogonalRegression::principalNormal(double& a, double& b, CFPoint& centre) const
{
	// Divides by the number of points, so callers must have ruled out an empty set.
	const int n = points.Size();
	double sumX = 0;
	double sumY = 0;
	for (const CFPoint& point : points) {
		sumX += point.x;
		sumY += point.y;
	}
	centre = CFPoint(sumX / n, sumY / n);
	double doubledCovariance = 0;
	double spreadDifference = 0;
	for (const CFPoint& point : points) {
		const double dx = point.x - centre.x;
		const double dy = point.y - centre.y;
		doubledCovariance += 2 * dy * dx;
		spreadDifference += dx * dx - dy * dy;
	}
	// Met when the spread is equal in all directions, as for the four corners of a square, where
	// atan2 would yield an arbitrary angle.
	if (std::sqrt(spreadDifference * spreadDifference + doubledCovariance * doubledCovariance) < DBL_MIN) {
		// No direction stands out: the vertical line.
		a = 1;
		b = 0;
		return;
	}
	// The principal direction is (cos(θ/2), sin(θ/2)); its unit normal follows.
	const double theta = std::atan2(doubledCovariance, spreadDifference);
	a = -std::sin(theta / 2);
	b = std::cos(theta / 2);
}

CFLine COrthogonalRegression::calcLineParameters(CFPoint& centre) const
{
	LOBJ_CHECK(points.Size() >= 1);
	if (points.Size() == 1) {
		centre = points[0];
		return CFLine(1, 0, -centre.x);
	}
	if (points.Size() == 2) {
		centre = CFPoint((points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2);
		// Coincident points define no direction, so they get the vertical line as a single point
		// does.
		if (points[0] == points[1]) {
			return CFLine(1, 0, -centre.x);
		}
		return CFLine(points[0], points[1]);
	}
	double a = 0;
	double b = 0;
	principalNormal(a, b, centre);
	return CFLine(a, b, -(a * centre.x + b * centre.y));
}

CTwoDimensionalLine COrthogonalRegression::calcLineParametersOld(CFPoint& centre) const
{
	LOBJ_CHECK(points.Size() >= 1);
	if (points.Size() == 1) {
		centre = points[0];
		return CTwoDimensionalLine(1, 0, -centre.x);
	}
	if (points.Size() == 2) {
		centre = CFPoint((points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2);
		return Cobalt::GeometryOld::GetLineThroughTwoPoints(points[0], points[1]);
	}
	double a = 0;
	double b = 0;
	principalNormal(a, b, centre);
	return CTwoDimensionalLine(a, b, -(a * centre.x + b * centre.y));
}

} // namespace Image
