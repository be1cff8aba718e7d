/*
 * Checks the image transformation services against answers worked out in the test itself: a
 * brute-force nearest-pixel search, the projective formula, coordinate clamping and hand-chosen
 * sizes. The fixture creates the service by its registered name and holds a seeded generator, so
 * the random masks are the same in each run. Pixels go in through MatToImage or MaskToBWImage and
 * come back through ImageToMat, which lets OpenCV matrices serve as both input and expectation.
 */
#include "CvBridge.h"

#include <Image/ImageTransformationServices.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

using namespace Image;
using namespace Image::EngineServices;

class TransformationServicesTest : public ::testing::Test
{
protected:
	LObj::CPtr<IImageTransformationServices> services = LObj::CheckedCast<IImageTransformationServices>(
	    LObj::DoCreateObject(L"Image.ImageTransformationServices"));
	std::mt19937 random{11};

	cv::Mat randomMask(int rows, int cols, int oneIn)
	{
		cv::Mat mask(rows, cols, CV_8UC1);
		for (int i = 0; i < rows * cols; i++) {
			mask.at<uint8_t>(i) = random() % oneIn == 0 ? 255 : 0;
		}
		// At least one pixel is marked whatever the draws gave, because a mask without any makes
		// DistanceTransform throw.
		mask.at<uint8_t>(static_cast<int>(random() % (rows * cols))) = 255;
		return mask;
	}
};

TEST_F(TransformationServicesTest, DistanceTransformNamesTheNearestMarkedPixel)
{
	ASSERT_NE(services, nullptr);
	for (int trial = 0; trial < 60; trial++) {
		SCOPED_TRACE(trial);
		const int rows = 1 + static_cast<int>(random() % 17);
		const int cols = 1 + static_cast<int>(random() % 23);
		const cv::Mat black = randomMask(rows, cols, 2 + trial % 40);
		LObj::CArray<int> nearest;
		LObj::CArray<float> distances;
		services->DistanceTransform(MaskToBWImage(black, 300, 300).Ptr(), 1, nearest, distances);
		ASSERT_EQ(nearest.Size(), rows * cols);
		for (int y = 0; y < rows; y++) {
			for (int x = 0; x < cols; x++) {
				// The reference is an exhaustive search: i % cols is the column and i / cols the
				// row, the same row-major numbering that nearest uses.
				double best = INFINITY;
				for (int i = 0; i < rows * cols; i++) {
					if (black.at<uint8_t>(i) != 0) {
						best = std::min(best, std::hypot(i % cols - x, i / cols - y));
					}
				}
				const int index = nearest[y * cols + x];
				ASSERT_GE(index, 0);
				ASSERT_LT(index, rows * cols);
				ASSERT_NE(black.at<uint8_t>(index), 0) << "not a marked pixel";
				// Two marked pixels can be equally near, so the distance to the named pixel is
				// compared and not its index.
				ASSERT_NEAR(std::hypot(index % cols - x, index / cols - y), best, 1e-9);
				ASSERT_NEAR(distances[y * cols + x], best, 1e-5);
			}
		}
	}
	LObj::CArray<int> nearest;
	LObj::CArray<float> distances;
	EXPECT_THROW(services->DistanceTransform(MaskToBWImage(cv::Mat::zeros(3, 3, CV_8UC1), 300, 300).Ptr(), 1,
	                                         nearest, distances),
	             LObj::CInternalError);
}

TEST_F(TransformationServicesTest, ProjectiveMatrixFromFourPairs)
{
	const CFPoint source[4] = {{10, 10}, {90, 20}, {80, 70}, {15, 60}};
	const CFPoint destination[4] = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
	double matrix[9];
	ASSERT_TRUE(services->GetProjectiveMatrix(source, destination, matrix));
	for (int i = 0; i < 4; i++) {
		const double w = matrix[6] * source[i].x + matrix[7] * source[i].y + matrix[8];
		EXPECT_NEAR((matrix[0] * source[i].x + matrix[1] * source[i].y + matrix[2]) / w, destination[i].x,
		            1e-6);
		EXPECT_NEAR((matrix[3] * source[i].x + matrix[4] * source[i].y + matrix[5]) / w, destination[i].y,
		            1e-6);
	}
	// The first three points lie on the line y = x, so no projective matrix takes them to three
	// corners of a rectangle, and the call reports this by its result.
	const CFPoint collinear[4] = {{0, 0}, {1, 1}, {2, 2}, {0, 5}};
	EXPECT_FALSE(services->GetProjectiveMatrix(collinear, destination, matrix));
}

TEST_F(TransformationServicesTest, MarginsTakeTheNearestInsidePixel)
{
	cv::Mat gray(9, 11, CV_8UC1);
	cv::randu(gray, 0, 256);
	cv::Mat inside = cv::Mat::zeros(9, 11, CV_8UC1);
	// The inside covers columns 3 to 6 and rows 2 to 6, the bounds clamped to below. The pixel at
	// x 0, y 0 therefore takes the value at x 3, y 2.
	inside(cv::Rect(3, 2, 4, 5)).setTo(255);
	const LObj::CPtr<IImage> image = MatToImage(gray, 300, 300);
	const LObj::CPtr<IImage> filled =
	    services->FillMargins(image.Ptr(), MaskToBWImage(inside, 300, 300).Ptr(), true, true, false);
	const cv::Mat result = ImageToMat(filled.Ptr());
	for (int y = 0; y < 9; y++) {
		for (int x = 0; x < 11; x++) {
			// Inside a rectangle the nearest pixel is the clamped one.
			EXPECT_EQ(result.at<uint8_t>(y, x), gray.at<uint8_t>(std::clamp(y, 2, 6), std::clamp(x, 3, 6)))
			    << x << ", " << y;
		}
	}
	const LObj::CPtr<IImage> smoothed =
	    services->FillMargins(image.Ptr(), MaskToBWImage(inside, 300, 300).Ptr(), true, true, true);
	EXPECT_EQ(
	    cv::norm(ImageToMat(smoothed.Ptr())(cv::Rect(3, 2, 4, 5)), gray(cv::Rect(3, 2, 4, 5)), cv::NORM_INF),
	    0);
}

TEST_F(TransformationServicesTest, PageSignalReductionAndKinds)
{
	cv::Mat black = cv::Mat::zeros(8, 8, CV_8UC1);
	black(cv::Rect(0, 0, 4, 8)).setTo(255);
	const LObj::CPtr<IImage> page = MaskToBWImage(black, 300, 300);
	const LObj::CPtr<IImage> signal = services->ConvertPageToSignal(page.Ptr());
	EXPECT_EQ(signal->GetFormat(), IF_Gray);
	// A black pixel becomes 255 in the signal, the reverse of the usual gray scale, so the signal
	// equals the black mask itself.
	EXPECT_EQ(cv::norm(ImageToMat(signal.Ptr()), black, cv::NORM_INF), 0);
	// Reducing 8 to 2 makes one result pixel of a 4 x 4 block: the top left block is all black,
	// the bottom right all white. The resolution falls by the same factor, 300 / 4 = 75.
	const LObj::CPtr<IImage> reduced = services->ReduceToSize(signal.Ptr(), {2, 2});
	const cv::Mat small = ImageToMat(reduced.Ptr());
	EXPECT_EQ(small.at<uint8_t>(0, 0), 255);
	EXPECT_EQ(small.at<uint8_t>(1, 1), 0);
	EXPECT_EQ(reduced->GetImageInfo()->GetHorizontalResolution(), 75);

	// Sizes that keep the aspect ratio but round their sides apart (thumbnails of 384 x 191, 764 x
	// 709 and 120 x 500 pages): one resolution, the longer side's; unequal ones stay per axis.
	struct CReduction
	{
		cv::Size From;
		LObj::CSize To;
		int Horizontal, Vertical;
		int Expected, ExpectedVertical;
	};
	// In the first case the width gives 300 * 90 / 384 = 70.3 and the height 300 * 45 / 191 =
	// 70.7, which would round to 70 and 71; both must be the longer side's 70. The last case
	// starts with unequal resolutions, so its vertical one is 150 * 45 / 191 = 35.3, that is 35.
	for (const CReduction& c : {CReduction{{384, 191}, {90, 45}, 300, 300, 70, 70},
	                            CReduction{{764, 709}, {90, 84}, 300, 300, 35, 35},
	                            CReduction{{120, 500}, {22, 90}, 300, 300, 54, 54},
	                            CReduction{{384, 191}, {90, 45}, 300, 150, 70, 35}}) {
		const LObj::CPtr<IImage> image =
		    MatToImage(cv::Mat(c.From, CV_8UC1, cv::Scalar(9)), c.Horizontal, c.Vertical);
		const LObj::CPtr<IImage> small = services->ReduceToSize(image.Ptr(), c.To);
		EXPECT_EQ(small->GetImageInfo()->GetHorizontalResolution(), c.Expected) << c.From;
		EXPECT_EQ(small->GetImageInfo()->GetVerticalResolution(), c.ExpectedVertical) << c.From;
	}

	EXPECT_EQ(services->GetImageKind(page.Ptr()), IK_BlackAndWhite);
	EXPECT_EQ(services->GetImageKind(MatToImage(cv::Mat(3, 3, CV_8UC1, cv::Scalar(7)), 300, 300).Ptr()),
	          IK_Empty);
	cv::Mat gray(3, 3, CV_8UC3, cv::Scalar(50, 50, 50));
	// One differing pixel keeps the image from counting as empty, while equal channels keep it
	// gray.
	gray.at<cv::Vec3b>(1, 1) = cv::Vec3b(90, 90, 90);
	EXPECT_EQ(services->GetImageKind(MatToImage(gray, 300, 300).Ptr()), IK_Gray);
	// A single pixel whose channels differ by one level is enough to make the image colour.
	gray.at<cv::Vec3b>(0, 1) = cv::Vec3b(90, 91, 90);
	EXPECT_EQ(services->GetImageKind(MatToImage(gray, 300, 300).Ptr()), IK_Color);
}

} // namespace
