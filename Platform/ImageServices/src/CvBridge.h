#pragma once
// Between the engine's images and OpenCV matrices. In-memory gray and colour images are wrapped
// without copying; other images are copied row by row. Black-and-white images become 8-bit
// matrices with black 0 and white 255.

#include "MemoryImage.h"

#include <opencv2/core.hpp>

namespace Image::EngineServices {

// The image's pixels as CV_8UC1 (black-and-white, gray) or CV_8UC3 (colour, BGR). The matrix may
// share the image's buffer: do not write into it and keep the image alive while it is used.
cv::Mat ImageToMat(const IImage* image);
// The image as CV_8UC1 gray (colour converted by luminance) or CV_8UC3 colour (gray replicated).
cv::Mat ImageToGrayMat(const IImage* image);
cv::Mat ImageToColorMat(const IImage* image);

// A new in-memory image of the format whose pixels OpenCV may write through `view` (same
// buffer): CV_8UC1 for gray, CV_8UC3 for colour. Not for black-and-white.
LObj::CPtr<CImageBase> CreateImageWithView(TImageFormat format, int width, int height,
                                           int horizontalResolution, int verticalResolution, cv::Mat& view);

// A new image holding the matrix (CV_8UC1 gives gray, CV_8UC3 colour), pixels copied.
LObj::CPtr<IImage> MatToImage(const cv::Mat& mat, int horizontalResolution, int verticalResolution);
// A black-and-white image of the 8-bit matrix: its values above the threshold black (with 0, every
// non-zero value of a mask).
LObj::CPtr<IImage> MaskToBWImage(const cv::Mat& blackMask, int horizontalResolution, int verticalResolution,
                                 uint8_t threshold = 0);

// Writes the black runs of an 8-bit row (values above the threshold black) into `runs`; returns
// their count.
int MaskRowToRuns(const uint8_t* row, int width, CRleStroke* runs, uint8_t threshold = 0);

} // namespace Image::EngineServices
