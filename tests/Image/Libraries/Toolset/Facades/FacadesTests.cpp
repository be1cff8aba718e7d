/*
 * Checks the image-services facades against references computed with OpenCV or plain loops.
 * CSources builds small colour, gray and black-and-white inputs, facadeCases pairs facade calls
 * with their expected pixels and point mapping, and one test walks that table with and without a
 * coordinates converter. The remaining tests cover chained mapping, the order in which parameters
 * are set, binarisation of flat areas, null parameters, failures and factories. Some of them
 * register substitute classes under engine names, so that a facade picks these up when it creates
 * its objects.
 */
#include "CvBridge.h"

#include <ImageServicesFacades.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/fast_hough_transform.hpp>

#include <cmath>
#include <functional>
#include <random>

namespace {

using namespace Image;
using namespace Image::EngineServices;

// The source images: a smooth colour pattern, its gray form and a black-and-white page of blobs
// with specks.
struct CSources
{
	// Three channels in OpenCV's blue, green, red order, 40 pixels wide and 30 high.
	cv::Mat Color;
	cv::Mat Gray;
	cv::Mat BlackMask; // 255 where black
	LObj::CPtr<IImage> ColorImage;
	LObj::CPtr<IImage> GrayImage;
	LObj::CPtr<IImage> BWImage;

	CSources()
	{
		Color.create(30, 40, CV_8UC3);
		for (int y = 0; y < Color.rows; y++) {
			for (int x = 0; x < Color.cols; x++) {
				// The channels span 28 to 228, 0 to 174 and 38 to 218, so no level is clipped and
				// the pattern stays smooth.
				Color.at<cv::Vec3b>(y, x) =
				    cv::Vec3b(cv::saturate_cast<uint8_t>(128 + 100 * std::sin(x * 0.3)),
				              cv::saturate_cast<uint8_t>(6 * y),
				              cv::saturate_cast<uint8_t>(128 + 90 * std::cos((x + y) * 0.2)));
			}
		}
		cv::cvtColor(Color, Gray, cv::COLOR_BGR2GRAY);
		BlackMask = cv::Mat::zeros(30, 40, CV_8UC1);
		// The fixed seed gives the same blobs for each fixture, so a failure can be repeated.
		std::mt19937 random(3);
		for (int i = 0; i < 25; i++) {
			const int x = static_cast<int>(random() % 38);
			const int y = static_cast<int>(random() % 28);
			const int side = 1 + static_cast<int>(random() % 5);
			// Blobs are cut at the border, since a rectangle outside the matrix makes OpenCV
			// throw. With x = 37 and side = 5 the width becomes min(5, 40 - 37) = 3. Blobs may
			// overlap and merge.
			BlackMask(
			    cv::Rect(x, y, std::min(side, 40 - x), std::min(1 + static_cast<int>(random() % 4), 30 - y)))
			    .setTo(255);
		}
		// The engine images are made last, from the finished matrices. The black-and-white one
		// takes the mask, where 255 is black, while Page() gives the inverse for comparison with
		// facade results.
		ColorImage = MatToImage(Color, 300, 300);
		GrayImage = MatToImage(Gray, 300, 300);
		BWImage = MaskToBWImage(BlackMask, 300, 300);
	}
	// The page as OpenCV sees it: black 0, white 255.
	cv::Mat Page() const { return 255 - BlackMask; }
};

template <class T> LObj::CPtr<T> create(const wchar_t* name)
{
	return FacadesDetail::CreateByName<T>(name);
}

// The mapping for steps that leave pixels in place. It is the default of CFacadeCase::Back, so a
// case that moves or scales pixels must supply its own.
CFPoint same(CFPoint point)
{
	return point;
}

// One row of the table: a facade call, its expected pixels and the geometry it should record. Both
// functions run only when the test calls them, and Apply must also accept a null converter.
struct CFacadeCase
{
	// Shown in the failure trace to tell which row failed.
	const char* Name;
	std::function<LObj::CPtr<IImage>(ICompoundCoordinatesConverter*)> Apply;
	std::function<cv::Mat()> Reference;
	// The largest allowed level difference, and the share of pixels that may exceed it.
	double Tolerance = 0;
	// Where a point of the result lies in the source; empty: the step records no geometry.
	std::function<CFPoint(CFPoint)> Back = same;
	// Allowed error of a mapped point, in source pixels and for x and y separately.
	double PointTolerance = 1e-6;
};

// Mean over a side x side window with border pixels repeated outwards by clamping. The side must
// be odd: 31 gives half = 15 and 31 * 31 samples, whereas 4 would sum 25 samples and divide by 16.
cv::Mat bruteForceMean(const cv::Mat& gray, int side)
{
	cv::Mat mean(gray.size(), CV_64F);
	const int half = side / 2;
	for (int y = 0; y < gray.rows; y++) {
		for (int x = 0; x < gray.cols; x++) {
			double sum = 0;
			for (int j = -half; j <= half; j++) {
				for (int i = -half; i <= half; i++) {
					sum += gray.at<uint8_t>(std::clamp(y + j, 0, gray.rows - 1),
					                        std::clamp(x + i, 0, gray.cols - 1));
				}
			}
			mean.at<double>(y, x) = sum / (side * side);
		}
	}
	return mean;
}

// Builds the table. The lambdas capture by value: parameter objects are held by their smart
// pointers and matrices share their pixels, but the source images are captured as raw pointers, so
// the CSources object must outlive the returned cases.
std::vector<CFacadeCase> facadeCases(const CSources& s)
{
	const IImage* color = s.ColorImage.Ptr();
	const IImage* gray = s.GrayImage.Ptr();
	const IImage* bw = s.BWImage.Ptr();
	auto rotation = create<IImageRotationParams>(L"Image.RotationParams");
	// Positive angles turn clockwise, as the reference of this case shows.
	rotation->SetAngle(90);
	auto brightness =
	    create<IBrightnessContrastCorrectionParams>(L"Image.BrightnessContrastCorrectionParams");
	// The reference expects a brightness of 10 to add 25.5 levels, a tenth of 255.
	brightness->SetBrightness(10);
	auto morphology = create<IMorphologicalFilteringParams>(L"Image.MorphologicalFilteringParams");
	morphology->SetFilterType(MFT_Erode);
	morphology->SetForm(MFF_Cross);
	morphology->SetSize(3);
	auto grayMorphology = create<IGrayMorphologyParams>(L"Image.GrayMorphologyParams");
	grayMorphology->SetOperation(MFT_Dilate);
	grayMorphology->SetRadius(1);
	auto sigma = create<ISigmaFilterParams>(L"Image.SigmaFilterParams");
	// The reference of the sigma filter averages neighbours within 8 levels of the centre, twice
	// this value.
	sigma->SetSigma(4.0);
	auto perspective = create<IPerspectiveRemovalParams>(L"Image.PerspectiveRemovalParams");
	// Clockwise from the top left. The corners form an upright rectangle of 20 x 16 pixels, so
	// removing the perspective reduces to a plain cut that is easy to check.
	const CFPoint corners[] = {{5, 4}, {25, 4}, {25, 20}, {5, 20}};
	for (int i = 0; i < 4; i++) {
		perspective->SetCorner(i, corners[i]);
	}
	auto projective = create<IProjectiveTransformationParams>(L"Image.ProjectiveTransformationParams");
	// Row by row, from source to result: x - 3 and y - 2, so source point (3, 2) lands on (0, 0).
	const double shift[9] = {1, 0, -3, 0, 1, -2, 0, 0, 1};
	projective->SetMatrix(shift);
	projective->SetOutputSize({40, 30});
	auto paint = create<IPaintRegions>(L"Image.PaintRegions");
	auto painted = create<IRegion>(L"Image.Region");
	// Left, top, right, bottom with the last two exclusive: 10 x 5 pixels at (3, 4), the area the
	// PaintImage reference fills.
	painted->SetRect({3, 4, 13, 9});
	paint->AddRegion(painted.Ptr(), CColorValue(0xFF0000, 1, 0));

	const cv::Mat page = s.Page();
	const cv::Mat& g = s.Gray;
	std::vector<CFacadeCase> cases;
	cases.push_back({"ConvertToGrayImage", [=](auto* c) { return ConvertToGrayImage(color, c); },
	                 [=] { return s.Gray; }});
	// The threshold itself stays white: level 100 gives 255 and level 101 gives 0.
	cases.push_back({"ConvertToBWImage", [=](auto* c) { return ConvertToBWImage(gray, 100, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::threshold(g, result, 100, 255, cv::THRESH_BINARY_INV); // above 100 black
		                 return result;
	                 }});
	cases.push_back({"ConvertToColorImage", [=](auto* c) { return ConvertToColorImage(gray, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::cvtColor(g, result, cv::COLOR_GRAY2BGR);
		                 return result;
	                 }});
	// Halving the size means a result point lies at twice its coordinates in the source: (0.5,
	// 0.5) maps to (1, 1). A deviation of one pixel is accepted for the point, none for the
	// levels.
	cases.push_back({"StretchImage to a size",
	                 [=](auto* c) {
		                 return StretchImage(color, {20, 15}, 0, 0, SM_Default, c);
	                 },
	                 [=] {
		                 cv::Mat result;
		                 cv::resize(s.Color, result, cv::Size(20, 15), 0, 0, cv::INTER_AREA);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(p.x * 2, p.y * 2); }, 1});
	// 40 x 30 scaled by 1.5 gives 60 x 45, and points go back by dividing by 1.5.
	cases.push_back({"StretchImage by a scale",
	                 [=](auto* c) { return StretchImage(color, 1.5, SM_Default, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::resize(s.Color, result, cv::Size(60, 45), 0, 0, cv::INTER_LINEAR);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(p.x / 1.5, p.y / 1.5); }, 1});
	// Nearest-neighbour sampling invents no gray levels, so the enlarged page stays black and
	// white.
	cases.push_back({"StretchImage nearest",
	                 [=](auto* c) {
		                 return StretchImage(bw, {80, 60}, 600, 600, SM_Nearest, c);
	                 },
	                 [=] {
		                 cv::Mat result;
		                 cv::resize(page, result, cv::Size(80, 60), 0, 0, cv::INTER_NEAREST);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(p.x / 2, p.y / 2); }, 1});
	// The result is 30 x 40. Its top left (0.5, 0.5) comes from the source's bottom left (0.5,
	// 29.5), as a clockwise turn requires.
	cases.push_back({"RotateImage with parameters",
	                 [=](auto* c) { return RotateImage(color, rotation.Ptr(), c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::rotate(s.Color, result, cv::ROTATE_90_CLOCKWISE);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(p.y, 30 - p.x); }});
	// The opposite turn: the result's top left (0.5, 0.5) comes from the source's top right (39.5,
	// 0.5).
	cases.push_back({"RotateImage by an angle",
	                 [=](auto* c) { return RotateImage(gray, LObj::rational(-90), CColorValue::White(), c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::rotate(g, result, cv::ROTATE_90_COUNTERCLOCKWISE);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(40 - p.y, p.x); }});
	cases.push_back({"RotateImage by 30 degrees",
	                 [=](auto* c) { return RotateImage(gray, LObj::rational(30), CColorValue::White(), c); },
	                 [=] {
		                 // OpenCV turns counter-clockwise for positive angles, about the pixel-centre
		                 // midpoint.
		                 const double c = std::cos(M_PI / 6);
		                 const double sn = std::sin(M_PI / 6);
		                 // The bounding box of the turned image: 34.64 + 15 rounds to 50 columns
		                 // and 20 + 25.98 rounds to 46 rows.
		                 const cv::Size size(static_cast<int>(std::lround(40 * c + 30 * sn)),
		                                     static_cast<int>(std::lround(40 * sn + 30 * c)));
		                 cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(19.5f, 14.5f), -30, 1);
		                 // Moves the centre of the source to the centre of the larger result. For
		                 // 50 x 46 the offsets are 24.5 - 19.5 = 5 and 22.5 - 14.5 = 8; without
		                 // them the turned corners would be cut off.
		                 m.at<double>(0, 2) += (size.width - 1) / 2.0 - 19.5;
		                 m.at<double>(1, 2) += (size.height - 1) / 2.0 - 14.5;
		                 cv::Mat result;
		                 cv::warpAffine(g, result, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
		                                cv::Scalar(255));
		                 return result;
	                 },
	                 1,
	                 [](CFPoint p) {
		                 const double c = std::cos(M_PI / 6);
		                 const double sn = std::sin(M_PI / 6);
		                 // Points are measured from pixel corners, not pixel centres, so the turn
		                 // is about (25, 23) in the result and (20, 15) in the source, instead of
		                 // the 24.5 and 19.5 used for the warp above.
		                 const double dx = p.x - std::lround(40 * c + 30 * sn) / 2.0;
		                 const double dy = p.y - std::lround(40 * sn + 30 * c) / 2.0;
		                 return CFPoint(20 + c * dx + sn * dy, 15 - sn * dx + c * dy);
	                 },
	                 1});
	// The rectangle is given by left, top, right and bottom, so it covers 30 - 5 = 25 columns and
	// 21 - 6 = 15 rows.
	cases.push_back({"CutImage",
	                 [=](auto* c) {
		                 return CutImage(color, {5, 6, 30, 21}, c);
	                 },
	                 [=] { return s.Color(cv::Rect(5, 6, 25, 15)).clone(); }, 0,
	                 [](CFPoint p) { return CFPoint(p.x + 5, p.y + 6); }});
	// The rectangle sticks out on the left and at the bottom and is clipped to the image: columns
	// 0 to 16 and rows 3 to 29. The mapping must follow the clipped corner, so x moves by 0 and
	// not by -4.
	cases.push_back({"CutImage black-and-white",
	                 [=](auto* c) {
		                 return CutImage(bw, {-4, 3, 17, 50}, c);
	                 },
	                 [=] { return page(cv::Rect(0, 3, 17, 27)).clone(); }, 0,
	                 [](CFPoint p) { return CFPoint(p.x, p.y + 3); }});
	// Coordinates run from edge to edge, so the mirror of x is 40 - x: the first pixel's centre
	// 0.5 goes to 39.5, the last one's.
	cases.push_back({"MirrorImage", [=](auto* c) { return MirrorImage(gray, MT_LeftRight, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::flip(g, result, 1);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(40 - p.x, p.y); }});
	cases.push_back({"EqualizeBrightnessOnImage",
	                 [=](auto* c) { return EqualizeBrightnessOnImage(gray, BET_HistogramEqualization, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::equalizeHist(g, result);
		                 return result;
	                 }});
	// Adding 25.5 falls halfway between levels, so a difference of one level is tolerated.
	cases.push_back({"CorrectBrightnessContrast",
	                 [=](auto* c) { return CorrectBrightnessContrast(color, brightness.Ptr(), c); },
	                 [=] {
		                 cv::Mat result;
		                 s.Color.convertTo(result, CV_8U, 1, 25.5);
		                 return result;
	                 },
	                 1});
	cases.push_back({"ApplyMorphologicalFilter",
	                 [=](auto* c) { return ApplyMorphologicalFilter(bw, MFT_Dilate, MFF_Square, 3, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::erode(
		                     page, result,
		                     cv::getStructuringElement(cv::MORPH_RECT, {3, 3})); // white shrinks as ink grows
		                 return result;
	                 }});
	// Here eroding means that dark ink shrinks, so on gray levels the reference is OpenCV's
	// dilation, which takes the brightest neighbour.
	cases.push_back({"ApplyMorphologicalFilter with parameters",
	                 [=](auto* c) { return ApplyMorphologicalFilter(gray, morphology.Ptr(), c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::dilate(g, result, cv::getStructuringElement(cv::MORPH_CROSS, {3, 3}));
		                 return result;
	                 }});
	// Unlike the filter above, this one dilates the bright side: its MFT_Dilate matches OpenCV's
	// dilation directly. Radius 1 stands for a 3 x 3 square.
	cases.push_back({"ApplyGrayMorphologyFilter",
	                 [=](auto* c) { return ApplyGrayMorphologyFilter(gray, grayMorphology.Ptr(), c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::dilate(g, result, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
		                 return result;
	                 }});
	cases.push_back({"BinarizeFast", [=](auto* c) { return BinarizeFast(gray, c); },
	                 [=] {
		                 const cv::Mat mean = bruteForceMean(g, 31);
		                 cv::Mat result(g.size(), CV_8UC1);
		                 for (int i = 0; i < g.rows * g.cols; i++) {
			                 // Ink must be at least 10 levels darker than its surroundings: with a
			                 // mean of 150, level 140 turns black and 141 stays white. The single
			                 // index walks the matrix row by row.
			                 result.at<uint8_t>(i) = g.at<uint8_t>(i) <= mean.at<double>(i) - 10 ? 0 : 255;
		                 }
		                 return result;
	                 },
	                 // The window mean is rounded to a level first: pixels within a level of it may differ.
	                 255});
	cases.push_back(
	    {"Binarize", [=](auto* c) { return Binarize(gray, nullptr, c); },
	     [=] {
		     double paper = 0;
		     // The brightest window mean serves as the level of the paper.
		     cv::minMaxLoc(bruteForceMean(g, 31), nullptr, &paper);
		     cv::Mat ignored;
		     // The level below which a flat window counts as ink: Otsu's threshold, but at least 8
		     // below the paper. With paper at 245 and Otsu at 244 it is 237, so slight unevenness
		     // of a blank page does not become ink.
		     const double flatInkLevel =
		         std::min(cv::threshold(g, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU), paper - 8);
		     cv::Mat result(g.size(), CV_8UC1);
		     for (int y = 0; y < g.rows; y++) {
			     for (int x = 0; x < g.cols; x++) {
				     double sum = 0;
				     double squares = 0;
				     for (int j = -15; j <= 15; j++) {
					     for (int i = -15; i <= 15; i++) {
						     const double v = g.at<uint8_t>(std::clamp(y + j, 0, g.rows - 1),
						                                    std::clamp(x + i, 0, g.cols - 1));
						     sum += v;
						     squares += v * v;
					     }
				     }
				     // 961 is the number of samples in the 31 x 31 window.
				     const double mean = sum / 961;
				     // Rounding can make the variance of a uniform window slightly negative, and
				     // the square root of that would be NaN.
				     const double deviation = std::sqrt(std::max(squares / 961 - mean * mean, 0.0));
				     // Windows with little contrast are judged by their mean against the page-wide
				     // level, the others by Sauvola's local threshold. With a mean of 200 and a
				     // deviation of 64 the limit is 200 * (1 + 0.2 * (0.5 - 1)) = 180.
				     const bool ink = deviation < 12
				                          ? mean <= flatInkLevel
				                          : g.at<uint8_t>(y, x) <= mean * (1 + 0.2 * (deviation / 128 - 1));
				     result.at<uint8_t>(y, x) = ink ? 0 : 255;
			     }
		     }
		     return result;
	     },
	     255});
	cases.push_back({"InvertImage", [=](auto* c) { return InvertImage(gray, nullptr, c); },
	                 [=] { return cv::Mat(255 - g); }});
	// The empty size lets OpenCV derive the kernel from sigma, and the result has to match to the
	// level.
	cases.push_back({"SmoothByGauss", [=](auto* c) { return SmoothByGauss(color, 1.5, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::GaussianBlur(s.Color, result, cv::Size(), 1.5, 1.5, cv::BORDER_REPLICATE);
		                 return result;
	                 }});
	cases.push_back(
	    {"FilterByGabor", [=](auto* c) { return FilterByGabor(gray, 2.0, 6.0, 0.5, 0.8, c); },
	     [=] {
		     // The argument order differs: the facade takes sigma, wavelength, orientation and
		     // aspect ratio, while OpenCV wants the orientation before the wavelength. 13 pixels
		     // reach 6, or three sigmas, to either side.
		     const cv::Mat kernel = cv::getGaborKernel(cv::Size(13, 13), 2.0, 0.5, 6.0, 0.8, 0, CV_32F);
		     cv::Mat levels;
		     g.convertTo(levels, CV_32F);
		     cv::Mat response;
		     cv::filter2D(levels, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
		     response = cv::abs(response);
		     cv::Mat result;
		     // Dividing by the sum of absolute weights keeps the response within 0 to 255, as no
		     // weighted sum of levels can exceed 255 times that sum.
		     response.convertTo(result, CV_8U, 1 / cv::norm(kernel, cv::NORM_L1));
		     return result;
	     },
	     1});
	cases.push_back(
	    {"CalculateGradientMagnitude", [=](auto* c) { return CalculateGradientMagnitude(gray, c); },
	     [=] {
		     cv::Mat result(g.size(), CV_8UC1);
		     for (int y = 0; y < g.rows; y++) {
			     for (int x = 0; x < g.cols; x++) {
				     auto at = [&](int i, int j) {
					     return static_cast<double>(g.at<uint8_t>(std::clamp(y + j, 0, g.rows - 1),
					                                              std::clamp(x + i, 0, g.cols - 1)));
				     };
				     const double dx =
				         at(1, -1) + 2 * at(1, 0) + at(1, 1) - at(-1, -1) - 2 * at(-1, 0) - at(-1, 1);
				     const double dy =
				         at(-1, 1) + 2 * at(0, 1) + at(1, 1) - at(-1, -1) - 2 * at(0, -1) - at(1, -1);
				     // The Sobel weights on one side add up to 4, so a straight step from 0 to 255
				     // gives 1020 / 4 = 255. At a corner both differences can reach 765, which
				     // gives about 270 and is clipped to 255.
				     result.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(std::hypot(dx, dy) / 4);
			     }
		     }
		     return result;
	     },
	     1});
	cases.push_back({"UnsharpMask", [=](auto* c) { return UnsharpMask(gray, nullptr, c); },
	                 [=] {
		                 cv::Mat blurred;
		                 cv::GaussianBlur(g, blurred, cv::Size(), 1, 1, cv::BORDER_REPLICATE);
		                 cv::Mat result;
		                 // Twice the level minus the blurred one: 100 over a blurred 90 becomes
		                 // 110. Null parameters are thus expected to mean sigma 1 and full
		                 // strength.
		                 cv::addWeighted(g, 2, blurred, -1, 0, result);
		                 return result;
	                 },
	                 1});
	// The result is a space of lines and not a picture of the source. Its mapping is therefore
	// empty, and the test expects the converter to stay without steps.
	cases.push_back({"PerformFastHoughTransformation",
	                 [=](auto* c) { return PerformFastHoughTransformation(gray, c); },
	                 [=] {
		                 // Mean levels along the lines from the top row's columns, shifts rising.
		                 cv::Mat hough;
		                 cv::ximgproc::FastHoughTransform(g, hough, CV_8U, cv::ximgproc::ARO_315_45,
		                                                  cv::ximgproc::FHT_AVE, cv::ximgproc::HDO_RAW);
		                 cv::Mat result;
		                 cv::flip(hough.colRange(0, g.cols), result, 0);
		                 return result;
	                 },
	                 0, nullptr});
	cases.push_back({"ApplySigmaFilter", [=](auto* c) { return ApplySigmaFilter(gray, sigma.Ptr(), c); },
	                 [=] {
		                 cv::Mat result(g.size(), CV_8UC1);
		                 for (int y = 0; y < g.rows; y++) {
			                 for (int x = 0; x < g.cols; x++) {
				                 const int centre = g.at<uint8_t>(y, x);
				                 int sum = 0;
				                 int count = 0;
				                 for (int j = -2; j <= 2; j++) {
					                 for (int i = -2; i <= 2; i++) {
						                 const int v = g.at<uint8_t>(std::clamp(y + j, 0, g.rows - 1),
						                                             std::clamp(x + i, 0, g.cols - 1));
						                 // Limits the average to levels near the centre's, so a
						                 // strong edge inside the 5 x 5 window is not blurred.
						                 if (std::abs(v - centre) <= 8) {
							                 sum += v;
							                 count++;
						                 }
					                 }
				                 }
				                 // The centre differs from itself by 0, so count is at least 1 and
				                 // the division is defined.
				                 result.at<uint8_t>(y, x) =
				                     static_cast<uint8_t>(std::lround(static_cast<double>(sum) / count));
			                 }
		                 }
		                 return result;
	                 },
	                 1});
	// The corners were chosen as an upright rectangle, so the expected result is its content, off
	// by a level at most.
	cases.push_back({"RemovePerspectiveDistortions",
	                 [=](auto* c) { return RemovePerspectiveDistortions(color, perspective.Ptr(), c); },
	                 [=] { return s.Color(cv::Rect(5, 4, 20, 16)).clone(); }, 1,
	                 [](CFPoint p) { return CFPoint(p.x + 5, p.y + 4); }, 1e-4});
	cases.push_back({"PerformProjectiveTransformation",
	                 [=](auto* c) { return PerformProjectiveTransformation(gray, projective.Ptr(), c); },
	                 [=] {
		                 // Result pixels that map outside the source are white: the 3 rightmost
		                 // columns and the 2 bottom rows.
		                 cv::Mat result(30, 40, CV_8UC1, cv::Scalar(255));
		                 g(cv::Rect(3, 2, 37, 28)).copyTo(result(cv::Rect(0, 0, 37, 28)));
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(p.x + 3, p.y + 2); }, 1e-6});
	cases.push_back({"FastMedianFilterTransformation",
	                 [=](auto* c) { return FastMedianFilterTransformation(gray, 3, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::medianBlur(g, result, 3);
		                 return result;
	                 }});
	cases.push_back({"ScaleDownImageTwice", [=](auto* c) { return ScaleDownImageTwice(gray, nullptr, c); },
	                 [=] {
		                 cv::Mat result(15, 20, CV_8UC1);
		                 for (int y = 0; y < 15; y++) {
			                 for (int x = 0; x < 20; x++) {
				                 const int sum =
				                     g.at<uint8_t>(2 * y, 2 * x) + g.at<uint8_t>(2 * y, 2 * x + 1) +
				                     g.at<uint8_t>(2 * y + 1, 2 * x) + g.at<uint8_t>(2 * y + 1, 2 * x + 1);
				                 // Adding 2 before the division rounds to nearest, halves upwards:
				                 // levels 1, 2, 3 and 4 sum to 10 and give 12 / 4 = 3.
				                 result.at<uint8_t>(y, x) = static_cast<uint8_t>((sum + 2) / 4);
			                 }
		                 }
		                 return result;
	                 },
	                 1, [](CFPoint p) { return CFPoint(p.x * 2, p.y * 2); }, 1});
	// Transposing swaps the axes without mirroring, so mapping a point back is the same swap.
	cases.push_back({"TransposeBWImage", [=](auto* c) { return TransposeBWImage(bw, c); },
	                 [=] {
		                 cv::Mat result;
		                 cv::transpose(page, result);
		                 return result;
	                 },
	                 0, [](CFPoint p) { return CFPoint(p.y, p.x); }});
	cases.push_back({"RemoveGarbage", [=](auto* c) { return RemoveGarbage(bw, nullptr, 3, c, false); },
	                 [=] {
		                 cv::Mat labels;
		                 cv::Mat stats;
		                 cv::Mat centroids;
		                 const int count =
		                     cv::connectedComponentsWithStats(s.BlackMask, labels, stats, centroids, 8);
		                 cv::Mat result = page.clone();
		                 // Label 0 is the background and must be skipped, or the page itself could
		                 // be judged.
		                 for (int label = 1; label < count; label++) {
			                 // A speck goes only if both sides of its bounding box are below 3: a
			                 // 2 x 2 dot is removed, a line of 1 x 5 stays. Diagonal neighbours
			                 // belong to the same speck.
			                 if (stats.at<int>(label, cv::CC_STAT_WIDTH) < 3 &&
			                     stats.at<int>(label, cv::CC_STAT_HEIGHT) < 3) {
				                 result.setTo(255, labels == label);
			                 }
		                 }
		                 return result;
	                 }});
	cases.push_back({"ExpandBWImageStrokes", [=](auto* c) { return ExpandBWImageStrokes(bw, 1, false, c); },
	                 [=] {
		                 cv::Mat result;
		                 // A kernel of one row spreads black one pixel to the left and right but
		                 // not up or down: a stroke over columns 5 to 7 grows to 4 to 8.
		                 cv::erode(page, result, cv::Mat::ones(1, 3, CV_8U));
		                 return result;
	                 }});
	cases.push_back({"FilterBWImageBlackStrokes",
	                 [=](auto* c) { return FilterBWImageBlackStrokes(bw, 3, c); },
	                 [=] {
		                 cv::Mat result = page.clone();
		                 for (int y = 0; y < result.rows; y++) {
			                 for (int x = 0; x < result.cols;) {
				                 int end = x;
				                 while (end < result.cols && page.at<uint8_t>(y, end) == 0) {
					                 end++;
				                 }
				                 // Strokes of 1 or 2 pixels are whitened; one of exactly 3 stays.
				                 if (end - x > 0 && end - x < 3) {
					                 result.row(y).colRange(x, end).setTo(255);
				                 }
				                 // On a white pixel end equals x, so the step of one is what keeps
				                 // the loop moving; after a stroke it jumps to the stroke's end.
				                 x = std::max(end, x + 1);
			                 }
		                 }
		                 return result;
	                 }});
	cases.push_back({"PaintImage", [=](auto* c) { return PaintImage(color, paint.Ptr(), c); },
	                 [=] {
		                 cv::Mat result = s.Color.clone();
		                 // The colour value 0xFF0000 is red, which is (0, 0, 255) in OpenCV's
		                 // channel order.
		                 result(cv::Rect(3, 4, 10, 5)).setTo(cv::Scalar(0, 0, 255));
		                 return result;
	                 }});
	return cases;
}

// GoogleTest builds a new fixture for each test, so the sources are made afresh and changes cannot
// carry over.
class FacadesTest : public ::testing::Test
{
protected:
	CSources sources;
};

// Runs the whole table. A case has to match its reference in size, type and levels, give the same
// pixels without a converter, and record one step that leads result points back to the source, or
// none if it has no mapping. A failed ASSERT ends the test, so later rows are then not run.
TEST_F(FacadesTest, EveryFacadeMatchesItsReferenceAndMapsBack)
{
	for (const CFacadeCase& test : facadeCases(sources)) {
		SCOPED_TRACE(test.Name);
		// A new converter per case, as the step count below is checked from zero.
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
		const LObj::CPtr<IImage> result = test.Apply(converter.Ptr());
		ASSERT_NE(result, nullptr);
		const cv::Mat actual = ImageToMat(result.Ptr());
		const cv::Mat expected = test.Reference();
		// Size and type come first, because absdiff throws when they differ.
		ASSERT_EQ(actual.size(), expected.size());
		ASSERT_EQ(actual.type(), expected.type());
		cv::Mat difference;
		cv::absdiff(actual, expected, difference);
		// Thresholding against rounded means: allow a few flipped pixels; else a level of rounding.
		const int beyond = cv::countNonZero(difference.reshape(1) > std::min(test.Tolerance, 254.0));
		// A flipped pixel differs by the full 255, so these cases are judged by the number of
		// differing pixels: at most 1200 / 50 = 24 for a 40 x 30 result. The reshape to one
		// channel is needed because countNonZero takes single-channel data.
		if (test.Tolerance >= 255) {
			EXPECT_LE(cv::countNonZero(difference.reshape(1)), actual.total() / 50);
		} else {
			EXPECT_EQ(beyond, 0);
		}

		// The null converter gives the same image; the transformer alone adds its step.
		const LObj::CPtr<IImage> withoutConverter = test.Apply(nullptr);
		// The maximum norm is 0 only if the two images are identical.
		EXPECT_EQ(cv::norm(ImageToMat(withoutConverter.Ptr()), actual, cv::NORM_INF), 0);
		if (!test.Back) {
			EXPECT_EQ(converter->GetStepCount(), 0);
			continue;
		}
		ASSERT_EQ(converter->GetStepCount(), 1);
		// The recorded size is that of the result, for instance 50 x 46 after the turn by 30
		// degrees.
		EXPECT_EQ(converter->GetTransformedSize(), LObj::CSize(actual.cols, actual.rows));
		// The centre of the first pixel, a point inside and one near the opposite corner. Together
		// they expose a wrong scale or direction that a single point could hide.
		for (const CFPoint point : {CFPoint(0.5, 0.5), CFPoint(actual.cols / 2.0, actual.rows / 3.0),
		                            CFPoint(actual.cols - 1.5, actual.rows - 0.5)}) {
			CFPoint mapped = point;
			// Converts the point in place; true selects the direction from the result to the
			// source.
			converter->ConvertPoint(mapped, true);
			const CFPoint expectedPoint = test.Back(point);
			EXPECT_NEAR(mapped.x, expectedPoint.x, test.PointTolerance);
			EXPECT_NEAR(mapped.y, expectedPoint.y, test.PointTolerance);
		}
	}
}

// Three facades share one converter, which must collect their steps in call order and undo them in
// reverse.
TEST_F(FacadesTest, ChainedFacadesMapBackToTheFirstSource)
{
	const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
	const LObj::CPtr<IImage> cut = CutImage(sources.ColorImage.Ptr(), {10, 5, 40, 25}, converter.Ptr());
	const LObj::CPtr<IImage> rotated =
	    RotateImage(cut.Ptr(), LObj::rational(90), CColorValue::White(), converter.Ptr());
	const LObj::CPtr<IImage> stretched =
	    StretchImage(rotated.Ptr(), {40, 60}, 0, 0, SM_Default, converter.Ptr());
	EXPECT_EQ(converter->GetStepCount(), 3);
	// Result pixel (x, y) of 40 x 60 <- rotated (x / 2, y / 2) of 20 x 30 <- cut (y / 2, 20 - x / 2) <- +
	// (10, 5).
	CFPoint point(8.5, 31);
	// Traced back: (8.5, 31) halves to (4.25, 15.5), turns back to (15.5, 20 - 4.25) = (15.5,
	// 15.75) in the cut, and the cut's corner (10, 5) makes it (25.5, 20.75).
	converter->ConvertPoint(point, true);
	EXPECT_NEAR(point.x, 10 + 15.5, 1e-9);
	EXPECT_NEAR(point.y, 5 + 20 - 4.25, 1e-9);
	// Zero resolutions were passed, so the resolution follows the size: 20 columns at 300 dpi
	// become 40 at 600.
	EXPECT_EQ(stretched->GetImageInfo()->GetHorizontalResolution(), 600);
}

// Records the calls made on a parameter object in order.
struct CCallLog
{
	std::vector<std::string> Calls;
};
// Global because the facades create the logging objects themselves, leaving the test no instance
// to ask. A test that uses it must clear it first.
CCallLog callLog;

// Stands in for the engine's parameters and logs the setters. The getters return fixed values
// whatever was set, which suffices as the calls and not the images are checked.
class CLoggingColorityParams : public IColorityConversionParams
{
public:
	void SetConversionMethod(int method) override
	{
		callLog.Calls.push_back("method " + std::to_string(method));
	}
	int GetConversionMethod() const override { return 0; }
	void SetBinarizationThreshold(uint8_t threshold) override
	{
		callLog.Calls.push_back("threshold " + std::to_string(threshold));
	}
	uint8_t GetBinarizationThreshold() const override { return 127; }
};

class CLoggingFiltrationParams : public IRLEStrokesFiltrationParams
{
public:
	void SetMode(int mode) override { callLog.Calls.push_back("mode " + std::to_string(mode)); }
	void SetFilterSize(int size) override
	{
		callLog.Calls.push_back("size " + std::to_string(size));
		// Kept, unlike the mode, so that GetFilterSize reports the size the facade asked for.
		filterSize = size;
	}
	int GetMode() const override { return 0; }
	int GetFilterSize() const override { return filterSize; }

private:
	int filterSize = 0;
};

// The words name the setters by position: "third 1" in the expected log means SetSigma(1).
class CLoggingGaborParams : public IGaborFilteringParams
{
public:
	void SetWavelength(double value) override { log("first", value); }
	void SetOrientation(double value) override { log("second", value); }
	void SetSigma(double value) override { log("third", value); }
	void SetAspectRatio(double value) override { log("fourth", value); }
	double GetWavelength() const override { return 8; }
	double GetOrientation() const override { return 0; }
	double GetSigma() const override { return 1; }
	double GetAspectRatio() const override { return 1; }

private:
	static void log(const char* setter, double value)
	{
		// The value is cut to a whole number, so 1.5 would be logged as 1; the test passes whole
		// numbers.
		callLog.Calls.push_back(std::string(setter) + " " + std::to_string(static_cast<int>(value)));
	}
};

// An object that implements none of the transformer or parameter interfaces. Registered under an
// engine name, it makes a facade receive the wrong kind of object.
class CNotATransformer : public LObj::IObject
{
};

TEST_F(FacadesTest, SettingsAreMadeInTheirOrder)
{
	// The registrars are made before the facade calls, so the parameters created under these names
	// are the logging classes.
	const LObj::CObjectRegistrar<CLoggingColorityParams> colority(L"Image.ColorityConversionParams");
	const LObj::CObjectRegistrar<CLoggingFiltrationParams> filtration(L"Image.RLEStrokesFiltrationParams");
	const LObj::CObjectRegistrar<CLoggingGaborParams> gabor(L"Image.GaborFilteringParams");
	callLog.Calls.clear();
	ConvertToGrayImage(sources.ColorImage.Ptr(), nullptr);
	ConvertToGrayImage(sources.BWImage.Ptr(), nullptr);
	FilterBWImageBlackStrokes(sources.BWImage.Ptr(), 4, nullptr);
	// The arguments differ from one another, so swapped parameters would show in the log: 1 must
	// arrive as sigma, 2 as wavelength, 3 as orientation and 4 as aspect ratio.
	FilterByGabor(sources.GrayImage.Ptr(), 1, 2, 3, 4, nullptr);
	const std::vector<std::string> expected = {"method 0", "method 0", "mode 0",   "size 4",
	                                           "third 1",  "first 2",  "second 3", "fourth 4"};
	EXPECT_EQ(callLog.Calls, expected);
}

TEST_F(FacadesTest, BinarizationDecidesFlatWindowsAgainstThePage)
{
	// A dark square larger than the window stays black inside; a blurred word, too low in contrast
	// for any window, is found against the page; paper noise on a blank page stays white.
	const auto binarized = [](const cv::Mat& gray) {
		return ImageToMat(Binarize(MatToImage(gray, 300, 300).Ptr(), nullptr, nullptr).Ptr());
	};
	cv::Mat square(200, 300, CV_8UC1, cv::Scalar(250));
	square(cv::Rect(20, 20, 100, 100)).setTo(10);
	// The 31-pixel window around (70, 70) lies wholly in the square and has no contrast. Sauvola's
	// limit there would be 10 * 0.8 = 8, which leaves level 10 white; the comparison with the page
	// makes it black.
	EXPECT_EQ(binarized(square).at<uint8_t>(70, 70), 0);
	EXPECT_EQ(binarized(square).at<uint8_t>(180, 140), 255);

	cv::Mat word(200, 300, CV_8UC1, cv::Scalar(250));
	cv::rectangle(word, cv::Rect(100, 80, 90, 20), cv::Scalar(0), cv::FILLED);
	// The blur's sigma equals the bar's height of 20, so the bar fades into a wide, shallow slope.
	// The pixel checked below is its middle, the darkest part.
	cv::GaussianBlur(word, word, cv::Size(), 20);
	EXPECT_EQ(binarized(word).at<uint8_t>(90, 145), 0);
	EXPECT_EQ(binarized(word).at<uint8_t>(10, 10), 255);

	cv::Mat noise(200, 300, CV_8UC1);
	// A deviation of 3 is far below the limit of 12 for flat windows, and window means stay close
	// to 245, so none falls 8 below the paper.
	cv::randn(noise, 245, 3);
	EXPECT_EQ(cv::countNonZero(binarized(noise) == 0), 0);
}

TEST_F(FacadesTest, CallersParametersAndTheirNullForm)
{
	// Null parameters: the transformer's defaults (a turn by 0, Sauvola binarisation).
	const LObj::CPtr<IImage> unrotated =
	    RotateImage(sources.GrayImage.Ptr(), static_cast<const IImageRotationParams*>(nullptr), nullptr);
	EXPECT_EQ(cv::norm(ImageToMat(unrotated.Ptr()), sources.Gray, cv::NORM_INF), 0);
	EXPECT_EQ(Binarize(sources.GrayImage.Ptr(), nullptr, nullptr)->GetFormat(), IF_BlackAndWhite);

	// The colour-value rotation and the caller's-parameters rotation agree.
	const CColorValue fill(0x204080 | 0x30000000, 0, 0);
	auto params = create<IImageRotationParams>(L"Image.RotationParams");
	// Same angle and fill as the call by value below, so the two ways must give identical pixels
	// for the three image formats.
	params->SetAngle(LObj::rational(45));
	params->SetFillColor(fill);
	for (const IImage* image : {sources.ColorImage.Ptr(), sources.GrayImage.Ptr(), sources.BWImage.Ptr()}) {
		const LObj::CPtr<IImage> byValue = RotateImage(image, LObj::rational(45), fill, nullptr);
		const LObj::CPtr<IImage> byParams = RotateImage(image, params.Ptr(), nullptr);
		EXPECT_EQ(cv::norm(ImageToMat(byValue.Ptr()), ImageToMat(byParams.Ptr()), cv::NORM_INF), 0);
	}
	const LObj::CPtr<IImage> filled = RotateImage(sources.GrayImage.Ptr(), LObj::rational(45), fill, nullptr);
	// After a turn by 45 degrees the corner lies outside the source and shows the fill. On a gray
	// image its level comes from the top byte, 0x30, as 255 - 48 = 207, and not from the colour
	// 0x204080.
	EXPECT_EQ(ImageToMat(filled.Ptr()).at<uint8_t>(0, 0), 255 - 0x30);
}

TEST_F(FacadesTest, UnknownNamesAndWrongObjectsAreInternalErrors)
{
	// Creating an algorithm under an unknown name does not throw here; the error is expected once
	// it is used to transform an image.
	const LObj::CPtr<IAlgorithm> algorithm = CreateAlgorithm(L"Image.NoSuchTransformer", nullptr);
	EXPECT_THROW(IImageTransformer::TransformImage(sources.GrayImage.Ptr(), algorithm.Ptr(), nullptr),
	             LObj::CInternalError);
	EXPECT_THROW(IImageTransformer::TransformImage(sources.GrayImage.Ptr(),
	                                               static_cast<const IAlgorithm*>(nullptr), nullptr),
	             LObj::CInternalError);
	{
		const LObj::CObjectRegistrar<CNotATransformer> shadow(L"Image.StretchTransformer");
		const LObj::CPtr<ICompoundCoordinatesConverter> converter = CreateConverter();
		LObj::CPtr<IImage> result;
		// The assignment is inside the checked statement to show that a failed facade yields no
		// image. The converter must not have gained a step either, or later mappings would include
		// a transformation that did not happen.
		EXPECT_THROW(result = StretchImage(sources.ColorImage.Ptr(), 2.0, SM_Default, converter.Ptr()),
		             LObj::CInternalError);
		EXPECT_EQ(result, nullptr);
		EXPECT_EQ(converter->GetStepCount(), 0);
	}
	{
		// This time the parameter object is of the wrong kind, not the transformer.
		const LObj::CObjectRegistrar<CNotATransformer> shadow(L"Image.CutRectParams");
		EXPECT_THROW(CutImage(sources.ColorImage.Ptr(), {0, 0, 4, 4}, nullptr), LObj::CInternalError);
	}
	// A parameter object of another class reaching a transformer.
	auto wrong = create<IGaussSmoothingParams>(L"Image.GaussSmoothingParams");
	// The transformer exists and the parameters are genuine, but they belong to another filter.
	// The mismatch is reported by the transformation, not by this call.
	const LObj::CPtr<IAlgorithm> mismatched = CreateAlgorithm(L"Image.UnsharpMaskFilter", wrong.Ptr());
	EXPECT_THROW(IImageTransformer::TransformImage(sources.GrayImage.Ptr(), mismatched.Ptr(), nullptr),
	             LObj::CInternalError);
}

// Fresh objects must start blank: a region without area and a converter without steps.
TEST_F(FacadesTest, FactoriesCreateTheirObjects)
{
	EXPECT_NE(CreateImageServices(), nullptr);
	EXPECT_TRUE(CreateRegion()->IsEmpty());
	EXPECT_EQ(CreateConverter()->GetStepCount(), 0);
	EXPECT_NE(CreateConvertersCreator(), nullptr);
	EXPECT_EQ(ImageCreator()->CreateImage(5, 4, 0, IF_Gray, 4)->GetFormat(), IF_Gray);
}

} // namespace
