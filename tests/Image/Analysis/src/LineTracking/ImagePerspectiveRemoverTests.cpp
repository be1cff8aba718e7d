/*
 * Checks that perspective removal straightens text and reports which kind of vanishing point it
 * found. A synthetic page is drawn, distorted by known corner positions and given to the remover;
 * the slopes of the ink bands in the returned image then show whether the lines came out
 * horizontal. The expected point and angle follow from the same corner positions. Two further
 * cases cover a page without ink and a null image.
 */
#include <ImagePerspectiveRemover.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace Image {
namespace {

// A page of long text lines.
cv::Mat textPage()
{
	std::vector<std::string> lines;
	for (int i = 0; i < 16; i++) {
		lines.push_back("The quick brown fox jumps over the lazy dog " + std::to_string(i) +
		                " and runs on across the page");
	}
	return TestImages::TextPage(1200, 900, lines, 1.0, 2);
}

// The corners say where the page's top left, top right, bottom right and bottom left go, in that
// order. The result keeps the page's size, so whatever lands outside is cut off, such as a bottom
// corner at y = 960 on 900 rows. Uncovered area becomes white, which lineAngles does not count as
// ink.
cv::Mat warped(const cv::Mat& page, const std::vector<cv::Point2f>& corners)
{
	const float w = static_cast<float>(page.cols);
	const float h = static_cast<float>(page.rows);
	const std::vector<cv::Point2f> source = {{0, 0}, {w, 0}, {w, h}, {0, h}};
	cv::Mat result;
	cv::warpPerspective(page, result, cv::getPerspectiveTransform(source, corners), page.size(),
	                    cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
	return result;
}

// The slope of every text line of a page, in degrees: rows of ink are cut into bands at blank
// rows, and each band's ink is fitted by least squares of y on x.
std::vector<double> lineAngles(const cv::Mat& page)
{
	const cv::Mat ink = page < 128;
	std::vector<int> inkRows(page.rows);
	for (int y = 0; y < page.rows; y++) {
		inkRows[y] = cv::countNonZero(ink.row(y));
	}
	std::vector<double> angles;
	for (int y = 0; y < page.rows;) {
		if (inkRows[y] == 0) {
			y++;
			continue;
		}
		// A band starts on a row that has ink, so n is at least 1 when the sums are divided by it.
		const int top = y;
		while (y < page.rows && inkRows[y] > 0) {
			y++;
		}
		double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
		for (int row = top; row < y; row++) {
			for (int x = 0; x < page.cols; x++) {
				if (ink.at<uint8_t>(row, x) != 0) {
					n++;
					sx += x;
					sy += row;
					sxx += double(x) * x;
					sxy += double(x) * row;
				}
			}
		}
		// Zero when all the ink lies in one column, where no slope exists. Bands of 500 pixels or
		// fewer are dropped as too small to fit.
		const double spread = sxx - sx * sx / n;
		if (n > 500 && spread > 0) {
			// Rows grow downwards, so a positive angle means a line falling to the right.
			angles.push_back(std::atan((sxy - sx * sy / n) / spread) * 180 / std::numbers::pi);
		}
	}
	return angles;
}

double largestAngle(const std::vector<double>& angles)
{
	double largest = 0;
	for (const double angle : angles) {
		largest = std::max(largest, std::abs(angle));
	}
	return largest;
}

TEST(ImagePerspectiveRemoverTests, LinesConvergingToTheRightBecomeHorizontal)
{
	// The right side 70 % as high as the left one: the lines meet far to the right of the page.
	const cv::Mat page = warped(textPage(), {{0, 0}, {1200, 135}, {1200, 765}, {0, 900}});
	CImagePerspectiveRemover remover;
	LObj::CPtr<IImage> result;
	LObj::CPoint point;
	const TVanishPointType kind = remover.RemovePerspectiveFromImage(
	    TestImages::GrayImage(page).Ptr(), CImagePerspectiveRemoverParams(), result, point, nullptr);
	ASSERT_EQ(kind, VPT_Point);
	// The page's top and bottom edges meet at (4000, 450).
	EXPECT_GT(point.x, 2400);
	// The edges close in by 135 rows each over 1200 columns, so the 900 rows between them are used
	// up at 900 / 270 * 1200 = 4000. The check on x is only a lower limit of two page widths,
	// while y must come within 150 rows.
	EXPECT_NEAR(point.y, 450, 150);
	ASSERT_NE(result, nullptr);
	const std::vector<double> angles = lineAngles(TestImages::MatOf(result.Ptr()));
	// largestAngle gives 0 for an empty list, so the count has to show first that most of the 16
	// lines were measured.
	EXPECT_GE(angles.size(), 12u);
	EXPECT_LT(largestAngle(angles), 1.0);
	// The same measure on the distorted input shows that it does see the tilt; the top edge alone
	// slopes by atan(135 / 1200), about 6.4 degrees.
	EXPECT_GT(largestAngle(lineAngles(page)), 3.0);
}

TEST(ImagePerspectiveRemoverTests, ParallelTiltedLinesGiveTheirDirection)
{
	struct CCase
	{
		const char* Name;
		std::vector<cv::Point2f> Corners;
	};
	// 60 rows over the width, about 2.9 degrees.
	const CCase cases[] = {
	    {"falling to the right", {{0, 0}, {1200, 60}, {1200, 960}, {0, 900}}},
	    {"rising to the right", {{0, 60}, {1200, 0}, {1200, 900}, {0, 960}}},
	};
	for (const CCase& c : cases) {
		const cv::Mat page = warped(textPage(), c.Corners);
		CImagePerspectiveRemover remover;
		LObj::CPtr<IImage> result;
		// A marker value: for a direction the remover must leave the point as it was and report
		// through the angle instead.
		LObj::CPoint point(-3, -3);
		double angle = 0;
		const TVanishPointType kind = remover.RemovePerspectiveFromImage(TestImages::GrayImage(page).Ptr(),
		                                                                 CImagePerspectiveRemoverParams(),
		                                                                 result, point, nullptr, &angle);
		ASSERT_EQ(kind, VPT_Direction) << c.Name;
		EXPECT_EQ(point, LObj::CPoint(-3, -3)) << c.Name;
		// In radians, unlike lineAngles: 60 / 1200 gives about 0.05 for the first case and -0.05
		// for the second. The tolerance of 0.005 is about 0.3 degrees.
		const double tilt = std::atan2(c.Corners[1].y - c.Corners[0].y, 1200.0);
		EXPECT_NEAR(angle, tilt, 0.005) << c.Name;
		ASSERT_NE(result, nullptr);
		EXPECT_LT(largestAngle(lineAngles(TestImages::MatOf(result.Ptr()))), 1.0) << c.Name;
	}
}

TEST(ImagePerspectiveRemoverTests, BlankPageHasNoVanishPointAndIsCopied)
{
	const cv::Mat blank(600, 800, CV_8UC1, cv::Scalar(235));
	const LObj::CPtr<IImage> image = TestImages::GrayImage(blank);
	CImagePerspectiveRemover remover;
	LObj::CPtr<IImage> result;
	LObj::CPoint point;
	EXPECT_EQ(remover.RemovePerspectiveFromImage(image.Ptr(), CImagePerspectiveRemoverParams(), result, point,
	                                             nullptr),
	          VPT_None);
	ASSERT_NE(result, nullptr);
	// The caller gets an image object of its own, not the input again, and the largest pixel
	// difference between the two is 0.
	EXPECT_NE(result.Ptr(), image.Ptr());
	EXPECT_EQ(cv::norm(TestImages::MatOf(result.Ptr()), blank, cv::NORM_INF), 0);
}

TEST(ImagePerspectiveRemoverTests, RefusesNoImage)
{
	CImagePerspectiveRemover remover;
	LObj::CPtr<IImage> result;
	LObj::CPoint point;
	TestSupport::ExpectInternalError(
	    [&] {
		    remover.RemovePerspectiveFromImage(nullptr, CImagePerspectiveRemoverParams(), result, point,
		                                       nullptr);
	    },
	    "image != nullptr");
}

} // namespace
} // namespace Image
