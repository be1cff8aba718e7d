#pragma once
// The outline of a region as a polygon with few vertices: the outer boundary traced pixel by pixel,
// reduced by chord splitting, short chamfers between nearly perpendicular sides sharpened into
// corners, then vertices dropped where the outline hardly bends or where dropping them costs little
// area. Used as a local object; it keeps no state.

#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

class CRegionSimplifier
{
public:
	// The eight neighbours, clockwise on the screen (y grows downward).
	enum TStepDirection : int
	{
		SD_West = 0,      // (x - 1, y)
		SD_NorthWest = 1, // (x - 1, y - 1)
		SD_North = 2,     // (x, y - 1)
		SD_NorthEast = 3, // (x + 1, y - 1)
		SD_East = 4,      // (x + 1, y)
		SD_SouthEast = 5, // (x + 1, y + 1)
		SD_South = 6,     // (x, y + 1)
		SD_SouthWest = 7, // (x - 1, y + 1)
	};

	// Fills the empty `polygon` with the simplified outer outline of the region's first 8-connected
	// part (the one holding its top-left pixel), clockwise on the screen, starting near that pixel.
	// epsilon (> 0) is the chord-splitting tolerance in pixels; vertices bending by less than
	// angleThreshold (>= 0) degrees are dropped; areaFraction (>= 0) of the region's area may be lost
	// by dropping vertices. An empty region gives an empty polygon, an isolated start pixel that pixel
	// twice.
	void CreatePolygonApproximation(const IRegion* region, double epsilon, double angleThreshold,
	                                double areaFraction, LObj::CArray<LObj::CPoint>& polygon) const;

private:
	// The 8-connected clockwise trace from the top-left pixel; it ends with the start pixel and the
	// second pixel repeated (or with the start pixel alone when it has no neighbour in the region).
	void getBoundaryPoints(const IRegion* region, LObj::CArray<LObj::CPoint>& points) const;
	LObj::CPoint getInitialPoint(const IRegion* region) const;
	LObj::CPoint makeStepInDir(const LObj::CPoint& point, TStepDirection direction) const;
	// The membership questions of the trace go to the region's rows, read once.
	class CRegionRows;
	bool canMakeStep(const LObj::CPoint& point, TStepDirection direction, const CRegionRows& region,
	                 LObj::CPoint& next) const;
	TStepDirection rotateRight(TStepDirection direction) const;
	TStepDirection rotateLeftTwice(TStepDirection direction) const;

	void getPolygonalApproximation(const LObj::CArray<LObj::CPoint>& points, double epsilon,
	                               double angleThreshold, int64_t areaBudget,
	                               LObj::CArray<LObj::CPoint>& polygon) const;
	void getRegionApproximationBetween(const LObj::CArray<LObj::CPoint>& points, double epsilon, int first,
	                                   int last, LObj::CArray<LObj::CPoint>& polygon) const;
	double getDistanceToLine(const LObj::CPoint& lineStart, const LObj::CPoint& lineEnd,
	                         const LObj::CPoint& point) const;
	void accentuateCorners(LObj::CArray<LObj::CPoint>& polygon) const;
	void deleteSmallAngles(LObj::CArray<LObj::CPoint>& polygon, double angleThreshold) const;
	void deletePointsAndSaveArea(LObj::CArray<LObj::CPoint>& polygon, int64_t areaBudget) const;
	LObj::CPoint getSidesIntersection(const LObj::CArray<LObj::CPoint>& polygon, int side1, int side2) const;
	int64_t getArea(const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c) const;
	double getAngle(const LObj::CPoint& a, const LObj::CPoint& b, const LObj::CPoint& c) const;
};

} // namespace Image
