#pragma once
// Black-and-white engine images for the tests: from text pictures ('#' black) and from masks.

#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Object.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace TestImages {

cv::Mat MaskOf(const std::vector<std::string>& picture);
// The rows of a mask back to back, each closed by its terminator.
std::vector<Image::CRleStroke> RowsOf(const cv::Mat& mask);
LObj::CPtr<Image::IImage> FromPicture(const std::vector<std::string>& picture, int resolution = 300);
// Non-zero pixels are black.
LObj::CPtr<Image::IImage> FromMask(const cv::Mat& mask, int resolution = 300);
LObj::CPtr<Image::IImage> WhiteImage(int width, int height, int resolution = 300);
// 255 where black.
cv::Mat ToMask(const Image::IImage* image);
cv::Mat ToMask(const Image::IRegion* region, int width, int height);
// Each pixel black with the probability.
cv::Mat RandomMask(int width, int height, double black, unsigned seed);
LObj::CPtr<Image::IRegion> RegionOfRects(const std::vector<LObj::CRect>& rects);
bool SameMasks(const cv::Mat& a, const cv::Mat& b);

} // namespace TestImages
