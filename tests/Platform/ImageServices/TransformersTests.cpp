/*
 * Runs registered image transformers on small hand-made images and compares the results with
 * expected rows, single pixels or the same computation in OpenCV. Black-and-white cases are drawn
 * as strings: page turns them into an image, transform runs the named transformer on it with a
 * parameter object, and rowsOf turns the result back into strings. Within a test one parameter
 * object is often changed and used again, so its earlier settings stay in force until they are set
 * anew.
 */
#include "CvBridge.h"
#include "Region.h"

#include <Image/ImageTransformer.h>
#include <Image/TransformerParams.h>
#include <LObj/Registry.h>

#include <RegisteredObjects.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

using namespace Image;
using namespace Image::EngineServices;

using TestSupport::CreateRegistered;

LObj::CPtr<IImage> transform(const wchar_t* transformer, const IImage* image, const LObj::IObject* params,
                             ICompoundCoordinatesConverter* converter = nullptr)
{
	return CreateRegistered<IImageTransformer>(transformer)->TransformImage(image, params, converter);
}

// Black where the string holds '#': one row per string.
LObj::CPtr<IImage> page(std::initializer_list<const char*> rows)
{
	// The first string sets the width, so there must be at least one row and all must be equally
	// long.
	cv::Mat black(static_cast<int>(rows.size()), static_cast<int>(std::strlen(*rows.begin())), CV_8UC1,
	              cv::Scalar(0));
	int y = 0;
	for (const char* row : rows) {
		for (int x = 0; row[x] != 0; x++) {
			black.at<uint8_t>(y, x) = row[x] == '#' ? 255 : 0;
		}
		y++;
	}
	return MaskToBWImage(black, 300, 300);
}

std::vector<std::string> rowsOf(const IImage* image)
{
	const cv::Mat pixels = ImageToMat(image);
	std::vector<std::string> rows;
	for (int y = 0; y < pixels.rows; y++) {
		std::string row;
		for (int x = 0; x < pixels.cols; x++) {
			// Black is 0 in the gray matrix here but 255 in the mask that page fills, hence the
			// opposite choice.
			row += pixels.at<uint8_t>(y, x) < 128 ? '#' : '.';
		}
		rows.push_back(row);
	}
	return rows;
}

TEST(Transformers, BlackRunOperations)
{
	const LObj::CPtr<IImage> source = page({"##.#...###..#.", "..............", "#......#######"});
	// White gaps of 1 and 2 pixels between black runs are filled, the gap of exactly 3 stays, and
	// so does the single white pixel at the right end, which has no run after it.
	auto filtration = CreateRegistered<IRLEStrokesFiltrationParams>(L"Image.RLEStrokesFiltrationParams");
	filtration->SetMode(1);
	filtration->SetFilterSize(3);
	EXPECT_EQ(rowsOf(transform(L"Image.RLEStrokesFilter", source.Ptr(), filtration.Ptr()).Ptr()),
	          (std::vector<std::string>{"####...######.", "..............", "#......#######"}));

	auto expansion = CreateRegistered<IRLEStrokesExpansionParams>(L"Image.RLEStrokesExpansionParams");
	// Runs grow by one pixel on both sides and by one row up and down. In the first row the gap of
	// columns 4 to 6 shrinks to column 5, and the empty middle row takes the union of its two
	// grown neighbours.
	expansion->SetExpansionWidth(1);
	expansion->SetVerticalExpansion(true);
	EXPECT_EQ(rowsOf(transform(L"Image.RLEStrokesExpansionTransformer", source.Ptr(), expansion.Ptr()).Ptr()),
	          (std::vector<std::string>{"#####.########", "#####.########", "##....########"}));

	// Garbage: small parts go, unless they touch the border and the flag keeps them, or lie
	// outside the examined region.
	const LObj::CPtr<IImage> specks = page({"#.......", "...#....", "......##", "......##"});
	auto garbage = CreateRegistered<IGarbageRemovalParams>(L"Image.GarbageRemovalParams");
	garbage->SetMaxGarbageSize(2);
	EXPECT_EQ(rowsOf(transform(L"Image.GarbageRemovalTransformer", specks.Ptr(), garbage.Ptr()).Ptr()),
	          (std::vector<std::string>{"........", "........", "......##", "......##"}));
	garbage->SetKeepBorderParts(true);
	EXPECT_EQ(rowsOf(transform(L"Image.GarbageRemovalTransformer", specks.Ptr(), garbage.Ptr()).Ptr())[0],
	          "#.......");
	// Parameter objects hold their regions: reference-counted, on the heap.
	const LObj::CPtr<CRegion> left(new CRegion);
	// The region covers columns and rows 0 and 1, so the speck at column 3 of row 1 lies outside
	// it and stays, although it is small enough to go.
	left->SetRect({0, 0, 2, 2});
	garbage->SetKeepBorderParts(false);
	garbage->SetRegion(left.Ptr());
	EXPECT_EQ(rowsOf(transform(L"Image.GarbageRemovalTransformer", specks.Ptr(), garbage.Ptr()).Ptr())[1],
	          "...#....");

	// Painting black and white regions in order.
	auto regions = CreateRegistered<IPaintRegions>(L"Image.PaintRegions");
	CRegion box;
	// Rectangles are left, top, right, bottom with the last two exclusive: columns 1 to 3 of rows
	// 0 and 1 turn black, then column 2 is painted white. Swapping the two additions would leave
	// column 2 black in those rows.
	box.SetRect({1, 0, 4, 2});
	regions->AddRegion(&box, CColorValue::Black());
	box.SetRect({2, 0, 3, 3});
	regions->AddRegion(&box, CColorValue::White());
	auto painting = CreateRegistered<IPaintingParams>(L"Image.PaintingParams");
	painting->SetRegions(regions.Ptr());
	EXPECT_EQ(rowsOf(transform(L"Image.PaintingTransformer", specks.Ptr(), painting.Ptr()).Ptr()),
	          (std::vector<std::string>{"##.#....", ".#.#....", "......##", "......##"}));

	// Halving: black when at least the threshold of a 2 x 2 block is.
	auto halving = CreateRegistered<IScaleDownTwiceParams>(L"Image.ScaleDownTwiceParams");
	// At the default threshold one black pixel out of four makes the result black; with 4, only
	// the full block at the bottom right does.
	EXPECT_EQ(rowsOf(transform(L"Image.ScaleDownTwiceTransformer", specks.Ptr(), halving.Ptr()).Ptr()),
	          (std::vector<std::string>{"##..", "...#"}));
	halving->SetBlackThreshold(4);
	EXPECT_EQ(rowsOf(transform(L"Image.ScaleDownTwiceTransformer", specks.Ptr(), halving.Ptr()).Ptr()),
	          (std::vector<std::string>{"....", "...#"}));
}

TEST(Transformers, PixelValueTransformers)
{
	cv::Mat gray(12, 16, CV_8UC1, cv::Scalar(200));
	cv::rectangle(gray, cv::Rect(4, 3, 8, 6), cv::Scalar(30), cv::FILLED);
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);

	auto canny = CreateRegistered<ICannyEdgeDetectionParams>(L"Image.CannyEdgeDetectionParams");
	canny->SetThresholds(40, 120);
	const LObj::CPtr<IImage> edges = transform(L"Image.CannyEdgeDetector", image.Ptr(), canny.Ptr());
	EXPECT_EQ(edges->GetFormat(), IF_BlackAndWhite);
	cv::Mat expected;
	cv::Canny(gray, expected, 40, 120);
	// cv::Canny marks edges with 255 while the transformer draws them black, so the reference is
	// inverted before the exact comparison.
	EXPECT_EQ(cv::norm(ImageToMat(edges.Ptr()), 255 - expected, cv::NORM_INF), 0);

	// Inversion inside an area only.
	const LObj::CPtr<CRegion> area(new CRegion);
	area->SetRect({0, 0, 6, 12});
	auto inversion = CreateRegistered<IInversionParams>(L"Image.InversionParams");
	inversion->SetArea(area.Ptr());
	const LObj::CPtr<IImage> inverted =
	    transform(L"Image.InversionTransformer", image.Ptr(), inversion.Ptr());
	const cv::Mat pixels = ImageToMat(inverted.Ptr());
	// The area ends before column 6: 200 becomes 255 - 200 = 55 and 30 becomes 225, while column 6
	// of the same row keeps its 30.
	EXPECT_EQ(pixels.at<uint8_t>(0, 0), 55);
	EXPECT_EQ(pixels.at<uint8_t>(5, 5), 225);
	EXPECT_EQ(pixels.at<uint8_t>(5, 6), 30);

	// Gray levels above the threshold become black.
	auto colority = CreateRegistered<IColorityConversionParams>(L"Image.ColorityConversionParams");
	colority->SetBinarizationThreshold(100);
	EXPECT_EQ(
	    rowsOf(transform(L"Image.ColorityConversionToRLETransformer", image.Ptr(), colority.Ptr()).Ptr())[4],
	    "####........####");

	// The fast binariser answers its thresholds at points too.
	auto binarizer = CreateRegistered<IBinarizationFast>(L"Image.FastBinarizer");
	// Prepare must come first, as it gives the binariser the image whose thresholds are asked for.
	// Point (8, 6) lies in the dark rectangle, and a threshold strictly between 30 and 200
	// separates the two levels.
	binarizer->Prepare(image.Ptr());
	const uint8_t threshold = binarizer->GetThreshold({8, 6});
	EXPECT_GT(threshold, 30);
	EXPECT_LT(threshold, 200);
	EXPECT_THROW(binarizer->GetThreshold({16, 0}), LObj::CInternalError);

	// A parameter object is refused by a transformer that takes none.
	EXPECT_THROW(transform(L"Image.GradientMagnitudeCalculator", image.Ptr(), canny.Ptr()),
	             LObj::CInternalError);
}

// The Gabor magnitude is |response| / Σ|kernel|: one fixed scale for every image, so halving the
// contrast halves the answer, and a stripe pattern answers most to the filter of its own wavelength
// and orientation.
TEST(Transformers, GaborMagnitudeOnFixedScale)
{
	const auto gaborOf = [](const cv::Mat& gray, double wavelength, double orientation) {
		auto params = CreateRegistered<IGaborFilteringParams>(L"Image.GaborFilteringParams");
		// Sigma follows the wavelength, so wavelength 8 gives the sigma of 4 used in the OpenCV
		// reference below.
		params->SetSigma(wavelength / 2);
		params->SetWavelength(wavelength);
		params->SetOrientation(orientation);
		params->SetAspectRatio(1);
		const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);
		return ImageToMat(transform(L"Image.GaborFilteringTransformer", image.Ptr(), params.Ptr()).Ptr())
		    .clone();
	};
	// Vertical stripes of period 8, at full and at half contrast around mid-gray.
	const auto stripes = [](int low, int high) {
		cv::Mat gray(64, 64, CV_8UC1);
		for (int x = 0; x < 64; x++) {
			const double wave = 0.5 + 0.5 * std::cos(2 * CV_PI * x / 8);
			gray.col(x).setTo(cv::Scalar(low + (high - low) * wave));
		}
		return gray;
	};
	const cv::Mat full = stripes(0, 254);
	const cv::Mat answer = gaborOf(full, 8, 0);

	// The same computation on OpenCV.
	const cv::Mat kernel = cv::getGaborKernel(cv::Size(25, 25), 4, 0, 8, 1, 0, CV_32F);
	cv::Mat source;
	full.convertTo(source, CV_32F);
	cv::Mat response;
	cv::filter2D(source, response, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
	cv::Mat expected;
	// Dividing by the sum of the absolute kernel values keeps the result at or below 255 for 8-bit
	// input, so nothing saturates and the scale does not depend on the image.
	cv::Mat(cv::abs(response)).convertTo(expected, CV_8U, 1 / cv::norm(kernel, cv::NORM_L1));
	EXPECT_LE(cv::norm(answer, expected, cv::NORM_INF), 1);

	const cv::Rect inner(16, 16, 32, 32);
	const double strong = cv::mean(answer(inner))[0];
	EXPECT_GT(strong, 60);
	// Levels 64 to 191 swing by 63.5 around their middle, half of the 127 that 0 to 254 give.
	EXPECT_NEAR(cv::mean(gaborOf(stripes(64, 191), 8, 0)(inner))[0], strong / 2, 2);
	EXPECT_LT(cv::mean(gaborOf(full, 8, CV_PI / 2)(inner))[0], strong / 2);
	EXPECT_LT(cv::mean(gaborOf(full, 24, 0)(inner))[0], strong / 2);
	EXPECT_LT(cv::mean(gaborOf(full, 3, 0)(inner))[0], strong / 2);
}

TEST(Transformers, GeometryEdgeCases)
{
	cv::Mat gray(10, 20, CV_8UC1);
	cv::randu(gray, 0, 256);
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);

	// A quadrangle that is not convex makes no image.
	auto perspective = CreateRegistered<IPerspectiveRemovalParams>(L"Image.PerspectiveRemovalParams");
	// In this order the sides cross each other. The parameter object takes the corners one by one
	// and reports the shape through IsUsable; the transformer then answers with a null image
	// instead of throwing.
	const CFPoint bowTie[4] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
	for (int i = 0; i < 4; i++) {
		perspective->SetCorner(i, bowTie[i]);
	}
	EXPECT_FALSE(perspective->IsUsable());
	EXPECT_EQ(transform(L"Image.PerspectiveRemovalTransformer", image.Ptr(), perspective.Ptr()), nullptr);

	// Projective output outside the source takes the fill colour (gray by its luminance).
	auto projective =
	    CreateRegistered<IProjectiveTransformationParams>(L"Image.ProjectiveTransformationParams");
	// The matrix takes source points to output points, x to x + 5. Output column 12 therefore
	// shows source column 7, while output column 2 would need column -3 and gets the fill.
	const double shift[9] = {1, 0, 5, 0, 1, 0, 0, 0, 1};
	projective->SetMatrix(shift);
	projective->SetFillColor(0, 0, 0);
	const LObj::CPtr<IImage> shifted =
	    transform(L"Image.ProjectiveTransformation", image.Ptr(), projective.Ptr());
	EXPECT_EQ(ImageToMat(shifted.Ptr()).at<uint8_t>(3, 2), 0);
	EXPECT_EQ(ImageToMat(shifted.Ptr()).at<uint8_t>(3, 12), gray.at<uint8_t>(3, 7));

	// Cutting outside the image is the internal error; cutting partly outside keeps the inside.
	auto cut = CreateRegistered<ICutRectParams>(L"Image.CutRectParams");
	cut->SetRect({30, 0, 40, 5});
	EXPECT_THROW(transform(L"Image.CutRectTransformer", image.Ptr(), cut.Ptr()), LObj::CInternalError);

	// Stretching keeps explicit resolutions and scales the default ones with the size.
	auto stretch = CreateRegistered<IStretchParams>(L"Image.StretchParams");
	// Zero resolutions ask for the default: the width doubles from 20 to 40, so 300 becomes 600.
	stretch->SetTargetSize({40, 20}, 0, 0);
	EXPECT_EQ(transform(L"Image.StretchTransformer", image.Ptr(), stretch.Ptr())
	              ->GetImageInfo()
	              ->GetHorizontalResolution(),
	          600);
	stretch->SetTargetSize({40, 20}, 150, 150);
	EXPECT_EQ(transform(L"Image.StretchTransformer", image.Ptr(), stretch.Ptr())
	              ->GetImageInfo()
	              ->GetVerticalResolution(),
	          150);

	// A black-and-white page turned by an odd angle stays black-and-white with the rotated ink.
	const LObj::CPtr<IImage> bar = page({"..........", "..######..", ".........."});
	auto rotation = CreateRegistered<IImageRotationParams>(L"Image.RotationParams");
	rotation->SetAngle(LObj::rational(45));
	const LObj::CPtr<ICompoundCoordinatesConverter> chain =
	    CreateRegistered<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
	// The transformer records its mapping in the chain while it runs, so points can be converted
	// only after this call.
	const LObj::CPtr<IImage> turned =
	    transform(L"Image.RotationalImageTransformer", bar.Ptr(), rotation.Ptr(), chain.Ptr());
	EXPECT_EQ(turned->GetFormat(), IF_BlackAndWhite);
	// This is the centre of the bar's last black pixel, column 7 of row 1. ConvertPoint changes it
	// in place to its position in the turned image.
	CFPoint inkEnd(7.5, 1.5);
	chain->ConvertPoint(inkEnd, false);
	const cv::Mat turnedPixels = ImageToMat(turned.Ptr());
	EXPECT_EQ(turnedPixels.at<uint8_t>(static_cast<int>(inkEnd.y), static_cast<int>(inkEnd.x)), 0)
	    << "the bar's end moved with it";
	// The unturned end would fail here, as 1.5 is not greater than 7.5 - 3.
	EXPECT_GT(inkEnd.y, inkEnd.x - 3) << "clockwise: the right end went down";
}

} // namespace
