#pragma once
// How well a page was cleaned of its painted stamps, against its truth (the clean page in gray and
// the stamps' coverage, as `quality degrade --stamps` writes them), strict, as
// tools/train/stamp_figures.py counts it: stamp pixels are those of coverage >= 64 (a quarter of
// opaque ink) where the clean page is paper (>= 200), removed when within 30 gray levels of it; text
// pixels are those <= 100 on the clean page, kept when at most 30 levels lighter. And the colour
// threshold the cleaner is measured against: the stamp inks' hues set to white. Header only: the
// benchmark and the host tool's checks share it.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>

namespace QualityTraining {

struct CStampShares
{
	double StampRemoved = 0;
	double TextKept = 0;
	double TextUnderStampKept = 0;
};

// All three images 8-bit gray of one size.
inline CStampShares StampSharesOf(const cv::Mat& cleaned, const cv::Mat& clean, const cv::Mat& coverage)
{
	CV_Assert(cleaned.type() == CV_8UC1 && clean.type() == CV_8UC1 && coverage.type() == CV_8UC1 &&
	          cleaned.size() == clean.size() && coverage.size() == clean.size());
	long long stamp = 0, removed = 0, text = 0, kept = 0, under = 0, underKept = 0;
	for (int y = 0; y < clean.rows; y++) {
		const uint8_t* g = cleaned.ptr<uint8_t>(y);
		const uint8_t* c = clean.ptr<uint8_t>(y);
		const uint8_t* a = coverage.ptr<uint8_t>(y);
		for (int x = 0; x < clean.cols; x++) {
			const bool inked = a[x] >= 64;
			if (inked && c[x] >= 200) {
				stamp++;
				removed += std::abs(g[x] - c[x]) <= 30;
			}
			if (c[x] <= 100) {
				const bool stays = g[x] <= c[x] + 30;
				text++;
				kept += stays;
				under += inked;
				underKept += inked && stays;
			}
		}
	}
	const auto share = [](long long part, long long whole) {
		return static_cast<double>(part) / static_cast<double>(std::max(whole, 1LL));
	};
	return {share(removed, stamp), share(kept, text), share(underKept, under)};
}

// The baseline: pixels of the stamp inks' hues (OpenCV's 0 ... 180: blue and violet about
// 105 ... 160, red below 12 or above 165; saturation >= 50, value >= 40) set to white, the page in gray.
inline cv::Mat ColourThresholdCleaned(const cv::Mat& bgr)
{
	cv::Mat hsv;
	cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
	cv::Mat stamp;
	cv::Mat part;
	cv::inRange(hsv, cv::Scalar(100, 50, 40), cv::Scalar(160, 255, 255), stamp);
	cv::inRange(hsv, cv::Scalar(0, 50, 40), cv::Scalar(12, 255, 255), part);
	stamp |= part;
	cv::inRange(hsv, cv::Scalar(165, 50, 40), cv::Scalar(180, 255, 255), part);
	stamp |= part;
	cv::Mat cleaned = bgr.clone();
	cleaned.setTo(cv::Scalar::all(255), stamp);
	cv::Mat gray;
	cv::cvtColor(cleaned, gray, cv::COLOR_BGR2GRAY);
	return gray;
}

} // namespace QualityTraining
