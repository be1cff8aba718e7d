/*
 * Checks page and card finding, perspective removal and the two-page spread on images drawn with
 * known corners. Classes are created by registered name and used through their interfaces: a
 * search yields a hypothesis, and a crop or transform turns corners into an upright image and can
 * record the mapping in a compound converter. Corners run clockwise from the top-left throughout,
 * and the helpers compare them index by index. The card scenes are searched with shared settings
 * and judged by the worst corner, relative to the card's diagonal. Archive checks on the
 * hypothesis cover round trips and damaged bytes.
 */
#include "CvBridge.h"

#include <ArchiveBytes.h>
#include <CardScenes.h>
#include <CheckErrors.h>
#include <RegisteredObjects.h>
#include <TestImages.h>

#include <Image/DocumentCrop.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using namespace Image;
using namespace Image::EngineServices;

using TestSupport::CreateRegistered;

// A bright page with the corners on a dark desk.
struct CPhoto
{
	std::vector<cv::Point> Corners;
	cv::Mat Gray;

	// The parameter is moved from in the initializer list, so the body draws with the member.
	CPhoto(cv::Size size, std::vector<cv::Point> corners)
	    : Corners(std::move(corners)), Gray(size, CV_8UC1, cv::Scalar(40))
	{
		cv::fillConvexPoly(Gray, Corners, cv::Scalar(215));
	}
};

// Corners are matched by index, so the expected list has to start at the top-left and run
// clockwise; the right quadrangle numbered from another corner fails.
void expectCornersNear(const ICropHypothesis& hypothesis, const std::vector<cv::Point>& corners,
                       double tolerance)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(hypothesis.GetCorner(i).x, corners[i].x, tolerance) << "corner " << i;
		EXPECT_NEAR(hypothesis.GetCorner(i).y, corners[i].y, tolerance) << "corner " << i;
	}
}

TEST(DocumentCrop, CropFindsThePageAndMakesItUpright)
{
	// The sides measure about 140.5, 108.5, 138.5 and 108.3 pixels, which is where the expected
	// upright size of 139 x 108 comes from.
	const CPhoto photo({200, 160}, {{30, 20}, {170, 32}, {160, 140}, {22, 128}});
	const LObj::CPtr<IImage> image = MatToImage(photo.Gray, 300, 300);
	const auto crop = CreateRegistered<ICrop>(L"Image.Crop");
	const auto params = CreateRegistered<ICropParams>(L"Image.CropParams");
	const LObj::CPtr<ICropHypothesis> hypothesis = crop->FindHypothesis(image.Ptr(), params.Ptr());
	ASSERT_TRUE(hypothesis->IsFound());
	expectCornersNear(*hypothesis, photo.Corners, 2);
	EXPECT_GT(hypothesis->GetConfidence(), 0.3);
	EXPECT_TRUE(hypothesis->GetCornerFlag(0));
	// The search leaves the caller's pixels as they were (gray and colour), so it finds the same again.
	EXPECT_EQ(cv::norm(ImageToMat(image.Ptr()), photo.Gray, cv::NORM_INF), 0);
	// A repeat search with unchanged settings must give the identical corner, without any
	// tolerance.
	EXPECT_EQ(crop->FindHypothesis(image.Ptr(), params.Ptr())->GetCorner(2), hypothesis->GetCorner(2));
	cv::Mat colour;
	cv::cvtColor(photo.Gray, colour, cv::COLOR_GRAY2BGR);
	const LObj::CPtr<IImage> colourImage = MatToImage(colour, 300, 300);
	// The hypothesis is dropped; this call matters for what it might do to the three-channel
	// pixels compared next.
	crop->FindHypothesis(colourImage.Ptr(), params.Ptr());
	EXPECT_EQ(cv::norm(ImageToMat(colourImage.Ptr()), colour, cv::NORM_INF), 0);

	// An expected aspect ratio far from the page's lowers the confidence.
	params->SetSetting(13, 3.0);
	EXPECT_LT(crop->FindHypothesis(image.Ptr(), params.Ptr())->GetConfidence(),
	          hypothesis->GetConfidence() / 2);

	const LObj::CPtr<ICompoundCoordinatesConverter> converter =
	    CreateRegistered<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
	// Crop also fills the empty converter with the steps from the photo to the upright page, which
	// the corner check below relies on.
	const LObj::CPtr<IImage> upright = crop->Crop(image.Ptr(), hypothesis.Ptr(), converter.Ptr());
	const cv::Mat pixels = ImageToMat(upright.Ptr());
	EXPECT_NEAR(pixels.cols, 139, 3);
	EXPECT_NEAR(pixels.rows, 108, 3);
	// Three pixels are left out on each side, where page and desk may blend. With the page at 215
	// and the desk at 40, a mean above 210 allows less than 3 % of desk.
	EXPECT_GT(cv::mean(pixels(cv::Rect(3, 3, pixels.cols - 6, pixels.rows - 6)))[0], 210)
	    << "only the page is left";
	CFPoint corner(0, 0);
	// Mapped backward, the upright image's origin has to land on the page's first corner in the
	// photo.
	converter->ConvertPoint(corner, true);
	EXPECT_NEAR(corner.x, hypothesis->GetCorner(0).x, 1e-6);
	EXPECT_NEAR(corner.y, hypothesis->GetCorner(0).y, 1e-6);

	// No search, or nothing to find: the whole image.
	params->SetSetting(0, 0);
	const LObj::CPtr<ICropHypothesis> whole = crop->FindHypothesis(image.Ptr(), params.Ptr());
	EXPECT_FALSE(whole->IsFound());
	// The fallback corners lie on the image's outer edges: corner 2 is (200, 160), not the last
	// pixel (199, 159).
	EXPECT_EQ(whole->GetCorner(2), LObj::CPoint(200, 160));
	const LObj::CPtr<IImage> blank = MatToImage(cv::Mat(50, 60, CV_8UC1, cv::Scalar(128)), 300, 300);
	// The parameters may be null; the search then runs without a settings object.
	EXPECT_FALSE(crop->FindHypothesis(blank.Ptr(), nullptr)->IsFound());
	EXPECT_THROW(params->SetSetting(5, 1), LObj::CInternalError);
}

TEST(DocumentCrop, FastCropGivesCornersAndTheAspectRatio)
{
	// An upright page of 800 x 600 makes both expectations easy to read off: the corners are the
	// drawn ones and the ratio is 1.333.
	const CPhoto photo({1200, 900}, {{200, 100}, {1000, 100}, {1000, 700}, {200, 700}});
	const LObj::CPtr<IFastCropResult> result =
	    CreateRegistered<IFastCrop>(L"Image.FastCrop")
	        ->Crop(MatToImage(photo.Gray, 300, 300).Ptr(),
	               CreateRegistered<IFastCropParams>(L"Image.FastCropParams").Ptr());
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(result->GetPoint(i).x, photo.Corners[i].x, 6);
		EXPECT_NEAR(result->GetPoint(i).y, photo.Corners[i].y, 6);
	}
	EXPECT_NEAR(result->GetValue(), 800.0 / 600, 0.03);
}

TEST(DocumentCrop, ProjectiveFactoryAndPerspectiveRemovalRectify)
{
	cv::Mat gray(60, 80, CV_8UC1);
	// In noise, neighbouring pixels differ widely, so a shift of even one pixel would break the
	// limit of one gray level below.
	cv::randu(gray, 0, 256);
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);
	const auto factory = CreateRegistered<IProjectiveTransformationParamsFactory>(
	    L"Image.ProjectiveTransformationParamsFactory");
	// The quadrangle is an upright 40 x 30 rectangle, so rectifying it must equal a plain cut of
	// the image. That gives a reference without a second implementation of the warp.
	const LObj::CPoint corners[4] = {{10, 5}, {50, 5}, {50, 35}, {10, 35}};
	const LObj::CPtr<IAlgorithm> algorithm = factory->CreateAlgorithm({80, 60}, corners, false);
	EXPECT_EQ(algorithm->GetTransformerClassName(), L"Image.ProjectiveTransformation");
	const auto transformer = CreateRegistered<IImageTransformer>(L"Image.ProjectiveTransformation");
	const LObj::CPtr<IImage> rectified =
	    transformer->TransformImage(image.Ptr(), algorithm->GetParams().Ptr(), nullptr);
	// One gray level is allowed for rounding in the resampling.
	EXPECT_LE(cv::norm(ImageToMat(rectified.Ptr()), gray(cv::Rect(10, 5, 40, 30)), cv::NORM_INF), 1);
	// The factory's ratio is width over height: the width of 40 is kept and the height becomes 40
	// / 2 = 20.
	factory->SetAspectRatio(2);
	const LObj::CPtr<IAlgorithm> wide = factory->CreateAlgorithm({80, 60}, corners, false);
	EXPECT_EQ(transformer->TransformImage(image.Ptr(), wide->GetParams().Ptr(), nullptr)
	              ->GetImageInfo()
	              ->GetHeight(),
	          20);
	// The ratio of 2 is still set here, yet the width follows the explicit target size.
	factory->SetTargetSize({16, 12});
	EXPECT_EQ(transformer
	              ->TransformImage(image.Ptr(),
	                               factory->CreateAlgorithm({80, 60}, corners, true)->GetParams().Ptr(),
	                               nullptr)
	              ->GetImageInfo()
	              ->GetWidth(),
	          16);

	const auto removal = CreateRegistered<IRemovePerspectiveDistortion>(L"Image.RemovePerspectiveDistortion");
	removal->SetTopLeft({10, 5});
	removal->SetTopRight({50, 5});
	removal->SetBottomRight({50, 35});
	removal->SetBottomLeft({10, 35});
	// Here 0.75 goes with an output of 40 x 30, which is height over width (30 / 40), the other
	// way round from the factory's ratio above.
	removal->SetAspectRatio(0.75);
	EXPECT_EQ(removal->GetOutputSize(), LObj::CSize(40, 30));
	const LObj::CPtr<IImage> upright = removal->Apply(image.Ptr(), nullptr);
	EXPECT_LE(cv::norm(ImageToMat(upright.Ptr()), gray(cv::Rect(10, 5, 40, 30)), cv::NORM_INF), 1);
	// The cut begins at (10, 5) and keeps its scale, so going back just adds that offset: 3.5 + 10
	// = 13.5 and 7.5 + 5 = 12.5.
	CFPoint point(3.5, 7.5);
	removal->CreateConverter({80, 60})->ConvertBackward(point);
	EXPECT_NEAR(point.x, 13.5, 1e-6);
	EXPECT_NEAR(point.y, 12.5, 1e-6);
}

TEST(DocumentCrop, RemoversGivenAnOutputSizeMapCornersOntoIt)
{
	const LObj::CPtr<IImage> image = MatToImage(TestImages::Noise(600, 500, 3), 300, 300);
	// Two different slanted shapes, both inside the 600 x 500 image and numbered like the setters:
	// top-left, top-right, bottom-right, bottom-left.
	const std::vector<std::vector<CFPoint>> quadrangles = {{{40, 30}, {420, 60}, {400, 330}, {60, 300}},
	                                                       {{300, 200}, {560, 180}, {590, 480}, {280, 440}}};
	for (const std::vector<CFPoint>& corners : quadrangles) {
		const auto removal =
		    CreateRegistered<IRemovePerspectiveDistortion>(L"Image.RemovePerspectiveDistortion");
		removal->SetTopLeft(corners[0]);
		removal->SetTopRight(corners[1]);
		removal->SetBottomRight(corners[2]);
		removal->SetBottomLeft(corners[3]);
		removal->SetAspectRatio(1.42);
		// An explicit size takes the place of the one derived from corners and ratio, and the
		// converter and the applied image must both follow it.
		removal->SetOutputSize({400, 282});
		EXPECT_EQ(removal->GetOutputSize(), LObj::CSize(400, 282));
		const LObj::CPtr<ICoordinatesConverter> converter = removal->CreateConverter({600, 500});
		EXPECT_EQ(converter->GetTransformedSize(), LObj::CSize(400, 282));
		// The targets are the outer edges of the output, so the right side is 400 rather than the
		// last column 399.
		const CFPoint outputCorners[4] = {{0, 0}, {400, 0}, {400, 282}, {0, 282}};
		for (int i = 0; i < 4; i++) {
			CFPoint point = corners[i];
			converter->ConvertForward(point);
			EXPECT_NEAR(point.x, outputCorners[i].x, 1) << i;
			EXPECT_NEAR(point.y, outputCorners[i].y, 1) << i;
		}
		const LObj::CPtr<ICompoundCoordinatesConverter> chain =
		    CreateRegistered<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
		// Apply records its mapping in the empty chain, whose transformed size then has to match
		// the image returned.
		const LObj::CPtr<IImage> upright = removal->Apply(image.Ptr(), chain.Ptr());
		EXPECT_EQ(ImageToMat(upright.Ptr()).size(), cv::Size(400, 282));
		EXPECT_EQ(chain->GetTransformedSize(), LObj::CSize(400, 282));
		// Unset again: the size from the corners.
		removal->SetOutputSize({0, 0});
		EXPECT_NE(removal->GetOutputSize(), LObj::CSize(400, 282));
	}
	const auto removal = CreateRegistered<IRemovePerspectiveDistortion>(L"Image.RemovePerspectiveDistortion");
	// Half a size is neither an explicit size nor the unset one, so a zero width with a height of
	// 5 is refused.
	EXPECT_THROW(removal->SetOutputSize({0, 5}), LObj::CInternalError);
}

// Two pages of different textures on a white desk: the spread with a margin of the fraction, cut
// as the passport post-classifier cuts it, holds exactly the two pages.
TEST(DocumentCrop, TwoPagesSpreadInsideAMarginOfTheFraction)
{
	// The desk has the same white, 255, as the margin that is checked later, while the pages are
	// 60 and 150, so page pixels stand out from both.
	cv::Mat gray(300, 400, CV_8UC1, cv::Scalar(255));
	const std::vector<cv::Point> left = {{20, 40}, {180, 50}, {175, 270}, {25, 260}};
	const std::vector<cv::Point> right = {{200, 45}, {370, 35}, {380, 265}, {205, 275}};
	cv::fillConvexPoly(gray, left, cv::Scalar(60));
	cv::fillConvexPoly(gray, right, cv::Scalar(150));
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);
	const auto params = CreateRegistered<ITwoPagesCropParams>(L"Image.TwoPagesCropParams");
	const auto toCorners = [](const std::vector<cv::Point>& points, LObj::CPoint corners[4]) {
		for (int i = 0; i < 4; i++) {
			corners[i] = LObj::CPoint(points[i].x, points[i].y);
		}
	};
	LObj::CPoint corners[2][4];
	toCorners(left, corners[0]);
	toCorners(right, corners[1]);
	params->SetPageQuadrangle(0, corners[0]);
	params->SetPageQuadrangle(1, corners[1]);
	params->SetAspectRatio(std::sqrt(2.0));
	const auto transform = CreateRegistered<ITwoPagesCropTransform>(L"Image.TwoPagesCropTransform");
	ASSERT_TRUE(transform->IsApplicable({400, 300}, params.Ptr()));
	// The right page reaches x = 380, so it fits an image 400 wide but not one 375 wide.
	EXPECT_FALSE(transform->IsApplicable({375, 300}, params.Ptr())) << "a quadrangle outside the image";

	// Without a margin, the transform gives the bare pages, the reference that the middle of each
	// wider spread must equal. The clone keeps its own pixels once the temporary image is gone.
	params->SetOffset(0);
	const cv::Mat plain = ImageToMat(transform->Transform(image.Ptr(), params.Ptr(), nullptr).Ptr()).clone();
	for (const double fraction : {0.1, 0.25, 0.45}) {
		params->SetOffset(fraction);
		const LObj::CPtr<ICompoundCoordinatesConverter> converter =
		    CreateRegistered<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
		const cv::Mat spread =
		    ImageToMat(transform->Transform(image.Ptr(), params.Ptr(), converter.Ptr()).Ptr()).clone();
		EXPECT_EQ(converter->GetTransformedSize(), LObj::CSize(spread.cols, spread.rows));
		// The margin is a share of the finished spread, which already contains it. With w + h for
		// the bare pages, m = (w + h) * fraction / (2 * (1 - 2 * fraction)). If w + h were 500, a
		// fraction of 0.25 would give m = 125, and from the finished size (500 + 4 * 125) * 0.25 /
		// 2 = 125 again.
		const int m = static_cast<int>(std::lround((spread.cols + spread.rows) * fraction / 2));
		ASSERT_EQ(spread.size(), plain.size() + cv::Size(2 * m, 2 * m)) << fraction;
		const cv::Rect pages(m, m, spread.cols - 2 * m, spread.rows - 2 * m);
		// The difference must be 0: a margin may only surround the pages, not resample them.
		EXPECT_EQ(cv::norm(spread(pages), plain, cv::NORM_INF), 0) << fraction;
		cv::Mat frame = spread.clone();
		// Painting the pages white leaves the margin as the sole place where another value could
		// remain.
		frame(pages).setTo(255);
		EXPECT_EQ(cv::countNonZero(frame != 255), 0) << "the margin is white";
		// The pages' centres, and points near their corners, map back within a pixel.
		for (int page = 0; page < 2; page++) {
			const std::vector<cv::Point>& quadrangle = page == 0 ? left : right;
			// A point a fifth of the way along the diagonal from the top-left corner; for the left
			// page 0.8 * (20, 40) + 0.2 * (175, 270) = (51, 86). It lies well inside the page,
			// whatever the slant.
			const cv::Point2f inside =
			    (cv::Point2f(quadrangle[0]) * 0.8f + cv::Point2f(quadrangle[2]) * 0.2f);
			CFPoint point(inside.x, inside.y);
			converter->ConvertPoint(point, false);
			// The two pages share the width equally, so a point of page 0 must land in the left
			// half and one of page 1 in the right half.
			EXPECT_GE(point.x, m + page * pages.width / 2.0);
			EXPECT_LE(point.x, m + (page + 1) * pages.width / 2.0);
			converter->ConvertPoint(point, true);
			EXPECT_NEAR(point.x, inside.x, 1);
			EXPECT_NEAR(point.y, inside.y, 1);
		}
		// The seam between the halves, at the top of the pages, has to lead back to the right
		// page's own top-left corner and not to the gap on the desk.
		CFPoint pageTwoTopLeft(m + pages.width / 2.0, m);
		converter->ConvertPoint(pageTwoTopLeft, true);
		EXPECT_NEAR(pageTwoTopLeft.x, right[0].x, 1);
		EXPECT_NEAR(pageTwoTopLeft.y, right[0].y, 1);
	}
	// At 0.5 the two margins would take up the whole spread: the divisor 1 - 2 * fraction becomes
	// 0 and no finite margin fits. Valid fractions therefore stay below 0.5, and negative ones are
	// refused.
	EXPECT_THROW(params->SetOffset(0.5), LObj::CInternalError);
	EXPECT_THROW(params->SetOffset(-0.01), LObj::CInternalError);
}

TEST(DocumentCrop, PolygonDecomposerAndHypothesis)
{
	const auto decomposer = CreateRegistered<IPolygonDecomposer>(L"Image.PolygonDecomposerClass");
	LObj::CArray<LObj::CPoint> outline;
	// A square standing on its tip, already a quadrangle, so its own corners are expected back
	// without the help of a region.
	for (const LObj::CPoint& p :
	     {LObj::CPoint(20, 0), LObj::CPoint(40, 20), LObj::CPoint(20, 40), LObj::CPoint(0, 20)}) {
		outline.Add(p);
	}
	LObj::CArray<LObj::CArray<LObj::CPoint>> quadrangles;
	EXPECT_EQ(decomposer->Decompose(outline, nullptr, {0, 0, 100, 100}, quadrangles), 1);
	ASSERT_EQ(quadrangles.Size(), 1);
	EXPECT_EQ(quadrangles[0].Size(), 4);
	EXPECT_TRUE(quadrangles[0].Has(LObj::CPoint(40, 20)));
	// An outline that is no quadrangle: the minimum-area rectangle of the region's boundary.
	const auto region = CreateRegistered<IRegion>(L"Image.Region");
	const LObj::CPoint triangle[3] = {{0, 0}, {30, 0}, {0, 30}};
	region->FromPolygon(triangle, 3);
	// Results are added to the array without clearing it, so this one is at index 1, while the
	// return value counts just the new ones.
	EXPECT_EQ(decomposer->Decompose({}, region.Ptr(), {0, 0, 100, 100}, quadrangles), 1);
	EXPECT_EQ(quadrangles[1].Size(), 4);
	// With neither an outline nor a region there is nothing to decompose, and the count is 0.
	EXPECT_EQ(decomposer->Decompose({}, nullptr, {0, 0, 100, 100}, quadrangles), 0);

	const auto hypothesis = CreateRegistered<ICropHypothesis>(L"Image.CropHypothesis");
	hypothesis->SetCorner(3, {1, 2});
	hypothesis->SetAttribute(1.0);
	const LObj::CPtr<ICropHypothesis> copy = hypothesis->Duplicate();
	// The original is changed after the copy was taken; the copy keeping (1, 2) shows that the two
	// do not share their corners.
	hypothesis->SetCorner(3, {5, 5});
	EXPECT_EQ(copy->GetCorner(3), LObj::CPoint(1, 2));
	EXPECT_EQ(copy->GetAttribute(), 1.0);
	// Corners are numbered 0 to 3, so 4 is the first index out of range.
	EXPECT_THROW(hypothesis->GetCorner(4), LObj::CInternalError);
}

// Doubles are compared exactly: storing or duplicating must not alter a single bit.
void expectSameHypothesis(const ICropHypothesis& actual, const ICropHypothesis& expected)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(actual.GetCorner(i), expected.GetCorner(i));
		EXPECT_EQ(actual.GetCornerFlag(i), expected.GetCornerFlag(i));
	}
	EXPECT_EQ(actual.GetConfidence(), expected.GetConfidence());
	EXPECT_EQ(actual.IsFound(), expected.IsFound());
	EXPECT_EQ(actual.GetAttribute(), expected.GetAttribute());
}

TEST(DocumentCrop, CropHypothesisArchiveByRegisteredName)
{
	const auto hypothesis = CreateRegistered<ICropHypothesis>(L"Image.CropHypothesis");
	// The corner at -3 lies left of the image. Negative coordinates are valid in a hypothesis and
	// must survive storage.
	const LObj::CPoint corners[4] = {{-3, 7}, {1200, 5}, {1190, 800}, {2, 790}};
	for (int i = 0; i < 4; i++) {
		hypothesis->SetCorner(i, corners[i]);
	}
	hypothesis->SetConfidence(0.625);
	// Flags 1 and 3 are set and 0 and 2 are not, so flags read in the wrong order would show.
	hypothesis->SetCornerFlag(1, true);
	hypothesis->SetCornerFlag(3, true);
	hypothesis->SetFound(true);
	hypothesis->SetAttribute(1.0);

	LObj::CMemoryFile file(L"hypothesis.bin");
	{
		// The archive has its own scope, so it is closed and destroyed before the file's buffer is
		// read.
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteObject(hypothesis.Ptr());
		archive.Close();
	}
	const LObj::CArray<unsigned char>& stored = file.GetBuffer();
	LObj::CMemoryFile input(stored.GetPtr(), stored.Size(), L"hypothesis.bin");
	LObj::CArchive reader(&input, LObj::CArchive::load);
	// This round trip includes the class name in the bytes, so the reader creates the object. The
	// byte-level checks further down load into an object that exists already.
	const LObj::CPtr<ICropHypothesis> read = reader.ReadObjectOf<ICropHypothesis>();
	ASSERT_NE(read, nullptr);
	expectSameHypothesis(*read, *hypothesis);

	// The duplicate must match in all fields and still be independent: the changes made to it
	// below must not reach the original.
	const LObj::CPtr<ICropHypothesis> copy = LObj::DuplicateObjectOf<ICropHypothesis>(hypothesis.Ptr());
	expectSameHypothesis(*copy, *hypothesis);
	copy->SetCorner(0, {9, 9});
	copy->SetFound(false);
	EXPECT_EQ(hypothesis->GetCorner(0), corners[0]);
	EXPECT_TRUE(hypothesis->IsFound());

	// Bad bytes raise their errors and leave the target as it was.
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*hypothesis, L"page.bin");
	const auto target = CreateRegistered<ICropHypothesis>(L"Image.CropHypothesis");
	// A snapshot of the untouched target, to compare with after the run of failed loads.
	const LObj::CPtr<ICropHypothesis> pristine = target->Duplicate();
	std::vector<unsigned char> newer = bytes;
	// The first byte is the version. Stored as 0, it becomes 1, a version the loader does not
	// know.
	newer[0] = 1;
	TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*target, newer, L"page.bin"); },
	                              LObj::ERR_BAD_ARCHIVE_VERSION, L"page.bin");
	// Version, 4 corners, confidence, then the first corner flag.
	const size_t firstFlag = 1 + 4 * 8 + 8;
	// Bytes 41 and 44 are the first and last corner flags, and 45 follows directly after them. A
	// flag must be 0 or 1, so the value 2 is refused in all three places.
	for (const size_t flag : {firstFlag, firstFlag + 3, firstFlag + 4}) {
		std::vector<unsigned char> badFlag = bytes;
		badFlag[flag] = 2;
		TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(*target, badFlag, L"page.bin"); },
		                              LObj::ERR_BAD_ARCHIVE, L"page.bin");
	}
	// The record is cut at each length from empty to one byte short. Running out of data is a file
	// error, not one of the archive errors above.
	for (size_t size = 0; size < bytes.size(); size++) {
		const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + size);
		EXPECT_THROW(TestSupport::LoadFromBytes(*target, cut, L"page.bin"), LObj::CFileException) << size;
	}
	// One comparison after all the failures is enough, since any of them that had written part of
	// its data would show here.
	expectSameHypothesis(*target, *pristine);
	// The same target then takes the intact bytes, so failed loads do not make it unusable either.
	TestSupport::LoadFromBytes(*target, bytes, L"page.bin");
	expectSameHypothesis(*target, *hypothesis);
}

// The settings the identity-document readers search cards with: the ID-1 aspect, a polygon
// tolerance of 3 %.
LObj::CPtr<ICropParams> cardSearchParams()
{
	auto params = CreateRegistered<ICropParams>(L"Image.CropParams");
	params->SetSetting(13, 1.5858);
	params->SetSetting(18, 3);
	return params;
}

// The largest distance between corners of the same index, in pixels. Taking the worst instead of
// the mean keeps three good corners from hiding a bad one.
double cornerError(const ICropHypothesis& hypothesis, const std::array<cv::Point2f, 4>& corners)
{
	double worst = 0;
	for (int i = 0; i < 4; i++) {
		const LObj::CPoint corner = hypothesis.GetCorner(i);
		worst = std::max(worst, static_cast<double>(cv::norm(cv::Point2f(corner.x, corner.y) - corners[i])));
	}
	return worst;
}

// Cards photographed in perspective on plain, textured and photograph-like backgrounds, searched
// as the identity-document readers search them.
TEST(DocumentCrop, CropFindsCardsInPhotographs)
{
	const auto crop = CreateRegistered<ICrop>(L"Image.Crop");
	const auto params = cardSearchParams();
	const int scenes = 200;
	int hits = 0;
	std::string misses;
	for (int seed = 0; seed < scenes; seed++) {
		// The three backgrounds take turns by seed, so each gets about a third of the scenes, and
		// the seeds render the same cards on each run.
		const auto background = static_cast<TestImages::TCardBackground>(seed % 3);
		const TestImages::CCardScene scene = TestImages::RenderCardScene({800, 600}, background, 1000 + seed);
		const LObj::CPtr<ICropHypothesis> hypothesis =
		    crop->FindHypothesis(TestImages::ColorImage(scene.Image).Ptr(), params.Ptr());
		const double diagonal = cv::norm(scene.Corners[0] - scene.Corners[2]);
		const double error = cornerError(*hypothesis, scene.Corners);
		// The tolerance grows with the card: 2 % of a diagonal of 500 pixels is 10 pixels. A
		// result that is close but not marked as found counts as a miss.
		if (hypothesis->IsFound() && error <= 0.02 * diagonal) {
			hits++;
		} else {
			misses += " " + std::to_string(seed);
		}
	}
	// At least 180 of the 200 scenes must succeed. The seeds of the rest are listed in the message
	// so that a scene can be rendered again.
	EXPECT_GE(hits, scenes * 9 / 10) << "missed scenes:" << misses;
}

// A card turned in the image plane: a pale face, a coloured band a little below its top side, dark
// lines of print, drawn smooth-edged over the scene.
std::array<cv::Point2f, 4> drawCard(cv::Mat& scene, cv::Point2f centre, float width, float angle)
{
	const cv::Point2f across(std::cos(angle), std::sin(angle));
	// The vector across, turned by a quarter circle, points down the card in image coordinates:
	// for an angle of 0 they are (1, 0) and (0, 1).
	const cv::Point2f down(-across.y, across.x);
	const float height = width / static_cast<float>(TestImages::CardAspect);
	// The point at (u, v) of the card, both 0 .. 1 from its top-left.
	const auto at = [&](float u, float v) {
		// Subtracting 0.5 puts (0.5, 0.5) on the centre, so the card turns about its middle.
		return centre + across * ((u - 0.5f) * width) + down * ((v - 0.5f) * height);
	};
	const auto fill = [&](float u0, float v0, float u1, float v1, const cv::Scalar& colour) {
		const cv::Point2f corners[4] = {at(u0, v0), at(u1, v0), at(u1, v1), at(u0, v1)};
		std::vector<cv::Point> fixed;
		for (const cv::Point2f& corner : corners) {
			// Coordinates are passed in sixteenths of a pixel, matching the shift of 4 bits in the
			// fill call: 10.3 becomes 165, which is 10.3125. Whole pixels would move the sides of
			// a turned card noticeably.
			fixed.emplace_back(static_cast<int>(std::lround(corner.x * 16)),
			                   static_cast<int>(std::lround(corner.y * 16)));
		}
		cv::fillConvexPoly(scene, fixed, colour, cv::LINE_AA, 4);
	};
	fill(0, 0, 1, 1, cv::Scalar(225, 215, 205));
	// The band starts at 5 % of the height and leaves a pale strip above it. Its upper edge is a
	// strong line parallel to the true top, which a search could mistake for it.
	fill(0, 0.05f, 1, 0.2f, cv::Scalar(150, 80, 40));
	for (int line = 0; line < 5; line++) {
		// The lines get shorter downwards, ending at 0.9, 0.82 and so on to 0.58 of the width, so
		// their right ends do not line up as a false vertical edge.
		fill(0.35f, 0.3f + 0.12f * line, 0.9f - 0.08f * line, 0.36f + 0.12f * line, cv::Scalar(40, 40, 40));
	}
	fill(0.05f, 0.3f, 0.3f, 0.85f, cv::Scalar(90, 120, 160));
	// The corners come back unrounded and in the order of a hypothesis, ready for the corner
	// comparison.
	return {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
}

// Cards as the identity-document readers search them where the page's outline is no help: beside
// a larger blank sheet, on a striped cloth, covering a twentieth of the image, with a pale strip
// above the band along its top; each within a hundredth of its diagonal.
TEST(DocumentCrop, CropFindsCardsAmongSheetsStripesAndBands)
{
	struct CCase
	{
		const char* What;
		float Width;
		float Angle;
		bool Sheet;
		bool Stripes;
	};
	const CCase cases[] = {
	    {"beside a blank sheet", 260, 0.12f, true, false},
	    {"on stripes", 300, -0.2f, false, true},
	    {"small", 150, 0.3f, false, false},
	    {"banded, on a pale desk", 320, -0.05f, false, false},
	};
	const auto crop = CreateRegistered<ICrop>(L"Image.Crop");
	const auto params = cardSearchParams();
	for (const CCase& scene : cases) {
		cv::Mat image(480, 640, CV_8UC3, cv::Scalar(160, 150, 140));
		if (scene.Stripes) {
			// The stripes run at 45 degrees, moving 480 columns over the 480 rows, so they have to
			// start at x = -480 to cover the lower left part of the image.
			for (int x = -480; x < 640; x += 12) {
				cv::line(image, {x, 0}, {x + 480, 480}, cv::Scalar(90, 60, 50), 5, cv::LINE_AA);
			}
		} else if (!scene.Sheet && scene.Width > 200) {
			image.setTo(cv::Scalar(200, 195, 190));
		}
		const cv::Point2f centre(300, 240);
		if (scene.Sheet) {
			const float c = std::cos(scene.Angle);
			const float s = std::sin(scene.Angle);
			// The sheet is 260 x 340, as wide as the card and taller. Its left side starts 90
			// pixels right of the card's centre while the card reaches 130, so the two overlap by
			// about 40 pixels.
			const cv::Point2f corners[4] = {{0, -170}, {260, -170}, {260, 170}, {0, 170}};
			std::vector<cv::Point> sheet;
			for (const cv::Point2f& p : corners) {
				const cv::Point2f placed = centre + cv::Point2f(90 + p.x * c - p.y * s, p.x * s + p.y * c);
				sheet.emplace_back(static_cast<int>(std::lround(placed.x)),
				                   static_cast<int>(std::lround(placed.y)));
			}
			cv::fillConvexPoly(image, sheet, cv::Scalar(245, 245, 245), cv::LINE_AA);
		}
		// Drawn after the sheet and the stripes, the card covers them where they overlap and its
		// outline stays whole.
		const std::array<cv::Point2f, 4> card = drawCard(image, centre, scene.Width, scene.Angle);
		cv::GaussianBlur(image, image, cv::Size(3, 3), 0);
		const LObj::CPtr<ICropHypothesis> hypothesis =
		    crop->FindHypothesis(TestImages::ColorImage(image).Ptr(), params.Ptr());
		EXPECT_TRUE(hypothesis->IsFound()) << scene.What;
		// The limit is 1 % of the diagonal, half of what the rendered photographs are allowed.
		EXPECT_LE(cornerError(*hypothesis, card), 0.01 * cv::norm(card[0] - card[2])) << scene.What;
	}
}

// Cards held in front of a facade whose edges line up with the card's: a dark wall beside the card
// whose top runs on from the card's top and whose slanting side starts at the card's lower right
// corner (the card and the wall make a quadrangle together), and the lower edge of a wall just
// above the card and parallel to its top (card and gap look like a card with a band). Either is a
// quadrangle of strong steps a little larger than the card; the card is found.
TEST(DocumentCrop, CropKeepsToTheCardBeforeAFacade)
{
	struct CCase
	{
		const char* What;
		bool Slanting;
	};
	const CCase cases[] = {{"wall beside, slanting from the corner", true}, {"wall edge just above", false}};
	const auto crop = CreateRegistered<ICrop>(L"Image.Crop");
	const auto params = cardSearchParams();
	for (const CCase& scene : cases) {
		cv::Mat image(480, 640, CV_8UC3, cv::Scalar(170, 165, 160));
		// The card's corners, to place the wall by.
		cv::Mat unused = image.clone();
		// The wall has to be painted before the card but is placed by the card's corners, so the
		// card is first drawn on a throwaway copy just to learn them.
		const std::array<cv::Point2f, 4> corners = drawCard(unused, {280, 250}, 320, 0);
		std::vector<cv::Point> wall;
		if (scene.Slanting) {
			// A triangle: the card's top-right corner, a point 90 pixels further right along the
			// same line, and the card's bottom-right corner. Together with the card it forms one
			// larger quadrangle.
			wall = {cv::Point(corners[1]), cv::Point(corners[1]) + cv::Point(90, 0), cv::Point(corners[2])};
		} else {
			// The wall fills the full width down to 14 pixels above the card, so its lower edge
			// runs parallel to the card's top across a narrow gap.
			wall = {{0, 0},
			        {640, 0},
			        {640, static_cast<int>(corners[0].y) - 14},
			        {0, static_cast<int>(corners[0].y) - 14}};
		}
		cv::fillConvexPoly(image, wall, cv::Scalar(70, 60, 55), cv::LINE_AA);
		// The arguments repeat those of the trial drawing, so the corners measured there hold for
		// this card too.
		drawCard(image, {280, 250}, 320, 0);
		cv::GaussianBlur(image, image, cv::Size(3, 3), 0);
		const LObj::CPtr<ICropHypothesis> hypothesis =
		    crop->FindHypothesis(TestImages::ColorImage(image).Ptr(), params.Ptr());
		EXPECT_TRUE(hypothesis->IsFound()) << scene.What;
		EXPECT_LE(cornerError(*hypothesis, corners), 0.01 * cv::norm(corners[0] - corners[2])) << scene.What;
	}
}

TEST(DocumentCrop, CropOfAPageMaskAndOfAFeaturelessImage)
{
	// A dark page shape turned by 17 degrees on a white mask, with the settings of a mask search.
	cv::Mat mask(500, 700, CV_8UC1, cv::Scalar(255));
	// RotatedRect takes the angle in degrees and turns clockwise on screen, because y points down.
	const cv::RotatedRect page(cv::Point2f(350, 240), cv::Size2f(420, 296), 17);
	cv::Point2f vertices[4];
	page.points(vertices);
	std::vector<cv::Point> polygon;
	for (const cv::Point2f& vertex : vertices) {
		polygon.emplace_back(static_cast<int>(std::lround(vertex.x)),
		                     static_cast<int>(std::lround(vertex.y)));
	}
	cv::fillConvexPoly(mask, polygon, cv::Scalar(0));
	const auto crop = CreateRegistered<ICrop>(L"Image.Crop");
	const auto params = CreateRegistered<ICropParams>(L"Image.CropParams");
	params->SetSetting(18, 0);
	params->SetSetting(13, 1.42);
	params->SetSetting(14, 0);
	const LObj::CPtr<ICropHypothesis> hypothesis =
	    crop->FindHypothesis(MatToImage(mask, 300, 300).Ptr(), params.Ptr());
	ASSERT_TRUE(hypothesis->IsFound());
	EXPECT_TRUE(hypothesis->GetCornerFlag(0))
	    << "a tolerance of 0 is the default one, which gives four corners";
	// OpenCV's rectangle numbers its corners from the bottom-left clockwise (y down).
	const std::array<cv::Point2f, 4> expected = {vertices[1], vertices[2], vertices[3], vertices[0]};
	EXPECT_LE(cornerError(*hypothesis, expected), 2);

	// No page in a smooth gradient or in noise: the whole image, not found.
	for (const cv::Mat& featureless :
	     {TestImages::GrayMat(320, 240, [](int x, int) { return 40 + x * 180 / 320; }),
	      TestImages::Noise(320, 240, 7, 100, 160)}) {
		const LObj::CPtr<ICropHypothesis> none =
		    crop->FindHypothesis(MatToImage(featureless, 300, 300).Ptr(), nullptr);
		EXPECT_FALSE(none->IsFound());
		// Even when nothing is found the corners are usable: they span the whole 320 x 240 image,
		// so cropping by them would keep everything.
		EXPECT_EQ(none->GetCorner(0), LObj::CPoint(0, 0));
		EXPECT_EQ(none->GetCorner(2), LObj::CPoint(320, 240));
	}
}

} // namespace
