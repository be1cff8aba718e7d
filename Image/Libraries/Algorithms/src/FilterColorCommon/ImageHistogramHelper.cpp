/*
 * Builds a 256-bin lightness histogram of an image region, optionally restricted to pixels whose
 * hue passes a colour filter, and offers the tools to analyse such a histogram. Counting goes
 * stroke by stroke into a counter with interleaved tables, whose totals are then stored as ints
 * and smoothed. The analysis functions keep no state: some take a whole histogram, others a raw
 * bin pointer with a half-open range from..to. The forward and reverse scans return the bin where
 * a condition first fails, or a position at the far end of the range when it holds throughout.
 */
#include <ImageHistogramHelper.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>

namespace Image {

namespace {

const int binCount = 256;

// The right and bottom sides are exclusive, so a rectangle that ends exactly at the width or
// height still fits.
bool holdsRect(const IImage* image, const LObj::CRect& rect)
{
	const IImageInfo* info = image->GetImageInfo();
	LOBJ_CHECK(info != nullptr);
	return rect.left >= 0 && rect.top >= 0 && rect.right <= info->GetWidth() &&
	       rect.bottom <= info->GetHeight();
}

// Lightness counts of one region: four interleaved 32-bit tables (neighbouring pixels of one
// lightness do not wait on each other's increment), emptied into 64-bit totals before they can
// overflow.
class CLightnessCounter
{
public:
	void CountAll(const CRGBColor* row, int start, int end)
	{
		makeRoom(end - start);
		int x = start;
		for (; x + 4 <= end; x += 4) {
			parts[0][CColorConverter::CalcLum(row[x])]++;
			parts[1][CColorConverter::CalcLum(row[x + 1])]++;
			parts[2][CColorConverter::CalcLum(row[x + 2])]++;
			parts[3][CColorConverter::CalcLum(row[x + 3])]++;
		}
		for (; x < end; x++) {
			parts[0][CColorConverter::CalcLum(row[x])]++;
		}
	}
	// The hue is read from the Red channel of the hue image, the lightness from the source image
	// at the same x. Adding 0 or 1 instead of branching keeps the loop uniform, and x & 3 spreads
	// neighbouring pixels over the four tables.
	void CountInHueSet(const CRGBColor* row, const CRGBColor* hueRow,
	                   const std::array<bool, binCount>& hueSet, int start, int end)
	{
		makeRoom(end - start);
		for (int x = start; x < end; x++) {
			parts[x & 3][CColorConverter::CalcLum(row[x])] += hueSet[hueRow[x].Red] ? 1 : 0;
		}
	}
	void StoreTo(CImageHistogramHelper::CHistogram& histogram)
	{
		flush();
		for (int i = 0; i < binCount; i++) {
			// The totals are 64-bit but the histogram holds ints, so a bin that does not fit is an
			// error instead of a wrapped count.
			LOBJ_CHECK(totals[i] <= INT_MAX);
			histogram[i] = static_cast<int>(totals[i]);
		}
	}

private:
	uint32_t parts[4][binCount] = {};
	int64_t totals[binCount] = {};
	// Upper bound of any single cell in parts: the number of pixels offered since the last flush,
	// whether or not the hue set let them count.
	int64_t pending = 0;

	void makeRoom(int count)
	{
		// Flushing happens before the new pixels are counted, so even if all of them fell into one
		// cell it could not pass the 32-bit limit.
		if (pending + count > UINT32_MAX) {
			flush();
		}
		pending += count;
	}
	void flush()
	{
		for (int i = 0; i < binCount; i++) {
			totals[i] += int64_t{parts[0][i]} + parts[1][i] + parts[2][i] + parts[3][i];
			parts[0][i] = parts[1][i] = parts[2][i] = parts[3][i] = 0;
		}
		pending = 0;
	}
};

// Returns the first bin in from..to−1 that fails the comparison. When none fails the result is to,
// and for an empty range it is the larger bound.
template <class TCompare> int scanWhile(const int* h, int from, int to, int value, TCompare compare)
{
	for (int i = from; i < to; i++) {
		if (!compare(h[i], value)) {
			return i;
		}
	}
	return std::max(from, to);
}

// Mirror of scanWhile, starting at to − 1. When no bin fails the result is from − 1, which is −1
// for a range that starts at 0, so callers must check it before using it as an index.
template <class TCompare> int reverseScanWhile(const int* h, int from, int to, int value, TCompare compare)
{
	for (int i = to - 1; i >= from; i--) {
		if (!compare(h[i], value)) {
			return i;
		}
	}
	return std::min(from, to) - 1;
}

int64_t slopeAt(const int* h, int i)
{
	return int64_t{h[i]} - h[i - 1];
}

// The slope at i needs bin i − 1, so the walk starts at from + 1 and stays inside the range. With
// bins 1, 3, 6, 6 and the condition "greater than 0" the slopes are 2, 3, 0 and the result is 3.
template <class TCompare> int scanWhileSlope(const int* h, int from, int to, int slope, TCompare compare)
{
	for (int i = from + 1; i < to; i++) {
		if (!compare(slopeAt(h, i), int64_t{slope})) {
			return i;
		}
	}
	return std::max(to, from + 1);
}

// Walks the slopes from the right end. When all of them pass, the result is from itself and not
// from − 1, because from has no slope inside the range.
template <class TCompare>
int reverseScanWhileSlope(const int* h, int from, int to, int slope, TCompare compare)
{
	for (int i = to - 1; i >= from + 1; i--) {
		if (!compare(slopeAt(h, i), int64_t{slope})) {
			return i;
		}
	}
	return std::min(from, to - 1);
}

} // namespace

void CImageHistogramHelper::CalculateBrightnessHistogram(const IImage* image, const IImage* hueImage,
                                                         const IRegion* region, TColorToFilter filter,
                                                         CHistogram& histogram)
{
	histogram = CHistogram();
	LOBJ_CHECK(image != nullptr && hueImage != nullptr && region != nullptr);
	const auto* reader = dynamic_cast<const IRGBImageReader*>(image->GetReader());
	const auto* hueReader = dynamic_cast<const IRGBImageReader*>(hueImage->GetReader());
	LOBJ_CHECK(reader != nullptr && hueReader != nullptr);

	const LObj::CRect rect = region->GetBoundingRect();
	if (!rect.IsRectEmpty()) {
		// Never read outside either image.
		LOBJ_CHECK(holdsRect(image, rect) && holdsRect(hueImage, rect));
		// A filter is looked at only when there is a pixel to filter.
		LOBJ_CHECK(filter >= CTF_Red && filter <= CTF_None);
	}
	// The filter is evaluated once per possible hue, so the pixel loop needs only a table lookup.
	// For CTF_None the table stays all false and is not consulted.
	std::array<bool, binCount> hueSet{};
	if (filter >= CTF_Red && filter <= CTF_Yellow) {
		for (int hue = 0; hue < binCount; hue++) {
			hueSet[hue] = HueIsToBeFiltered(static_cast<unsigned char>(hue), filter);
		}
	}

	CLightnessCounter counter;
	for (int y = rect.top; y < rect.bottom; y++) {
		const CRleStroke* strokes = region->GetLine(y);
		const CRGBColor* row = reader->GetLine(y);
		const CRGBColor* hueRow = hueReader->GetLine(y);
		for (; !strokes->IsSentinel(); strokes++) {
			if (filter == CTF_None) {
				counter.CountAll(row, strokes->Start, strokes->End);
			} else {
				counter.CountInHueSet(row, hueRow, hueSet, strokes->Start, strokes->End);
			}
		}
		reader->ReleaseLine(y);
		hueReader->ReleaseLine(y);
	}
	// The stored counts are smoothed at once, so callers get smoothed bins whose sum can be below
	// the number of counted pixels.
	counter.StoreTo(histogram);
	SmoothHistogram(histogram);
}

// Inner bins get weights 1, 2, 1 over 4; the two end bins have one neighbour and get 2, 1 over 3.
// Bins 0, 8, 0, 0 at the start become 2, 4, 2, 0. Division truncates, so a lone count of 1 at an
// inner bin disappears.
void CImageHistogramHelper::applyFilter(const CHistogram& source, CHistogram& target)
{
	const int* s = source.GetPtr();
	int* t = target.GetPtr();
	// In 64 bits: twice a bin may not fit in 32.
	t[0] = static_cast<int>((2 * int64_t{s[0]} + s[1]) / 3);
	for (int i = 1; i < binCount - 1; i++) {
		t[i] = static_cast<int>((2 * int64_t{s[i]} + s[i - 1] + s[i + 1]) / 4);
	}
	t[binCount - 1] = static_cast<int>((2 * int64_t{s[binCount - 1]} + s[binCount - 2]) / 3);
}

void CImageHistogramHelper::SmoothHistogram(CHistogram& histogram)
{
	const int passCount = 5;
	for (int pass = 0; pass < passCount; pass++) {
		// Each bin is computed from its neighbours' old values, so a pass needs a source apart
		// from the target it overwrites.
		const CHistogram source = histogram;
		applyFilter(source, histogram);
	}
}

// Clears bins holding less than a twentieth of an even share of the total. With a total of 100000
// the threshold is about 19.5, so a bin of 19 becomes 0 and one of 20 is kept. The total is taken
// beforehand, so the remaining bins are not scaled up to make up for the cleared ones.
void CImageHistogramHelper::NormalizeHistogram(CHistogram& histogram)
{
	int* h = histogram.GetPtr();
	int64_t total = 0;
	for (int i = 0; i < binCount; i++) {
		total += h[i];
	}
	if (total == 0) {
		return;
	}
	const double smallestShare = 0.05 / binCount;
	for (int i = 0; i < binCount; i++) {
		double share = static_cast<double>(h[i]) / total;
		if (share > 0 && share < smallestShare) {
			share = 0;
		}
		// From the stored share: the product may fall just below the count and lose one.
		h[i] = static_cast<int>(share * total);
	}
}

// The caller supplies total, which should be the sum of the bins. The result is truncated: one
// count at 10 and two at 11 give 32 / 3 = 10.
int CImageHistogramHelper::Mean(const CHistogram& histogram, int total)
{
	LOBJ_CHECK(total > 0);
	const int* h = histogram.GetPtr();
	int64_t sum = 0;
	for (int i = 0; i < binCount; i++) {
		sum += int64_t{i} * h[i];
	}
	return static_cast<int>(sum / total);
}

// Uses the sum of count · (i² − mean²), which equals the sum of squared deviations when mean is
// exact, and divides by total − 1. Two counts at 10 and two at 14 with mean 12 give 16 / 3, so
// about 2.31. Fewer than two samples give 0.
float CImageHistogramHelper::Sigma(const CHistogram& histogram, int mean, int total)
{
	if (total < 2) {
		return 0;
	}
	const int* h = histogram.GetPtr();
	const int64_t meanSquare = int64_t{mean} * mean;
	int64_t sum = 0;
	for (int i = 0; i < binCount; i++) {
		sum += h[i] * (int64_t{i} * i - meanSquare);
	}
	return std::sqrt(static_cast<float>(sum) / static_cast<float>(total - 1));
}

int CImageHistogramHelper::FirstNonZeroBin(const CHistogram& histogram)
{
	const int* h = histogram.GetPtr();
	for (int i = 0; i < binCount; i++) {
		if (h[i] != 0) {
			return i;
		}
	}
	// An empty histogram gives 255 here and 0 from LastNonZeroBin, so a first bin above the last
	// one tells that there are no counts.
	return binCount - 1;
}

int CImageHistogramHelper::LastNonZeroBin(const CHistogram& histogram)
{
	const int* h = histogram.GetPtr();
	for (int i = binCount - 1; i >= 0; i--) {
		if (h[i] != 0) {
			return i;
		}
	}
	return 0;
}

// Returns the index, not the value. The strict comparison keeps the leftmost of equal bins, while
// ReverseMin keeps the rightmost: for 3, 1, 1, 5 they give 1 and 2. An empty range returns from.
int CImageHistogramHelper::Min(const int* h, int from, int to)
{
	int best = from;
	for (int i = from + 1; i < to; i++) {
		if (h[i] < h[best]) {
			best = i;
		}
	}
	return best;
}

int CImageHistogramHelper::Max(const int* h, int from, int to)
{
	int best = from;
	for (int i = from + 1; i < to; i++) {
		if (h[i] > h[best]) {
			best = i;
		}
	}
	return best;
}

int CImageHistogramHelper::ReverseMin(const int* h, int from, int to)
{
	int best = to - 1;
	for (int i = to - 2; i >= from; i--) {
		if (h[i] < h[best]) {
			best = i;
		}
	}
	return best;
}

// Among equal maxima the rightmost wins, because the walk starts at to − 1 and moves only on a
// strictly greater bin.
int CImageHistogramHelper::ReverseMax(const int* h, int from, int to)
{
	int best = to - 1;
	for (int i = to - 2; i >= from; i--) {
		if (h[i] > h[best]) {
			best = i;
		}
	}
	return best;
}

// The six comparisons of one scan family.
#define IMAGE_HISTOGRAM_SCAN_FAMILY(name, walk)                                                              \
	int CImageHistogramHelper::name##E(const int* h, int from, int to, int value)                            \
	{                                                                                                        \
		return walk(h, from, to, value, std::equal_to<>());                                                  \
	}                                                                                                        \
	int CImageHistogramHelper::name##NE(const int* h, int from, int to, int value)                           \
	{                                                                                                        \
		return walk(h, from, to, value, std::not_equal_to<>());                                              \
	}                                                                                                        \
	int CImageHistogramHelper::name##L(const int* h, int from, int to, int value)                            \
	{                                                                                                        \
		return walk(h, from, to, value, std::less<>());                                                      \
	}                                                                                                        \
	int CImageHistogramHelper::name##G(const int* h, int from, int to, int value)                            \
	{                                                                                                        \
		return walk(h, from, to, value, std::greater<>());                                                   \
	}                                                                                                        \
	int CImageHistogramHelper::name##LE(const int* h, int from, int to, int value)                           \
	{                                                                                                        \
		return walk(h, from, to, value, std::less_equal<>());                                                \
	}                                                                                                        \
	int CImageHistogramHelper::name##GE(const int* h, int from, int to, int value)                           \
	{                                                                                                        \
		return walk(h, from, to, value, std::greater_equal<>());                                             \
	}

// Each line defines six methods. The suffix names the condition for going on, not for stopping:
// ScanWhileL passes over bins less than the value and returns the first that is equal or greater.
// In the slope families the value is compared with the difference of neighbouring bins.
IMAGE_HISTOGRAM_SCAN_FAMILY(ScanWhile, scanWhile)
IMAGE_HISTOGRAM_SCAN_FAMILY(ReverseScanWhile, reverseScanWhile)
IMAGE_HISTOGRAM_SCAN_FAMILY(ScanWhileSlope, scanWhileSlope)
IMAGE_HISTOGRAM_SCAN_FAMILY(ReverseScanWhileSlope, reverseScanWhileSlope)

#undef IMAGE_HISTOGRAM_SCAN_FAMILY

int CImageHistogramHelper::ScanWhileSumL(const int* h, int from, int to, int limit)
{
	// The sum is of bin index times count, so bin 0 adds nothing. With counts 5, 3, 4 and limit 10
	// it runs 0, 3, 11 and the result is 2.
	int64_t sum = 0;
	for (int i = from; i < to; i++) {
		sum += int64_t{i} * h[i];
		if (sum >= limit) {
			return i;
		}
	}
	return std::max(from, to);
}

int CImageHistogramHelper::ReverseScanWhileSumL(const int* h, int from, int to, int limit)
{
	// From the right the same counts give 8, then 11, so limit 10 is reached at bin 1.
	int64_t sum = 0;
	for (int i = to - 1; i >= from; i--) {
		sum += int64_t{i} * h[i];
		if (sum >= limit) {
			return i;
		}
	}
	return std::min(from, to) - 1;
}

} // namespace Image
