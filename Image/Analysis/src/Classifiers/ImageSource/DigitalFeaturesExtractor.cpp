/*
 * Turns an image into the 1026 numbers that the digital-born classifier takes as input. A colour
 * pass gathers the lengths of one-colour runs, a grey pass measures the brightness jumps between
 * neighbouring sampled rows and columns, and a last step scales the runs and checks the range of
 * every value. The passes hand their results on through member fields, so the image size has to be
 * read first and the vector assembled last.
 */
#include "DigitalFeaturesExtractor.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace Image {

namespace {

// The largest row or column sum of the sampling.
constexpr double largestProfileSum = CDigitalBornFeatureExtractor::ProfileSize * 255.0;
// A little above 1 for the rounding of the divisions.
constexpr float largestFeature = 1.0001f;

// Both conditions count: (230, 210, 205) passes with a lowest channel of 205 and a spread of 25,
// while the pale yellow (255, 255, 200) fails with a spread of 55.
bool isNearWhite(const CRGBColor& pixel)
{
	const int lowest = std::min({pixel.Red, pixel.Green, pixel.Blue});
	const int highest = std::max({pixel.Red, pixel.Green, pixel.Blue});
	return lowest >= 200 && highest - lowest < 30;
}

// The ceiling of a positive quotient taken in double precision.
double ceilingOf(double value)
{
	// A height of 5 gives 2.5 and so 3, which matches the sampled rows 0, 2 and 4.
	const double whole = std::floor(value);
	return whole == value ? whole : whole + 1;
}

} // namespace

KelpML::CFloatVector CDigitalBornFeatureExtractor::ExtractDigitalBornFeatures(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	initialize(image);
	collectColorFeatures(image);
	collectGreyFeatures(image);
	const KelpML::CFloatVector features = prepareDigitalFeatures();
	LOBJ_CHECK(features.Size() == FeaturesCount);
	return features;
}

// The run fields are not reset here and rely on their initial zeros, so an extractor serves a
// single image.
void CDigitalBornFeatureExtractor::initialize(const IImage* image)
{
	width = image->GetImageInfo()->GetWidth();
	height = image->GetImageInfo()->GetHeight();
	rowDifferences.DeleteAll();
	columnDifferences.DeleteAll();
}

void CDigitalBornFeatureExtractor::collectColorFeatures(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	// Leaving early keeps the run fields at zero, which makes the first four features 0 for such
	// images.
	if (image->GetFormat() != IF_Color) {
		return;
	}
	const auto* reader = dynamic_cast<const IRGBImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	LObj::CArray<int> runs;
	for (int y = 0; y < height; y += 2) {
		const CRGBColor* line = reader->GetLine(y);
		CRGBColor current;
		int run = 0;
		for (int x = 0; x < width; x++) {
			const CRGBColor& pixel = line[x];
			if (isNearWhite(pixel)) {
				if (run >= MinRunLength) {
					runs.Add(run);
				}
				// A near-white pixel ends the run and leaves the length at 0. The next pixel that
				// is not near-white differs from it and therefore starts a new run at 1.
				current = pixel;
				run = 0;
			} else if (pixel == current) {
				// A first pixel that happens to equal the initial value of current also lands
				// here, and its run goes from 0 to 1 just as in the branch below.
				run++;
			} else {
				if (run >= MinRunLength) {
					runs.Add(run);
				}
				current = pixel;
				run = 1;
			}
		}
		reader->ReleaseLine(y);
		// A run that reaches the right edge meets no differing pixel to close it, so it is
		// recorded here; runs do not continue on the next row.
		if (run >= MinRunLength) {
			runs.Add(run);
		}
	}
	runCount = runs.Size();
	if (runCount == 0) {
		return;
	}
	longestRun = *std::max_element(runs.begin(), runs.end());
	// A single run needs its own case, because the index below would be 1 and lie past the end.
	// Four runs give index 2 in descending order.
	if (runCount == 1) {
		middleRun = runs[0];
	} else {
		std::sort(runs.begin(), runs.end(), std::greater<int>());
		middleRun = runs[(runCount + 1) / 2];
	}
	double sum = 0;
	for (const int length : runs) {
		sum += length;
	}
	meanRun = sum / runCount;
}

void CDigitalBornFeatureExtractor::collectGreyFeatures(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	// The smart pointer keeps a converted image alive for as long as its reader is used.
	LObj::CPtr<const IImage> gray = image;
	if (image->GetFormat() != IF_Gray) {
		gray = ConvertToGrayImage(image, nullptr);
	}
	const auto* reader = dynamic_cast<const IGrayImageReader*>(gray->GetReader());
	LOBJ_CHECK(reader != nullptr);
	LObj::CArray<int> rows;
	LObj::CArray<int> columns;
	rows.SetSize(ProfileSize);
	columns.SetSize(ProfileSize);
	// Positions grow by repeated single-precision additions, as the trained data was computed.
	const float stepX = static_cast<float>(width) / ProfileSize;
	const float stepY = static_cast<float>(height) / ProfileSize;
	float rowPosition = 0.f;
	for (int r = 0; r < ProfileSize; r++, rowPosition += stepY) {
		const int y = static_cast<int>(std::floor(rowPosition));
		// An image of zero height or width fails these checks, before the later divisions by its
		// size.
		LOBJ_CHECK(y >= 0 && y < height);
		const uint8_t* line = reader->GetLine(y);
		float columnPosition = 0.f;
		int rowSum = 0;
		for (int k = 0; k < ProfileSize; k++, columnPosition += stepX) {
			const int x = static_cast<int>(std::floor(columnPosition));
			LOBJ_CHECK(x >= 0 && x < width);
			rowSum += line[x];
			columns[k] += line[x];
		}
		rows[r] = rowSum;
		reader->ReleaseLine(y);
	}
	rowDifferences = buildProjectionDerivative(rows);
	columnDifferences = buildProjectionDerivative(columns);
	LOBJ_CHECK(rowDifferences.Size() == columnDifferences.Size());
}

// Sorting drops the positions, so the features tell how strong the jumps are but not where they
// lie. The profile 0, 130560, 65280 gives 1 and 0.5.
LObj::CArray<double> CDigitalBornFeatureExtractor::buildProjectionDerivative(const LObj::CArray<int>& profile)
{
	LObj::CArray<double> differences;
	for (int i = 1; i < profile.Size(); i++) {
		differences.Add(std::abs(profile[i] - profile[i - 1]));
	}
	std::sort(differences.begin(), differences.end(), std::greater<double>());
	for (double& difference : differences) {
		difference /= largestProfileSum;
	}
	return differences;
}

KelpML::CFloatVector CDigitalBornFeatureExtractor::prepareDigitalFeatures() const
{
	KelpML::CFloatVector features(4 + rowDifferences.Size() + columnDifferences.Size());
	// A run has at least 21 pixels, so a row never holds more runs than ceil(width / 20), and the
	// ratio stays within 1. A row of 100 pixels has room for 4 runs against 5 slots.
	const double runSlots = ceilingOf(height / 2.0) * ceilingOf(width / 20.0);
	features[0] = static_cast<float>(runCount / runSlots);
	features[1] = static_cast<float>(static_cast<double>(longestRun) / width);
	features[2] = static_cast<float>(static_cast<double>(middleRun) / width);
	features[3] = static_cast<float>(meanRun / width);
	int at = 4;
	for (const LObj::CArray<double>* differences : {&rowDifferences, &columnDifferences}) {
		for (const double difference : *differences) {
			features[at++] = static_cast<float>(difference);
		}
	}
	for (int i = 0; i < features.Size(); i++) {
		LOBJ_CHECK(features[i] >= 0.f && features[i] <= largestFeature);
	}
	return features;
}

} // namespace Image
