/*
 * Turns an image into a bag-of-visual-words vector with one histogram for each cell of a spatial
 * pyramid. SetImage stores the image; GetDescriptor makes it gray, scales it towards a fixed area,
 * takes grid or detected points, describes them, replaces each descriptor by its nearest word and
 * counts the words per cell. The private steps share workingImage, which must be set before
 * calcDescriptors runs, and imageSet, which tells whether the extractor in use already holds that
 * image.
 */
#include "SpatialPyramidBoVWDescriptorCalculator.h"

#include "VisualWordsAssigner.h"

#include <ImageServicesFacades.h>

#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CSpatialPyramidBoVWDescriptorCalculator,
                    L"Image.Analysis.SpatialPyramidBoVWDescriptorCalculator");

namespace {

// Boundary i of n equal parts of total, rounded to the nearest integer: total 10 and n 4 give 0,
// 3, 5, 8, 10. Neighbouring cells use the same i for their common side, so they neither overlap
// nor leave a gap.
int split(int i, int total, int n)
{
	return (i * total + n / 2) / n;
}

} // namespace

// The order of the cells fixes the layout of the descriptor, since histogram c belongs to cell c;
// reordering the loops would make old and new vectors incomparable. Three levels give 1 + 4 + 16 =
// 21 grid cells or 1 + 4 + 8 = 13 strips.
LObj::CArray<LObj::CRect> BuildSpatialBins(int levels, TSpatialPartitioningMethod method, int width,
                                           int height)
{
	LOBJ_CHECK(method == SPM_Grid || method == SPM_Strips);
	LObj::CArray<LObj::CRect> cells;
	for (int level = 0; level < levels; level++) {
		const int n = 1 << level;
		if (method == SPM_Grid) {
			for (int i = 0; i < n; i++) {
				for (int j = 0; j < n; j++) {
					cells.Add(LObj::CRect(split(i, width, n), split(j, height, n), split(i + 1, width, n),
					                      split(j + 1, height, n)));
				}
			}
		} else if (level == 0) {
			// At level 0 the horizontal and the vertical strip would both be the whole image, so
			// it is added once.
			cells.Add(LObj::CRect(0, 0, width, height));
		} else {
			for (int j = 0; j < n; j++) {
				cells.Add(LObj::CRect(0, split(j, height, n), width, split(j + 1, height, n)));
			}
			for (int i = 0; i < n; i++) {
				cells.Add(LObj::CRect(split(i, width, n), 0, split(i + 1, width, n), height));
			}
		}
	}
	return cells;
}

LObj::CArray<double> BuildHistogramsForAllScales(const LObj::CArray<CDescribedByVisualWordPoint>& points,
                                                 int words, const LObj::CArray<LObj::CRect>& cells)
{
	LObj::CArray<double> histograms;
	histograms.Add(0.0, words * cells.Size());
	for (const CDescribedByVisualWordPoint& point : points) {
		LOBJ_CHECK(point.VisualWord >= 0 && point.VisualWord < words);
		// Halves away from zero.
		const auto x = static_cast<int>(std::round(point.X));
		const auto y = static_cast<int>(std::round(point.Y));
		for (int c = 0; c < cells.Size(); c++) {
			const LObj::CRect& cell = cells[c];
			// The right and bottom sides are exclusive, so a point on a common border counts in
			// one of the two cells. At width 100 a point at x = 99.6 rounds to 100 and lies in no
			// cell.
			if (x >= cell.left && x < cell.right && y >= cell.top && y < cell.bottom) {
				histograms[c * words + point.VisualWord] += 1;
			}
		}
	}
	// Without points the histograms stay zero. With all points inside the image each grid level
	// sums to 1, but each strip level above 0 sums to 2, because a point lies in one horizontal
	// and one vertical strip.
	if (!points.IsEmpty()) {
		const double share = 1.0 / points.Size();
		for (double& value : histograms) {
			value *= share;
		}
	}
	return histograms;
}

LObj::CArray<CFeaturePoint> UniformlyArrangedPoints(int width, int height, double scaleFactor, bool sift)
{
	LObj::CArray<CFeaturePoint> points;
	if (width < 9 || height < 9) {
		return points;
	}
	for (int y = 8; y < height; y += 8) {
		for (int x = 8; x < width; x += 8) {
			CFeaturePoint point;
			point.Point = CFPoint(x, y);
			point.Size = 16 / scaleFactor;
			point.Angle = -1.0;
			// With a factor of 1 the size is 16, log2(16 / 3.2) is about 2.32 and the octave is 2.
			// Sizes under 3.2 have a negative logarithm, which the maximum lifts to octave 0.
			point.Octave =
			    sift ? static_cast<int>(std::floor(std::max(0.0, std::log2(point.Size / 3.2)))) : 0;
			points.Add(point);
		}
	}
	return points;
}

// The result scales a side, not the area, hence the square root: 2480 × 1000 is 4 times a target
// of 620000 and gives 0.5, while 620 × 250 is a quarter of it and gives 2.
double ScaleToPredefinedArea(int width, int height, int target)
{
	LOBJ_CHECK(target >= 1);
	const double area = std::abs(static_cast<double>(width) * height);
	if (area / target > 1.2) {
		return 1 / std::sqrt(area / target);
	}
	if (target / area > 1.2) {
		return std::sqrt(target / area);
	}
	// Exactly 1, which GetDescriptor compares with == to skip the stretching.
	return 1;
}

CSpatialPyramidBoVWDescriptorCalculator::CSpatialPyramidBoVWDescriptorCalculator()
    : briskExtractor(
          FacadesDetail::CreateByName<IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor")),
      siftExtractor(FacadesDetail::CreateByName<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor"))
{
}

void CSpatialPyramidBoVWDescriptorCalculator::SetImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	sourceImage = image;
	workingImage = nullptr;
	imageSet = false;
}

IFeaturesExtractor&
CSpatialPyramidBoVWDescriptorCalculator::extractorOf(TSpatialPyramidBoVWDescriptorsType type) const
{
	LOBJ_CHECK(type == SPDT_Sift || type == SPDT_Brisk);
	return type == SPDT_Sift ? *siftExtractor : *briskExtractor;
}

void CSpatialPyramidBoVWDescriptorCalculator::GetDescriptor(const CSpatialPyramidBoVWDescriptorParams& params,
                                                            CSpatialPyramidBoVWDescriptor& descriptor)
{
	LOBJ_CHECK(params.Vocabulary != nullptr && params.Levels >= 1);
	LOBJ_CHECK(sourceImage != nullptr);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(sourceImage.Ptr(), nullptr);
	const IImageInfo* info = gray->GetImageInfo();
	const double scale = ScaleToPredefinedArea(info->GetWidth(), info->GetHeight(), targetArea);
	workingImage = scale == 1 ? gray : StretchImage(gray.Ptr(), scale, SM_Default, nullptr);
	LObj::CArray<CDescribedPoint> described;
	calcDescriptors(params.PointsOfInterest, params.Descriptors, described);
	LObj::CArray<CDescribedByVisualWordPoint> words;
	assignVisualWords(described, *params.Vocabulary, words);
	const int wordsCount = params.Vocabulary->GetClusterCentroids().Size();
	// Point coordinates are those of the scaled image, so the cells must be cut from its size and
	// not from the source's.
	const IImageInfo* working = workingImage->GetImageInfo();
	descriptor.Values.DeleteAll();
	descriptor.Words = wordsCount;
	descriptor.Levels = params.Levels;
	descriptor.Reserved = 0;
	descriptor.Values =
	    BuildHistogramsForAllScales(words, wordsCount,
	                                BuildSpatialBins(params.Levels, params.PartitioningMethod,
	                                                 working->GetWidth(), working->GetHeight()));
}

void CSpatialPyramidBoVWDescriptorCalculator::calcDescriptors(
    TSpatialPyramidBoVWPointsOfInterestLocation location, TSpatialPyramidBoVWDescriptorsType type,
    LObj::CArray<CDescribedPoint>& described)
{
	// An extractor may still hold the image of an earlier call; without this reset
	// calcDescriptorsInPoints would skip SetImage and describe that one.
	imageSet = false;
	LObj::CArray<CFeaturePoint> points;
	if (location == SPPL_UniformGrid) {
		const IImageInfo* info = workingImage->GetImageInfo();
		points = UniformlyArrangedPoints(info->GetWidth(), info->GetHeight(),
		                                 extractorOf(type).GetScaleNormalizationFactor(), type == SPDT_Sift);
	} else {
		LOBJ_CHECK(location == SPPL_DetectedPoints);
		LOBJ_CHECK(type == SPDT_Sift || type == SPDT_Brisk);
		if (type == SPDT_Sift) {
			detectSiftFeaturePoints(points);
		} else {
			detectBriskFeaturePoints(points);
		}
	}
	calcDescriptorsInPoints(points, type, described);
}

void CSpatialPyramidBoVWDescriptorCalculator::detectSiftFeaturePoints(LObj::CArray<CFeaturePoint>& points)
{
	siftExtractor->SetImage(workingImage.Ptr(), nullptr);
	imageSet = true;
	const LObj::CPtr<ISIFTDetectorParams> params =
	    FacadesDetail::CreateByName<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
	params->SetFeaturePointCount(10000);
	params->SetContrastThreshold(0.04);
	siftExtractor->DetectFeaturePoints(params.Ptr(), points);
}

void CSpatialPyramidBoVWDescriptorCalculator::detectBriskFeaturePoints(LObj::CArray<CFeaturePoint>& points)
{
	briskExtractor->SetImage(workingImage.Ptr(), nullptr);
	imageSet = true;
	const LObj::CPtr<IBriskDetectorParams> params =
	    FacadesDetail::CreateByName<IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");
	params->SetFeaturePointCount(-1);
	params->SetFeaturePointCountUpperBoundary(-1);
	params->SetEnableUniformPointsDetection(false);
	params->SetThreshold(20);
	briskExtractor->DetectFeaturePoints(params.Ptr(), points);
}

void CSpatialPyramidBoVWDescriptorCalculator::calcDescriptorsInPoints(
    const LObj::CArray<CFeaturePoint>& points, TSpatialPyramidBoVWDescriptorsType type,
    LObj::CArray<CDescribedPoint>& described)
{
	IFeaturesExtractor& extractor = extractorOf(type);
	if (!imageSet) {
		extractor.SetImage(workingImage.Ptr(), nullptr);
		imageSet = true;
	}
	// The extractor gets a copy it may change, as the caller's list is const; from here on the
	// descriptors are paired with kept, not with points.
	LObj::CArray<CFeaturePoint> kept = points;
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> descriptors;
	extractor.ComputeDescriptors(nullptr, kept, descriptors);
	LOBJ_CHECK(kept.Size() == descriptors.Size());
	described.DeleteAll();
	for (int i = 0; i < kept.Size(); i++) {
		CDescribedPoint point;
		static_cast<CFeaturePoint&>(point) = kept[i];
		point.Descriptor = descriptors[i];
		described.Add(point);
	}
}

void CSpatialPyramidBoVWDescriptorCalculator::assignVisualWords(
    const LObj::CArray<CDescribedPoint>& points, const IDescriptorsClustersPattern& pattern,
    LObj::CArray<CDescribedByVisualWordPoint>& words)
{
	CVisualWordsAssigner assigner;
	// False builds no search index: each word comes from an exact search over the centroids.
	assigner.Initialize(&pattern, false);
	words.DeleteAll();
	for (const CDescribedPoint& point : points) {
		LOBJ_CHECK(pattern.IsBinaryDescriptorsPattern() == point.Descriptor->IsBinaryDescriptor());
		words.Add({point.Point.x, point.Point.y,
		           assigner.CalculateClusterIndexForDescriptor(point.Descriptor.Ptr())});
	}
}

} // namespace Image
