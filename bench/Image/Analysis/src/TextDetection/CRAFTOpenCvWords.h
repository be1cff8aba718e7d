#pragma once
// The usual score-map post-processing of a CRAFT network with OpenCV, the peer of the CRAFT
// benchmarks: both maps upscaled to the input, thresholded, the text map as their union, its
// 8-connected components with their statistics, and a minimum-area rectangle per component that is
// large enough and holds a confident region pixel.

#include <KelpML/Dnn/Blob.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

namespace TextDetectionBench {

struct CCvThresholds
{
	double Region = 0.4;
	double Affinity = 0.3;
	double MinTextScore = 0.7;
	int MinWordArea = 20;
};

inline std::vector<cv::RotatedRect> OpenCvWords(const KelpML::CDnnBlob& blob, int mapScale,
                                                const CCvThresholds& thresholds)
{
	std::vector<float> scores(static_cast<size_t>(blob.GetDataSize()));
	blob.CopyTo(scores.data());
	const cv::Mat interleaved(blob.GetHeight(), blob.GetWidth(), CV_32FC2, scores.data());
	cv::Mat channels[2];
	cv::split(interleaved, channels);
	cv::Mat region, affinity;
	cv::resize(channels[0], region, cv::Size(), mapScale, mapScale, cv::INTER_LINEAR);
	cv::resize(channels[1], affinity, cv::Size(), mapScale, mapScale, cv::INTER_LINEAR);
	cv::Mat regionMask, affinityMask, text;
	cv::threshold(region, regionMask, thresholds.Region, 1, cv::THRESH_BINARY);
	cv::threshold(affinity, affinityMask, thresholds.Affinity, 1, cv::THRESH_BINARY);
	cv::Mat(regionMask + affinityMask).convertTo(text, CV_8U);
	cv::Mat labels, stats, centroids;
	const int count = cv::connectedComponentsWithStats(text, labels, stats, centroids, 8, CV_32S);
	std::vector<cv::RotatedRect> words;
	std::vector<cv::Point> points;
	for (int k = 1; k < count; k++) {
		if (stats.at<int>(k, cv::CC_STAT_AREA) < thresholds.MinWordArea) {
			continue;
		}
		const cv::Rect box(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP),
		                   stats.at<int>(k, cv::CC_STAT_WIDTH), stats.at<int>(k, cv::CC_STAT_HEIGHT));
		const cv::Mat component = labels(box) == k;
		double peak = 0;
		cv::minMaxLoc(region(box), nullptr, &peak, nullptr, nullptr, component);
		if (peak <= thresholds.MinTextScore) {
			continue;
		}
		cv::findNonZero(component, points);
		for (cv::Point& point : points) {
			point += box.tl();
		}
		words.push_back(cv::minAreaRect(points));
	}
	return words;
}

} // namespace TextDetectionBench
