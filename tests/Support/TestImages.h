#pragma once
// Test and benchmark images: black-and-white, gray and colour engine images from pixel functions, text
// pictures or OpenCV matrices (and back), the usual drawn contents (rectangles, discs, checkerboards,
// text rendered by cv::putText, seeded noise), and regions from membership functions, masks or
// rectangles.

#include <Image/Image.h>
#include <Image/ImageTypes.h>
#include <Image/Region.h>
#include <LObj/Object.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestImages {

using CLevels = std::function<int(int x, int y)>;
using CColors = std::function<Image::CRGBColor(int x, int y)>;
using CMembership = std::function<bool(int x, int y)>;

// Gray matrices (CV_8UC1).
cv::Mat GrayMat(int width, int height, const CLevels& level);
// One row of text per image row, one character per pixel: '#' is `dark`, any other character `light`.
cv::Mat GrayMat(const std::vector<std::string>& rows, int dark = 0, int light = 255);
cv::Mat Checkerboard(int width, int height, int cell, int dark = 0, int light = 255);
// Levels drawn uniformly from [low, high] by OpenCV's generator with the seed.
cv::Mat Noise(int width, int height, uint64_t seed, int low = 0, int high = 255);
// Lines of text by cv::putText (Hershey simplex) on a plain background.
cv::Mat TextPage(int width, int height, const std::vector<std::string>& lines, double scale = 0.8,
                 int thickness = 1, int ink = 0, int paper = 255);
// A ruled form on white: black lines `thickness` wide at the columns (from the first row to the last)
// and at the rows (from the first column to the last); with a text scale above 0, `textLines` lines of
// one word ("Field" and the cell's number) in each cell.
cv::Mat RuledForm(int width, int height, const std::vector<int>& columns, const std::vector<int>& rows,
                  int thickness, double textScale = 0, int textLines = 1);
// OpenCV's own rectification of a quadrangle (corners at pixel-corner positions, top-left, top-right,
// bottom-right, bottom-left) onto an upright `size` image: cv::getPerspectiveTransform and a bilinear
// cv::warpPerspective, white outside the source. The destination may be a region of a larger matrix.
void WarpQuadrangle(const cv::Mat& source, const cv::Point2f (&corners)[4], cv::Size size,
                    cv::Mat& destination);
// Drawing in place on a gray or colour matrix; a disc includes its rim.
void FillRect(cv::Mat& mat, const LObj::CRect& rect, const cv::Scalar& value);
void FillDisc(cv::Mat& mat, const LObj::CPoint& centre, int radius, const cv::Scalar& value);

// Engine images: gray from a CV_8UC1 matrix, colour from a CV_8UC3 matrix in its BGR byte order. A
// vertical resolution of 0 is the horizontal one.
LObj::CPtr<Image::IImage> GrayImage(const cv::Mat& gray, int resolution = 300, int verticalResolution = 0);
LObj::CPtr<Image::IImage> GrayImage(int width, int height, const CLevels& level, int resolution = 300,
                                    int verticalResolution = 0);
LObj::CPtr<Image::IImage> ColorImage(const cv::Mat& bgr, int resolution = 300);
LObj::CPtr<Image::IImage> ColorImage(int width, int height, const CColors& color, int resolution = 300);
// The pixels of a gray or colour engine image (CV_8UC1 or CV_8UC3 in BGR order).
cv::Mat MatOf(const Image::IImage* image);

// Black-and-white engine images: text pictures ('#' black) and masks (non-zero black).
// 255 where the picture has '#'.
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
bool SameMasks(const cv::Mat& a, const cv::Mat& b);

// Regions ("Image.Region").
LObj::CPtr<Image::IRegion> EmptyRegion();
LObj::CPtr<Image::IRegion> RectRegion(const LObj::CRect& rect);
LObj::CPtr<Image::IRegion> RegionOfRects(const std::vector<LObj::CRect>& rects);
// The pixels of [0, width) × [0, height) that belong.
LObj::CPtr<Image::IRegion> RegionOf(int width, int height, const CMembership& belongs);
// The non-zero pixels of a CV_8UC1 mask.
LObj::CPtr<Image::IRegion> RegionOf(const cv::Mat& mask);

} // namespace TestImages
