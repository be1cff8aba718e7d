/*
 * Gives the engine and OpenCV the same input, so that a test can compare their results directly.
 * EngineImage copies an 8-bit, one-channel cv::Mat row by row into an engine image, and PhotoLike
 * draws a picture that follows from its size and seed. AsHelperReceives runs the points through
 * ConvertFeaturePoint, so that OpenCV can describe exactly what the engine would hand over.
 */
#pragma once
// What the feature-point tests share: OpenCV pictures copied into the engine's gray images, and the
// points as the helper library receives them.

#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <Image/ImageServices.h>
#include <LObj/Registry.h>
#include <OpenCVWrapper.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace FeatureTests {

template <class T> LObj::CPtr<T> Create(const wchar_t* name)
{
	return LObj::CastOrFail<T>(LObj::DoCreateObject(name));
}

inline LObj::CPtr<Image::IImage> EngineImage(const cv::Mat& pixels)
{
	const auto services = Create<Image::IImageServices>(L"Image.ImageServices");
	LObj::CPtr<Image::IImage> image = services->CreateGrayImage(pixels.cols, pixels.rows, 300, 4);
	auto* writer = dynamic_cast<Image::IGrayImageWriter*>(image->GetWriter());
	for (int y = 0; y < pixels.rows; y++) {
		// Copies one byte per column, so pixels must be CV_8U with a single channel. Going through
		// ptr(y) keeps this right for a Mat whose rows are padded or cut from a larger one.
		std::memcpy(writer->GetLineBuffer(y), pixels.ptr(y), pixels.cols);
		writer->CommitLine(y);
	}
	return image;
}

// Smooth shading, shapes and text over mild noise: corners and blobs at many scales.
inline cv::Mat PhotoLike(int width, int height, int seed)
{
	cv::RNG random(seed);
	cv::Mat noise(height, width, CV_8U);
	random.fill(noise, cv::RNG::UNIFORM, 0, 256);
	cv::Mat picture;
	cv::GaussianBlur(noise, picture, cv::Size(0, 0), 6);
	cv::normalize(picture, picture, 40, 220, cv::NORM_MINMAX);
	// One shape per 5000 pixels, the three kinds in turn: 1000 x 750 gives 150 shapes, 50 of each
	// kind. Below 5000 pixels the division gives 0 and just the shading remains.
	const int shapes = width * height / 5000;
	for (int i = 0; i < shapes; i++) {
		const cv::Point center(random.uniform(0, width), random.uniform(0, height));
		const cv::Scalar level(random.uniform(0, 256));
		if (i % 3 == 0) {
			cv::circle(picture, center, random.uniform(4, 40), level, cv::FILLED, cv::LINE_AA);
		} else if (i % 3 == 1) {
			cv::rectangle(picture, cv::Rect(center, cv::Size(random.uniform(8, 80), random.uniform(8, 60))),
			              level, cv::FILLED);
		} else {
			cv::putText(picture, "Scan " + std::to_string(i), center, cv::FONT_HERSHEY_SIMPLEX,
			            random.uniform(0.4, 1.5), level, 2, cv::LINE_AA);
		}
	}
	return picture;
}

// Converted key points, as OpenCV key points.
inline std::vector<cv::KeyPoint> AsHelperReceives(const LObj::CArray<Image::CFeaturePoint>& points)
{
	std::vector<cv::KeyPoint> keyPoints;
	for (const Image::CFeaturePoint& point : points) {
		const cvHelper::CCvKeyPoint k = Image::ConvertFeaturePoint(point);
		keyPoints.emplace_back(k.x, k.y, k.size, k.angle, k.response, k.octave);
	}
	return keyPoints;
}

} // namespace FeatureTests
