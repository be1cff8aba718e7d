#pragma once
// The calculator's inner steps that tests check on their own.

#include <RegionFeaturesCalculator.h>

namespace Image {

class CRegionFeaturesCalculatorTestAccess
{
public:
	static double Perimeter(const IRegion* region)
	{
		return CRegionFeaturesCalculator::getRegionPerimeter(region);
	}
	static bool Opening(const IRegion* region, int x, int y, double& opening)
	{
		LObj::CArray<double> angles;
		return CRegionFeaturesCalculator::getOutlineOpening(region, x, y, angles, opening);
	}
	static void AddOpening(double opening, LObj::CArray<double>& histogram)
	{
		CRegionFeaturesCalculator::addOpeningToHistogram(opening, histogram);
	}
	// Whether the gray family finds the region lighter than the ring around it.
	static bool IsLighter(CRegionFeaturesCalculator& calculator, const IRegion* region)
	{
		LObj::CArray<double> values;
		calculator.CalcFeatures(region, LObj::CArray<int>{}, values);
		LObj::CArray<CFeatureForClassifier> features;
		return calculator.calcGrayImageRegionFeatures(calculator.image.Ptr(), {}, features);
	}
};

} // namespace Image
