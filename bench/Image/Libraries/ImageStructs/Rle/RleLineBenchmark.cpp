// Conversion between packed bitmaps and run-length rows against plain conversions that give the
// same output (byte by byte, whole white or black bytes skipped; OpenCV has no run-length form),
// and the union of two pages row by row against cv::bitwise_or of the same pages as byte masks.

#include "PageFixture.h"

#include <RLELine.h>

#include <opencv2/core.hpp>

#include <cstring>

#include <benchmark/benchmark.h>

namespace {

using Image::CRleStroke;
using namespace RleBench;

void BMP2RLE(benchmark::State& state)
{
	const CPages& pages = Pages();
	// Sized like LinesA, with 2481 slots a row: strictly alternating pixels give 2480 runs, and
	// the terminator takes one more.
	std::vector<CRleStroke> lines(pages.LinesA.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    RLELine::BMP2RLE(pages.BitsA.data(), PageWidth, lines.data(), true, 4, PageHeight));
		// Makes the compiler treat the written runs as observed; the returned pointer alone would
		// not cover them all.
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BMP2RLE)->Unit(benchmark::kMillisecond);

void RLE2BMP(benchmark::State& state)
{
	const CPages& pages = Pages();
	std::vector<uint8_t> bits(pages.BitsA.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    RLELine::RLE2BMP(pages.LinesA.data(), bits.data(), PageWidth, true, 4, PageHeight));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(RLE2BMP)->Unit(benchmark::kMillisecond);

// The runs of one packed row and its terminator.
CRleStroke* plainRuns(const uint8_t* row, int width, CRleStroke* out)
{
	// Doubles as the state: -1 while in white, otherwise the first pixel of the open run.
	int start = -1;
	for (int x = 0; x < width;) {
		const uint8_t byte = row[x >> 3];
		// A whole byte is skipped only if it cannot change the state: 0x00 outside a run, 0xFF
		// inside one. It must be aligned and lie wholly within the width, so that padding bits are
		// never taken for pixels.
		if ((x & 7) == 0 && x + 8 <= width && byte == (start < 0 ? 0x00 : 0xFF)) {
			x += 8;
			continue;
		}
		// Bit 7 is the leftmost pixel: x = 10 tests 0x20 in byte 1.
		const bool black = (byte & (0x80 >> (x & 7))) != 0;
		if (black && start < 0) {
			start = x;
		} else if (!black && start >= 0) {
			*out++ = {static_cast<int16_t>(start), static_cast<int16_t>(x)};
			start = -1;
		}
		x++;
	}
	// A run touching the right edge meets no white pixel to close it, so it is closed here at the
	// width.
	if (start >= 0) {
		*out++ = {static_cast<int16_t>(start), static_cast<int16_t>(width)};
	}
	*out++ = CRleStroke::Sentinel;
	// Just past the terminator, where the next row's runs begin.
	return out;
}

CRleStroke* plainBitsToRuns(const uint8_t* bits, CRleStroke* out)
{
	for (int y = 0; y < PageHeight; y++) {
		// Rows take as many slots as they have runs, with no gaps, so each row's output starts
		// where the previous one ended. The input rows, by contrast, lie at a fixed stride.
		out = plainRuns(bits + static_cast<size_t>(y) * PackedStride, PageWidth, out);
	}
	return out;
}

// Sets the bits of [start, end) of a cleared row: the partial bytes at both ends, whole bytes between.
void setBits(uint8_t* row, int start, int end)
{
	// Start is rounded up to a byte and end down, so firstWhole exceeds lastWhole only when the
	// run lies strictly inside one byte. For [3, 6) they are 1 and 0, and the mask is 0x1F & 0xFC
	// = 0x1C, pixels 3 to 5.
	const int firstWhole = (start + 7) >> 3;
	const int lastWhole = end >> 3;
	if (firstWhole > lastWhole) {
		row[start >> 3] |= static_cast<uint8_t>((0xFF >> (start & 7)) & (0xFF00 >> (end & 7)));
		return;
	}
	if ((start & 7) != 0) {
		row[start >> 3] |= static_cast<uint8_t>(0xFF >> (start & 7));
	}
	// The length may be zero: [5, 10) has no whole byte, and gets 0x07 in byte 0 and 0xC0 in byte
	// 1.
	std::memset(row + firstWhole, 0xFF, static_cast<size_t>(lastWhole - firstWhole));
	// With end on a byte boundary nothing is left to set, and row[lastWhole] would lie past the
	// run: for end = 4960 it is byte 620, one beyond the row.
	if ((end & 7) != 0) {
		row[lastWhole] |= static_cast<uint8_t>(0xFF00 >> (end & 7));
	}
}

void plainRunsToBits(const CRleStroke* lines, uint8_t* bits)
{
	// setBits only ORs bits in, because neighbouring runs can share a byte, so the buffer must
	// start at zero in each call.
	std::memset(bits, 0, static_cast<size_t>(PackedStride) * PageHeight);
	// The inner loop stops on the terminator and the outer step moves over it to the next row.
	for (int y = 0; y < PageHeight; y++, lines++) {
		for (; !lines->IsSentinel(); lines++) {
			setBits(bits + static_cast<size_t>(y) * PackedStride, lines->Start, lines->End);
		}
	}
}

void PlainBitsToRuns(benchmark::State& state)
{
	std::vector<CRleStroke> lines(Pages().LinesA.size());
	for (auto _ : state) {
		benchmark::DoNotOptimize(plainBitsToRuns(Pages().BitsA.data(), lines.data()));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(PlainBitsToRuns)->Unit(benchmark::kMillisecond);

void PlainRunsToBits(benchmark::State& state)
{
	std::vector<uint8_t> bits(Pages().BitsA.size());
	for (auto _ : state) {
		plainRunsToBits(Pages().LinesA.data(), bits.data());
		benchmark::DoNotOptimize(bits.data());
		benchmark::ClobberMemory();
	}
}
BENCHMARK(PlainRunsToBits)->Unit(benchmark::kMillisecond);

void LineOr(benchmark::State& state)
{
	const CPages& pages = Pages();
	std::vector<CRleStroke> out(pages.LinesA.size());
	for (auto _ : state) {
		const CRleStroke* a = pages.LinesA.data();
		const CRleStroke* b = pages.LinesB.data();
		CRleStroke* dst = out.data();
		for (int y = 0; y < PageHeight; y++) {
			// The returned pointer is where the next row's union goes, so the output is packed
			// like the inputs.
			dst = RLELine::Or(a, b, dst);
			// Each row is found by its terminator.
			while (!(a++)->IsSentinel()) {
			}
			// The postfix increment also passes the terminator, leaving the pointer at the next
			// row's first entry; a blank row moves it by one.
			while (!(b++)->IsSentinel()) {
			}
		}
		benchmark::DoNotOptimize(dst);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(LineOr)->Unit(benchmark::kMillisecond);

void CvBitwiseOr(benchmark::State& state)
{
	const CPages& pages = Pages();
	cv::Mat out(PageHeight, PageWidth, CV_8UC1);
	for (auto _ : state) {
		cv::bitwise_or(pages.MaskA, pages.MaskB, out);
		benchmark::DoNotOptimize(out.data);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(CvBitwiseOr)->Unit(benchmark::kMillisecond);

} // namespace

namespace RleBench {

std::string SameRuns()
{
	std::vector<CRleStroke> ours(Pages().LinesA.size());
	std::vector<CRleStroke> peer(Pages().LinesA.size());
	const CRleStroke* oursEnd =
	    RLELine::BMP2RLE(Pages().BitsA.data(), PageWidth, ours.data(), true, 4, PageHeight);
	const CRleStroke* peerEnd = plainBitsToRuns(Pages().BitsA.data(), peer.data());
	// Lengths are compared first, so memcmp sees only two filled ranges of equal size.
	if (oursEnd - ours.data() != peerEnd - peer.data() ||
	    std::memcmp(ours.data(), peer.data(), (peerEnd - peer.data()) * sizeof(CRleStroke)) != 0) {
		return "the runs differ";
	}
	// Painting the runs and comparing with the source mask also catches an error that both
	// converters share.
	return MaskDifference(MaskOfLines(ours.data(), PageWidth, PageHeight), Pages().MaskA);
}

std::string SameBits()
{
	std::vector<uint8_t> ours(Pages().BitsA.size());
	std::vector<uint8_t> peer(Pages().BitsA.size());
	RLELine::RLE2BMP(Pages().LinesA.data(), ours.data(), PageWidth, true, 4, PageHeight);
	plainRunsToBits(Pages().LinesA.data(), peer.data());
	// Comparing with BitsA as well closes the round trip from bits to runs and back, padding bits
	// included.
	return ours == peer && peer == Pages().BitsA ? "" : "the packed rows differ";
}

std::string SameUnion()
{
	// Room for the runs of both pages together, so the union fits even if no runs merge.
	std::vector<CRleStroke> out(Pages().LinesA.size() + Pages().LinesB.size());
	const CRleStroke* a = Pages().LinesA.data();
	const CRleStroke* b = Pages().LinesB.data();
	CRleStroke* dst = out.data();
	for (int y = 0; y < PageHeight; y++) {
		dst = RLELine::Or(a, b, dst);
		while (!(a++)->IsSentinel()) {
		}
		while (!(b++)->IsSentinel()) {
		}
	}
	cv::Mat peer;
	cv::bitwise_or(Pages().MaskA, Pages().MaskB, peer);
	return MaskDifference(MaskOfLines(out.data(), PageWidth, PageHeight), peer);
}

} // namespace RleBench
