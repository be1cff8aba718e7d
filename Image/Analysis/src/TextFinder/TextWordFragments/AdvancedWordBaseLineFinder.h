#pragma once
// The central line and the four base lines of a word fragment of two letters or more. On each side
// of the text a base line and a supplementary base line (at least as far from the middle) are placed
// parallel to a reference line that may tilt against the central line by whole degrees: a coarse
// scan over the tilts costs the best pair of each side, the two tilts are then chosen together and
// the pairs at those tilts are searched again finely, so that perspective-distorted words get
// converging base lines.
//
// The central line is normalised with b >= 0; the lower pair lies on its positive side, the upper
// pair on its negative side.

#include "BaseLinesCostFunctions.h"
#include "LetterProfilesCache.h"
#include "TextWordFragment.h"

#include <Cobalt.GeometryPrimitives.h>
#include <SimpleFunctionInterpolation.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CAdvancedWordBaseLineFinder
{
public:
	// A start simplex of the downhill simplex search: n + 1 points of n coordinates, all zero.
	class CSimplex : public LObj::CArray<LObj::CArray<double>>
	{
	public:
		explicit CSimplex(int n);
		// i in 0..n.
		void SetVertex(int i, const LObj::CArray<double>& point);
	};

	// The best pair of lines on one side at one tilt.
	struct CBaseLinesAtGivenAngle
	{
		double Cost = 0;
		Cobalt::GeometryOld::CTwoDimensionalLine BaseLine;
		Cobalt::GeometryOld::CTwoDimensionalLine SupplBaseLine;
	};

	// Every letter needs its supplementary data and a boundary in the boundaries cache. Profiles
	// are taken from and added to the profiles cache; without one a private cache is used.
	void FindAllBaseLines(LObj::CPtr<const CTextWordFragment> fragment, CLettersBoundariesCache* boundaries,
	                      CLettersProfilesCache* profiles);
	void FindCentralLineOnly(LObj::CPtr<const CTextWordFragment> fragment);

	Cobalt::GeometryOld::CTwoDimensionalLine GetCentralLine() const { return centralLine; }
	CFPoint GetCenterPoint() const { return centerPoint; }
	Cobalt::GeometryOld::CTwoDimensionalLine GetLowerBaseLine() const { return lowerBaseLine; }
	Cobalt::GeometryOld::CTwoDimensionalLine GetLowerSupplBaseLine() const { return lowerSupplBaseLine; }
	Cobalt::GeometryOld::CTwoDimensionalLine GetUpperBaseLine() const { return upperBaseLine; }
	Cobalt::GeometryOld::CTwoDimensionalLine GetUpperSupplBaseLine() const { return upperSupplBaseLine; }

	// The steps of the search.
	void findCentralLineAndPoint();
	// The largest tilt, in radians, that the letters' extents allow.
	double getMaximumBaseLineAngle(int letters) const;
	void findBestBaseLinesCostsAtGivenAngle(double angle, CBaseLinesAtGivenAngle& lower,
	                                        CBaseLinesAtGivenAngle& upper) const;
	void findOptimalBaseLinesAngles(const CSimpleFunctionInterpolation& lowerCosts,
	                                const CSimpleFunctionInterpolation& upperCosts, double& lowerAngle,
	                                double& upperAngle) const;
	CBaseLinesAtGivenAngle findBestBaseLinesAtGivenAngle(double angle, bool upper) const;
	void
	buildLettersProfilesAtGivenDirection(double angle,
	                                     const Cobalt::GeometryOld::CTwoDimensionalLine& reference,
	                                     LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles) const;
	LObj::CPtr<const CLetterProfileAtGivenDirection> getOrBuildLetterProfile(const CTextLetter* letter,
	                                                                         double angle) const;
	CBaseLinesAtGivenAngle
	findBaseLinesPair(const LObj::CArray<CLetterProfileRelativToReferenceLine>& profiles,
	                  const Cobalt::GeometryOld::CTwoDimensionalLine& reference, bool upper,
	                  bool smooth) const;
	// A coarse search on the grid of step over [low, high) that moves one line of the pair at a
	// time, from the given start positions; returns the best cost and its positions.
	double searchForBestBaseLinesPositions(const CBaseLinesPairCostFunction& cost, double low, double high,
	                                       double step, bool upper, double& basePosition,
	                                       double& supplPosition) const;

private:
	LObj::CPtr<const CTextWordFragment> fragment;
	int lettersCount = 0;
	LObj::CPtr<CLettersProfilesCache> profilesCache;
	LObj::CPtr<CLettersBoundariesCache> boundariesCache;
	CFPoint centerPoint;
	Cobalt::GeometryOld::CTwoDimensionalLine centralLine;
	Cobalt::GeometryOld::CTwoDimensionalLine lowerBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine lowerSupplBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine upperBaseLine;
	Cobalt::GeometryOld::CTwoDimensionalLine upperSupplBaseLine;

	void keepFragment(LObj::CPtr<const CTextWordFragment> fragment);
	// The line through the centre point whose normal is the central line's turned by the angle.
	Cobalt::GeometryOld::CTwoDimensionalLine getReferenceLine(double angle) const;
	LObj::CPtr<CLetterProfileAtGivenDirection> buildLetterProfile(const CTextLetter* letter, int index) const;
};

} // namespace Image
