#pragma once
// Text pages for the geometric-hash index: lines of random words in a seeded layout (word lengths,
// indents, short last lines and paragraph gaps), and copies of a page as a scan or a photograph would
// give them (turned and scaled, JPEG re-compressed).

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace GeometricHashPages {

// A gray page of Hershey text on white; `scale` 1 gives letters about 22 pixels high.
inline cv::Mat TextPage(uint64_t seed, int width = 1240, int height = 1754, double scale = 1.0)
{
	std::mt19937_64 random(seed);
	const auto uniform = [&](int low, int high) {
		return std::uniform_int_distribution<int>(low, high)(random);
	};
	cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
	const int lineHeight = static_cast<int>(44 * scale);
	const int margin = static_cast<int>(80 * scale);
	for (int y = margin + lineHeight; y < height - margin;) {
		const int lines = uniform(3, 9);
		for (int line = 0; line < lines && y < height - margin; line++, y += lineHeight) {
			const int right = line + 1 == lines ? uniform(width / 3, width - margin) : width - margin;
			for (int x = margin + (line == 0 ? uniform(0, 4) * lineHeight : 0);;) {
				std::string word;
				const int length = uniform(1, 10);
				for (int i = 0; i < length; i++) {
					word += static_cast<char>('a' + uniform(0, 25));
				}
				int baseLine = 0;
				const cv::Size size = cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, scale, 2, &baseLine);
				if (x + size.width > right) {
					break;
				}
				cv::putText(page, word, {x, y}, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0), 2,
				            cv::LINE_AA);
				x += size.width + static_cast<int>(uniform(14, 22) * scale);
			}
		}
		y += uniform(1, 2) * lineHeight;
	}
	return page;
}

// The page turned by `degrees` about its centre and scaled, on white, in a canvas of the same size.
inline cv::Mat Turned(const cv::Mat& page, double degrees, double scale)
{
	const cv::Mat transform =
	    cv::getRotationMatrix2D(cv::Point2f(page.cols / 2.0f, page.rows / 2.0f), degrees, scale);
	cv::Mat turned;
	cv::warpAffine(page, turned, transform, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
	               cv::Scalar(255));
	return turned;
}

inline cv::Mat JpegCopy(const cv::Mat& page, int quality)
{
	std::vector<unsigned char> bytes;
	cv::imencode(".jpg", page, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
	return cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
}

} // namespace GeometricHashPages
