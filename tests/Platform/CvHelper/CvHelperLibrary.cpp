/*
 * Draws the gray test picture and makes an inverted, tightly packed copy of a picture together
 * with the view that the tests pass to the library.
 */
#include "CvHelperLibrary.h"

#include <opencv2/imgproc.hpp>

namespace CvHelperTesting {

cv::Mat SyntheticPicture()
{
	cv::Mat picture(360, 480, CV_8U, cv::Scalar(255));
	for (int y = 20; y < 180; y += 32) {
		for (int x = 20; x < 240; x += 32) {
			// The first cell gives (20 + 20) / 32 = 1, which is odd, and stays white; its right
			// neighbor gives 72 / 32 = 2 and is filled.
			if (((x + y) / 32) % 2 == 0) {
				cv::rectangle(picture, cv::Rect(x, y, 32, 32), cv::Scalar(0), cv::FILLED);
			}
		}
	}
	cv::circle(picture, {330, 70}, 40, cv::Scalar(70), cv::FILLED);
	cv::circle(picture, {420, 120}, 18, cv::Scalar(30), cv::FILLED);
	cv::circle(picture, {300, 200}, 8, cv::Scalar(140), cv::FILLED);
	cv::putText(picture, "Feature 2048", {30, 280}, cv::FONT_HERSHEY_SIMPLEX, 1.4, cv::Scalar(20), 3);
	cv::putText(picture, "points", {250, 340}, cv::FONT_HERSHEY_COMPLEX, 1.1, cv::Scalar(90), 2);
	return picture;
}

CComplementedView::CComplementedView(const cv::Mat& picture) : bytes(picture.total())
{
	for (int y = 0; y < picture.rows; y++) {
		for (int x = 0; x < picture.cols; x++) {
			bytes[static_cast<size_t>(y) * picture.cols + x] =
			    static_cast<uint8_t>(255 - picture.at<uint8_t>(y, x));
		}
	}
	// The view borrows the bytes, so it is valid only while this object lives.
	view = cvHelper::CImageView{picture.cols, picture.rows, bytes.empty() ? nullptr : bytes.data()};
}

} // namespace CvHelperTesting
