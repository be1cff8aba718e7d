/*
 * Builds gray images and regions for tests from callbacks asked pixel by pixel, or from OpenCV
 * matrices. Images are filled line by line through the image's writer, and regions grow by one
 * rectangle for each run in a row. The matrix variants only wrap the matrix in a callback and use
 * the same loops.
 */
#pragma once
// Gray images and regions for the region feature tests, described by pixel functions or OpenCV masks.

#include <Image/ImageServices.h>
#include <Image/Region.h>
#include <LObj/Registry.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>

namespace RegionFeaturesTests {

using CPixels = std::function<int(int x, int y)>;
using CMembership = std::function<bool(int x, int y)>;

inline LObj::CPtr<Image::IImage> grayImage(int width, int height, const CPixels& pixels)
{
	const auto services =
	    LObj::CastOrFail<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	LObj::CPtr<Image::IImage> image = services->CreateGrayImage(width, height, 300, 4);
	auto& writer = dynamic_cast<Image::IGrayImageWriter&>(*image->GetWriter());
	for (int y = 0; y < height; y++) {
		uint8_t* row = writer.GetLineBuffer(y);
		for (int x = 0; x < width; x++) {
			// The cast keeps the low eight bits: 256 is stored as 0 and -1 as 255.
			row[x] = static_cast<uint8_t>(pixels(x, y));
		}
		writer.CommitLine(y);
	}
	return image;
}

inline LObj::CPtr<Image::IImage> matToImage(const cv::Mat& mat)
{
	// OpenCV takes the row first, and the matrix must hold single bytes.
	return grayImage(mat.cols, mat.rows, [&](int x, int y) { return mat.at<uint8_t>(y, x); });
}

inline LObj::CPtr<Image::IRegion> emptyRegion()
{
	return LObj::CastOrFail<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
}

// The pixels of [0, width) × [0, height) that belong.
inline LObj::CPtr<Image::IRegion> regionOf(int width, int height, const CMembership& belongs)
{
	LObj::CPtr<Image::IRegion> region = emptyRegion();
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width;) {
			if (!belongs(x, y)) {
				x++;
				continue;
			}
			const int start = x;
			// The run's first pixel is asked for twice, so the callback must answer the same each
			// time.
			while (x < width && belongs(x, y)) {
				x++;
			}
			region->AddRect({start, y, x, y + 1});
		}
	}
	return region;
}

inline LObj::CPtr<Image::IRegion> rectRegion(const LObj::CRect& rect)
{
	LObj::CPtr<Image::IRegion> region = emptyRegion();
	region->SetRect(rect);
	return region;
}

inline LObj::CPtr<Image::IRegion> maskToRegion(const cv::Mat& mask)
{
	return regionOf(mask.cols, mask.rows, [&](int x, int y) { return mask.at<uint8_t>(y, x) != 0; });
}

} // namespace RegionFeaturesTests
