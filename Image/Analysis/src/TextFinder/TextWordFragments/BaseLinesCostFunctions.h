#pragma once
// The costs that place a word's base lines. A pair of lines parallel to a reference line, the base
// line and the supplementary base line at least as far out, is scored by how well the letters' ends
// and edge profiles meet it; the directions of the lower and the upper pair are scored from the
// best pair costs tabulated over the angle. Both are minimised by the downhill simplex.

#include "LetterProfilesCache.h"

#include <SimpleFunctionInterpolation.h>

#include <LObj/Array.h>

namespace Image {

class CBaseLinesPairCostFunction
{
public:
	// The profiles (two letters or more) must outlive the function. upper: the pair above the text,
	// on the reference line's negative side.
	CBaseLinesPairCostFunction(const LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles,
	                           bool upper);

	// Profiles read by linear interpolation instead of the nearest sample.
	void SetSmoothObjectiveFunction(bool smooth) { isSmooth = smooth; }

	int GetNumberOfDimensions() const { return 2; }
	// The cost of (point[0], point[1]) with the smooth flag.
	double GetObjectiveFunction(const LObj::CArray<double>& point) const;
	// x0, x1: signed distances of the base line and the supplementary base line from the reference
	// line. The groups of the cost are added cheapest first; the partial sum is returned as soon as
	// it exceeds the cutoff.
	double GetCostOfBaseLinesPair(double x0, double x1, double cutoff, bool smooth) const;

	// The terms of the cost.
	double costOfBackgroundField(double x) const;
	double costOfClosenessToReferenceLine(double v) const;
	double costOfIntersectionOfLineWithLetter(double d) const;
	double costOfAttractionToLettersEndPoints(double d) const;
	double balanceBonuses(double a, double b, double distance) const;
	double costOfMainLineUnderrun(double a, double height) const;
	double bonusForToucnhingLetterEndPoint(double d) const;

private:
	const LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles;
	double lowestMin;
	double highestMax;
	double lowestMaxOrZero;
	double highestMinOrZero;
	bool isUpper;
	bool isSmooth = false;

	double profileValue(const CSimpleFunctionInterpolation& profile, double s, bool smooth) const;
};

class CBaseLinesDirectionsCostFunction
{
public:
	// The best lower-pair and upper-pair costs by angle; both must outlive the function.
	CBaseLinesDirectionsCostFunction(const CSimpleFunctionInterpolation& lowerCosts,
	                                 const CSimpleFunctionInterpolation& upperCosts)
	    : lowerCosts(lowerCosts), upperCosts(upperCosts)
	{
	}

	int GetNumberOfDimensions() const { return 2; }
	double GetObjectiveFunction(const LObj::CArray<double>& point) const;
	// The two costs plus a penalty on the angle between the pairs, (Δ°/2)⁴ + 5·Δ°.
	double GetCostOfBaseLinesDirections(double lowerAngle, double upperAngle) const;

private:
	const CSimpleFunctionInterpolation& lowerCosts;
	const CSimpleFunctionInterpolation& upperCosts;
};

} // namespace Image
