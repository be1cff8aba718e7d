/*
 * Converts between OpenCV masks and the engine's run-length images and regions. A non-zero mask
 * pixel is black; going in, strokesOf turns a row into half-open strokes closed by a sentinel, and
 * FromMask hands them to the image's writer line by line. Coming back, paintRow writes 255 over
 * the strokes of a line, so tests can compare plain matrices with SameMasks. Objects of the engine
 * are created by their registered names.
 */
#include "TestImages.h"

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <random>

namespace TestImages {

namespace {

LObj::CPtr<Image::IImageServices> services()
{
	return LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
}

// Row y of the mask as strokes and a terminator.
std::vector<Image::CRleStroke> strokesOf(const cv::Mat& mask, int y)
{
	// Pixels 0 1 1 0 1 give {1, 3}, {4, 5} and the sentinel; a white row gives the sentinel alone.
	std::vector<Image::CRleStroke> row;
	const uint8_t* pixels = mask.ptr<uint8_t>(y);
	for (int x = 0; x < mask.cols;) {
		if (pixels[x] == 0) {
			x++;
			continue;
		}
		const int start = x;
		while (x < mask.cols && pixels[x] != 0) {
			x++;
		}
		// x is now one past the run, or mask.cols when the run touches the right edge. The 16-bit
		// fields limit a mask to 32767 columns.
		row.push_back({static_cast<int16_t>(start), static_cast<int16_t>(x)});
	}
	row.push_back(Image::CRleStroke::Sentinel);
	return row;
}

void paintRow(cv::Mat& mask, int y, const Image::CRleStroke* row)
{
	for (; !row->IsSentinel(); row++) {
		for (int x = row->Start; x < row->End; x++) {
			mask.at<uint8_t>(y, x) = 255;
		}
	}
}

} // namespace

LObj::CPtr<Image::IImage> FromMask(const cv::Mat& mask, int resolution)
{
	LObj::CPtr<Image::IImage> image = services()->CreateBWImage(mask.cols, mask.rows, resolution);
	auto* writer = dynamic_cast<Image::IRLEImageWriter*>(image->GetWriter());
	for (int y = 0; y < mask.rows; y++) {
		const std::vector<Image::CRleStroke> row = strokesOf(mask, y);
		// The requested length counts the sentinel, and the line end set below lies just past it.
		Image::CRleStroke* buffer = writer->GetLineBuffer(y, static_cast<int>(row.size()));
		std::copy(row.begin(), row.end(), buffer);
		writer->SetLineEnd(y, buffer + row.size());
		writer->CommitLine(y);
	}
	return image;
}

cv::Mat MaskOf(const std::vector<std::string>& picture)
{
	// The first string sets the width, so the others must be at least as long; an empty picture
	// gives an empty mask.
	const int width = picture.empty() ? 0 : static_cast<int>(picture[0].size());
	cv::Mat mask(static_cast<int>(picture.size()), width, CV_8U, cv::Scalar(0));
	for (int y = 0; y < mask.rows; y++) {
		for (int x = 0; x < width; x++) {
			mask.at<uint8_t>(y, x) = picture[y][x] == '#' ? 255 : 0;
		}
	}
	return mask;
}

std::vector<Image::CRleStroke> RowsOf(const cv::Mat& mask)
{
	std::vector<Image::CRleStroke> rows;
	for (int y = 0; y < mask.rows; y++) {
		const std::vector<Image::CRleStroke> row = strokesOf(mask, y);
		rows.insert(rows.end(), row.begin(), row.end());
	}
	return rows;
}

LObj::CPtr<Image::IImage> FromPicture(const std::vector<std::string>& picture, int resolution)
{
	return FromMask(MaskOf(picture), resolution);
}

LObj::CPtr<Image::IImage> WhiteImage(int width, int height, int resolution)
{
	return services()->CreateBWImage(width, height, resolution);
}

cv::Mat ToMask(const Image::IImage* image)
{
	const Image::IImageInfo* info = image->GetImageInfo();
	cv::Mat mask(info->GetHeight(), info->GetWidth(), CV_8U, cv::Scalar(0));
	const auto* reader = dynamic_cast<const Image::IRLEImageReader*>(image->GetReader());
	for (int y = 0; y < mask.rows; y++) {
		// The strokes are read before the line is released, as the pointer belongs to the reader.
		paintRow(mask, y, reader->GetLine(y));
		reader->ReleaseLine(y);
	}
	return mask;
}

cv::Mat ToMask(const Image::IRegion* region, int width, int height)
{
	cv::Mat mask(height, width, CV_8U, cv::Scalar(0));
	for (int y = 0; y < height; y++) {
		// Strokes are not clipped here, so the region must fit within the given width.
		paintRow(mask, y, region->GetLine(y));
	}
	return mask;
}

cv::Mat RandomMask(int width, int height, double black, unsigned seed)
{
	// A fixed seed makes the mask repeatable from run to run.
	std::mt19937 random(seed);
	std::bernoulli_distribution isBlack(black);
	cv::Mat mask(height, width, CV_8U);
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			mask.at<uint8_t>(y, x) = isBlack(random) ? 255 : 0;
		}
	}
	return mask;
}

LObj::CPtr<Image::IRegion> RegionOfRects(const std::vector<LObj::CRect>& rects)
{
	LObj::CPtr<Image::IRegion> region =
	    LObj::CheckedCast<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
	region->FromRects(rects.data(), static_cast<int>(rects.size()));
	return region;
}

bool SameMasks(const cv::Mat& a, const cv::Mat& b)
{
	// Sizes are compared first because OpenCV throws when it compares matrices of different sizes.
	// Values must match exactly: 1 and 255 differ.
	return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

} // namespace TestImages
