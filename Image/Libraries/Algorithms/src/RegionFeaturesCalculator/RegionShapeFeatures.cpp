// The families of the region features calculator that read the region alone: simple measures,
// morphological measures, run and moment statistics, and the outline curvature histogram.

#include "RegionFeatureIds.h"

#include <HistogramHelper.h>
#include <LinearAlgebra.h>
#include <RLELine.h>
#include <RegionFeaturesCalculator.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Image {

namespace {

// Run lengths are sorted by sixths of the region's width. The features take consecutive ids from
// RowRunHistogram and ColumnRunHistogram, so a change here also changes which ids are filled.
constexpr int RunHistogramBins = 6;
constexpr int CurvatureBins = 31;
// The outline curvature looks at the region's pixels at this Chebyshev distance.
constexpr int CurvatureRadius = 5;

// True if at least one of the ids is requested. It guards work shared by several features, so each
// feature computed from that work must be in the list.
bool isRequested(const LObj::CHashTable<int>& requested, std::initializer_list<int> ids)
{
	for (const int id : ids) {
		if (requested.Has(id)) {
			return true;
		}
	}
	return false;
}

} // namespace

// Corners are taken off the edge length, and concave ones come back as diagonals: length 20 with 6
// convex and 2 concave corners gives 12 + 2.83 = 14.83. An empty region must return early, because
// buildRegionImage refuses it and the erosion loop ends on one.
double CRegionFeaturesCalculator::getRegionPerimeter(const IRegion* region)
{
	if (region->IsEmpty()) {
		return 0;
	}
	int convexCorners = 0;
	int concaveCorners = 0;
	int edgeLength = 0;
	buildRegionImage(region).GetContourInfo(convexCorners, concaveCorners, edgeLength);
	return (edgeLength - convexCorners - concaveCorners) + std::numbers::sqrt2 * concaveCorners;
}

// Finds the widest angle, seen from (x, y), that holds no region pixel on the square ring at
// CurvatureRadius. A straight edge gives about π, a protruding tip more, a notch less. Returns
// false, leaving opening untouched, when the ring has no region pixel.
bool CRegionFeaturesCalculator::getOutlineOpening(const IRegion* region, int x, int y,
                                                  LObj::CArray<double>& angles, double& opening)
{
	angles.DeleteAll();
	for (int v = y - CurvatureRadius; v <= y + CurvatureRadius; v++) {
		const bool isEdgeRow = v == y - CurvatureRadius || v == y + CurvatureRadius;
		for (const CRleStroke* run = region->GetLine(v); !run->IsSentinel(); run++) {
			// Cuts the run to the columns of the window, x - 5 to x + 5; a run outside it leaves
			// from >= to and the loop does nothing.
			const int from = std::max<int>(run->Start, x - CurvatureRadius);
			const int to = std::min<int>(run->End, x + CurvatureRadius + 1);
			for (int u = from; u < to; u++) {
				// The top and bottom rows of the window belong to the ring in full, the rows
				// between only by their two end columns.
				if (isEdgeRow || u == x - CurvatureRadius || u == x + CurvatureRadius) {
					angles.Add(std::atan2(static_cast<double>(v - y), static_cast<double>(u - x)));
				}
			}
		}
	}
	if (angles.IsEmpty()) {
		return false;
	}
	angles.QuickSort();
	// Repeating the smallest angle one turn later measures the gap across the ±π seam too. It must
	// follow the sort. With a single ring pixel the opening is the full 2π.
	angles.Add(angles.First() + 2 * std::numbers::pi);
	opening = -1;
	for (int i = 0; i + 1 < angles.Size(); i++) {
		const double difference = angles[i + 1] - angles[i];
		LOBJ_CHECK(difference >= 0);
		opening = std::max(opening, difference);
	}
	LOBJ_CHECK(opening >= 0 && opening <= 2 * std::numbers::pi);
	return true;
}

// Shares one opening between the two nearest bin centres, adding 1 in total. An opening of π gives
// t = 16 and goes wholly to the middle bin, 15.
void CRegionFeaturesCalculator::addOpeningToHistogram(double opening, LObj::CArray<double>& histogram)
{
	const double t = opening * CurvatureBins / (2 * std::numbers::pi) + 0.5;
	const int bin = static_cast<int>(std::floor(t));
	const double weight = 1 - (t - bin);
	// Unlike the orientation histogram this one does not wrap: no opening and a full turn are
	// opposite extremes. At 2π t is 31.5, and both halves land in bin 30.
	histogram[std::max(bin - 1, 0)] += weight;
	histogram[std::min(bin, CurvatureBins - 1)] += 1 - weight;
}

// Copies the region into a run-length image of its bounding rectangle's size, moved so that the
// rectangle's corner is at (0, 0).
CRLEImage CRegionFeaturesCalculator::buildRegionImage(const IRegion* region)
{
	LOBJ_CHECK(!region->IsEmpty());
	const LObj::CRect bounds = region->GetBoundingRect();
	const int regionWidth = bounds.Width();
	const int regionHeight = bounds.Height();
	// A row of width w holds at most (w + 1) / 2 separate runs, plus its sentinel, hence (w + 3) /
	// 2: for width 5, three runs and a sentinel make 4.
	LObj::CPtr<CRLEImageData> body =
	    CRLEImageData::Create(regionWidth, regionHeight, (regionWidth + 3) / 2 * regionHeight);
	CRleStroke* line = body->Lines();
	for (int y = bounds.top; y < bounds.bottom; y++) {
		// ShiftLine returns the place where the next row is written, so the rows must be copied in
		// order from the top.
		line = RLELine::ShiftLine(region->GetLine(y), line, -bounds.left, 1);
	}
	return CRLEImage(body);
}

void CRegionFeaturesCalculator::calcSimpleRegionFeatures(const IRegion* region, const CRequested& requested,
                                                         CFeatures& features) const
{
	const LObj::CRect bounds = region->GetBoundingRect();
	const double area = static_cast<double>(region->GetArea());
	addFeatureIfNeeded(requested, features, RegionFeatures::Area, area);
	const int shorter = std::min(bounds.Width(), bounds.Height());
	const int longer = std::max(bounds.Width(), bounds.Height());
	LOBJ_CHECK(shorter >= 1 && longer > 0);
	addFeatureIfNeeded(requested, features, RegionFeatures::ShorterSide, shorter);
	addFeatureIfNeeded(requested, features, RegionFeatures::LongerSide, longer);
	addFeatureIfNeeded(requested, features, RegionFeatures::SidesRatio,
	                   static_cast<double>(shorter) / longer);
	// The sides are multiplied as doubles, since the product of two large ints could overflow.
	addFeatureIfNeeded(requested, features, RegionFeatures::RectangleFill,
	                   area / std::abs(static_cast<double>(bounds.Width()) * bounds.Height()));
	addFeatureIfNeeded(requested, features, RegionFeatures::Perimeter, getRegionPerimeter(region));
}

// Besides the region this uses the convexHull member, which must already hold this region's hull:
// its area is a divisor below.
void CRegionFeaturesCalculator::calcMorphologicalFeatures(const IRegion* region, const CRequested& requested,
                                                          CFeatures& features) const
{
	const int64_t area = region->GetArea();
	if (isRequested(requested, {RegionFeatures::HalfAreaErosionSteps, RegionFeatures::ErosionSteps,
	                            RegionFeatures::HalfPerimeterErosionSteps})) {
		const double perimeter = getRegionPerimeter(region);
		// Erosion works in place, so it is done on a copy.
		const LObj::CPtr<IRegion> eroded = region->Duplicate();
		int halfAreaStep = -1;
		int halfPerimeterStep = -1;
		int step = 1;
		// Peels off one pixel at a time until nothing is left. The step is raised after each
		// erosion, so it ends one above their number: a region gone at the third erosion gives
		// ErosionSteps 4.
		while (!eroded->IsEmpty()) {
			eroded->Inflate(-1, -1);
			if (halfPerimeterStep == -1 && getRegionPerimeter(eroded.Ptr()) < perimeter / 2) {
				halfPerimeterStep = step;
			}
			// The half is an integer division: for area 7 it is 3, so the first erosion leaving 2
			// pixels or fewer is recorded.
			if (halfAreaStep == -1 && eroded->GetArea() < area / 2) {
				halfAreaStep = step;
			}
			step++;
		}
		// The emptied region has perimeter 0, so for a region with pixels the step is still unset
		// only when the starting perimeter was not above 0.
		if (halfPerimeterStep == -1) {
			halfPerimeterStep = step;
		}
		// A single pixel: half its area is 0, which no erosion goes below.
		LOBJ_CHECK(halfAreaStep != -1);
		addFeatureIfNeeded(requested, features, RegionFeatures::HalfAreaErosionSteps, halfAreaStep);
		addFeatureIfNeeded(requested, features, RegionFeatures::ErosionSteps, step);
		addFeatureIfNeeded(requested, features, RegionFeatures::HalfPerimeterErosionSteps, halfPerimeterStep);
	}

	// Stays 0 unless one of the three features below is requested. PartsHullFill is in that list
	// because it is computed from this sum further down.
	double partsArea = 0;
	if (isRequested(requested,
	                {RegionFeatures::PartCount, RegionFeatures::PartsArea, RegionFeatures::PartsHullFill})) {
		LObj::CArray<LObj::CPtr<IRegion>> parts;
		region->GetSubRegions(0, parts);
		for (const LObj::CPtr<IRegion>& part : parts) {
			partsArea += static_cast<double>(part->GetArea());
		}
		addFeatureIfNeeded(requested, features, RegionFeatures::PartCount, parts.Size());
		addFeatureIfNeeded(requested, features, RegionFeatures::PartsArea, partsArea);
	}

	const int64_t hullArea = convexHull->GetArea();
	addFeatureIfNeeded(requested, features, RegionFeatures::HullArea, static_cast<double>(hullArea));
	addFeatureIfNeeded(requested, features, RegionFeatures::HullFill, static_cast<double>(area) / hullArea);
	addFeatureIfNeeded(requested, features, RegionFeatures::PartsHullFill, partsArea / hullArea);
	double hullPerimeter = getRegionPerimeter(convexHull.Ptr());
	// Keeps the divisor of the two ratios below from being zero for tiny hulls.
	if (hullPerimeter <= 1) {
		hullPerimeter = 1;
	}
	if (requested.Has(RegionFeatures::HullGapPerHullPerimeter)) {
		LOBJ_CHECK(hullArea - area >= 0);
		addFeatureIfNeeded(requested, features, RegionFeatures::HullGapPerHullPerimeter,
		                   (hullArea - area) / hullPerimeter);
	}
	// Tested beforehand because the perimeter is costly: it builds a run-length image of the
	// region.
	if (requested.Has(RegionFeatures::PerimeterToHullPerimeter)) {
		addFeatureIfNeeded(requested, features, RegionFeatures::PerimeterToHullPerimeter,
		                   getRegionPerimeter(region) / hullPerimeter);
	}
}

// Counts the horizontal runs, averages their length and sorts them by length relative to the
// region's width. Given a transposed region it measures the columns.
void CRegionFeaturesCalculator::calcStrokesStatistics(const IRegion* region, int& count, double& meanLength,
                                                      LObj::CArray<double>& histogram)
{
	histogram.DeleteAll();
	histogram.Add(0.0, RunHistogramBins);
	LOBJ_CHECK(!region->IsEmpty());
	const LObj::CRect bounds = region->GetBoundingRect();
	const int regionWidth = bounds.Width();
	count = 0;
	double total = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			const int length = run->End - run->Start;
			count++;
			// Lengths from 1 to the width map to bins 0 to 5. For width 20, length 4 gives 18 / 20
			// = 0, length 5 gives 24 / 20 = 1 and length 20 gives 114 / 20 = 5. Without the - 1 a
			// full-width run would fall past the end.
			histogram[RunHistogramBins * (length - 1) / regionWidth] += 1;
			total += length;
		}
	}
	LOBJ_CHECK(count >= 1);
	meanLength = total / count;
	// Divided by the rows, not by the runs, so the bins add up to the mean number of runs per row
	// rather than to 1.
	for (double& bin : histogram) {
		bin /= bounds.Height();
	}
}

// Gives one value per row of the bounding rectangle, from the top: the covered share of its width,
// between 0 and 1.
void CRegionFeaturesCalculator::calcNormalizedVertProfile(const IRegion* region,
                                                          LObj::CArray<double>& profile)
{
	LOBJ_CHECK(!region->IsEmpty());
	const LObj::CRect bounds = region->GetBoundingRect();
	profile.DeleteAll();
	for (int y = bounds.top; y < bounds.bottom; y++) {
		int covered = 0;
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			covered += run->End - run->Start;
		}
		profile.Add(static_cast<double>(covered) / bounds.Width());
	}
}

void CRegionFeaturesCalculator::calcVertProfileProperties(const IRegion* region, double& spread, double& skew)
{
	LObj::CArray<double> profile;
	calcNormalizedVertProfile(region, profile);
	const int n = profile.Size();
	LOBJ_CHECK(n >= 1);
	double sum = 0;
	for (const double value : profile) {
		sum += value;
	}
	const double mean = sum / n;
	double d2 = 0;
	double d3 = 0;
	for (const double value : profile) {
		const double d = value - mean;
		d2 += d * d;
		d3 += d * d * d;
	}
	// The root of the sum over n, not the standard deviation: the classifiers were trained on it.
	spread = std::sqrt(d2) / n;
	// The sign is handled apart because pow gives NaN for a negative base with a fractional
	// exponent. Profile 1, 0.25, 0.25 has mean 0.5 and d3 = 0.09375, so skew is 0.454 / 3 = 0.151.
	skew = (d3 > 0 ? 1 : -1) * std::pow(std::abs(d3), 1.0 / 3) / n;
}

void CRegionFeaturesCalculator::calcStatisticalRegionFeatures(const IRegion* region,
                                                              const CRequested& requested,
                                                              CFeatures& features) const
{
	const LObj::CRect bounds = region->GetBoundingRect();
	// Rows of the transposed copy are columns of the region, so the same row-based helpers serve
	// both directions.
	const LObj::CPtr<IRegion> transposed = region->Duplicate();
	transposed->Transpose();

	int rowRuns = 0;
	double rowMean = 0;
	LObj::CArray<double> histogram;
	calcStrokesStatistics(region, rowRuns, rowMean, histogram);
	addFeatureIfNeeded(requested, features, RegionFeatures::RowRuns, rowRuns);
	addFeatureIfNeeded(requested, features, RegionFeatures::RowRunMean, rowMean);
	for (int i = 0; i < RunHistogramBins; i++) {
		addFeatureIfNeeded(requested, features, RegionFeatures::RowRunHistogram + i, histogram[i]);
	}
	double spread = 0;
	double skew = 0;
	if (isRequested(requested,
	                {RegionFeatures::HorizontalProfileSpread, RegionFeatures::HorizontalProfileSkew})) {
		// The transposed region's row profile is the coverage of each column, hence the horizontal
		// profile; the vertical one below takes the region itself.
		calcVertProfileProperties(transposed.Ptr(), spread, skew);
		addFeatureIfNeeded(requested, features, RegionFeatures::HorizontalProfileSpread, spread);
		addFeatureIfNeeded(requested, features, RegionFeatures::HorizontalProfileSkew, skew);
	}
	int columnRuns = 0;
	double columnMean = 0;
	// Clears and refills the same histogram, so the row bins must have been stored before this
	// call.
	calcStrokesStatistics(transposed.Ptr(), columnRuns, columnMean, histogram);
	addFeatureIfNeeded(requested, features, RegionFeatures::ColumnRuns, columnRuns);
	addFeatureIfNeeded(requested, features, RegionFeatures::ColumnRunMean, columnMean);
	for (int i = 0; i < RunHistogramBins; i++) {
		addFeatureIfNeeded(requested, features, RegionFeatures::ColumnRunHistogram + i, histogram[i]);
	}
	if (isRequested(requested,
	                {RegionFeatures::VerticalProfileSpread, RegionFeatures::VerticalProfileSkew})) {
		calcVertProfileProperties(region, spread, skew);
		addFeatureIfNeeded(requested, features, RegionFeatures::VerticalProfileSpread, spread);
		addFeatureIfNeeded(requested, features, RegionFeatures::VerticalProfileSkew, skew);
	}
	addFeatureIfNeeded(requested, features, RegionFeatures::RowRunsPerRow,
	                   static_cast<double>(rowRuns) / bounds.Height());
	addFeatureIfNeeded(requested, features, RegionFeatures::ColumnRunsPerColumn,
	                   static_cast<double>(columnRuns) / bounds.Width());

	// Everything below serves the axes only; a feature unrelated to them has to be added above
	// this return.
	if (!isRequested(requested,
	                 {RegionFeatures::MinorAxis, RegionFeatures::MajorAxis, RegionFeatures::AxesRatio})) {
		return;
	}
	// Sums of coordinates in 64 bits: 32 would overflow on large regions far from the origin.
	const double area = static_cast<double>(region->GetArea());
	int64_t sumX = 0;
	int64_t sumY = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			const int64_t n = run->End - run->Start;
			// Sum of the run's x as first plus last times n over 2: Start 3 and End 6 give (3 + 5)
			// · 3 / 2 = 12. The product is even for every run, so the integer division loses
			// nothing.
			sumX += (int64_t{run->Start} + run->End - 1) * n / 2;
			sumY += n * y;
		}
	}
	const double meanX = static_cast<double>(sumX) / area;
	const double meanY = static_cast<double>(sumY) / area;
	// Closed forms of the sums of (x - mx)², (y - my)² and (x - mx)(y - my) over each run.
	double cxx = 0;
	double cyy = 0;
	double cxy = 0;
	for (int y = bounds.top; y < bounds.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			const double n = run->End - run->Start;
			const double d = run->Start - meanX;
			const double v = y - meanY;
			// d is the offset of the run's first pixel from the mean. For n = 3 and d = -1 the
			// offsets are -1, 0, 1, and 3 · (1 - 2 + 10 / 6) = 2 is the sum of their squares. n is
			// a double, so the / 6 does not truncate.
			cxx += n * (d * d + (n - 1) * d + (2 * n - 1) * (n - 1) / 6);
			cyy += n * v * v;
			cxy += v * (n * d + n * n / 2 - n / 2);
		}
	}
	CSquareRealMatrix<double> covariance(2);
	covariance(0, 0) = cxx / area;
	covariance(0, 1) = cxy / area;
	covariance(1, 0) = cxy / area;
	covariance(1, 1) = cyy / area;
	LObj::CArray<double> eigenvalues;
	CLinearAlgebraMethods::EigenvaluesSymm2x2(covariance, eigenvalues);
	// Collinear pixels (a stroke one pixel wide) have a smaller eigenvalue of 0, which may come out a
	// rounding error below it.
	if (eigenvalues.Size() == 2 && eigenvalues[0] < 0 && eigenvalues[0] >= -1e-12 * eigenvalues[1]) {
		eigenvalues[0] = 0;
	}
	// The ascending order matters, as the first value becomes the minor axis. A negative value
	// beyond the rounding tolerance is not corrected and fails here.
	LOBJ_CHECK(eigenvalues.Size() == 2 && eigenvalues[0] >= 0 && eigenvalues[0] <= eigenvalues[1]);
	// The axes are standard deviations along the principal directions, not lengths: a row of three
	// pixels has variance 2 / 3, so its major axis is 0.816 and its minor axis 0.
	const double minorAxis = std::sqrt(eigenvalues[0]);
	const double majorAxis = std::sqrt(eigenvalues[1]);
	addFeatureIfNeeded(requested, features, RegionFeatures::MinorAxis, minorAxis);
	addFeatureIfNeeded(requested, features, RegionFeatures::MajorAxis, majorAxis);
	// A single pixel has no extent either way; its ratio is set to 1, as for a region equally
	// spread in both directions, instead of dividing 0 by 0.
	addFeatureIfNeeded(requested, features, RegionFeatures::AxesRatio,
	                   majorAxis > 1e-15 ? minorAxis / majorAxis : 1.0);
}

// Measures the opening at each pixel of innerBoundary against the given region, then describes the
// distribution of the openings by its moments and entropy.
void CRegionFeaturesCalculator::calcCurvatureHistogram(const IRegion* region, const CRequested& requested,
                                                       CFeatures& features) const
{
	LObj::CArray<double> histogram;
	histogram.Add(0.0, CurvatureBins);
	LObj::CArray<double> angles;
	const LObj::CRect bounds = innerBoundary->GetBoundingRect();
	bool isMeasurable = true;
	// The flag is tested in both outer loops because the break leaves only the innermost one.
	for (int y = bounds.top; y < bounds.bottom && isMeasurable; y++) {
		for (const CRleStroke* run = innerBoundary->GetLine(y); !run->IsSentinel() && isMeasurable; run++) {
			for (int x = run->Start; x < run->End; x++) {
				double opening = 0;
				if (!getOutlineOpening(region, x, y, angles, opening)) {
					// Small regions (extents up to about nine pixels) have outline pixels with no
					// region pixel that far: they get the values of an empty histogram.
					isMeasurable = false;
					break;
				}
				addOpeningToHistogram(opening, histogram);
			}
		}
	}
	if (isMeasurable) {
		double sum = 0;
		for (const double bin : histogram) {
			sum += bin;
		}
		// Each opening added 1 in total, so the sum is the number of boundary pixels and the bins
		// become shares. innerBoundary must not be empty, or this would divide by zero.
		for (double& bin : histogram) {
			bin /= sum;
		}
	} else {
		// Drops what earlier pixels had already added, so that the result does not depend on where
		// the scan stopped.
		histogram.DeleteAll();
		histogram.Add(0.0, CurvatureBins);
	}
	const CHistogramParams params = CHistogramHelper::GetHistogramPartParams(histogram, 0, CurvatureBins - 1);
	addFeatureIfNeeded(requested, features, RegionFeatures::CurvatureMean, params.Mean);
	addFeatureIfNeeded(requested, features, RegionFeatures::CurvatureDeviation, params.StandardDeviation);
	addFeatureIfNeeded(requested, features, RegionFeatures::CurvatureThirdMoment, params.ThirdMomentRoot);
	addFeatureIfNeeded(requested, features, RegionFeatures::CurvatureFourthMoment, params.FourthMomentRoot);
	addFeatureIfNeeded(requested, features, RegionFeatures::CurvatureEntropy, params.Entropy);
}

} // namespace Image
