#pragma once
// The peer of the scene-text benchmarks: the extremal-region filters NM1 and NM2 of cv::text with
// opencv-doc's trained classifiers, run on each channel of an image.

#include <opencv2/text.hpp>

#include <string>
#include <vector>

namespace SceneTextBenchmarks {

class CExtremalRegionFilters
{
public:
	CExtremalRegionFilters()
	    : first(cv::text::loadClassifierNM1(folder + "trained_classifierNM1.xml")),
	      second(cv::text::loadClassifierNM2(folder + "trained_classifierNM2.xml"))
	{
	}

	// The regions of each channel. The filters keep state between runs: new ones on the loaded
	// classifiers for each channel.
	std::vector<std::vector<cv::text::ERStat>> Run(const std::vector<cv::Mat>& channels) const
	{
		std::vector<std::vector<cv::text::ERStat>> regions(channels.size());
		for (size_t c = 0; c < channels.size(); c++) {
			cv::text::createERFilterNM1(first, 16, 0.00015f, 0.13f, 0.2f, true, 0.1f)
			    ->run(channels[c], regions[c]);
			cv::text::createERFilterNM2(second, 0.5)->run(channels[c], regions[c]);
		}
		return regions;
	}

private:
	inline static const std::string folder = "/usr/share/doc/opencv-doc/examples/text/";
	cv::Ptr<cv::text::ERFilter::Callback> first;
	cv::Ptr<cv::text::ERFilter::Callback> second;
};

} // namespace SceneTextBenchmarks
