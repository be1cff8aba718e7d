#pragma once
// The spatial-pyramid bag-of-visual-words calculator and the geometry it stands on.

#include <Image/FeaturePoint.h>
#include <Image/FeaturesExtractor.h>
#include <Image/SpatialPyramidBoVW.h>

namespace Image {

// A described point reduced to its position and its word.
struct CDescribedByVisualWordPoint
{
	double X = 0;
	double Y = 0;
	int VisualWord = 0;
};

// The cells of the pyramid over a width × height image (right and bottom exclusive), each side split
// at (i · total + n / 2) / n.
LObj::CArray<LObj::CRect> BuildSpatialBins(int levels, TSpatialPartitioningMethod method, int width,
                                           int height);
// One histogram of V words per cell, of the points whose rounded position lies in the cell, divided
// by the number of all points (also those outside every cell).
LObj::CArray<double> BuildHistogramsForAllScales(const LObj::CArray<CDescribedByVisualWordPoint>& points,
                                                 int words, const LObj::CArray<LObj::CRect>& cells);
// Points every 8 pixels from (8, 8) while inside, of size 16 / factor; SIFT points get the octave
// of their size. None on an image below 9 × 9.
LObj::CArray<CFeaturePoint> UniformlyArrangedPoints(int width, int height, double scaleFactor, bool sift);
// The factor that brings the area to about the target: 1 within a ratio of 1.2 either way.
double ScaleToPredefinedArea(int width, int height, int targetArea);

class CSpatialPyramidBoVWDescriptorCalculator : public ISpatialPyramidBoVWDescriptorCalculator
{
public:
	CSpatialPyramidBoVWDescriptorCalculator();

	void SetImage(const IImage* image) override;
	// Internal errors: no vocabulary, levels below 1, an unknown location, descriptor type or method,
	// a vocabulary of the other kind than the descriptors.
	void GetDescriptor(const CSpatialPyramidBoVWDescriptorParams& params,
	                   CSpatialPyramidBoVWDescriptor& descriptor) override;

private:
	static constexpr int targetArea = 620000;

	LObj::CPtr<const IImage> sourceImage;
	LObj::CPtr<const IImage> workingImage;
	bool imageSet = false;
	LObj::CPtr<IFeaturesExtractor> briskExtractor;
	LObj::CPtr<IFeaturesExtractor> siftExtractor;

	IFeaturesExtractor& extractorOf(TSpatialPyramidBoVWDescriptorsType type) const;
	void calcDescriptors(TSpatialPyramidBoVWPointsOfInterestLocation location,
	                     TSpatialPyramidBoVWDescriptorsType type, LObj::CArray<CDescribedPoint>& described);
	void detectSiftFeaturePoints(LObj::CArray<CFeaturePoint>& points);
	void detectBriskFeaturePoints(LObj::CArray<CFeaturePoint>& points);
	void calcDescriptorsInPoints(const LObj::CArray<CFeaturePoint>& points,
	                             TSpatialPyramidBoVWDescriptorsType type,
	                             LObj::CArray<CDescribedPoint>& described);
	static void assignVisualWords(const LObj::CArray<CDescribedPoint>& points,
	                              const IDescriptorsClustersPattern& pattern,
	                              LObj::CArray<CDescribedByVisualWordPoint>& words);
};

} // namespace Image
