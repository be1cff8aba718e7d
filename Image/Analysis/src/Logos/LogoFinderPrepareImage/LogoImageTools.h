#pragma once
// What the logo finder and the logo pattern builder share beyond the preparation of their images:
// the feature points set-up of a pattern type, gray pixel access and the correlation of two
// samples of gray values.

#include <Image/FeaturesExtractor.h>
#include <Image/Image.h>
#include <Image/Logos.h>
#include <LObj/Object.h>

namespace Image {

struct CLogoFeatures
{
	LObj::CPtr<IFeaturesDetectorParams> DetectorParams;
	LObj::CPtr<IFeaturesExtractor> Extractor;
};

// BRISK with threshold 5, every point that has a descriptor and no uniform points; SIFT with 3000
// points. Another type is an internal error.
CLogoFeatures CreateLogoFeatures(TLogoPatternType type);

// The gray reader of a gray image (internal error for another format).
const IGrayImageReader& GrayReaderOf(const IImage& image);

// Sums of paired gray values a, b and their Pearson correlation.
class CGrayCorrelation
{
public:
	void Add(double a, double b)
	{
		count++;
		sumA += a;
		sumAA += a * a;
		sumB += b;
		sumBB += b * b;
		sumAB += a * b;
	}
	double Count() const { return count; }
	// Both deviations below 0.01: the two flat samples agree. One of them: they do not.
	bool IsFlat() const;
	bool BothFlat() const;
	// Not flat and at least one pair only.
	double Correlation() const;

private:
	double count = 0;
	double sumA = 0;
	double sumAA = 0;
	double sumB = 0;
	double sumBB = 0;
	double sumAB = 0;

	double deviationA() const;
	double deviationB() const;
};

} // namespace Image
