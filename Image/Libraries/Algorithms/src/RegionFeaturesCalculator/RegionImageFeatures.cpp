// The families of the region features calculator that read the gray image: gray levels inside and
// around the region, stroke widths, and gradients with their orientation histogram.

#include "RegionFeatureIds.h"

#include <HistogramHelper.h>
#include <RegionFeaturesCalculator.h>
#include <StrokeWidthTransform.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Image {

namespace {

// One bin covers ten degrees. The literal 36.0f and the shifts 9 and 18 in
// calcGradientRegionFeatures depend on this count and must change with it.
constexpr int OrientationBins = 36;

// The rows of both regions' bounding rectangles.
LObj::CRect unitedBounds(const IRegion* first, const IRegion* second)
{
	LObj::CRect united;
	united.UnionRect(first->GetBoundingRect(), second->GetBoundingRect());
	return united;
}

// Runs are half-open, [Start, End), and a sentinel closes each row. Callers walk the rows of a
// union of two regions, so GetLine must also give a sentinel-ended list for rows where this region
// has no pixels.
template <class Visit> void forEachPixelOfRow(const IRegion* region, int y, Visit visit)
{
	for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
		for (int x = run->Start; x < run->End; x++) {
			visit(x);
		}
	}
}

double deviation(double sumOfSquares, double count, double mean)
{
	// Mean of squares minus squared mean: values 2 and 4 give sqrt(20 / 2 - 9) = 1. On nearly
	// constant values rounding can push the difference below zero, and the clamp keeps the root
	// from becoming NaN. The count must not be 0.
	return std::sqrt(std::max(sumOfSquares / count - mean * mean, 0.0));
}

// Mean product of the centred histogram with itself turned by the shift.
double autocovariance(const double* bins, double mean, int shift)
{
	double sum = 0;
	for (int k = 0; k < OrientationBins; k++) {
		// The modulo closes the circle: with a shift of 9, bin 30 is paired with bin 3.
		sum += (bins[k] - mean) * (bins[(k + shift) % OrientationBins] - mean);
	}
	return sum / OrientationBins;
}

} // namespace

// Besides storing the features, tells whether the inner part is brighter on average than the outer
// ring. The answer does not depend on what was requested, and equal means give false.
bool CRegionFeaturesCalculator::calcGrayImageRegionFeatures(const IImage* grayImage,
                                                            const CRequested& requested,
                                                            CFeatures& features) const
{
	// innerPart is not in the union, so its rows must lie inside these: pixels elsewhere would be
	// missing from the sums yet still counted in its area.
	const LObj::CRect rows = unitedBounds(hullSurround.Ptr(), outerRing.Ptr());
	const LObj::CPtr<const IGrayImageReader> reader =
	    LObj::CastOrFail<const IGrayImageReader>(LObj::CPtr<const IImageReader>(grayImage->GetReader()));
	LOBJ_CHECK(reader != nullptr);
	double sumSurround = 0;
	double sumSqSurround = 0;
	double sumRing = 0;
	double sumInner = 0;
	double sumSqInner = 0;
	for (int y = rows.top; y < rows.bottom; y++) {
		// The row is indexed by the regions' own x, so they must be in image coordinates and
		// inside the image. Each row obtained is released before the next one is read.
		const uint8_t* line = reader->GetLine(y);
		forEachPixelOfRow(hullSurround.Ptr(), y, [&](int x) {
			sumSurround += line[x];
			sumSqSurround += line[x] * line[x];
		});
		forEachPixelOfRow(outerRing.Ptr(), y, [&](int x) { sumRing += line[x]; });
		forEachPixelOfRow(innerPart.Ptr(), y, [&](int x) {
			sumInner += line[x];
			sumSqInner += line[x] * line[x];
		});
		reader->ReleaseLine(y);
	}
	// innerPart must have pixels, as its area is the divisor here; the surround and the ring may
	// be empty.
	const double innerArea = static_cast<double>(innerPart->GetArea());
	const double meanInner = sumInner / innerArea;
	const double deviationInner = deviation(sumSqInner, innerArea, meanInner);
	double meanSurround = 0;
	double deviationSurround = 0;
	const double surroundArea = static_cast<double>(hullSurround->GetArea());
	// With no surround its mean stays 0, so MeanContrast becomes the inner mean itself.
	if (surroundArea >= 1) {
		meanSurround = sumSurround / surroundArea;
		deviationSurround = deviation(sumSqSurround, surroundArea, meanSurround);
	}
	addFeatureIfNeeded(requested, features, RegionFeatures::MeanContrast, std::abs(meanInner - meanSurround));
	addFeatureIfNeeded(requested, features, RegionFeatures::InnerDeviation, deviationInner);
	addFeatureIfNeeded(requested, features, RegionFeatures::SurroundDeviation, deviationSurround);
	addFeatureIfNeeded(requested, features, RegionFeatures::InnerMean, meanInner);
	const double ringArea = static_cast<double>(outerRing->GetArea());
	// An empty ring counts as black, so the result is then true for any inner mean above 0.
	const double meanRing = ringArea >= 1 ? sumRing / ringArea : 0;
	return meanRing < meanInner;
}

// The transform runs over the whole bounding rectangle, but only the region's own pixels that
// received a width enter the mean and the deviation.
void CRegionFeaturesCalculator::calcSwtFeatures(const IRegion* region, bool lightStrokes,
                                                const CRequested& requested, CFeatures& features) const
{
	const LObj::CRect bounds = region->GetBoundingRect();
	LObj::CArray<float> widths;
	CStrokeWidthTransform transform;
	transform.PerformSWT(image.Ptr(), bounds, innerBoundary.Ptr(), lightStrokes, widths);
	const int boundsWidth = bounds.Width();
	LOBJ_CHECK(widths.Size() == std::abs(boundsWidth * bounds.Height()));
	int count = 0;
	double sum = 0;
	double sumOfSquares = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		forEachPixelOfRow(region, y, [&](int x) {
			// Widths are stored row by row from the rectangle's corner: with left 10, top 20 and
			// width 5, pixel (12, 21) is at 1 · 5 + 2 = 7.
			const float value = widths[(y - bounds.top) * boundsWidth + (x - bounds.left)];
			if (value == CStrokeWidthTransform::NoStroke) {
				return;
			}
			count++;
			sum += value;
			sumOfSquares += value * value;
		});
	}
	double mean = 0;
	double widthDeviation = 0;
	if (count >= 1) {
		mean = sum / count;
		widthDeviation = deviation(sumOfSquares, count, mean);
	}
	// Pixels without a stroke still count in the area: 30 measured pixels out of 40 give 0.75.
	addFeatureIfNeeded(requested, features, RegionFeatures::StrokeCoverage,
	                   count / static_cast<double>(region->GetArea()));
	addFeatureIfNeeded(requested, features, RegionFeatures::StrokeWidthMean, mean);
	addFeatureIfNeeded(requested, features, RegionFeatures::StrokeWidthDeviation, widthDeviation);
}

void CRegionFeaturesCalculator::calcGradientRegionFeatures(const CRequested& requested,
                                                           CFeatures& features) const
{
	const LObj::CRect rows = unitedBounds(hullSurround.Ptr(), expandedBoundary.Ptr());
	LObj::CArray<double> histogram;
	histogram.Add(0.0, OrientationBins);
	// This pointer is used until the autocovariances below, so the histogram may be changed in
	// place but not resized.
	double* bins = histogram.GetPtr();
	double sumSurround = 0;
	double sumInner = 0;
	double sumBoundary = 0;
	CGradientByPixelCalculator& gradients = *gradientCalculator;
	for (int y = rows.top; y < rows.bottom; y++) {
		forEachPixelOfRow(hullSurround.Ptr(), y,
		                  [&](int x) { sumSurround += gradients.GetGradientMagnitude(x, y); });
		forEachPixelOfRow(innerPart.Ptr(), y,
		                  [&](int x) { sumInner += gradients.GetGradientMagnitude(x, y); });
		forEachPixelOfRow(expandedBoundary.Ptr(), y, [&](int x) {
			const CGradientByPixelCalculator::CGradient gradient = gradients.GetGradient(x, y);
			sumBoundary += gradient.Magnitude;
			// Bin k is centred at (k + 0.5) · 10 degrees; bins 35 and 0 are neighbours.
			const float scaled = gradient.Direction * 36.0f;
			// Direction must be in radians within [0, 2π], which keeps i between 0 and 36. At 90
			// degrees t is 9.5, so bins 8 and 9, centred at 85 and 95 degrees, get half the
			// magnitude each.
			const double t = scaled / (2 * std::numbers::pi) + 0.5;
			const int i = static_cast<int>(std::floor(t));
			const double fraction = t - i;
			// Below 5 degrees i is 0 and the lower neighbour wraps: 2 degrees gives t = 0.7, so
			// bin 35 gets 0.3 of the magnitude and bin 0 gets 0.7.
			const int lower = i > 0 ? i - 1 : OrientationBins - 1;
			// From 355 degrees up i is 36 and the upper neighbour wraps to bin 0.
			const int upper = i < OrientationBins ? i : i - OrientationBins;
			bins[lower] += (1 - fraction) * gradient.Magnitude;
			bins[upper] += fraction * gradient.Magnitude;
		});
	}
	double sumOfSquares = 0;
	for (const double bin : histogram) {
		sumOfSquares += bin * bin;
	}
	// Scales the bins to nearly unit length, so overall gradient strength matters little. The 0.01
	// avoids dividing by zero when no boundary pixel has a gradient.
	const double factor = 1 / std::sqrt(0.01 + sumOfSquares);
	double sum = 0;
	for (double& bin : histogram) {
		bin *= factor;
		sum += bin;
	}
	const double innerArea = static_cast<double>(innerPart->GetArea());
	const double surroundArea = static_cast<double>(hullSurround->GetArea());
	const double boundaryArea = static_cast<double>(expandedBoundary->GetArea());
	addFeatureIfNeeded(requested, features, RegionFeatures::InnerGradient,
	                   innerArea < 1 ? 0 : sumInner / innerArea);
	addFeatureIfNeeded(requested, features, RegionFeatures::SurroundGradient,
	                   surroundArea < 1 ? 0 : sumSurround / surroundArea);
	LOBJ_CHECK(boundaryArea >= 1);
	addFeatureIfNeeded(requested, features, RegionFeatures::BoundaryGradient, sumBoundary / boundaryArea);
	const double mean = sum / OrientationBins;
	// Shifts of 9 and 18 bins are a quarter and a half turn. Gradients in opposite directions, as
	// on the two sides of a stroke, raise the second. The mean must be that of the scaled bins.
	addFeatureIfNeeded(requested, features, RegionFeatures::OrientationAutocovariance9,
	                   autocovariance(bins, mean, 9));
	addFeatureIfNeeded(requested, features, RegionFeatures::OrientationAutocovariance18,
	                   autocovariance(bins, mean, 18));
	const CHistogramParams params =
	    CHistogramHelper::GetHistogramPartParams(histogram, 0, OrientationBins - 1);
	addFeatureIfNeeded(requested, features, RegionFeatures::OrientationDeviation, params.StandardDeviation);
	addFeatureIfNeeded(requested, features, RegionFeatures::OrientationThirdMoment, params.ThirdMomentRoot);
	addFeatureIfNeeded(requested, features, RegionFeatures::OrientationFourthMoment, params.FourthMomentRoot);
	addFeatureIfNeeded(requested, features, RegionFeatures::OrientationEntropy, params.Entropy);
}

} // namespace Image
