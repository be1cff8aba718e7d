#pragma once
// Pictures with corners and blobs at many scales, and their described points, for the matcher tests
// and benchmarks.

#include <TestImages.h>

#include <Image/FeaturesExtractor.h>
#include <LObj/Registry.h>

#include <opencv2/imgproc.hpp>

#include <string>

namespace RetrievalTests {

// Blurred noise under discs, boxes and text.
inline cv::Mat PhotoLike(int width, int height, uint64_t seed, int shapes)
{
	cv::Mat picture;
	cv::GaussianBlur(TestImages::Noise(width, height, seed), picture, cv::Size(0, 0), 5);
	cv::normalize(picture, picture, 40, 220, cv::NORM_MINMAX);
	cv::RNG random(seed);
	for (int i = 0; i < shapes; i++) {
		const cv::Point centre(random.uniform(0, width), random.uniform(0, height));
		const cv::Scalar level(random.uniform(0, 256));
		if (i % 3 == 0) {
			cv::circle(picture, centre, random.uniform(4, 30), level, cv::FILLED, cv::LINE_AA);
		} else if (i % 3 == 1) {
			cv::rectangle(picture, cv::Rect(centre, cv::Size(random.uniform(8, 60), random.uniform(8, 40))),
			              level, cv::FILLED);
		} else {
			cv::putText(picture, "Match " + std::to_string(i), centre, cv::FONT_HERSHEY_SIMPLEX, 0.8, level,
			            2, cv::LINE_AA);
		}
	}
	return picture;
}

// The points of the extractor with their descriptors; a count of 0 keeps the parameters' default.
inline LObj::CArray<Image::CDescribedPoint>
DescribedPoints(const wchar_t* extractorName, const wchar_t* paramsName, const cv::Mat& pixels, int count = 0)
{
	const auto extractor = LObj::CastOrFail<Image::IFeaturesExtractor>(LObj::DoCreateObject(extractorName));
	const auto params = LObj::CastOrFail<Image::IFeaturesDetectorParams>(LObj::DoCreateObject(paramsName));
	if (count > 0) {
		params->SetFeaturePointCount(count);
	}
	const LObj::CPtr<Image::IImage> image = TestImages::GrayImage(pixels);
	extractor->SetImage(image.Ptr(), nullptr);
	LObj::CArray<Image::CFeaturePoint> points;
	extractor->DetectFeaturePoints(params.Ptr(), points);
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
	extractor->ComputeDescriptors(nullptr, points, descriptors);
	LObj::CArray<Image::CDescribedPoint> described;
	for (int i = 0; i < points.Size(); i++) {
		Image::CDescribedPoint point;
		static_cast<Image::CFeaturePoint&>(point) = points[i];
		point.Descriptor = descriptors[i];
		described.Add(point);
	}
	return described;
}

} // namespace RetrievalTests
