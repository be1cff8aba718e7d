#include "Fast9.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace Image {

namespace {

constexpr int CircleX[16] = {0, 1, 2, 3, 3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1};
constexpr int CircleY[16] = {3, 3, 2, 1, 0, -1, -2, -3, -3, -3, -2, -1, 0, 1, 2, 3};

template <class T> T* allocate(size_t count)
{
	void* memory = std::malloc(count * sizeof(T));
	if (memory == nullptr) {
		throw std::bad_alloc();
	}
	return static_cast<T*>(memory);
}

// Whether the 16-bit circle mask in the low half and the one in bits 32 … 47 has 9 contiguous bits,
// circularly: doubling each mask and and-ing shifted copies leaves bit i set for a run from i.
bool hasRunOfNine(uint64_t brighter, uint64_t darker)
{
	uint64_t m = brighter | (darker << 32);
	m |= m << 16;
	const uint64_t two = m & (m >> 1);
	const uint64_t four = two & (two >> 2);
	const uint64_t eight = four & (four >> 4);
	return (eight & (m >> 8) & 0x0000FFFF0000FFFFull) != 0;
}

// The 16 circle pixels of one centre, in circular order.
using TCircle = uint8_t __attribute__((vector_size(16)));

TCircle circleOf(const unsigned char* pixel, const int* offsets)
{
	uint8_t values[16];
	for (int i = 0; i < 16; i++) {
		values[i] = pixel[offsets[i]];
	}
	TCircle circle;
	std::memcpy(&circle, values, sizeof(circle));
	return circle;
}

// Bit i set where lane i is set.
uint64_t laneMask(TCircle lanes)
{
#if defined(__SSE2__)
	using TChars = char __attribute__((vector_size(16)));
	return static_cast<uint16_t>(__builtin_ia32_pmovmskb128(reinterpret_cast<TChars>(lanes)));
#else
	uint64_t mask = 0;
	for (int i = 0; i < 16; i++) {
		mask |= static_cast<uint64_t>(lanes[i] != 0) << i;
	}
	return mask;
#endif
}

bool passesSegmentTest(TCircle circle, int centre, int threshold)
{
	// Limits beyond 0 … 255 leave no pixel brighter or darker.
	const TCircle high = TCircle{} + static_cast<uint8_t>(std::min(centre + threshold, 255));
	const TCircle low = TCircle{} + static_cast<uint8_t>(std::max(centre - threshold, 0));
	return hasRunOfNine(laneMask(reinterpret_cast<TCircle>(circle > high)),
	                    laneMask(reinterpret_cast<TCircle>(circle < low)));
}

// The vector width that GCC and Clang lower to the machine's registers.
constexpr int Lanes = 32;
using TBytes = uint8_t __attribute__((vector_size(Lanes)));
using TWords = uint64_t __attribute__((vector_size(Lanes)));

// The thread sanitizer's runtime is not up yet when the loader runs the clones' resolver.
#if defined(__SANITIZE_THREAD__)
#define FAST9_CLONES
#else
#define FAST9_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The x of the corners of one row in [from, to), a block of pixels at a time: a block is skipped
// unless for some pixel two circle pixels a quarter turn apart (0 and 4, 4 and 8, 8 and 12 or 12
// and 0) are both brighter or both darker, which every run of nine includes.
FAST9_CLONES int scanRow(const unsigned char* row, int from, int to, const int* offsets, int threshold,
                         int* found)
{
	int count = 0;
	int x = from;
	const TBytes t = TBytes{} + static_cast<uint8_t>(threshold);
	// The last block overlaps the one before; pixels that it already tested are not counted twice.
	const int blocks = to - from >= Lanes ? (to - from + Lanes - 1) / Lanes : 0;
	for (int block = 0; block < blocks; block++) {
		const int counted = x;
		x = std::min(from + block * Lanes, to - Lanes);
		const unsigned char* p = row + x;
		TBytes c, v0, v4, v8, v12;
		std::memcpy(&c, p, sizeof(c));
		std::memcpy(&v0, p + offsets[0], sizeof(v0));
		std::memcpy(&v4, p + offsets[4], sizeof(v4));
		std::memcpy(&v8, p + offsets[8], sizeof(v8));
		std::memcpy(&v12, p + offsets[12], sizeof(v12));
		// c + t and c − t, saturated.
		TBytes high = c + t;
		high |= reinterpret_cast<TBytes>(high < c);
		TBytes low = c - t;
		low &= ~reinterpret_cast<TBytes>(low > c);
		const TBytes brighter =
		    ((reinterpret_cast<TBytes>(v0 > high) | reinterpret_cast<TBytes>(v8 > high)) &
		     (reinterpret_cast<TBytes>(v4 > high) | reinterpret_cast<TBytes>(v12 > high)));
		const TBytes darker = ((reinterpret_cast<TBytes>(v0 < low) | reinterpret_cast<TBytes>(v8 < low)) &
		                       (reinterpret_cast<TBytes>(v4 < low) | reinterpret_cast<TBytes>(v12 < low)));
		const TBytes candidates = brighter | darker;
		const TWords words = reinterpret_cast<TWords>(candidates);
		if ((words[0] | words[1] | words[2] | words[3]) == 0) {
			x += Lanes;
			continue;
		}
		// The whole test for every pixel of the block: lengths of the current runs of brighter and
		// of darker pixels once around the circle and eight pixels further, and whether one reached 9.
		TBytes brighterRun{}, darkerRun{}, corners{};
		for (int k = 0; k < 16 + 8; k++) {
			TBytes v;
			std::memcpy(&v, p + offsets[k & 15], sizeof(v));
			const TBytes isBrighter = reinterpret_cast<TBytes>(v > high);
			const TBytes isDarker = reinterpret_cast<TBytes>(v < low);
			brighterRun = (brighterRun - isBrighter) & isBrighter;
			darkerRun = (darkerRun - isDarker) & isDarker;
			corners |= reinterpret_cast<TBytes>(brighterRun > 8) | reinterpret_cast<TBytes>(darkerRun > 8);
		}
		uint8_t lanes[Lanes];
		std::memcpy(lanes, &corners, sizeof(lanes));
		for (int i = counted - x; i < Lanes; i++) {
			if (lanes[i] != 0) {
				found[count++] = x + i;
			}
		}
		x += Lanes;
	}
	for (; x < to; x++) {
		if (IsFast9Corner(row + x, offsets, threshold)) {
			found[count++] = x;
		}
	}
	return count;
}

// The scores of up to 32 corners at once: the bisection of fast9_corner_score in every lane, run for
// its greatest number of steps (8); a lane whose interval has closed tests its low end again, which
// passes or closes the interval, and keeps its score.
FAST9_CLONES void scoreBlock(const unsigned char* image, int stride, const xy* corners, int count,
                             const int* offsets, int threshold, int* scores)
{
	uint8_t values[17][Lanes] = {};
	for (int i = 0; i < count; i++) {
		const unsigned char* pixel = image + corners[i].x + static_cast<ptrdiff_t>(corners[i].y) * stride;
		values[16][i] = *pixel;
		for (int k = 0; k < 16; k++) {
			values[k][i] = pixel[offsets[k]];
		}
	}
	TBytes circle[16];
	for (int k = 0; k < 16; k++) {
		std::memcpy(&circle[k], values[k], sizeof(TBytes));
	}
	TBytes c;
	std::memcpy(&c, values[16], sizeof(c));
	TBytes low = TBytes{} + static_cast<uint8_t>(threshold);
	TBytes high = TBytes{} + static_cast<uint8_t>(255);
	for (int step = 0; step < 8; step++) {
		const TBytes middle = low + ((high - low) >> 1);
		TBytes bright = c + middle;
		bright |= reinterpret_cast<TBytes>(bright < c);
		TBytes dark = c - middle;
		dark &= ~reinterpret_cast<TBytes>(dark > c);
		TBytes brighterRun{}, darkerRun{}, passes{};
		for (int k = 0; k < 16 + 8; k++) {
			const TBytes isBrighter = reinterpret_cast<TBytes>(circle[k & 15] > bright);
			const TBytes isDarker = reinterpret_cast<TBytes>(circle[k & 15] < dark);
			brighterRun = (brighterRun - isBrighter) & isBrighter;
			darkerRun = (darkerRun - isDarker) & isDarker;
			passes |= reinterpret_cast<TBytes>(brighterRun > 8) | reinterpret_cast<TBytes>(darkerRun > 8);
		}
		low = (middle & passes) | (low & ~passes);
		high = (high & passes) | (middle & ~passes);
	}
	uint8_t result[Lanes];
	std::memcpy(result, &low, sizeof(result));
	for (int i = 0; i < count; i++) {
		scores[i] = result[i];
	}
}

} // namespace

void MakeFastCircleOffsets(int stride, int offsets[16])
{
	for (int i = 0; i < 16; i++) {
		offsets[i] = CircleX[i] + CircleY[i] * stride;
	}
}

bool IsFast9Corner(const unsigned char* pixel, const int* offsets, int threshold)
{
	return passesSegmentTest(circleOf(pixel, offsets), *pixel, threshold);
}

xy* fast9_detect(const unsigned char* image, int width, int height, int stride, int threshold, int* count)
{
	LOBJ_CHECK(count != nullptr && threshold >= 0 && threshold <= 255);
	*count = 0;
	int capacity = 512;
	xy* corners = allocate<xy>(capacity);
	if (width < 7 || height < 7) {
		return corners;
	}
	int offsets[16];
	MakeFastCircleOffsets(stride, offsets);
	std::vector<int> found(width);
	for (int y = 3; y < height - 3; y++) {
		const int n = scanRow(image + static_cast<ptrdiff_t>(y) * stride, 3, width - 3, offsets, threshold,
		                      found.data());
		if (*count + n > capacity) {
			while (*count + n > capacity) {
				capacity *= 2;
			}
			xy* grown = static_cast<xy*>(std::realloc(corners, capacity * sizeof(xy)));
			if (grown == nullptr) {
				std::free(corners);
				throw std::bad_alloc();
			}
			corners = grown;
		}
		for (int i = 0; i < n; i++) {
			corners[(*count)++] = {found[i], y};
		}
	}
	return corners;
}

int fast9_corner_score(const unsigned char* pixel, const int* offsets, int threshold)
{
	const TCircle circle = circleOf(pixel, offsets);
	int low = threshold;
	int high = 255;
	while (high - low > 1) {
		// Without a branch: which half holds the score is as good as random.
		const int middle = (low + high) / 2;
		const bool passes = passesSegmentTest(circle, *pixel, middle);
		low = passes ? middle : low;
		high = passes ? high : middle;
	}
	return low;
}

int* fast9_score(const unsigned char* image, int stride, const xy* corners, int count, int threshold)
{
	int* scores = allocate<int>(count > 0 ? count : 1);
	int offsets[16];
	MakeFastCircleOffsets(stride, offsets);
	for (int first = 0; first < count; first += Lanes) {
		scoreBlock(image, stride, corners + first, std::min(Lanes, count - first), offsets, threshold,
		           scores + first);
	}
	return scores;
}

xy* nonmax_suppression(const xy* corners, const int* scores, int count, int* survivors)
{
	*survivors = 0;
	if (count < 1) {
		return nullptr;
	}
	// Index of the first corner of each row, -1 for none.
	const int lastRow = corners[count - 1].y;
	std::vector<int> rowStart(lastRow + 2, -1);
	for (int i = count - 1; i >= 0; i--) {
		rowStart[corners[i].y] = i;
	}
	xy* kept = allocate<xy>(count);
	int above = 0;
	int below = 0;
	for (int i = 0; i < count; i++) {
		const int score = scores[i];
		const xy at = corners[i];
		const auto beats = [&](int j) { return scores[j] >= score; };
		if (i > 0 && corners[i - 1].y == at.y && corners[i - 1].x == at.x - 1 && beats(i - 1)) {
			continue;
		}
		if (i + 1 < count && corners[i + 1].y == at.y && corners[i + 1].x == at.x + 1 && beats(i + 1)) {
			continue;
		}
		bool suppressed = false;
		if (at.y > 0 && rowStart[at.y - 1] != -1) {
			if (corners[above].y < at.y - 1) {
				above = rowStart[at.y - 1];
			}
			while (corners[above].y < at.y && corners[above].x < at.x - 1) {
				above++;
			}
			for (int j = above; corners[j].y < at.y && corners[j].x <= at.x + 1 && !suppressed; j++) {
				suppressed = beats(j);
			}
		}
		if (!suppressed && at.y < lastRow && rowStart[at.y + 1] != -1) {
			if (corners[below].y < at.y + 1) {
				below = rowStart[at.y + 1];
			}
			while (below < count && corners[below].y == at.y + 1 && corners[below].x < at.x - 1) {
				below++;
			}
			for (int j = below;
			     j < count && corners[j].y == at.y + 1 && corners[j].x <= at.x + 1 && !suppressed; j++) {
				suppressed = beats(j);
			}
		}
		if (!suppressed) {
			kept[(*survivors)++] = at;
		}
	}
	return kept;
}

xy* fast9_detect_nonmax(const unsigned char* image, int width, int height, int stride, int threshold,
                        int* count)
{
	int found = 0;
	xy* corners = fast9_detect(image, width, height, stride, threshold, &found);
	int* scores = fast9_score(image, stride, corners, found, threshold);
	xy* kept = nonmax_suppression(corners, scores, found, count);
	std::free(corners);
	std::free(scores);
	return kept;
}

} // namespace Image
