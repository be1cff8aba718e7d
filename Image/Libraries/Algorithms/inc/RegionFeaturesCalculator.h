#pragma once
// Features of a region of a gray image (a letter candidate) for the trained letter classifiers: its
// shape, runs and moments, outline curvature, gray levels inside and around it, stroke widths and
// gradients, each under a fixed identifier between 1001 and 1225. The identifiers and the values are
// what stored classifiers were trained on.

#include <FeatureForClassifier.h>
#include <GradientByPixelCalculator.h>
#include <RLEImage.h>

#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// The fixed lists of identifiers.
enum TRegionFeaturesSubset
{
	RFS_Full = 0,     // 46 features
	RFS_Profiles = 1, // 33 features with coverage profiles and run-length histograms
	RFS_Letters = 2,  // the 19 features of the letter classifiers
};

class CRegionFeaturesCalculator : public virtual LObj::IObject
{
public:
	CRegionFeaturesCalculator() = default;
	~CRegionFeaturesCalculator() override;

	// A gray image; replaces the previous one and its gradient calculator.
	void SetImage(const IImage* image);

	// One value per requested identifier, in the order of featureIds (an identifier may repeat).
	// The region must lie in the image and have a non-empty bounding rectangle; an identifier that
	// no family produces is the internal error.
	void CalcFeatures(const IRegion* region, const LObj::CArray<int>& featureIds,
	                  LObj::CArray<double>& values);
	// The features of the subset, sorted by identifier.
	void CalcFeatures(const IRegion* region, TRegionFeaturesSubset subset,
	                  LObj::CArray<CFeatureForClassifier>& features);

	static void GetListOfFeatures(TRegionFeaturesSubset subset, LObj::CArray<int>& featureIds);

private:
	using CRequested = LObj::CHashTable<int>;
	using CFeatures = LObj::CArray<CFeatureForClassifier>;

	LObj::CPtr<const IImage> image;
	int width = 0;
	int height = 0;
	LObj::CRect imageRect;
	LObj::CPtr<CGradientByPixelCalculator> gradientCalculator;
	// Rebuilt from the region of every request.
	LObj::CPtr<IRegion> expandedBoundary;
	LObj::CPtr<IRegion> innerBoundary;
	LObj::CPtr<IRegion> innerPart;
	LObj::CPtr<IRegion> hullSurround;
	LObj::CPtr<IRegion> outerRing;
	LObj::CPtr<IRegion> convexHull;

	void buildAuxiliaryRegions(const IRegion* region);
	LObj::CPtr<IRegion> buildExpandedBoundaryRegion(const IRegion* region, LObj::CPtr<IRegion>& shrunk,
	                                                LObj::CPtr<IRegion>& grown) const;
	void addFeatureIfNeeded(const CRequested& requested, CFeatures& features, int id, double value) const;

	// Shape families: they read the region only.
	void calcSimpleRegionFeatures(const IRegion* region, const CRequested& requested,
	                              CFeatures& features) const;
	void calcMorphologicalFeatures(const IRegion* region, const CRequested& requested,
	                               CFeatures& features) const;
	void calcStatisticalRegionFeatures(const IRegion* region, const CRequested& requested,
	                                   CFeatures& features) const;
	void calcCurvatureHistogram(const IRegion* region, const CRequested& requested,
	                            CFeatures& features) const;
	// Image families. The gray family answers whether the region is lighter than the ring around it,
	// which tells the stroke-width family which strokes to measure.
	bool calcGrayImageRegionFeatures(const IImage* grayImage, const CRequested& requested,
	                                 CFeatures& features) const;
	void calcSwtFeatures(const IRegion* region, bool lightStrokes, const CRequested& requested,
	                     CFeatures& features) const;
	void calcGradientRegionFeatures(const CRequested& requested, CFeatures& features) const;

	// Outline length: unit edges, with a diagonal step in place of each concave corner's two edges.
	static double getRegionPerimeter(const IRegion* region);
	// The region's pixels black on an image of its bounding rectangle's size.
	static CRLEImage buildRegionImage(const IRegion* region);
	// The number of runs, their mean length and the histogram of their lengths by sixths of the
	// region's width, per row.
	static void calcStrokesStatistics(const IRegion* region, int& count, double& meanLength,
	                                  LObj::CArray<double>& histogram);
	// Share of the width covered on each row.
	static void calcNormalizedVertProfile(const IRegion* region, LObj::CArray<double>& profile);
	static void calcVertProfileProperties(const IRegion* region, double& spread, double& skew);
	// The widest angular gap (radians) between the region's pixels at Chebyshev distance 5 from the
	// outline pixel (x, y); false when there is no such pixel.
	static bool getOutlineOpening(const IRegion* region, int x, int y, LObj::CArray<double>& angles,
	                              double& opening);
	// Shares one outline pixel's weight between the two curvature bins nearest to its opening.
	static void addOpeningToHistogram(double opening, LObj::CArray<double>& histogram);

	// Tests reach single steps: perimeters, the curvature of one outline pixel, the lighter-than-ring
	// answer.
	friend class CRegionFeaturesCalculatorTestAccess;
};

} // namespace Image
