#pragma once
// Thumbnails and pages for the thumbnail tests: gray thumbnails from pixel functions, and rendered
// black-and-white pages of text blocks.

#include "ThumbnailImageProcessor.h"

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>

namespace ThumbnailTests {

using CPixels = std::function<int(int x, int y)>;

cv::Mat PixelsOf(const Image::IImage* grayImage);
// 255 where the region has a pixel.
cv::Mat MaskOf(const Image::IRegion* region, int width, int height);

// A thumbnail of the pixels with its region of signal.
LObj::CPtr<const Image::CThumbnailImage> Thumbnail(const cv::Mat& pixels);
LObj::CPtr<const Image::CThumbnailImage> Thumbnail(int width, int height, const CPixels& pixels);

// A page of text lines and blocks drawn in black (255 in the mask), its content moved by `shift`.
cv::Mat RenderedPage(int width, int height, const cv::Point& shift = {0, 0}, unsigned seed = 1);
LObj::CPtr<Image::IImage> PageImage(const cv::Mat& mask, int resolution = 300);

} // namespace ThumbnailTests
