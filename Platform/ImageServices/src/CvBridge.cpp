/*
 * Moves pixels between the engine's images and OpenCV matrices in both directions. Reading goes
 * through ImageToMat, which wraps the buffer of an in-memory gray or colour image or else copies
 * rows from a reader; the gray and colour variants convert its result only when the channel count
 * differs. Writing goes through CreateImageWithView, whose view lets OpenCV fill the new image's
 * own buffer, or through MaskRowToRuns, which turns mask rows into black runs.
 */
#include "CvBridge.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Image::EngineServices {

namespace {

// The engine runs image work on its callers' threads: OpenCV starts none of its own.
const bool singleThreaded = [] {
	cv::setNumThreads(0);
	return true;
}();

// Runs are half-open and the list ends at a sentinel: with a width of 6, the run 2 to 4 gives 255
// 255 0 0 255 255.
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
		// No row step is given, so OpenCV takes the rows as packed without padding. The const_cast
		// is there because cv::Mat accepts only a non-const pointer.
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
	// A one-channel matrix is returned as it came, so it may still share the image's buffer.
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
		// The view only borrows the pixels; it must not outlive the image.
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
	// Size and type already match, so copyTo writes into the image's buffer; on a mismatch it
	// would allocate a new one and leave the image unfilled.
	mat.copyTo(view);
	return LObj::CPtr<IImage>(image.Ptr());
}

// `runs` needs room for (width + 1) / 2 entries, the case of every second column black, and width
// must fit int16_t. No sentinel is written.
int MaskRowToRuns(const uint8_t* row, int width, CRleStroke* runs, uint8_t threshold)
{
	int count = 0;
	// The first column of the run that is open, or -1.
	int start = -1;
	// Called at each colour change, from left to right: one call opens a run, the next closes it.
	const auto change = [&](int x) {
		if (start < 0) {
			start = x;
		} else {
			runs[count++] = CRleStroke{static_cast<int16_t>(start), static_cast<int16_t>(x)};
			start = -1;
		}
	};
	int x = 0;
#if defined(__SSE2__)
	// Sixty-four columns at a time: a bit for each black one; the columns whose colour differs from
	// the column before are the run ends. Unsigned bytes compare as signed once biased.
	const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
	const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80));
	const auto blackOf16 = [&](int from) {
		const __m128i values =
		    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from)), bias);
		return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(values, limit))));
	};
	for (; x + 64 <= width; x += 64) {
		const uint64_t black =
		    blackOf16(x) | blackOf16(x + 16) << 16 | blackOf16(x + 32) << 32 | blackOf16(x + 48) << 48;
		// Bit 0 takes the colour of the column before the block, so a run can continue across
		// blocks. Black columns 1 and 2 give black 0110, before 1100 and changes 1010: the run
		// opens at 1 and closes at 3.
		const uint64_t before = (black << 1) | (start >= 0 ? 1u : 0u);
		for (uint64_t changes = black ^ before; changes != 0; changes &= changes - 1) {
			change(x + __builtin_ctzll(changes));
		}
	}
#endif
	for (; x < width; x++) {
		if ((row[x] > threshold) != (start >= 0)) {
			change(x);
		}
	}
	// A run that touches the right edge has no colour change to close it.
	if (start >= 0) {
		change(width);
	}
	return count;
}

LObj::CPtr<IImage> MaskToBWImage(const cv::Mat& blackMask, int horizontalResolution, int verticalResolution,
                                 uint8_t threshold)
{
	LOBJ_CHECK(blackMask.type() == CV_8UC1);
	LObj::CPtr<CBWImage> image(
	    new CBWImage(blackMask.cols, blackMask.rows, horizontalResolution, verticalResolution));
	// Half the width plus 2 exceeds the worst case: 4 entries for a width of 5, where at most 3
	// runs fit.
	std::vector<CRleStroke> runs(blackMask.cols / 2 + 2);
	for (int y = 0; y < blackMask.rows; y++) {
		const int count = MaskRowToRuns(blackMask.ptr(y), blackMask.cols, runs.data(), threshold);
		image->SetRow(y, runs.data(), count);
	}
	return LObj::CPtr<IImage>(image.Ptr());
}

} // namespace Image::EngineServices
