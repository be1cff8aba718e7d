/*
 * Draws reproducible gray logos and pages from a seed, and turns a logo into a pattern or a
 * training scene. Control for a scene runs from the background through the warped logo to lighting
 * and noise, and ends with the usable area. Drawing and corner calculation share one placement
 * matrix, so the reported corners agree with the pixels drawn. Pattern building is a separate
 * path: it detects points on enlarged or reduced copies of the logo and maps them back to the
 * original pixels.
 */
#include "LogoScenes.h"

#include <TestImages.h>

#include "LogoFinderPrepareImage.h"

#include <ImageServicesFacades.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace LogoScenes {

// The width must be positive and the height at least 4, since both serve as divisors of the random
// draws, the height as height / 4. The order of the draws is part of the result: an extra draw
// changes every shape after it.
cv::Mat LogoImage(int width, int height, uint32_t seed)
{
	std::mt19937 random(seed);
	cv::Mat logo(height, width, CV_8UC1, cv::Scalar(235));
	cv::rectangle(logo, cv::Rect(0, 0, width, height), cv::Scalar(40), 6);
	for (int k = 0; k < 6; k++) {
		const cv::Point centre(static_cast<int>(random() % width), static_cast<int>(random() % height));
		// For a height of 200 the radius runs from 8 to 57.
		const int radius = 8 + static_cast<int>(random() % (height / 4));
		cv::circle(logo, centre, radius, cv::Scalar(static_cast<double>(random() % 120)), cv::FILLED);
	}
	for (int k = 0; k < 4; k++) {
		const cv::Point a(static_cast<int>(random() % width), static_cast<int>(random() % height));
		const cv::Point b(static_cast<int>(random() % width), static_cast<int>(random() % height));
		cv::rectangle(logo, a, b, cv::Scalar(static_cast<double>(60 + random() % 140)), cv::FILLED);
	}
	static const char* const words[] = {"LOGO", "ACME", "Kelp", "Nord", "Vega", "Orca", "Lumo", "Brix"};
	// Seeds that differ by a multiple of 8 share a word: 3 and 11 both give "Nord". Such logos
	// differ in their shapes and in the seed number printed below.
	const std::string word = words[seed % 8];
	cv::putText(logo, word, cv::Point(width / 8, height * 2 / 3), cv::FONT_HERSHEY_DUPLEX, height / 60.0,
	            cv::Scalar(10), std::max(2, height / 40));
	cv::putText(logo, std::to_string(seed), cv::Point(width / 2, height - 12), cv::FONT_HERSHEY_SIMPLEX,
	            height / 120.0, cv::Scalar(250), 2);
	return logo;
}

// Points are gathered over three preset sizes without removing duplicates, so one spot of the logo
// may enter once for each size.
LObj::CPtr<Image::ILogoPattern> MakePattern(const cv::Mat& logo, Image::TLogoPatternType type,
                                            const wchar_t* id)
{
	const bool brisk = type == Image::LPT_BRISK;
	const LObj::CPtr<Image::IFeaturesExtractor> extractor =
	    LObj::CheckedCast<Image::IFeaturesExtractor>(LObj::DoCreateObject(
	        brisk ? L"Image.Analysis.BRISKFeaturesExtractor" : L"Image.Analysis.SIFTFeaturesExtractor"));
	LObj::CPtr<Image::IFeaturesDetectorParams> params;
	if (brisk) {
		const LObj::CPtr<Image::IBriskDetectorParams> briskParams =
		    LObj::CheckedCast<Image::IBriskDetectorParams>(
		        LObj::DoCreateObject(L"Image.Analysis.BRISKDetectorParams"));
		briskParams->SetThreshold(5);
		briskParams->SetFeaturePointCount(-1);
		briskParams->SetOnlyPointsWithDescriptors(true);
		briskParams->SetEnableUniformPointsDetection(false);
		params = briskParams;
	} else {
		params = LObj::CheckedCast<Image::IFeaturesDetectorParams>(
		    LObj::DoCreateObject(L"Image.Analysis.SIFTDetectorParams"));
		params->SetFeaturePointCount(3000);
	}
	// As the pattern builder does: points found on the logo prepared like a page at each preset size,
	// then taken back to the logo image with their sizes.
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(logo);
	LObj::CArray<Image::CDescribedPoint> described;
	for (const Image::TLogoImagePredefinedSize size : {Image::LIPS_640, Image::LIPS_960, Image::LIPS_1280}) {
		// The preparation adds its steps to the converter, so each size needs a fresh one.
		const LObj::CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const LObj::CPtr<Image::IImage> prepared = Image::PrepareImageWithLogoForFeaturesExtraction(
		    image.Ptr(), size, LObj::rational(0), converter.Ptr());
		CFPoint origin(0, 0);
		CFPoint unit(1, 0);
		converter->ConvertPoint(origin, false);
		converter->ConvertPoint(unit, false);
		// The images of (0, 0) and (1, 0) give the enlargement. The x difference is enough because
		// the preparation angle is 0. A logo 300 wide prepared at 960 has scale 3.2, so a size of
		// 16 found there becomes 5 on the logo.
		const double scale = unit.x - origin.x;
		extractor->SetImage(prepared.Ptr(), nullptr);
		LObj::CArray<Image::CFeaturePoint> points;
		extractor->DetectFeaturePoints(params.Ptr(), points);
		LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
		extractor->ComputeDescriptors(nullptr, points, descriptors);
		for (int i = 0; i < points.Size(); i++) {
			Image::CDescribedPoint point;
			// Assigns the base part alone; the descriptor is filled in below from the array
			// parallel to the points.
			static_cast<Image::CFeaturePoint&>(point) = points[i];
			converter->ConvertPoint(point.Point, true);
			point.Size /= scale;
			point.Descriptor = descriptors[i];
			// The prepared image has a padded border, and a point found there maps back outside
			// the logo.
			if (point.Point.x >= 0 && point.Point.y >= 0 && point.Point.x < logo.cols &&
			    point.Point.y < logo.rows) {
				described.Add(point);
			}
		}
	}
	const LObj::CPtr<Image::ILogoPattern> pattern =
	    LObj::CheckedCast<Image::ILogoPattern>(LObj::DoCreateObject(L"Image.Analysis.LogoPattern"));
	pattern->SetPatternType(type);
	pattern->SetPatternPoints(described);
	pattern->SetLogoId(id);
	pattern->SetPatternImage(image.Ptr());
	return pattern;
}

cv::Mat Background(int width, int height, uint32_t seed)
{
	std::mt19937 random(seed);
	cv::Mat page(height, width, CV_8UC1, cv::Scalar(250));
	// Baselines are 48 pixels apart: a page 600 high gets 11 lines, at y = 60 to 540.
	for (int y = 60; y < height - 40; y += 48) {
		std::string line;
		for (int k = 0; k < 40; k++) {
			line += static_cast<char>('a' + random() % 26);
			if (random() % 6 == 0) {
				line += ' ';
			}
		}
		cv::putText(page, line, cv::Point(40, y), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(30), 2);
	}
	for (int k = 0; k < 5; k++) {
		const cv::Point a(static_cast<int>(random() % width), static_cast<int>(random() % height));
		cv::rectangle(page, a, a + cv::Point(120, 80), cv::Scalar(static_cast<double>(random() % 200)), 3);
	}
	return page;
}

cv::Mat PlacementMatrix(const cv::Mat& logo, const CPlacement& placement)
{
	// OpenCV takes positive angles as counterclockwise, hence the minus sign. The rotation leaves
	// the logo's centre where it was, so adding the difference of the centres puts it on the
	// placement's centre. A 300 × 200 logo placed unturned at (400, 300) is shifted by (250, 200).
	cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(logo.cols / 2.0f, logo.rows / 2.0f),
	                                         -placement.AngleDegrees, placement.Scale);
	matrix.at<double>(0, 2) += placement.Centre.x - logo.cols / 2.0;
	matrix.at<double>(1, 2) += placement.Centre.y - logo.rows / 2.0;
	return matrix;
}

void DrawLogo(cv::Mat& page, const cv::Mat& logo, const CPlacement& placement)
{
	const cv::Mat matrix = PlacementMatrix(logo, placement);
	cv::Mat warped;
	cv::Mat mask;
	cv::warpAffine(logo, warped, matrix, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
	// The mask goes through the same matrix, so that only pixels covered by the logo replace the
	// page. Nearest-neighbour sampling keeps it at 0 or 255, with no half-covered values.
	cv::warpAffine(cv::Mat(logo.size(), CV_8UC1, cv::Scalar(255)), mask, matrix, page.size(),
	               cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
	warped.copyTo(page, mask);
}

std::array<cv::Point2d, 4> Corners(const cv::Mat& logo, const CPlacement& placement)
{
	const cv::Mat matrix = PlacementMatrix(logo, placement);
	std::array<cv::Point2d, 4> corners;
	const cv::Point2d source[4] = {{0, 0},
	                               {static_cast<double>(logo.cols), 0},
	                               {static_cast<double>(logo.cols), static_cast<double>(logo.rows)},
	                               {0, static_cast<double>(logo.rows)}};
	for (int k = 0; k < 4; k++) {
		corners[static_cast<size_t>(k)] =
		    cv::Point2d(matrix.at<double>(0, 0) * source[k].x + matrix.at<double>(0, 1) * source[k].y +
		                    matrix.at<double>(0, 2),
		                matrix.at<double>(1, 0) * source[k].x + matrix.at<double>(1, 1) * source[k].y +
		                    matrix.at<double>(1, 2));
	}
	return corners;
}

CTrainingScene TrainingScene(const cv::Mat& logo, const CPlacement& placement, double gain, double offset,
                             uint32_t seed, int width, int height)
{
	// The scene's logo is a cv::Mat copy and shares its pixels with the caller's, so writing into
	// one changes the other.
	CTrainingScene scene{logo, placement, Background(width, height, seed), {}};
	DrawLogo(scene.Image, logo, placement);
	cv::Mat noise(height, width, CV_32F);
	cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 3);
	cv::Mat lit;
	// Light and noise are applied in floating point and rounded once at the end, where the
	// conversion clips to 0..255. Paper of 250 under gain 1.1 and offset -15 reaches 260 and is
	// stored as 255.
	scene.Image.convertTo(lit, CV_32F, gain, offset);
	lit += noise;
	lit.convertTo(scene.Image, CV_8U);
	// For a small turn the inner rectangle is bounded by the second least and second greatest corner
	// coordinates.
	const std::array<cv::Point2d, 4> corners = Corners(logo, placement);
	std::array<double, 4> xs{};
	std::array<double, 4> ys{};
	for (size_t k = 0; k < 4; k++) {
		xs[k] = corners[k].x;
		ys[k] = corners[k].y;
	}
	std::sort(xs.begin(), xs.end());
	std::sort(ys.begin(), ys.end());
	// Rounding goes inwards, and the result is clipped to the page. A 300 × 200 logo at scale
	// 1.05, turned by 4 degrees about (380, 310), has sorted x of about 215.6, 230.2, 529.8 and
	// 544.4, which gives left 231 and right 529.
	scene.Area = {std::max(0, static_cast<int>(std::ceil(xs[1]))),
	              std::max(0, static_cast<int>(std::ceil(ys[1]))),
	              std::min(width, static_cast<int>(std::floor(xs[2]))),
	              std::min(height, static_cast<int>(std::floor(ys[2])))};
	return scene;
}

std::vector<CTrainingScene> FiveTrainingScenes(double scale)
{
	// Pixel sizes are rounded while centres stay fractional. The logo scale is not multiplied
	// again, because the logo image is already drawn at the scaled size.
	const auto scaled = [scale](double value) { return static_cast<int>(std::lround(value * scale)); };
	const auto scene = [&](const cv::Mat& logo, double logoScale, double angle, double x, double y,
	                       double gain, double offset, uint32_t seed) {
		return TrainingScene(logo, {logoScale, angle, {x * scale, y * scale}}, gain, offset, seed,
		                     scaled(800), scaled(600));
	};
	const cv::Mat logo = LogoImage(scaled(300), scaled(200), 3);
	return {scene(logo, 1.0, 0, 400, 300, 1.0, 0, 1), scene(logo, 1.05, 4, 380, 310, 0.9, 10, 2),
	        scene(logo, 0.95, -3, 420, 290, 1.1, -15, 3),
	        scene(LogoImage(scaled(300), scaled(200), 11), 1.0, 2, 400, 300, 1.0, 5, 4),
	        scene(logo, 1.02, 2, 410, 305, 0.95, 8, 5)};
}

} // namespace LogoScenes
