#include "CvBridge.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace Image::EngineServices {

namespace {

// The engine runs image work on its callers' threads: OpenCV starts none of its own.
const bool singleThreaded = [] {
	cv::setNumThreads(0);
	return true;
}();

void fillRowFromRuns(const CRleStroke* runs, uint8_t* row, int width)
{
	std::memset(row, 255, width);
	for (; !runs->IsSentinel(); runs++) {
		std::memset(row + runs->Start, 0, runs->End - runs->Start);
	}
}

} // namespace

cv::Mat ImageToMat(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	switch (image->GetFormat()) {
	case IF_Gray: {
		if (const auto* memory = dynamic_cast<const CGrayImage*>(image)) {
			return cv::Mat(height, width, CV_8UC1, const_cast<uint8_t*>(memory->Pixels()));
		}
		const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		cv::Mat mat(height, width, CV_8UC1);
		for (int y = 0; y < height; y++) {
			std::memcpy(mat.ptr(y), reader->GetLine(y), width);
			reader->ReleaseLine(y);
		}
		return mat;
	}
	case IF_Color: {
		if (const auto* memory = dynamic_cast<const CColorImage*>(image)) {
			return cv::Mat(height, width, CV_8UC3, const_cast<CRGBColor*>(memory->Pixels()));
		}
		const auto* reader = dynamic_cast<const IRGBImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		cv::Mat mat(height, width, CV_8UC3);
		for (int y = 0; y < height; y++) {
			std::memcpy(mat.ptr(y), reader->GetLine(y), static_cast<size_t>(width) * 3);
			reader->ReleaseLine(y);
		}
		return mat;
	}
	case IF_BlackAndWhite: {
		const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
		LOBJ_CHECK(reader != nullptr);
		cv::Mat mat(height, width, CV_8UC1);
		for (int y = 0; y < height; y++) {
			fillRowFromRuns(reader->GetLine(y), mat.ptr(y), width);
			reader->ReleaseLine(y);
		}
		return mat;
	}
	}
	LOBJ_CHECK(false);
	return {};
}

cv::Mat ImageToGrayMat(const IImage* image)
{
	cv::Mat mat = ImageToMat(image);
	if (mat.channels() == 3) {
		cv::Mat gray;
		cv::cvtColor(mat, gray, cv::COLOR_BGR2GRAY);
		return gray;
	}
	return mat;
}

cv::Mat ImageToColorMat(const IImage* image)
{
	cv::Mat mat = ImageToMat(image);
	if (mat.channels() == 1) {
		cv::Mat color;
		cv::cvtColor(mat, color, cv::COLOR_GRAY2BGR);
		return color;
	}
	return mat;
}

LObj::CPtr<CImageBase> CreateImageWithView(TImageFormat format, int width, int height,
                                           int horizontalResolution, int verticalResolution, cv::Mat& view)
{
	if (format == IF_Gray) {
		LObj::CPtr<CGrayImage> image(new CGrayImage(width, height, horizontalResolution, verticalResolution));
		view = cv::Mat(height, width, CV_8UC1, image->Pixels());
		return LObj::CPtr<CImageBase>(image.Ptr());
	}
	LOBJ_CHECK(format == IF_Color);
	LObj::CPtr<CColorImage> image(new CColorImage(width, height, horizontalResolution, verticalResolution));
	view = cv::Mat(height, width, CV_8UC3, image->Pixels());
	return LObj::CPtr<CImageBase>(image.Ptr());
}

LObj::CPtr<IImage> MatToImage(const cv::Mat& mat, int horizontalResolution, int verticalResolution)
{
	LOBJ_CHECK(mat.depth() == CV_8U && (mat.channels() == 1 || mat.channels() == 3));
	cv::Mat view;
	LObj::CPtr<CImageBase> image =
	    CreateImageWithView(mat.channels() == 1 ? IF_Gray : IF_Color, mat.cols, mat.rows,
	                        horizontalResolution, verticalResolution, view);
	mat.copyTo(view);
	return LObj::CPtr<IImage>(image.Ptr());
}

int MaskRowToRuns(const uint8_t* row, int width, CRleStroke* runs)
{
	int count = 0;
	int x = 0;
	while (x < width) {
		while (x < width && row[x] == 0) {
			x++;
		}
		if (x == width) {
			break;
		}
		const int start = x;
		while (x < width && row[x] != 0) {
			x++;
		}
		runs[count++] = CRleStroke{static_cast<int16_t>(start), static_cast<int16_t>(x)};
	}
	return count;
}

LObj::CPtr<IImage> MaskToBWImage(const cv::Mat& blackMask, int horizontalResolution, int verticalResolution)
{
	LOBJ_CHECK(blackMask.type() == CV_8UC1);
	LObj::CPtr<CBWImage> image(
	    new CBWImage(blackMask.cols, blackMask.rows, horizontalResolution, verticalResolution));
	std::vector<CRleStroke> runs(blackMask.cols / 2 + 2);
	for (int y = 0; y < blackMask.rows; y++) {
		const int count = MaskRowToRuns(blackMask.ptr(y), blackMask.cols, runs.data());
		image->SetRow(y, runs.data(), count);
	}
	return LObj::CPtr<IImage>(image.Ptr());
}

} // namespace Image::EngineServices
