#include "CvBridge.h"

#include <Image/DocumentCrop.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

using namespace Image;
using namespace Image::EngineServices;

template <class T> LObj::CPtr<T> create(const wchar_t* name)
{
	LObj::CPtr<T> object = LObj::CheckedCast<T>(LObj::DoCreateObject(name));
	EXPECT_NE(object, nullptr);
	return object;
}

// A bright page with the corners on a dark desk.
struct CPhoto
{
	std::vector<cv::Point> Corners;
	cv::Mat Gray;

	CPhoto(cv::Size size, std::vector<cv::Point> corners)
	    : Corners(std::move(corners)), Gray(size, CV_8UC1, cv::Scalar(40))
	{
		cv::fillConvexPoly(Gray, Corners, cv::Scalar(215));
	}
};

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
	const CPhoto photo({200, 160}, {{30, 20}, {170, 32}, {160, 140}, {22, 128}});
	const LObj::CPtr<IImage> image = MatToImage(photo.Gray, 300, 300);
	const auto crop = create<ICrop>(L"Image.Crop");
	const auto params = create<ICropParams>(L"Image.CropParams");
	const LObj::CPtr<ICropHypothesis> hypothesis = crop->FindHypothesis(image.Ptr(), params.Ptr());
	ASSERT_TRUE(hypothesis->IsFound());
	expectCornersNear(*hypothesis, photo.Corners, 2);
	EXPECT_GT(hypothesis->GetConfidence(), 0.3);
	EXPECT_TRUE(hypothesis->GetCornerFlag(0));

	// An expected aspect ratio far from the page's lowers the confidence.
	params->SetSetting(13, 3.0);
	EXPECT_LT(crop->FindHypothesis(image.Ptr(), params.Ptr())->GetConfidence(),
	          hypothesis->GetConfidence() / 2);

	const LObj::CPtr<ICompoundCoordinatesConverter> converter =
	    create<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
	const LObj::CPtr<IImage> upright = crop->Crop(image.Ptr(), hypothesis.Ptr(), converter.Ptr());
	const cv::Mat pixels = ImageToMat(upright.Ptr());
	EXPECT_NEAR(pixels.cols, 139, 3);
	EXPECT_NEAR(pixels.rows, 108, 3);
	EXPECT_GT(cv::mean(pixels(cv::Rect(3, 3, pixels.cols - 6, pixels.rows - 6)))[0], 210)
	    << "only the page is left";
	CFPoint corner(0, 0);
	converter->ConvertPoint(corner, true);
	EXPECT_NEAR(corner.x, hypothesis->GetCorner(0).x, 1e-6);
	EXPECT_NEAR(corner.y, hypothesis->GetCorner(0).y, 1e-6);

	// No search, or nothing to find: the whole image.
	params->SetSetting(0, 0);
	const LObj::CPtr<ICropHypothesis> whole = crop->FindHypothesis(image.Ptr(), params.Ptr());
	EXPECT_FALSE(whole->IsFound());
	EXPECT_EQ(whole->GetCorner(2), LObj::CPoint(200, 160));
	const LObj::CPtr<IImage> blank = MatToImage(cv::Mat(50, 60, CV_8UC1, cv::Scalar(128)), 300, 300);
	EXPECT_FALSE(crop->FindHypothesis(blank.Ptr(), nullptr)->IsFound());
	EXPECT_THROW(params->SetSetting(5, 1), LObj::CInternalError);
}

TEST(DocumentCrop, FastCropGivesCornersAndTheAspectRatio)
{
	const CPhoto photo({1200, 900}, {{200, 100}, {1000, 100}, {1000, 700}, {200, 700}});
	const LObj::CPtr<IFastCropResult> result =
	    create<IFastCrop>(L"Image.FastCrop")
	        ->Crop(MatToImage(photo.Gray, 300, 300).Ptr(),
	               create<IFastCropParams>(L"Image.FastCropParams").Ptr());
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(result->GetPoint(i).x, photo.Corners[i].x, 6);
		EXPECT_NEAR(result->GetPoint(i).y, photo.Corners[i].y, 6);
	}
	EXPECT_NEAR(result->GetValue(), 800.0 / 600, 0.03);
}

TEST(DocumentCrop, ProjectiveFactoryAndPerspectiveRemovalRectify)
{
	cv::Mat gray(60, 80, CV_8UC1);
	cv::randu(gray, 0, 256);
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);
	const auto factory =
	    create<IProjectiveTransformationParamsFactory>(L"Image.ProjectiveTransformationParamsFactory");
	const LObj::CPoint corners[4] = {{10, 5}, {50, 5}, {50, 35}, {10, 35}};
	const LObj::CPtr<IAlgorithm> algorithm = factory->CreateAlgorithm({80, 60}, corners, false);
	EXPECT_EQ(algorithm->GetTransformerClassName(), L"Image.ProjectiveTransformation");
	const auto transformer = create<IImageTransformer>(L"Image.ProjectiveTransformation");
	const LObj::CPtr<IImage> rectified =
	    transformer->TransformImage(image.Ptr(), algorithm->GetParams().Ptr(), nullptr);
	EXPECT_LE(cv::norm(ImageToMat(rectified.Ptr()), gray(cv::Rect(10, 5, 40, 30)), cv::NORM_INF), 1);
	factory->SetAspectRatio(2);
	const LObj::CPtr<IAlgorithm> wide = factory->CreateAlgorithm({80, 60}, corners, false);
	EXPECT_EQ(transformer->TransformImage(image.Ptr(), wide->GetParams().Ptr(), nullptr)
	              ->GetImageInfo()
	              ->GetHeight(),
	          20);
	factory->SetTargetSize({16, 12});
	EXPECT_EQ(transformer
	              ->TransformImage(image.Ptr(),
	                               factory->CreateAlgorithm({80, 60}, corners, true)->GetParams().Ptr(),
	                               nullptr)
	              ->GetImageInfo()
	              ->GetWidth(),
	          16);

	const auto removal = create<IRemovePerspectiveDistortion>(L"Image.RemovePerspectiveDistortion");
	removal->SetTopLeft({10, 5});
	removal->SetTopRight({50, 5});
	removal->SetBottomRight({50, 35});
	removal->SetBottomLeft({10, 35});
	removal->SetAspectRatio(0.75);
	EXPECT_EQ(removal->GetOutputSize(), LObj::CSize(40, 30));
	const LObj::CPtr<IImage> upright = removal->Apply(image.Ptr(), nullptr);
	EXPECT_LE(cv::norm(ImageToMat(upright.Ptr()), gray(cv::Rect(10, 5, 40, 30)), cv::NORM_INF), 1);
	CFPoint point(3.5, 7.5);
	removal->CreateConverter({80, 60})->ConvertBackward(point);
	EXPECT_NEAR(point.x, 13.5, 1e-6);
	EXPECT_NEAR(point.y, 12.5, 1e-6);
}

TEST(DocumentCrop, TwoPagesSideBySide)
{
	cv::Mat gray(40, 60, CV_8UC1);
	cv::randu(gray, 0, 256);
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);
	const auto params = create<ITwoPagesCropParams>(L"Image.TwoPagesCropParams");
	const LObj::CPoint left[4] = {{5, 10}, {15, 10}, {15, 30}, {5, 30}};
	const LObj::CPoint right[4] = {{40, 12}, {50, 12}, {50, 32}, {40, 32}};
	params->SetPageQuadrangle(0, left);
	params->SetPageQuadrangle(1, right);
	params->SetAspectRatio(2);
	params->SetOffset(3);
	const auto transform = create<ITwoPagesCropTransform>(L"Image.TwoPagesCropTransform");
	ASSERT_TRUE(transform->IsApplicable({60, 40}, params.Ptr()));
	EXPECT_FALSE(transform->IsApplicable({45, 40}, params.Ptr()));
	const LObj::CPtr<ICompoundCoordinatesConverter> converter =
	    create<ICompoundCoordinatesConverter>(L"Image.CompoundCoordinatesConverter");
	const LObj::CPtr<IImage> spread = transform->Transform(image.Ptr(), params.Ptr(), converter.Ptr());
	const cv::Mat pixels = ImageToMat(spread.Ptr());
	ASSERT_EQ(pixels.size(), cv::Size(26, 20));
	EXPECT_LE(cv::norm(pixels(cv::Rect(0, 0, 10, 20)), gray(cv::Rect(5, 10, 10, 20)), cv::NORM_INF), 1);
	EXPECT_LE(cv::norm(pixels(cv::Rect(13, 0, 10, 20)), gray(cv::Rect(40, 12, 10, 20)), cv::NORM_INF), 1);
	EXPECT_EQ(cv::countNonZero(pixels(cv::Rect(10, 0, 3, 20)) != 255), 0) << "the gap is white";
	CFPoint point(14.5, 2.5);
	converter->ConvertPoint(point, true);
	EXPECT_NEAR(point.x, 41.5, 1e-6);
	EXPECT_NEAR(point.y, 14.5, 1e-6);
}

TEST(DocumentCrop, PolygonDecomposerAndHypothesis)
{
	const auto decomposer = create<IPolygonDecomposer>(L"Image.PolygonDecomposerClass");
	LObj::CArray<LObj::CPoint> outline;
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
	const auto region = create<IRegion>(L"Image.Region");
	const LObj::CPoint triangle[3] = {{0, 0}, {30, 0}, {0, 30}};
	region->FromPolygon(triangle, 3);
	EXPECT_EQ(decomposer->Decompose({}, region.Ptr(), {0, 0, 100, 100}, quadrangles), 1);
	EXPECT_EQ(quadrangles[1].Size(), 4);
	EXPECT_EQ(decomposer->Decompose({}, nullptr, {0, 0, 100, 100}, quadrangles), 0);

	const auto hypothesis = create<ICropHypothesis>(L"Image.CropHypothesis");
	hypothesis->SetCorner(3, {1, 2});
	hypothesis->SetAttribute(1.0);
	const LObj::CPtr<ICropHypothesis> copy = hypothesis->Duplicate();
	hypothesis->SetCorner(3, {5, 5});
	EXPECT_EQ(copy->GetCorner(3), LObj::CPoint(1, 2));
	EXPECT_EQ(copy->GetAttribute(), 1.0);
	EXPECT_THROW(hypothesis->GetCorner(4), LObj::CInternalError);
}

} // namespace
