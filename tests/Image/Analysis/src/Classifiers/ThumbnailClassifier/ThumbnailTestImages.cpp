/*
 * Converts between the library's images and regions and OpenCV matrices, and draws the pages the
 * thumbnail tests work on. RenderedPage() produces an ink mask, PageImage() turns it into a
 * black-and-white page, and PixelsOf() and MaskOf() bring results back for comparison. Thumbnail()
 * skips the page and wraps given gray pixels directly.
 */
#include "ThumbnailTestImages.h"

#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <random>
#include <string>

namespace ThumbnailTests {

cv::Mat PixelsOf(const Image::IImage* grayImage)
{
	const Image::IImageInfo* info = grayImage->GetImageInfo();
	cv::Mat pixels(info->GetHeight(), info->GetWidth(), CV_8U);
	// The cast to a reference throws std::bad_cast for an image whose reader is not a gray one, so
	// a wrong format ends the test at once.
	const auto& reader = dynamic_cast<const Image::IGrayImageReader&>(*grayImage->GetReader());
	for (int y = 0; y < pixels.rows; y++) {
		const uint8_t* row = reader.GetLine(y);
		// The row is borrowed from the reader until ReleaseLine(), hence the copy. The returned
		// matrix owns its pixels.
		std::copy(row, row + pixels.cols, pixels.ptr<uint8_t>(y));
		reader.ReleaseLine(y);
	}
	return pixels;
}

cv::Mat MaskOf(const Image::IRegion* region, int width, int height)
{
	return TestImages::ToMask(region, width, height);
}

LObj::CPtr<const Image::CThumbnailImage> Thumbnail(const cv::Mat& pixels)
{
	const LObj::CPtr<const Image::IImage> image(TestImages::GrayImage(pixels).Ptr());
	// The region comes from the very image it is stored with, by the same function the processor
	// offers, so the two fit together.
	return LObj::CPtr<const Image::CThumbnailImage>(new Image::CThumbnailImage(
	    image, Image::CThumbnailImageProcessor::CreateRegionOfSignal(image.Ptr())));
}

LObj::CPtr<const Image::CThumbnailImage> Thumbnail(int width, int height, const CPixels& pixels)
{
	const LObj::CPtr<const Image::IImage> image(TestImages::GrayImage(width, height, pixels).Ptr());
	return LObj::CPtr<const Image::CThumbnailImage>(new Image::CThumbnailImage(
	    image, Image::CThumbnailImageProcessor::CreateRegionOfSignal(image.Ptr())));
}

cv::Mat RenderedPage(int width, int height, const cv::Point& shift, unsigned seed)
{
	cv::Mat page(height, width, CV_8U, cv::Scalar(0));
	std::mt19937 random(seed);
	// The layout is designed for a width of 900 and scales with the width alone; the height just
	// decides how many text lines fit.
	const double scale = width / 900.0;
	const int left = static_cast<int>(120 * scale);
	const int lineStep = static_cast<int>(45 * scale);
	// A heading, a framed block and lines of words of random lengths.
	cv::putText(page, "QUARTERLY REPORT", cv::Point(left, static_cast<int>(150 * scale)) + shift,
	            cv::FONT_HERSHEY_DUPLEX, 1.6 * scale, cv::Scalar(255),
	            std::max(1, static_cast<int>(4 * scale)));
	cv::rectangle(page,
	              cv::Rect(cv::Point(width - left - static_cast<int>(200 * scale), left) + shift,
	                       cv::Size(static_cast<int>(200 * scale), static_cast<int>(120 * scale))),
	              cv::Scalar(255), cv::FILLED);
	std::uniform_int_distribution<int> wordLength(2, 9);
	std::uniform_int_distribution<int> letter('a', 'z');
	for (int y = static_cast<int>(260 * scale); y < height - static_cast<int>(140 * scale); y += lineStep) {
		std::string line;
		// Words of 2 to 9 letters are added until 40 characters are reached; the surplus is cut
		// off below, so all lines have equal length.
		while (line.size() < 40) {
			for (int length = wordLength(random); length > 0; length--) {
				line += static_cast<char>(letter(random));
			}
			line += ' ';
		}
		cv::putText(page, line.substr(0, 40), cv::Point(left, y) + shift, cv::FONT_HERSHEY_SIMPLEX,
		            0.8 * scale, cv::Scalar(255), std::max(1, static_cast<int>(2 * scale)));
	}
	return page;
}

LObj::CPtr<Image::IImage> PageImage(const cv::Mat& mask, int resolution)
{
	return TestImages::FromMask(mask, resolution);
}

} // namespace ThumbnailTests
