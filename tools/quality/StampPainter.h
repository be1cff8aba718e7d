#pragma once
// Ink stamps painted over a colour page, for the stamp cleaner's training and figures: round, oval and
// rectangular stamps with rings, stars and curved or straight lettering in the renderer's DejaVu and
// Noto faces, in blue, violet or red ink of uneven density, slightly turned and blurred, multiplied
// over the page so that its text shows through. Deterministic from the generator it is given.

#include <opencv2/core.hpp>
#include <opencv2/freetype.hpp>

#include <vector>

namespace QualityTraining {

struct CStampedPage
{
	// 8-bit, three channels (BGR), the page's size.
	cv::Mat Image;
	// 8-bit, one channel: the stamps' ink coverage of each pixel, 0 none ... 255 opaque ink.
	cv::Mat Coverage;
};

// One to three stamps over the page (8-bit BGR), each wholly inside it, sized by the page's shorter side.
CStampedPage PaintStamps(const cv::Mat& page, const std::vector<cv::Ptr<cv::freetype::FreeType2>>& fonts,
                         cv::RNG& random);

} // namespace QualityTraining
