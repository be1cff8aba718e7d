/*
 * Makes worse copies of gray page images in graded steps, each with a target quality for training.
 * DegradationTable lists the steps, LevelsOf picks those of one kind, and Degrade applies one of
 * them to a page. Blur strengths are relative to the size of the text, so the caller passes a
 * letter height, which LetterHeight can estimate from the page. Noise, smear angles and the lines
 * kept on nearly blank pages come from the caller's generator, so a repeatable result needs the
 * same generator state and the same order of calls.
 */
#include "Degradations.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace QualityTraining {

namespace {

using enum TDegradation;

// The target quality of each severity class; a clean page is 1.
constexpr float SeverityQuality[4] = {0.9f, 0.65f, 0.35f, 0.05f};
// The noise of a camera's sensor, in gray levels, that the levels of an exposure keep.
constexpr double CameraNoise = 3;

// Both lookups, NameOf and DegradationByName, search this list, so a kind without an entry here
// makes NameOf throw.
const struct
{
	TDegradation Kind;
	const char* Name;
} Names[] = {{Clean, "clean"},
             {GaussianBlur, "gaussian-blur"},
             {MotionBlur, "motion-blur"},
             {Defocus, "defocus"},
             {GaussianNoise, "gaussian-noise"},
             {LowContrast, "low-contrast"},
             {UnderExposure, "under-exposure"},
             {OverExposure, "over-exposure"},
             {Jpeg, "jpeg"},
             {NearBlank, "near-blank"},
             {Blank, "blank"}};

// Severity must be 0 to 3, as it indexes SeverityQuality: severity 2 gives the target quality
// 0.35.
CDegradationLevel level(TDegradation kind, double strength, int severity)
{
	return {kind, strength, severity, SeverityQuality[severity]};
}

// Adds the noise in floating point and converts once at the end, so fractional levels are rounded
// only after the noise is in. The conversion saturates: 250 with noise of 10 becomes 255 and
// doesn't wrap round.
cv::Mat withNoise(const cv::Mat& levels, double sigma, cv::RNG& random)
{
	cv::Mat noise(levels.size(), CV_32F);
	random.fill(noise, cv::RNG::NORMAL, 0, sigma);
	cv::Mat sum;
	levels.convertTo(sum, CV_32F);
	sum += noise;
	cv::Mat result;
	sum.convertTo(result, CV_8U);
	return result;
}

// Every level mapped to scale * level + offset, with camera noise.
cv::Mat exposed(const cv::Mat& gray, double scale, double offset, cv::RNG& random)
{
	cv::Mat levels;
	// Kept as floats up to the noise. A scale of 0.03 squeezes the whole range of 255 into less
	// than 8 levels, against which a noise of 3 weighs heavily.
	gray.convertTo(levels, CV_32F, scale, offset);
	return withNoise(levels, CameraNoise, random);
}

// The median gray level, which is the paper's as long as paper covers more than half of the page.
// It is the first level at which the running count passes half of the pixels; an image without
// pixels gives 255.
int paperLevel(const cv::Mat& gray)
{
	int histogram[256] = {};
	for (int y = 0; y < gray.rows; y++) {
		const uchar* row = gray.ptr<uchar>(y);
		for (int x = 0; x < gray.cols; x++) {
			histogram[row[x]]++;
		}
	}
	const long long half = static_cast<long long>(gray.total()) / 2;
	long long sum = 0;
	for (int level = 0; level < 256; level++) {
		sum += histogram[level];
		if (sum > half) {
			return level;
		}
	}
	return 255;
}

// 255 on the ink: Otsu's side that covers less of the page.
cv::Mat inkMask(const cv::Mat& gray)
{
	cv::Mat mask;
	cv::threshold(gray, mask, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
	// Otsu's split first marks the dark side. If that is more than half of the page, as with light
	// text on a dark ground, the mask is inverted so that the text is still the ink.
	if (cv::countNonZero(mask) * 2 > static_cast<int>(mask.total())) {
		mask = 255 - mask;
	}
	return mask;
}

// The page under the kernel, made to sum to 1.
cv::Mat filtered(const cv::Mat& gray, cv::Mat kernel)
{
	// Weights that sum to 1 keep the page's brightness. The Mat shares its data with the caller's,
	// so the caller's kernel is scaled as well.
	kernel /= cv::sum(kernel)[0];
	cv::Mat result;
	// Repeating the edge pixels keeps a dark rim from creeping in from outside the page.
	cv::filter2D(gray, result, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
	return result;
}

cv::Mat smeared(const cv::Mat& gray, double length, double angle)
{
	// Half the smear rounded up, and at least 1, so the line fits around the centre. A length of
	// 10 gives an 11 x 11 kernel, and at angle 0 the line fills its middle row.
	const int half = std::max(1, static_cast<int>(std::ceil(length / 2)));
	cv::Mat kernel = cv::Mat::zeros(2 * half + 1, 2 * half + 1, CV_32F);
	const cv::Point2d along(std::cos(angle) * length / 2, std::sin(angle) * length / 2);
	const cv::Point2d centre(half, half);
	cv::line(kernel, cv::Point(cvRound(centre.x - along.x), cvRound(centre.y - along.y)),
	         cv::Point(cvRound(centre.x + along.x), cvRound(centre.y + along.y)), cv::Scalar(1), 1,
	         cv::LINE_AA);
	return filtered(gray, kernel);
}

cv::Mat defocused(const cv::Mat& gray, double radius)
{
	// The kernel is a filled disc, every point spread evenly over a circle. A radius of 2.6 gives
	// a 7 x 7 kernel with a disc of radius 3, and the disc never gets smaller than radius 1.
	const int half = std::max(1, static_cast<int>(std::ceil(radius)));
	cv::Mat kernel = cv::Mat::zeros(2 * half + 1, 2 * half + 1, CV_32F);
	cv::circle(kernel, cv::Point(half, half), std::max(1, cvRound(radius)), cv::Scalar(1), cv::FILLED,
	           cv::LINE_AA);
	return filtered(gray, kernel);
}

// Compresses and decompresses in memory, so the result has the real artefacts of the codec at that
// quality.
cv::Mat jpegOf(const cv::Mat& gray, int quality)
{
	std::vector<uchar> bytes;
	cv::imencode(".jpg", gray, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
	return cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
}

// The rows of the page's text lines (rows of a quarter of the mean ink of inked rows or more, gaps of a
// few rows joined), `kept` of them chosen by the generator; everything else the paper's level.
cv::Mat nearBlank(const cv::Mat& gray, int kept, cv::RNG& random)
{
	const cv::Mat ink = inkMask(gray);
	// Rows that only cross the rules of tables hold far less ink than rows of text.
	std::vector<int> counts(static_cast<size_t>(ink.rows));
	double inkSum = 0;
	int inkRows = 0;
	for (int y = 0; y < ink.rows; y++) {
		counts[static_cast<size_t>(y)] = cv::countNonZero(ink.row(y));
		inkSum += counts[static_cast<size_t>(y)];
		inkRows += counts[static_cast<size_t>(y)] > 0 ? 1 : 0;
	}
	// If the inked rows hold 80 ink pixels on average, a row needs 20 to count as text. The floor
	// of 1 keeps empty rows out, and a page without ink ends up with no lines.
	const double least = inkRows == 0 ? 1 : std::max(1.0, 0.25 * inkSum / inkRows);
	std::vector<std::pair<int, int>> lines;
	for (int y = 0; y < ink.rows; y++) {
		if (counts[static_cast<size_t>(y)] < least) {
			continue;
		}
		// The second number is the row after the line's end. A line over rows 10 to 19 ends at 20,
		// so row 22 still joins it and row 23 begins a new one.
		if (!lines.empty() && y - lines.back().second <= 2) {
			lines.back().second = y + 1;
		} else {
			lines.emplace_back(y, y + 1);
		}
	}
	cv::Mat result(gray.size(), CV_8U, cv::Scalar(paperLevel(gray)));
	// A chosen line is removed from the list, so none is picked twice; with fewer lines than
	// `kept`, all of them stay.
	for (int i = 0; i < kept && !lines.empty(); i++) {
		const size_t chosen = static_cast<size_t>(random.uniform(0, static_cast<int>(lines.size())));
		const cv::Range rows(lines[chosen].first, lines[chosen].second);
		// Copies whole rows, with their margins, into a view of the result of the same size and
		// type, so the pixels land in `result` itself.
		gray.rowRange(rows).copyTo(result.rowRange(rows));
		lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(chosen));
	}
	return result;
}

} // namespace

std::string NameOf(TDegradation kind)
{
	for (const auto& entry : Names) {
		if (entry.Kind == kind) {
			return entry.Name;
		}
	}
	throw std::invalid_argument("no such degradation");
}

TDegradation DegradationByName(const std::string& name)
{
	for (const auto& entry : Names) {
		if (name == entry.Name) {
			return entry.Kind;
		}
	}
	throw std::invalid_argument("no such degradation: " + name);
}

// What a strength means depends on the kind: a share of the letter height for the blurs, gray
// levels for noise, the remaining contrast for the exposures (smaller is worse), the quality for
// JPEG and the number of lines kept for near-blank pages. Clean is written out because its quality
// of 1 isn't among the severity classes.
const std::vector<CDegradationLevel>& DegradationTable()
{
	// Set by Tesseract's reading of training pages at every level: severity 0 and 1 read about as well as
	// the clean page, 2 loses much of the text, 3 nearly all of it. JPEG, even at quality 1, stays
	// readable at 200 and 300 dpi.
	static const std::vector<CDegradationLevel> table = {{Clean, 0, 0, 1.f},
	                                                     level(GaussianBlur, 0.03, 0),
	                                                     level(GaussianBlur, 0.07, 1),
	                                                     level(GaussianBlur, 0.13, 2),
	                                                     level(GaussianBlur, 0.25, 3),
	                                                     level(MotionBlur, 0.15, 0),
	                                                     level(MotionBlur, 0.35, 1),
	                                                     level(MotionBlur, 0.5, 2),
	                                                     level(MotionBlur, 0.7, 3),
	                                                     level(MotionBlur, 1.4, 3),
	                                                     level(Defocus, 0.05, 0),
	                                                     level(Defocus, 0.1, 1),
	                                                     level(Defocus, 0.2, 2),
	                                                     level(Defocus, 0.4, 3),
	                                                     level(GaussianNoise, 8, 0),
	                                                     level(GaussianNoise, 25, 0),
	                                                     level(GaussianNoise, 45, 1),
	                                                     level(GaussianNoise, 60, 2),
	                                                     level(GaussianNoise, 75, 3),
	                                                     level(GaussianNoise, 90, 3),
	                                                     level(LowContrast, 0.3, 0),
	                                                     level(LowContrast, 0.12, 1),
	                                                     level(LowContrast, 0.08, 1),
	                                                     level(LowContrast, 0.06, 2),
	                                                     level(LowContrast, 0.03, 3),
	                                                     level(UnderExposure, 0.3, 0),
	                                                     level(UnderExposure, 0.12, 1),
	                                                     level(UnderExposure, 0.08, 1),
	                                                     level(UnderExposure, 0.06, 2),
	                                                     level(UnderExposure, 0.03, 3),
	                                                     level(OverExposure, 0.3, 0),
	                                                     level(OverExposure, 0.12, 1),
	                                                     level(OverExposure, 0.06, 1),
	                                                     level(OverExposure, 0.045, 2),
	                                                     level(OverExposure, 0.03, 3),
	                                                     level(Jpeg, 30, 0),
	                                                     level(Jpeg, 10, 0),
	                                                     level(Jpeg, 5, 1),
	                                                     level(Jpeg, 2, 1),
	                                                     level(Jpeg, 1, 1),
	                                                     level(NearBlank, 3, 3),
	                                                     level(NearBlank, 1, 3),
	                                                     level(Blank, 0, 3)};
	return table;
}

// Returns copies in table order, and an empty list, not an exception, for a kind that the table
// lacks.
std::vector<CDegradationLevel> LevelsOf(TDegradation kind)
{
	std::vector<CDegradationLevel> levels;
	for (const CDegradationLevel& entry : DegradationTable()) {
		if (entry.Kind == kind) {
			levels.push_back(entry);
		}
	}
	return levels;
}

// The median height of the connected pieces of ink, in pixels.
double LetterHeight(const cv::Mat& gray)
{
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	const int count = cv::connectedComponentsWithStats(inkMask(gray), labels, stats, centroids, 8, CV_32S);
	std::vector<int> heights;
	// Label 0 is the background. The limits drop specks as well as tall pieces such as page
	// frames, which would distort the median.
	for (int i = 1; i < count; i++) {
		const int height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
		if (height >= 4 && height <= 400 && stats.at<int>(i, cv::CC_STAT_AREA) >= 6) {
			heights.push_back(height);
		}
	}
	if (heights.empty()) {
		// A fallback for pages without usable pieces, so that the blurs still get a size above
		// zero.
		return 20;
	}
	std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
	                 heights.end());
	// With an even number of heights this is the upper of the middle two: 10, 12, 20 and 30 give
	// 20.
	return heights[heights.size() / 2];
}

cv::Mat Degrade(const cv::Mat& gray, const CDegradationLevel& level, double letterHeight, cv::RNG& random)
{
	// The helpers read rows as single bytes, so other pixel types must be stopped here.
	CV_Assert(gray.type() == CV_8UC1);
	const double s = level.Strength;
	cv::Mat result;
	switch (level.Kind) {
	case Clean:
		// A copy, so that writing to the result can't change the caller's page.
		return gray.clone();
	case GaussianBlur:
		// The strength sets the sigma, and the empty size lets OpenCV derive the kernel from it:
		// 0.13 with letters 20 pixels high gives a sigma of 2.6.
		cv::GaussianBlur(gray, result, cv::Size(0, 0), s * letterHeight, 0, cv::BORDER_REPLICATE);
		return result;
	case MotionBlur:
		// Half a turn covers every direction, since a smear looks the same both ways.
		return smeared(gray, s * letterHeight, random.uniform(0., CV_PI));
	case Defocus:
		return defocused(gray, s * letterHeight);
	case GaussianNoise:
		return withNoise(gray, s, random);
	case LowContrast: {
		const double mean = cv::mean(gray)[0];
		// The offset holds the mean in place while the other levels close in on it. With mean 200
		// and strength 0.12, black rises to 176 and 200 stays 200.
		return exposed(gray, s, mean * (1 - s), random);
	}
	case UnderExposure:
		return exposed(gray, s, 0, random);
	case OverExposure:
		// Holds white in place and lifts the dark levels towards it: at 0.12 black becomes about
		// 224. Under-exposure holds black instead and brings white down to about 31.
		return exposed(gray, s, 255 * (1 - s), random);
	case Jpeg:
		return jpegOf(gray, static_cast<int>(s));
	case NearBlank:
		return nearBlank(gray, static_cast<int>(s), random);
	case Blank:
		// The noise keeps the empty page from being perfectly flat, as a camera's picture of bare
		// paper would not be.
		return withNoise(cv::Mat(gray.size(), CV_8U, cv::Scalar(paperLevel(gray))), CameraNoise, random);
	}
	throw std::invalid_argument("no such degradation");
}

} // namespace QualityTraining
