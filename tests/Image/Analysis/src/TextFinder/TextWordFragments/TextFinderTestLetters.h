#pragma once
// Letters for the text finder tests: the connected areas of a binarised OpenCV image, each made a
// dark letter with its supplementary data, RegionId in left-to-right order.

#include <TextWordFragment.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace TextFinderTests {

// The eight-connected areas of the pixels below 128, left to right by their bounding rects.
inline LObj::CArray<LObj::CPtr<Image::CTextLetter>> darkLetters(const cv::Mat& gray)
{
	cv::Mat mask = gray < 128;
	cv::Mat labels;
	cv::Mat stats;
	cv::Mat centroids;
	const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
	std::vector<int> order;
	for (int label = 1; label < count; label++) {
		order.push_back(label);
	}
	std::sort(order.begin(), order.end(), [&](int first, int second) {
		return stats.at<int>(first, cv::CC_STAT_LEFT) < stats.at<int>(second, cv::CC_STAT_LEFT);
	});
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> letters;
	for (const int label : order) {
		const LObj::CPtr<Image::IRegion> region = TestImages::RegionOf(labels == label);
		LObj::CPtr<Image::CTextLetter> letter(new Image::CTextLetter(region.Ptr(), true));
		letter->RegionId = letters.Size();
		Image::CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letter.Ptr());
		letters.Add(letter);
	}
	return letters;
}

inline LObj::CPtr<Image::CTextWordFragment>
fragmentOf(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	LObj::CPtr<Image::CTextWordFragment> fragment(new Image::CTextWordFragment);
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		fragment->Letters.Add(LObj::CPtr<const Image::CTextLetter>(letter.Ptr()));
	}
	return fragment;
}

} // namespace TextFinderTests
