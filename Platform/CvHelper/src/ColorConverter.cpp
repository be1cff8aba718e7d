/*
 * Converts RGB pixels to Lab or HSV straight from the caller's source buffer into the caller's
 * destination buffer. Both views are checked and wrapped as matrices without copying, then a
 * single OpenCV call does the work.
 */
#include "CvHelperCommon.h"
#include "HelperObjects.h"

#include <opencv2/imgproc.hpp>

namespace cvHelper {

namespace {

cv::Mat colorImage(const CColorImageView& view)
{
	if (view.format != CColorImageView::ThreeBytesPerPixel || view.width < 0 || view.height < 0 ||
	    (view.data == nullptr && view.width * view.height > 0)) {
		throw std::invalid_argument("cvHelper: colour image of format " + std::to_string(view.format) + ", " +
		                            std::to_string(view.width) + " x " + std::to_string(view.height));
	}
	// The matrix only borrows the pixels, so writing to it writes to the caller's memory, which
	// must outlive the call.
	return cv::Mat(view.height, view.width, CV_8UC3, view.data);
}

// OpenCV's 8-bit encodings of Lab and HSV.
class CColorConverter final : public ICvColorConverter
{
public:
	void Convert(const CColorImageView& source, const CColorImageView& destination, int code) override
	{
		if (code != RgbToLab && code != RgbToHsv) {
			throw std::invalid_argument("cvHelper: colour conversion code " + std::to_string(code));
		}
		const cv::Mat from = colorImage(source);
		cv::Mat to = colorImage(destination);
		// cvtColor reallocates a destination of another size, and the result would then never
		// reach the caller's buffer.
		if (from.size() != to.size()) {
			throw std::invalid_argument("cvHelper: colour conversion between images of different sizes");
		}
		if (!from.empty()) {
			cv::cvtColor(from, to, code == RgbToLab ? cv::COLOR_RGB2Lab : cv::COLOR_RGB2HSV);
		}
	}
};

} // namespace

std::unique_ptr<ICvColorConverter> NewColorConverter()
{
	return std::make_unique<CColorConverter>();
}

} // namespace cvHelper
