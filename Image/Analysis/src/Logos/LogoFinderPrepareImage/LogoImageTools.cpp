/*
 * Supplies the detector settings with the matching extractor for a pattern type, checked access to
 * gray pixels, and the statistics behind the gray correlation. The correlation methods work purely
 * from the running sums, so the samples themselves are not kept.
 */
#include "LogoImageTools.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// A deviation below this is a flat sample.
constexpr double FlatDeviation = 0.01;

// The root of the mean square minus the squared mean: the samples 1 and 3 give 10 / 2 - 2 * 2 = 1.
// Rounding can push the difference slightly below zero for equal samples, and the clamp keeps the
// root from becoming NaN.
double deviation(double count, double sum, double sumOfSquares)
{
	const double mean = sum / count;
	return std::sqrt(std::max(0.0, sumOfSquares / count - mean * mean));
}

} // namespace

CLogoFeatures CreateLogoFeatures(TLogoPatternType type)
{
	CLogoFeatures features;
	switch (type) {
	case LPT_BRISK: {
		const LObj::CPtr<IBriskDetectorParams> params =
		    FacadesDetail::CreateByName<IBriskDetectorParams>(L"Image.Analysis.BRISKDetectorParams");
		params->SetThreshold(5);
		params->SetFeaturePointCount(-1);
		params->SetOnlyPointsWithDescriptors(true);
		params->SetEnableUniformPointsDetection(false);
		features.DetectorParams = params;
		features.Extractor =
		    FacadesDetail::CreateByName<IFeaturesExtractor>(L"Image.Analysis.BRISKFeaturesExtractor");
		return features;
	}
	case LPT_SIFT: {
		const LObj::CPtr<ISIFTDetectorParams> params =
		    FacadesDetail::CreateByName<ISIFTDetectorParams>(L"Image.Analysis.SIFTDetectorParams");
		params->SetFeaturePointCount(3000);
		features.DetectorParams = params;
		features.Extractor =
		    FacadesDetail::CreateByName<IFeaturesExtractor>(L"Image.Analysis.SIFTFeaturesExtractor");
		return features;
	}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__, "unknown logo pattern type");
}

// The reader is reached through the image and not owned here, so the caller must keep the image
// alive while using the reference.
const IGrayImageReader& GrayReaderOf(const IImage& image)
{
	LOBJ_CHECK(image.GetFormat() == IF_Gray);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image.GetReader());
	LOBJ_CHECK(reader != nullptr);
	return *reader;
}

double CGrayCorrelation::deviationA() const
{
	return deviation(count, sumA, sumAA);
}

double CGrayCorrelation::deviationB() const
{
	return deviation(count, sumB, sumBB);
}

bool CGrayCorrelation::IsFlat() const
{
	return deviationA() < FlatDeviation || deviationB() < FlatDeviation;
}

bool CGrayCorrelation::BothFlat() const
{
	return deviationA() < FlatDeviation && deviationB() < FlatDeviation;
}

// Covariance over the product of the deviations. The pairs (1, 2) and (3, 6) give (10 - 2 * 4) /
// (1 * 2) = 1. Callers test IsFlat first, since a zero deviation would make this a division by
// zero.
double CGrayCorrelation::Correlation() const
{
	const double meanA = sumA / count;
	const double meanB = sumB / count;
	return (sumAB / count - meanA * meanB) / (deviationA() * deviationB());
}

} // namespace Image
