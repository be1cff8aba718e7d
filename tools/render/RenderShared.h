#pragma once
// What every kind of render shares: the paper or card behind the text, a text colour that stands
// out from it, the blur, noise and JPEG artefacts of the finished image, and the quadrangle of a box.

#include "RenderRandom.h"
#include "TextRenderer.h"

#include <opencv2/core.hpp>

#include <string>

namespace TextRender {

// Smooth random colour texture of channel levels in [low, high): a few cells blown up.
cv::Mat Texture(cv::Size size, CRandom& random, double low, double high);
// A text colour that stands out from the background's mean colour.
cv::Scalar Contrasting(const cv::Scalar& backgroundMean, CRandom& random);
// Paints the colour into the 8-bit colour image with the coverage of the 8-bit alpha mask.
void Paint(cv::Mat& image, const cv::Mat& alpha, const cv::Scalar& colour);
// Blur, noise and JPEG artefacts, each on half of the images.
void Degrade(cv::Mat& image, CRandom& random);
// The box's corners clockwise from the top left.
CQuad QuadOf(const cv::Rect2f& box);
// `count` random decimal digits.
std::string Digits(int count, CRandom& random);

} // namespace TextRender
