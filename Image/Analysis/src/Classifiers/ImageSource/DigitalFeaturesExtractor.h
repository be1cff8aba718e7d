#pragma once
// The digital-born features of an image: 1026 values in [0, 1] that tell images made on a computer
// (flat colour areas, perfectly straight edges) from captured ones.
//   0      recorded runs / (ceil(height / 2) x ceil(width / 20))
//   1-3    longest, middle and mean run / width
//   4-514  the 511 differences of neighbouring row sums of a 512 x 512 gray sampling, largest first
//   515-   the same of the column sums
// A run is a stretch of at least 21 pixels of one exact colour along every second row of a colour
// image; near-white pixels never belong to a run. Images of other kinds have no runs. The values
// feed the trained digital-born classifier, so their definition is a contract.

#include <Image/Image.h>

#include <KelpML/Classic/FloatVector.h>

#include <LObj/Array.h>

#include <cstdint>

namespace Image {

class CDigitalBornFeatureExtractor
{
public:
	static constexpr int FeaturesCount = 1026;
	static constexpr int ProfileSize = 512;
	static constexpr int MinRunLength = 21;

	// One image per extractor. A null image is the internal error.
	KelpML::CFloatVector ExtractDigitalBornFeatures(const IImage* image);

private:
	int32_t runCount = 0;
	int32_t longestRun = 0;
	int32_t middleRun = 0;
	double meanRun = 0;
	LObj::CArray<double> rowDifferences;
	LObj::CArray<double> columnDifferences;
	int32_t width = -1;
	int32_t height = -1;

	void initialize(const IImage* image);
	void collectColorFeatures(const IImage* image);
	void collectGreyFeatures(const IImage* image);
	KelpML::CFloatVector prepareDigitalFeatures() const;
	// |profile[i] - profile[i - 1]| sorted descending, over the largest possible sum.
	static LObj::CArray<double> buildProjectionDerivative(const LObj::CArray<int>& profile);
};

} // namespace Image
