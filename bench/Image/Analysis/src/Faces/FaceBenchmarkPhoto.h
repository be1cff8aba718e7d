#pragma once
// A 1920 x 1080 photograph made from the portrait fixture: the portrait across the full height in
// the middle, smaller copies on both sides, over a gray background; in gray as OpenCV's matrix and as
// an engine image. Shared by the face benchmarks.

#include <TestImages.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace FaceBenchmark {

inline const cv::Mat& Photo()
{
	static const cv::Mat photo = [] {
		const cv::Mat portrait = cv::imread(FACES_TEST_DATA "/astronaut-portrait.png", cv::IMREAD_COLOR);
		if (portrait.empty()) {
			throw std::runtime_error("cannot read the portrait fixture");
		}
		cv::Mat picture(1080, 1920, CV_8UC3, cv::Scalar(128, 128, 128));
		cv::Mat large;
		cv::resize(portrait, large, cv::Size(1080, 1080), 0, 0, cv::INTER_LINEAR);
		large.copyTo(picture(cv::Rect(420, 0, 1080, 1080)));
		cv::Mat small;
		cv::resize(portrait, small, cv::Size(400, 400), 0, 0, cv::INTER_AREA);
		small.copyTo(picture(cv::Rect(10, 340, 400, 400)));
		small.copyTo(picture(cv::Rect(1510, 340, 400, 400)));
		return picture;
	}();
	return photo;
}

inline const cv::Mat& GrayPhoto()
{
	static const cv::Mat gray = [] {
		cv::Mat converted;
		cv::cvtColor(Photo(), converted, cv::COLOR_BGR2GRAY);
		return converted;
	}();
	return gray;
}

inline LObj::CPtr<Image::IImage> EngineImage()
{
	static const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(GrayPhoto());
	return image;
}

} // namespace FaceBenchmark
