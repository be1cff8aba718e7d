/*
 * Checks the helpers that the reader's code shares: rounding of corners, the size of a rectified
 * crop, class names and probabilities for logs, and the crop itself. The crop is compared with a
 * separate OpenCV rectification of rendered card scenes, both by its pixels and by mapping its
 * corners back. Bad arguments are expected to raise internal errors, which the tests recognise by
 * the text of the failed check.
 */
#include <IDReaderUtils.h>

#include <CardScenes.h>
#include <ImageServicesFacades.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

namespace {

using namespace Image::IDReader;
using LObj::CPtr;

// Gives three classes: 0 and 1 are the built-in NotField and Combined, and 2 is the model's only
// field.
CPtr<CDocumentModel> oneFieldModel()
{
	const CPtr<CPageModel> page(
	    new CPageModel(L"front", {CPtr<CFieldModel>(new CFieldModel(L"Surname", 0, false, false))}));
	return CPtr<CDocumentModel>(new CDocumentModel(L"Card", {page}, IDDT_IDCard, {}));
}

TEST(IDReaderUtilsTests, CardAspectRatio)
{
	// EXPECT_DOUBLE_EQ allows a difference of four units in the last place, so the constant is
	// pinned to practically all its digits.
	EXPECT_DOUBLE_EQ(Utils::IDCardAspectRatio, 1.585772508336421);
}

TEST(IDReaderUtilsTests, RoundingHalfAwayFromZero)
{
	// The values sit on or just beside a half, with both signs: 2.5 goes to 3 and -2.5 to -3,
	// while 1.4999 stays at 1 and -7.4999 at -7.
	const Utils::CFQuadrangle quadrangle{{2.5, -2.5}, {-0.49, 0.49}, {-1.5, 1.4999}, {7.5000001, -7.4999}};
	const Utils::CQuadrangle expected{{3, -3}, {0, 0}, {-2, 1}, {8, -7}};
	EXPECT_EQ(Utils::RoundQuadrangleCorners(quadrangle), expected);
}

TEST(IDReaderUtilsTests, CropDestinationSizes)
{
	// Width: the mean of the top and bottom edges; height: of the left and right ones.
	EXPECT_EQ(Utils::CalcCropDestinationSize(Utils::CQuadrangle{{0, 0}, {300, 0}, {300, 100}, {0, 110}}),
	          LObj::CSize(300, 105));
	// Lengths are Euclidean: the top and bottom edges are 3-4-5 triangles times 20. And means of
	// 100.5 round up.
	EXPECT_EQ(Utils::CalcCropDestinationSize(Utils::CQuadrangle{{0, 0}, {60, 80}, {60, 181}, {0, 101}}),
	          LObj::CSize(100, 101));
	// The top edge is 100 and the bottom edge 101, a mean of 100.5, which becomes 101. The height
	// is about 50.005 and stays 50.
	EXPECT_EQ(Utils::CalcCropDestinationSize(Utils::CQuadrangle{{0, 0}, {100, 0}, {101, 50}, {0, 50}}),
	          LObj::CSize(101, 50));
	// With floating corners the size is not rounded: the height is the plain mean of 100 and
	// 100.25, that is 100.125.
	const CFSize exact =
	    Utils::CalcCropDestinationSize(Utils::CFQuadrangle{{0, 0}, {30, 40}, {30, 140.25}, {0, 100}});
	EXPECT_DOUBLE_EQ(exact.cx, (50 + std::sqrt(30 * 30 + 40.25 * 40.25)) / 2);
	EXPECT_DOUBLE_EQ(exact.cy, (100 + 100.25) / 2);
}

TEST(IDReaderUtilsTests, ClassNamesAndProbabilitiesForLogs)
{
	const CPtr<CDocumentModel> model = oneFieldModel();
	EXPECT_EQ(Utils::GetClassNameForLogs(0, model.Ptr()), L"NotField");
	EXPECT_EQ(Utils::GetClassNameForLogs(1, model.Ptr()), L"Combined");
	EXPECT_EQ(Utils::GetClassNameForLogs(2, model.Ptr()), L"Surname");
	// With three classes the last valid index is 2, so 3 is just outside. A negative index is
	// neither of the two built-in classes and fails the check for a field class.
	TestSupport::ExpectInternalError([&] { Utils::GetClassNameForLogs(3, model.Ptr()); }, "k < classTable");
	TestSupport::ExpectInternalError([&] { Utils::GetClassNameForLogs(-1, model.Ptr()); }, "k >= 2");
	TestSupport::ExpectInternalError([] { Utils::GetClassNameForLogs(0, nullptr); }, "model != nullptr");
	// With five classes, class 5 is outside.
	const CPtr<CPageModel> three(
	    new CPageModel(L"front", {CPtr<CFieldModel>(new CFieldModel(L"A", 0, false, false)),
	                              CPtr<CFieldModel>(new CFieldModel(L"B", 0, false, false)),
	                              CPtr<CFieldModel>(new CFieldModel(L"C", 0, false, false))}));
	const CDocumentModel fiveClasses(L"Card", {three}, IDDT_IDCard, {});
	// Field classes start at 2, so class 4 is the page's third field, C.
	EXPECT_EQ(Utils::GetClassNameForLogs(4, &fiveClasses), L"C");
	TestSupport::ExpectInternalError([&] { Utils::GetClassNameForLogs(5, &fiveClasses); }, "k < classTable");

	// Probabilities are printed with three decimals, and the separator stands only between
	// entries: none follows the last one, and an empty list gives an empty string.
	EXPECT_EQ(Utils::GetProbabilitiesForLogs({0.9, 0.05, 0.05}, model.Ptr()),
	          L"NotField: 0.900; \nCombined: 0.050; \nSurname: 0.050");
	EXPECT_EQ(Utils::GetProbabilitiesForLogs({}, model.Ptr()), L"");
	TestSupport::ExpectInternalError(
	    [&] {
		    // Four probabilities for three classes: the fourth entry has no name to look up.
		    Utils::GetProbabilitiesForLogs({0.5, 0.25, 0.125, 0.125}, model.Ptr());
	    },
	    "k < classTable");
}

TEST(IDReaderUtilsTests, CropOfACardPhotograph)
{
	for (const uint64_t seed : {3u, 11u}) {
		SCOPED_TRACE(seed);
		const TestImages::CCardScene scene =
		    TestImages::RenderCardScene(cv::Size(1200, 900), TestImages::TCardBackground::Textured, seed);
		// The scene gives its corners as OpenCV points; they are copied in the same order, on
		// which the orientation of the crop depends.
		Utils::CFQuadrangle drawn;
		for (int i = 0; i < 4; i++) {
			drawn[i] = CFPoint(scene.Corners[i].x, scene.Corners[i].y);
		}
		const CPtr<Image::IImage> photograph = TestImages::ColorImage(scene.Image);
		const CPtr<Image::ICompoundCoordinatesConverter> converter = Image::CreateConverter();
		const CPtr<Image::IImage> card = Utils::CropByQuadrangle(photograph.Ptr(), converter.Ptr(), drawn);
		// The expected size comes from the exact corners and is rounded only at the end, not from
		// the rounded corners used for the pixels further down.
		const CFSize size = Utils::CalcCropDestinationSize(drawn);
		const int width = static_cast<int>(std::lround(size.cx));
		const int height = static_cast<int>(std::lround(size.cy));
		// Assertions, because cv::absdiff below needs two images of the same size.
		ASSERT_EQ(card->GetImageInfo()->GetWidth(), width);
		ASSERT_EQ(card->GetImageInfo()->GetHeight(), height);

		// The card's corners map back onto the drawn ones.
		const CFPoint cardCorners[] = {
		    {0, 0}, {double(width), 0}, {double(width), double(height)}, {0, double(height)}};
		for (int i = 0; i < 4; i++) {
			CFPoint back = cardCorners[i];
			converter->ConvertBackward(back);
			// One pixel of tolerance leaves room for corners rounded to whole pixels, which moves
			// them by up to half a pixel along each axis.
			EXPECT_NEAR(back.x, drawn[i].x, 1) << "corner " << i;
			EXPECT_NEAR(back.y, drawn[i].y, 1) << "corner " << i;
		}

		// Upright: the pixels are those of OpenCV's rectification of the rounded corners.
		const Utils::CQuadrangle rounded = Utils::RoundQuadrangleCorners(drawn);
		cv::Point2f from[4];
		for (int i = 0; i < 4; i++) {
			from[i] = cv::Point2f(static_cast<float>(rounded[i].x), static_cast<float>(rounded[i].y));
		}
		cv::Mat reference;
		TestImages::WarpQuadrangle(scene.Image, from, cv::Size(width, height), reference);
		cv::Mat difference;
		cv::absdiff(TestImages::MatOf(card.Ptr()), reference, difference);
		// The mean of the first channel may differ by less than one level, which allows for small
		// differences in interpolation.
		EXPECT_LT(cv::mean(difference)[0], 1.0);
		// And not just any image of the size: the card turned upside down differs.
		cv::Mat turned;
		// A half turn keeps width and height, so the turned image can still be compared pixel by
		// pixel.
		cv::rotate(reference, turned, cv::ROTATE_180);
		cv::absdiff(TestImages::MatOf(card.Ptr()), turned, difference);
		EXPECT_GT(cv::mean(difference)[0], 10.0);
	}
}

TEST(IDReaderUtilsTests, CropFaults)
{
	const CPtr<Image::IImage> image = TestImages::WhiteImage(100, 80);
	const Utils::CQuadrangle quadrangle{{10, 10}, {90, 10}, {90, 70}, {10, 70}};
	// A given size wins over the quadrangle's own, and no converter is needed.
	const CPtr<Image::IImage> resized =
	    Utils::CropByQuadrangle(image.Ptr(), nullptr, quadrangle, LObj::CSize(40, 30));
	EXPECT_EQ(resized->GetImageInfo()->GetWidth(), 40);
	EXPECT_EQ(resized->GetImageInfo()->GetHeight(), 30);
	EXPECT_EQ(Utils::CropByQuadrangle(image.Ptr(), nullptr, quadrangle)->GetImageInfo()->GetWidth(), 80);

	struct CCase
	{
		const char* What;
		// A std::function can hold the differently typed lambdas in one table. They capture by
		// reference and run further down, while image and quadrangle still exist.
		std::function<void()> Statement;
		const char* Check;
	};
	const CCase cases[] = {
	    {"size (0, 10)",
	     [&] { Utils::CropByQuadrangle(image.Ptr(), nullptr, quadrangle, LObj::CSize(0, 10)); },
	     "size.cx > 0"},
	    {"size (10, -1)",
	     [&] { Utils::CropByQuadrangle(image.Ptr(), nullptr, quadrangle, LObj::CSize(10, -1)); },
	     "size.cy > 0"},
	    {"no image, sized",
	     [&] { Utils::CropByQuadrangle(nullptr, nullptr, quadrangle, LObj::CSize(10, 10)); },
	     "image != nullptr"},
	    {"no image", [&] { Utils::CropByQuadrangle(nullptr, nullptr, quadrangle); }, "image != nullptr"},
	    {"no image, floating",
	     [&] {
		     // The overload for floating corners is called separately, so that its own path is
		     // seen to refuse a missing image too.
		     Utils::CropByQuadrangle(nullptr, nullptr, Utils::CFQuadrangle{{0, 0}, {1, 0}, {1, 1}, {0, 1}});
	     },
	     "image != nullptr"},
	    {"a quadrangle of one point",
	     [&] {
		     // The edges have length 0, so the computed size is 0 x 0 and fails the same check as
		     // a given width of 0.
		     Utils::CropByQuadrangle(image.Ptr(), nullptr,
		                             Utils::CQuadrangle{{5, 5}, {5, 5}, {5, 5}, {5, 5}});
	     },
	     "size.cx > 0"},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		TestSupport::ExpectInternalError(item.Statement, item.Check);
	}
}

} // namespace
