#pragma once
// Helpers over 256-bin lightness histograms and over plain integer arrays: the lightness histogram
// of a region of a colour image (optionally of one hue set), smoothing and normalisation, simple
// statistics, extreme bins, and scans that walk a range while a condition holds.
//
// Range functions take h, a first index `from` and an end index `to` (exclusive) and check nothing:
// the caller keeps the range inside the array. Sums are kept in 64 bits.

#include <ColorConverter.h>

#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Matrix.h>

namespace Image {

class CImageHistogramHelper
{
public:
	using CHistogram = LObj::CVector<int, 256>;

	// Counts the lightness of `image` over the region's pixels, only where the hue (byte 2 of the
	// pixels of `hueImage`) lies in the filter's set (every pixel with CTF_None), then smooths.
	// Both images must be colour images holding the region.
	static void CalculateBrightnessHistogram(const IImage* image, const IImage* hueImage,
	                                         const IRegion* region, TColorToFilter filter,
	                                         CHistogram& histogram);
	// Five passes of the (1, 2, 1) / 4 filter, (2, 1) / 3 at the ends.
	static void SmoothHistogram(CHistogram& histogram);
	// Clears the bins that hold less than 1/5120 of the total; the others may lose one to rounding.
	static void NormalizeHistogram(CHistogram& histogram);

	// The mean bin (truncated); total must be positive.
	static int Mean(const CHistogram& histogram, int total);
	// The sample standard deviation around the given mean; 0 for a total below 2.
	static float Sigma(const CHistogram& histogram, int mean, int total);
	// 255 when every bin is zero.
	static int FirstNonZeroBin(const CHistogram& histogram);
	// 0 when every bin is zero.
	static int LastNonZeroBin(const CHistogram& histogram);

	// Index of the smallest or largest value in [from, to), the first one on ties; `from` for fewer
	// than two elements.
	static int Min(const int* h, int from, int to);
	static int Max(const int* h, int from, int to);
	// The same scanning down from to - 1 (the last index on ties); to - 1 for fewer than two elements.
	static int ReverseMin(const int* h, int from, int to);
	static int ReverseMax(const int* h, int from, int to);

	// Walk i = from .. to - 1 while h[i] compares so with the value; the first index where it does
	// not, else max(from, to).
	static int ScanWhileE(const int* h, int from, int to, int value);
	static int ScanWhileNE(const int* h, int from, int to, int value);
	static int ScanWhileL(const int* h, int from, int to, int value);
	static int ScanWhileG(const int* h, int from, int to, int value);
	static int ScanWhileLE(const int* h, int from, int to, int value);
	static int ScanWhileGE(const int* h, int from, int to, int value);
	// Walk i = to - 1 down to from; the first index where the comparison fails, else min(from, to) - 1.
	static int ReverseScanWhileE(const int* h, int from, int to, int value);
	static int ReverseScanWhileNE(const int* h, int from, int to, int value);
	static int ReverseScanWhileL(const int* h, int from, int to, int value);
	static int ReverseScanWhileG(const int* h, int from, int to, int value);
	static int ReverseScanWhileLE(const int* h, int from, int to, int value);
	static int ReverseScanWhileGE(const int* h, int from, int to, int value);
	// Walk i = from + 1 .. to - 1 while h[i] - h[i - 1] compares so with the slope; else
	// max(to, from + 1).
	static int ScanWhileSlopeE(const int* h, int from, int to, int slope);
	static int ScanWhileSlopeNE(const int* h, int from, int to, int slope);
	static int ScanWhileSlopeL(const int* h, int from, int to, int slope);
	static int ScanWhileSlopeG(const int* h, int from, int to, int slope);
	static int ScanWhileSlopeLE(const int* h, int from, int to, int slope);
	static int ScanWhileSlopeGE(const int* h, int from, int to, int slope);
	// Walk i = to - 1 down to from + 1 on the same slope; else min(from, to - 1).
	static int ReverseScanWhileSlopeE(const int* h, int from, int to, int slope);
	static int ReverseScanWhileSlopeNE(const int* h, int from, int to, int slope);
	static int ReverseScanWhileSlopeL(const int* h, int from, int to, int slope);
	static int ReverseScanWhileSlopeG(const int* h, int from, int to, int slope);
	static int ReverseScanWhileSlopeLE(const int* h, int from, int to, int slope);
	static int ReverseScanWhileSlopeGE(const int* h, int from, int to, int slope);

	// Adds i · h[i] for i = from .. to - 1 and returns the first i at which the sum reaches the limit;
	// else to (from when the range is empty).
	static int ScanWhileSumL(const int* h, int from, int to, int limit);
	// The same for i = to - 1 down to from; else min(from, to) - 1.
	static int ReverseScanWhileSumL(const int* h, int from, int to, int limit);

private:
	// Tests take the single smoothing pass.
	friend class CImageHistogramHelperTestAccess;

	// One smoothing pass from source into target.
	static void applyFilter(const CHistogram& source, CHistogram& target);
};

} // namespace Image
