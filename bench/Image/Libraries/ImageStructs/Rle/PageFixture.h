#pragma once
// A synthetic 600 dpi A4 page (4960 × 7016) of text: lines of glyphs cut from a small random font,
// so that runs are coherent both along rows and down columns, as on a scanned page. The same page
// is given as a byte mask (0 white, 255 black) for the OpenCV peers and as packed 1-bit rows.

#include <RLEImage.h>
#include <RLELine.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace RleBench {

inline constexpr int PageWidth = 4960;
inline constexpr int PageHeight = 7016;

inline cv::Mat MakePageMask(unsigned seed)
{
	constexpr int cell = 8;         // font pixel size
	constexpr int glyphColumns = 5; // font grid
	constexpr int glyphRows = 7;
	constexpr int margin = 300;
	constexpr int lineGap = 40;
	std::mt19937 random(seed);
	std::vector<std::vector<uint8_t>> font(64, std::vector<uint8_t>(glyphColumns * glyphRows));
	for (auto& glyph : font) {
		for (uint8_t& pixel : glyph) {
			pixel = std::bernoulli_distribution(0.45)(random) ? 255 : 0;
		}
	}
	cv::Mat page(PageHeight, PageWidth, CV_8UC1, cv::Scalar(0));
	const int glyphWidth = glyphColumns * cell;
	const int glyphHeight = glyphRows * cell;
	std::uniform_int_distribution<int> pickGlyph(0, 63);
	std::uniform_int_distribution<int> wordLength(2, 9);
	for (int top = margin; top + glyphHeight < PageHeight - margin; top += glyphHeight + lineGap) {
		int x = margin;
		while (x + glyphWidth < PageWidth - margin) {
			for (int letters = wordLength(random); letters > 0 && x + glyphWidth < PageWidth - margin;
			     letters--) {
				const auto& glyph = font[pickGlyph(random)];
				for (int row = 0; row < glyphRows; row++) {
					for (int column = 0; column < glyphColumns; column++) {
						if (glyph[row * glyphColumns + column]) {
							page(cv::Rect(x + column * cell, top + row * cell, cell, cell)).setTo(255);
						}
					}
				}
				x += glyphWidth + cell;
			}
			x += 3 * cell;
		}
	}
	return page;
}

// Packed rows, bit 7 of byte 0 first, one bit = black, rows padded to 4 bytes.
inline constexpr int PackedStride = (PageWidth + 31) / 32 * 4;

inline std::vector<uint8_t> PackMask(const cv::Mat& mask)
{
	std::vector<uint8_t> bits(static_cast<size_t>(PackedStride) * mask.rows, 0);
	for (int y = 0; y < mask.rows; y++) {
		const uint8_t* row = mask.ptr<uint8_t>(y);
		for (int x = 0; x < mask.cols; x++) {
			if (row[x]) {
				bits[static_cast<size_t>(y) * PackedStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
			}
		}
	}
	return bits;
}

// Two different pages in every form the benchmarks use, made once.
struct CPages
{
	cv::Mat MaskA = MakePageMask(1);
	cv::Mat MaskB = MakePageMask(2);
	std::vector<uint8_t> BitsA = PackMask(MaskA);
	std::vector<uint8_t> BitsB = PackMask(MaskB);
	// Room for any rows of the page: (width + 3) / 2 slots per row.
	std::vector<Image::CRleStroke> LinesA = convert(BitsA);
	std::vector<Image::CRleStroke> LinesB = convert(BitsB);
	CRLEImage ImageA = CRLEImage(BitsA.data(), {PageWidth, PageHeight}, 4, true).Compact();

	static std::vector<Image::CRleStroke> convert(const std::vector<uint8_t>& bits)
	{
		std::vector<Image::CRleStroke> lines(static_cast<size_t>(PageHeight) * ((PageWidth + 3) / 2));
		RLELine::BMP2RLE(bits.data(), PageWidth, lines.data(), true, 4, PageHeight);
		return lines;
	}
};

inline const CPages& Pages()
{
	static const CPages pages;
	return pages;
}

// Rows of runs, each ended by its terminator, painted into a byte mask (255 black).
inline cv::Mat MaskOfLines(const Image::CRleStroke* lines, int width, int height)
{
	cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
	for (int y = 0; y < height; y++, lines++) {
		for (; !lines->IsSentinel(); lines++) {
			mask.row(y).colRange(lines->Start, lines->End).setTo(255);
		}
	}
	return mask;
}

// Empty when the masks are equal, else where they first differ.
inline std::string MaskDifference(const cv::Mat& ours, const cv::Mat& peer)
{
	if (ours.size() != peer.size()) {
		return "the sizes differ";
	}
	cv::Mat differing;
	cv::compare(ours, peer, differing, cv::CMP_NE);
	std::vector<cv::Point> points;
	cv::findNonZero(differing, points);
	if (points.empty()) {
		return {};
	}
	return std::to_string(points.size()) + " pixels differ, the first at (" + std::to_string(points[0].x) +
	       ", " + std::to_string(points[0].y) + ")";
}

// The agreement of each pair, run before anything is timed.
std::string SameRuns();
std::string SameBits();
std::string SameUnion();
std::string SameHalf();
std::string SameOneAndHalf();
std::string SameTranspose();
std::string SameExpansion();
std::string SameContraction();

} // namespace RleBench
