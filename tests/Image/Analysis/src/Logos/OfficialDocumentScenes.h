#pragma once
// A synthetic official document (a titled form page with a seal and a photo box) and photographs of
// it: the page warped by a known homography onto a table, relit by a light gradient and blurred a
// little.

#include <TestImages.h>

#include <LObj/Values.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace OfficialDocumentScenes {

constexpr int PageWidth = 1000;
constexpr int PageHeight = 1400;

inline cv::Mat DocumentPage()
{
	cv::Mat page =
	    TestImages::TextPage(PageWidth, PageHeight,
	                         {"REPUBLIC OF EXAMPLES", "CERTIFICATE OF RESIDENCE No 4711-B",
	                          "Issued by the Registry Office of Northfield", "valid until 31 Dec 2031",
	                          "Holder: Jane Q. Sample, born 02.03.1990"},
	                         1.1, 2);
	const cv::Mat form =
	    TestImages::RuledForm(PageWidth - 100, 700, {0, 300, 600, 899}, {0, 140, 280, 420, 560, 699}, 3, 0.8);
	form.copyTo(page(cv::Rect(50, 330, form.cols, form.rows)));
	// The photo box: a smoothed texture, the seal: rings with text between them.
	cv::Mat photo = TestImages::Noise(200, 250, 7);
	cv::GaussianBlur(photo, photo, cv::Size(0, 0), 3);
	cv::normalize(photo, photo, 20, 235, cv::NORM_MINMAX);
	photo.copyTo(page(cv::Rect(720, 1090, photo.cols, photo.rows)));
	cv::rectangle(page, cv::Rect(715, 1085, 210, 260), cv::Scalar(0), 3);
	cv::circle(page, cv::Point(260, 1200), 120, cv::Scalar(40), 6);
	cv::circle(page, cv::Point(260, 1200), 85, cv::Scalar(40), 3);
	cv::putText(page, "OFFICIAL SEAL", cv::Point(165, 1210), cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(40),
	            2);
	cv::putText(page, "Signature ..........", cv::Point(60, 1120), cv::FONT_HERSHEY_SIMPLEX, 0.7,
	            cv::Scalar(0), 2);
	return page;
}

struct CPhoto
{
	cv::Mat Image;
	// The page's corners on the photo: top left, top right, bottom right, bottom left.
	std::array<cv::Point2f, 4> Corners;
};

// The page on a 1800 × 2400 table, its corners moved by `tilt` (a perspective) around a centred
// placement, lit from the left (`light` the darkest share).
inline CPhoto Photograph(const cv::Mat& page, const std::array<cv::Point2f, 4>& tilt, double light,
                         int width = 1800, int height = 2400)
{
	const float scale = 1.55f;
	const cv::Point2f origin((width - PageWidth * scale) / 2, (height - PageHeight * scale) / 2);
	const std::array<cv::Point2f, 4> pageCorners = {cv::Point2f(0, 0), cv::Point2f(PageWidth, 0),
	                                                cv::Point2f(PageWidth, PageHeight),
	                                                cv::Point2f(0, PageHeight)};
	CPhoto photo;
	for (int i = 0; i < 4; i++) {
		photo.Corners[i] = origin + pageCorners[i] * scale + tilt[i];
	}
	const cv::Mat h = cv::getPerspectiveTransform(pageCorners.data(), photo.Corners.data());
	cv::Mat warped(height, width, CV_8UC1, cv::Scalar(70));
	cv::warpPerspective(page, warped, h, warped.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
	cv::Mat lit(height, width, CV_8UC1);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			const double gain = light + (1 - light) * x / width;
			lit.at<uchar>(y, x) = cv::saturate_cast<uchar>(warped.at<uchar>(y, x) * gain + 10);
		}
	}
	cv::GaussianBlur(lit, photo.Image, cv::Size(3, 3), 0.8);
	return photo;
}

// Five photographs of the page, each tilted its own way.
inline std::vector<CPhoto> Photographs(const cv::Mat& page)
{
	return {
	    Photograph(page,
	               {cv::Point2f(40, 20), cv::Point2f(-30, 60), cv::Point2f(10, -40), cv::Point2f(-20, 0)},
	               0.7),
	    Photograph(page, {cv::Point2f(-60, 0), cv::Point2f(50, 30), cv::Point2f(0, 0), cv::Point2f(30, -50)},
	               0.8),
	    Photograph(page, {cv::Point2f(0, 80), cv::Point2f(0, 0), cv::Point2f(-70, 20), cv::Point2f(60, -10)},
	               0.65),
	    Photograph(page,
	               {cv::Point2f(-40, 40), cv::Point2f(70, -20), cv::Point2f(-30, -30), cv::Point2f(20, 60)},
	               0.7),
	    Photograph(page,
	               {cv::Point2f(25, -25), cv::Point2f(-25, -25), cv::Point2f(50, 50), cv::Point2f(-50, 50)},
	               0.75)};
}

inline double CornerError(const std::array<cv::Point2f, 4>& expected,
                          const std::array<LObj::CPoint, 4>& found)
{
	double worst = 0;
	for (int i = 0; i < 4; i++) {
		worst = std::max(worst,
		                 std::hypot(double{expected[i].x} - found[i].x, double{expected[i].y} - found[i].y));
	}
	return worst;
}

} // namespace OfficialDocumentScenes
