/*
 * Converts packed bitmaps to run-length lines and back, and transforms, combines and measures such
 * lines. A line is a sorted series of strokes [Start, End) with white between them, closed by a
 * terminator, and lines follow each other without an index. The transforms therefore return the
 * position after their output, and several readers the position after their input, so that calls
 * can be chained. Single-line rules share one loop that handles terminators, while operations on
 * two lines use the walks of RLELineWalk.h. Apart from the searches that take an end pointer,
 * scans stop at terminators, so the input must be well formed.
 */
#include <RLELine.h>

#include "RLELineWalk.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace RLELine {

using namespace Walk;

namespace {

// For a byte whose set bits differ from the current colour, P is the first boundary from the left
// and R the byte to look at next, with the colour flipped and the bits up to P cleared. 0x38 gives
// P = 2 and R = 0x07, which gives P = 5 and R = 0: the run [2, 5).
constexpr std::array<CConvertInfo, 256> buildConvertInfo()
{
	std::array<CConvertInfo, 256> table{};
	table[0] = {8, 0};
	for (int value = 1; value < 256; value++) {
		const int position = std::countl_zero(static_cast<uint8_t>(value));
		const int lowerBits = (0x80 >> position) - 1;
		table[value] = {static_cast<uint8_t>(position), static_cast<uint8_t>(~value & lowerBits)};
	}
	return table;
}

// Bytes per bitmap row: the width rounded up to a multiple of alignment × 8 bits.
int bitmapStride(int width, int alignment)
{
	// Width 33 with alignment 4 has units of 32 bits: 64 bits after rounding up, so 8 bytes.
	const int unit = alignment * 8;
	const int padded = width + unit - 1;
	return (padded - padded % unit) / 8;
}

inline CRleStroke makeStroke(int start, int end)
{
	return {static_cast<int16_t>(start), static_cast<int16_t>(end)};
}

// Puts the leftmost pixel in the top bit, so counting leading zeros gives a column. The copy
// through memcpy works for any address, aligned or not.
inline uint64_t loadBigEndian(const uint8_t* bytes)
{
	uint64_t value;
	std::memcpy(&value, bytes, sizeof(value));
	if constexpr (std::endian::native == std::endian::little) {
		value = __builtin_bswap64(value);
	}
	return value;
}

// Sets the bits of columns [start, end) of a row to the black value.
inline void paintRun(uint8_t* row, int start, int end, bool oneIsBlack)
{
	// Column 0 is the top bit of a byte, and the run must not be empty. Columns [3, 6) give the
	// masks 0x1F and 0xFC, whose common bits 0x1C are exactly columns 3 to 5.
	const int firstByte = start >> 3;
	const int lastByte = (end - 1) >> 3;
	const uint8_t firstMask = static_cast<uint8_t>(0xFF >> (start & 7));
	const uint8_t lastMask = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));
	auto paint = [&](int index, uint8_t mask) {
		row[index] =
		    oneIsBlack ? static_cast<uint8_t>(row[index] | mask) : static_cast<uint8_t>(row[index] & ~mask);
	};
	if (firstByte == lastByte) {
		paint(firstByte, firstMask & lastMask);
		return;
	}
	paint(firstByte, firstMask);
	if (lastByte > firstByte + 1) {
		std::memset(row + firstByte + 1, oneIsBlack ? 0xFF : 0x00, lastByte - firstByte - 1);
	}
	paint(lastByte, lastMask);
}

// Applies a rule to count lines: it reads one line up to its terminator, writes what it keeps and
// returns where its output ends.
template <class Rule>
inline CRleStroke* forEachLine(const CRleStroke* src, CRleStroke* dst, int count, Rule&& rule)
{
	for (int line = 0; line < count; line++) {
		// The rule receives src by reference and must leave it on the terminator, which the next
		// line steps over. A rule that writes no more strokes than it has read can work with dst
		// equal to src.
		dst = rule(src, dst);
		src++;
		dst = WriteTerminator(dst);
	}
	return dst;
}

} // namespace

const std::array<CConvertInfo, 256> convertInfo = buildConvertInfo();

// Looks for colour changes instead of single pixels: each row is compared with the current colour,
// and the first differing bit is the next boundary. Colour and open run carry over from word to
// byte and are reset per row.
CRleStroke* BMP2RLE(const uint8_t* bits, int width, CRleStroke* dst, bool oneIsBlack, int alignment,
                    int count)
{
	if (count <= 0) {
		return dst;
	}
	// Without columns the rows are still written, as bare terminators, and bits is not read.
	if (width <= 0) {
		for (int line = 0; line < count; line++) {
			dst = WriteTerminator(dst);
		}
		return dst;
	}
	const int stride = bitmapStride(width, alignment);
	const int coveringBytes = (width + 7) / 8;
	const uint64_t whiteMask = oneIsBlack ? 0 : ~uint64_t{0};

	for (int line = 0; line < count; line++, bits += stride) {
		// mask holds the current colour in every bit: bits that differ from it are boundaries.
		uint64_t mask = whiteMask;
		bool open = false;
		bool beyondWidth = false;
		auto boundary = [&](int position) {
			// Padding bits may have any value, so a change there is no boundary. The flag also
			// ends both outer loops for this row.
			if (position >= width) {
				beyondWidth = true; // the rest of the row is padding
				return false;
			}
			if (open) {
				dst->End = static_cast<int16_t>(position);
				dst++;
			} else {
				dst->Start = static_cast<int16_t>(position);
			}
			open = !open;
			mask = ~mask;
			return true;
		};
		// Eight bytes at a time, the first byte in the most significant place.
		int index = 0;
		// Only whole groups inside the covering bytes are loaded, so no read goes past the row:
		// width 70 covers 9 bytes, one group and one single byte.
		for (; index + 8 <= coveringBytes && !beyondWidth; index += 8) {
			uint64_t value = loadBigEndian(bits + index) ^ mask;
			while (value != 0) {
				const int position = std::countl_zero(value);
				if (!boundary(index * 8 + position)) {
					break;
				}
				// The colour has flipped, so the remaining bits are inverted and those up to the
				// boundary cleared. Position 63 is handled apart because a shift by 64 bits is
				// undefined.
				value = position == 63 ? 0 : ~value & (~uint64_t{0} >> (position + 1));
			}
		}
		// The last bytes one by one, through the boundary table.
		for (; index < coveringBytes && !beyondWidth; index++) {
			unsigned value = bits[index] ^ static_cast<uint8_t>(mask);
			while (value != 0 && boundary(index * 8 + convertInfo[value].P)) {
				value = convertInfo[value].R;
			}
		}
		// A run still open here reaches the right edge and has met no closing boundary.
		if (open) {
			dst->End = static_cast<int16_t>(width);
			dst++;
		}
		dst = WriteTerminator(dst);
	}
	return dst;
}

// Paints each row white over its whole stride, padding included, and then the runs over it. Run
// ends must lie within the width, as they are not clipped.
const CRleStroke* RLE2BMP(const CRleStroke* src, uint8_t* bits, int width, bool oneIsBlack, int alignment,
                          int count)
{
	const int stride = width > 0 ? bitmapStride(width, alignment) : 0;
	for (int line = 0; line < count; line++, bits += stride) {
		std::memset(bits, oneIsBlack ? 0x00 : 0xFF, stride);
		for (; !IsTerminator(*src); src++) {
			paintRun(bits, src->Start, src->End, oneIsBlack);
		}
		src++;
	}
	return src;
}

// Returns the position after the terminator number count, or null if the range ends earlier. It
// compares whole words and reads nothing at or after last, so it suits data not yet known to be
// complete.
const CRleStroke* FindNextLine(const CRleStroke* first, const CRleStroke* last, int count)
{
	if (count <= 0) {
		return first;
	}
	for (const CRleStroke* stroke = first; stroke < last; stroke++) {
		if (stroke->Word() == Image::SentinelStrokeWord && --count == 0) {
			return stroke + 1;
		}
	}
	return nullptr;
}

// Counts complete lines. Strokes after the last terminator belong to an unfinished line and lie
// beyond the returned position, which is first when no terminator is found.
const CRleStroke* CalculateLinesNumber(const CRleStroke* first, const CRleStroke* last, int& count)
{
	count = 0;
	const CRleStroke* afterLast = first;
	for (const CRleStroke* stroke = first; stroke < last; stroke++) {
		if (stroke->Word() == Image::SentinelStrokeWord) {
			count++;
			afterLast = stroke + 1;
		}
	}
	return afterLast;
}

CRleStroke* CopyLine(const CRleStroke* src, CRleStroke* dst, int count)
{
	for (int line = 0; line < count; line++) {
		uint32_t word;
		do {
			// The word is read before the write and tested afterwards, so the terminator is copied
			// too and dst may lie before src in the same buffer.
			word = src->Word();
			SetWord(*dst, word);
			src++;
			dst++;
		} while (word != Image::SentinelStrokeWord);
	}
	return dst;
}

CRleStroke* ShiftLine(const CRleStroke* src, CRleStroke* dst, int dx, int count)
{
	// Adds dx to both 16-bit halves of a stroke at once: (S, E) as a number plus dx × 65537 is (S
	// + dx, E + dx). This holds only if the results are not negative, otherwise one half borrows
	// from the other. The terminator is not shifted.
	const uint32_t offset = static_cast<uint32_t>(dx) * 65537u;
	for (int line = 0; line < count; line++) {
		for (; !IsTerminator(*src); src++, dst++) {
			SetWord(*dst, src->Word() + offset);
		}
		src++;
		dst = WriteTerminator(dst);
	}
	return dst;
}

// Writes the white stretches as runs: with width 8, [2, 5) becomes [0, 2) and [5, 8), and an empty
// line becomes [0, 8). A line can gain a stroke, so dst must not be src.
CRleStroke* Invert(const CRleStroke* src, CRleStroke* dst, int width, int count)
{
	for (int line = 0; line < count; line++) {
		int white = 0;
		for (; !IsTerminator(*src); src++) {
			if (src->Start > white) {
				*dst++ = makeStroke(white, src->Start);
			}
			white = src->End;
		}
		if (white < width) {
			*dst++ = makeStroke(white, width);
		}
		src++;
		dst = WriteTerminator(dst);
	}
	return dst;
}

// Column x goes to width - x, which swaps the roles of Start and End: with width 10, [2, 5)
// becomes [5, 8). The strokes are also reversed to stay sorted.
CRleStroke* Mirror(const CRleStroke* src, CRleStroke* dst, int width, int count)
{
	auto mirrored = [width](CRleStroke stroke) {
		return makeStroke(width - stroke.End, width - stroke.Start);
	};
	for (int line = 0; line < count; line++) {
		const CRleStroke* end = src;
		while (!IsTerminator(*end)) {
			end++;
		}
		const int strokes = static_cast<int>(end - src);
		// Pairs from both ends are read before they are written, so dst may equal src.
		for (int i = 0, j = strokes - 1; i <= j; i++, j--) {
			const CRleStroke left = src[i];
			const CRleStroke right = src[j];
			dst[i] = mirrored(right);
			dst[j] = mirrored(left);
		}
		src = end + 1;
		dst = WriteTerminator(dst + strokes);
	}
	return dst;
}

CRleStroke* Zoom(const CRleStroke* src, CRleStroke* dst, int count)
{
	return forEachLine(src, dst, count, [](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			*out++ = makeStroke(stroke->Start * 2, stroke->End * 2);
		}
		return out;
	});
}

// Nothing is merged or dropped here, so the table must map the boundaries of a line to strictly
// rising values and reach up to the largest End.
CRleStroke* ZoomLine(const CRleStroke* src, CRleStroke* dst, const int* table, int count)
{
	return forEachLine(src, dst, count, [table](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			*out++ = makeStroke(table[stroke->Start], table[stroke->End]);
		}
		return out;
	});
}

// An output pixel is black if both source pixels are: [1, 5) becomes [1, 2). Ends round down and
// starts up, so a white column between two runs leaves at least one in the result and no merging
// is needed.
CRleStroke* StretchAnd(const CRleStroke* src, CRleStroke* dst, int count)
{
	return forEachLine(src, dst, count, [](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			const int start = (stroke->Start + 1) >> 1;
			const int end = stroke->End >> 1;
			if (start < end) {
				*out++ = makeStroke(start, end);
			}
		}
		return out;
	});
}

// An output pixel is black if either source pixel is. Rounding outwards can close a gap: [1, 2)
// and [3, 4) become [0, 1) and [1, 2), which are joined to [0, 2).
CRleStroke* StretchOr(const CRleStroke* src, CRleStroke* dst, int count)
{
	return forEachLine(src, dst, count, [](const CRleStroke*& stroke, CRleStroke* out) {
		CRleStroke* const first = out;
		for (; !IsTerminator(*stroke); stroke++) {
			const int start = stroke->Start >> 1;
			const int end = (stroke->End + 1) >> 1;
			if (out != first && start <= out[-1].End) {
				out[-1].End = static_cast<int16_t>(std::max<int>(out[-1].End, end));
			} else {
				*out++ = makeStroke(start, end);
			}
		}
		return out;
	});
}

CRleStroke* FilterBlack(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			if (stroke->End - stroke->Start > n) {
				*out++ = *stroke;
			}
		}
		return out;
	});
}

CRleStroke* FilterWhite(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		if (IsTerminator(*stroke)) {
			return out;
		}
		// The run is held back until the next gap proves wider than n, as later strokes may still
		// extend it. With n = 2, [0, 3) and [5, 8) become [0, 8).
		CRleStroke current = *stroke++;
		for (; !IsTerminator(*stroke); stroke++) {
			if (stroke->Start - current.End <= n) {
				current.End = stroke->End;
			} else {
				*out++ = current;
				current = *stroke;
			}
		}
		*out++ = current;
		return out;
	});
}

CRleStroke* ExpandStrokes(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		if (IsTerminator(*stroke)) {
			return out;
		}
		int start = stroke->Start;
		int end = stroke->End + n;
		for (stroke++; !IsTerminator(*stroke); stroke++) {
			// A lengthened run that only touches the next one is joined as well, since runs must
			// have white between them. With n = 2, [0, 3) and [5, 8) become [0, 10). Ends are not
			// clipped, so the caller must have room for n more columns.
			if (stroke->Start <= end) {
				end = stroke->End + n;
			} else {
				*out++ = makeStroke(start, end);
				start = stroke->Start;
				end = stroke->End + n;
			}
		}
		*out++ = makeStroke(start, end);
		return out;
	});
}

CRleStroke* ExpandStrokesPreserveWhite(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			int end = stroke->End + n;
			if (!IsTerminator(stroke[1])) {
				// Stops one column before the next run. With n = 4, [0, 3) and [5, 8) become [0,
				// 4) and [5, 12); a gap of one column leaves the end where it was.
				end = std::min(end, stroke[1].Start - 1);
			}
			*out++ = makeStroke(stroke->Start, end);
		}
		return out;
	});
}

CRleStroke* ContractStrokes(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			// A run of exactly n columns would become empty, so it is dropped.
			if (stroke->End - stroke->Start > n) {
				*out++ = makeStroke(stroke->Start, stroke->End - n);
			}
		}
		return out;
	});
}

CRleStroke* ContractStrokesPreserveBlack(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			*out++ = makeStroke(stroke->Start, std::max(stroke->End - n, stroke->Start + 1));
		}
		return out;
	});
}

// Grows runs by n on both sides, clipped to [0, limit], and joins those that then meet. With n = 1
// and limit 10, [2, 3) and [5, 6) become [1, 7).
CRleStroke* ExpandStrokesSymmetrically(const CRleStroke* src, CRleStroke* dst, int n, int limit, int count)
{
	return forEachLine(src, dst, count, [n, limit](const CRleStroke*& stroke, CRleStroke* out) {
		if (IsTerminator(*stroke)) {
			return out;
		}
		auto emit = [&out](int start, int end) {
			// A stroke lying wholly beyond the limit leaves nothing.
			if (start < end) {
				*out++ = makeStroke(start, end);
			}
		};
		int start = std::max(stroke->Start - n, 0);
		int end = std::min(stroke->End + n, limit);
		for (stroke++; !IsTerminator(*stroke); stroke++) {
			if (end >= stroke->Start - n) {
				end = std::min(stroke->End + n, limit);
			} else {
				emit(start, end);
				// No clipping at 0 is needed here: this start lies beyond the end of the previous
				// run.
				start = stroke->Start - n;
				end = std::min(stroke->End + n, limit);
			}
		}
		emit(start, end);
		return out;
	});
}

CRleStroke* ExpandStrokesPreserveWhiteSymmetrically(const CRleStroke* src, CRleStroke* dst, int n, int limit,
                                                    int count)
{
	return forEachLine(src, dst, count, [n, limit](const CRleStroke*& stroke, CRleStroke* out) {
		if (IsTerminator(*stroke)) {
			return out;
		}
		int start = std::max(stroke->Start - n, 0);
		for (; !IsTerminator(*stroke); stroke++) {
			const int end = stroke->End;
			int newEnd = std::min(end + n, limit);
			int nextStart = 0;
			if (!IsTerminator(stroke[1])) {
				const int gapEnd = stroke[1].Start;
				// If the two runs would meet, the gap is shared and one white column is left. With
				// n = 3, [0, 3) and [8, 10) have a gap of 5: the left run ends at 5, the right one
				// starts at 6 and column 5 stays white.
				if (newEnd >= gapEnd - n) {
					newEnd = end + (gapEnd - end) / 2;
					nextStart = newEnd + 1;
				} else {
					nextStart = gapEnd - n;
				}
			}
			*out++ = makeStroke(start, newEnd);
			start = nextStart;
		}
		return out;
	});
}

CRleStroke* ContractStrokesSymmetrically(const CRleStroke* src, CRleStroke* dst, int n, int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			if (stroke->End - stroke->Start > 2 * n) {
				*out++ = makeStroke(stroke->Start + n, stroke->End - n);
			}
		}
		return out;
	});
}

CRleStroke* ContractStrokesPreserveBlackSymmetrically(const CRleStroke* src, CRleStroke* dst, int n,
                                                      int count)
{
	return forEachLine(src, dst, count, [n](const CRleStroke*& stroke, CRleStroke* out) {
		for (; !IsTerminator(*stroke); stroke++) {
			if (stroke->Start + n < stroke->End - n) {
				*out++ = makeStroke(stroke->Start + n, stroke->End - n);
			} else {
				// Too short to lose n columns on both sides, so one column in the middle remains:
				// with n = 2, [4, 7) becomes [5, 6).
				const int middle = stroke->Start + (stroke->End - stroke->Start) / 2;
				*out++ = makeStroke(middle, middle + 1);
			}
		}
		return out;
	});
}

CRleStroke* And(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	return AndLines(a, b, dst).Dst;
}

CRleStroke* Or(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	return OrLines(a, b, dst).Dst;
}

CRleStroke* Xor(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	return XorLines(a, b, dst).Dst;
}

// Clips lines to columns [from, to) and moves them by offset: [2, 9) with from 4, to 7 and offset
// -4 becomes [0, 3). An empty range gives empty lines but still passes over the source.
CRleStroke* Mid(const CRleStroke* src, int from, int to, CRleStroke* dst, int offset, int count)
{
	for (int line = 0; line < count; line++) {
		if (from < to) {
			// Ends read unsigned: the terminator's End (65535) stops the scan.
			while (static_cast<uint16_t>(src->End) <= from) {
				src++;
			}
			for (; !IsTerminator(*src) && src->Start < to; src++) {
				*dst++ = makeStroke(std::max<int>(src->Start, from) + offset,
				                    std::min<int>(src->End, to) + offset);
				if (src->End > to) {
					break;
				}
			}
		}
		// The loop may have stopped in the middle of the line, so the rest up to the terminator is
		// passed here.
		src = SkipLine(src);
		dst = WriteTerminator(dst);
	}
	return dst;
}

// Halves two rows into one. It gathers a run of their union, notes which rows start and end
// exactly at its edges, and uses that to round odd edges. The comparisons rely on the Start of a
// terminator being larger than any run boundary, so that a finished row waits for the other.
CRleStroke* StretchTwoLines(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	CRleStroke* const first = dst;
	for (;;) {
		int start;
		int end;
		bool bothStart = false;
		bool endInA = false;
		bool endInB = false;
		// Equal starts at a terminator mean that both rows are finished.
		if (a->Start == b->Start) {
			if (IsTerminator(*a)) {
				break;
			}
			start = a->Start;
			end = std::max(a->End, b->End);
			bothStart = true;
			endInA = a->End == end;
			endInB = b->End == end;
			a++;
			b++;
		} else if (a->Start < b->Start) {
			start = a->Start;
			end = a->End;
			endInA = true;
			a++;
		} else {
			start = b->Start;
			end = b->End;
			endInB = true;
			b++;
		}
		// Strokes of either row that overlap or touch the run join it.
		auto join = [&](const CRleStroke*& stroke, bool& endHere, bool& otherEndHere) {
			// A longer stroke takes over the end, so the other row no longer ends there; one that
			// ends at the same column adds its own mark.
			if (stroke->End > end) {
				end = stroke->End;
				endHere = true;
				otherEndHere = false;
			} else if (stroke->End == end) {
				endHere = true;
			}
			stroke++;
		};
		for (;;) {
			if (a->Start <= end) {
				join(a, endInA, endInB);
			} else if (b->Start <= end) {
				join(b, endInB, endInA);
			} else {
				break;
			}
		}
		// An odd edge covers half of a 2 × 2 block. The block becomes black only if both rows
		// share that edge: [1, 4) in both rows gives [0, 2), in one row alone [1, 2).
		const int outStart = bothStart ? start >> 1 : (start + 1) >> 1;
		const int outEnd = endInA && endInB ? (end + 1) >> 1 : end >> 1;
		if (outStart >= outEnd) {
			continue;
		}
		// Outward rounding can make neighbouring results touch, so they are joined to keep white
		// between runs.
		if (dst != first && outStart <= dst[-1].End) {
			dst[-1].End = static_cast<int16_t>(std::max<int>(dst[-1].End, outEnd));
		} else {
			*dst++ = makeStroke(outStart, outEnd);
		}
	}
	return WriteTerminator(dst);
}

// Counts vertical runs without visiting the columns of each run: changes are noted at interval
// ends and summed at the end. The array needs width + 1 entries, because an interval may end at
// width.
void NumberOfVerticalStrokes(const CRleStroke* lines, int* counts, int width, int height)
{
	std::fill(counts, counts + width + 1, 0);
	if (height <= 0) {
		return;
	}
	// +1 where a column starts to differ from the row above, -1 where it stops.
	const CRleStroke* upper = &Image::SENTINEL_STROKE;
	const CRleStroke* lower = lines;
	for (int row = 0; row <= height; row++) {
		const CRleStroke* current = row < height ? lower : &Image::SENTINEL_STROKE;
		const CWalkEnd end = WalkDifferences(upper, current, [counts](int from, int to) {
			counts[from]++;
			counts[to]--;
		});
		upper = current;
		lower = end.B;
	}
	int changes = 0;
	for (int x = 0; x <= width; x++) {
		// The running sum is the number of colour changes in column x. The empty rows assumed
		// above and below make it even, with two changes per run: black in rows 1 and 2 of 4
		// changes at rows 1 and 3, which is one run.
		changes += counts[x];
		counts[x] = changes / 2;
	}
}

// Collects margins, stroke count and black columns per line, then evens out single peaks and dips
// of the stroke count. An empty line has the full width as both margins.
const CRleStroke* ScanLineInfo(const CRleStroke* lines, CLineInfo* infos, int width, int count)
{
	for (int row = 0; row < count; row++) {
		CLineInfo& info = infos[row];
		info = {width, width, 0, 0};
		if (!IsTerminator(*lines)) {
			info.LeftMargin = lines->Start;
		}
		for (; !IsTerminator(*lines); lines++) {
			info.StrokesCount++;
			info.BlackCount += lines->End - lines->Start;
			info.RightMargin = width - lines->End;
		}
		lines++;
	}
	if (count > 2) {
		// Against the unsmoothed counts of both neighbours; a missing neighbour counts 0.
		int previous = 0;
		for (int row = 0; row < count; row++) {
			const int current = infos[row].StrokesCount;
			const int next = row + 1 < count ? infos[row + 1].StrokesCount : 0;
			// A dip rises to the lower neighbour and a peak falls to the higher one: counts 3, 1,
			// 2 give 2 in the middle, and so do 1, 4, 2.
			if (current < previous && current < next) {
				infos[row].StrokesCount = std::min(previous, next);
			} else if (current > previous && current > next) {
				infos[row].StrokesCount = std::max(previous, next);
			}
			// Keeps the count from before smoothing, as the stored one may have just been changed.
			previous = current;
		}
	}
	return lines;
}

// Counts the strokes that reach into columns [from, to) and their black inside it. A stroke cut by
// an edge counts as one, with only its inner part as black: [2, 9) in the strip [4, 7) adds 1
// stroke and 3 columns.
void ScanStripInfo(const CRleStroke* lines, int from, int to, int& strokes, int& black, int count)
{
	strokes = 0;
	black = 0;
	if (from >= to) {
		return;
	}
	for (int line = 0; line < count; line++) {
		while (static_cast<uint16_t>(lines->End) <= from) {
			lines++;
		}
		for (; !IsTerminator(*lines) && lines->Start < to; lines++) {
			strokes++;
			black += std::min<int>(lines->End, to) - std::max<int>(lines->Start, from);
			if (lines->End > to) {
				break;
			}
		}
		lines = SkipLine(lines);
	}
}

int BlackInRect(const CRleStroke* lines, int count, int from, int to)
{
	int strokes = 0;
	int black = 0;
	ScanStripInfo(lines, from, to, strokes, black, count);
	return black;
}

// Counts empty lines at both ends and finds the outer columns of all black. If no line has black,
// top equals count, bottom is 0 and minStart stays INT_MAX, so callers must test top before using
// minStart.
const CRleStroke* CalculateWhiteFields(const CRleStroke* lines, int& top, int& bottom, int& minStart,
                                       int& maxEnd, int count)
{
	top = 0;
	bottom = 0;
	minStart = INT_MAX;
	maxEnd = 0;
	bool blackSeen = false;
	for (int row = 0; row < count; row++) {
		if (IsTerminator(*lines)) {
			(blackSeen ? bottom : top)++;
			lines++;
			continue;
		}
		blackSeen = true;
		// Empty lines counted so far lay between black ones, so the count restarts. Two empty
		// lines after the last black one leave 2.
		bottom = 0;
		minStart = std::min<int>(minStart, lines->Start);
		while (!IsTerminator(lines[1])) {
			lines++;
		}
		maxEnd = std::max<int>(maxEnd, lines->End);
		// Steps over the last stroke and its terminator.
		lines += 2;
	}
	return lines;
}

// Tests the rules the other functions rely on: strokes not empty, within the width and separated
// by white. It takes no end pointer, so the data must already be known to hold count terminators,
// for instance through FindNextLine.
bool Check(const CRleStroke* lines, int width, int count)
{
	if (width < 1 || width > 32766 || count < 0 || count > 32766) {
		return false;
	}
	for (int line = 0; line < count; line++) {
		// Starting from -1 lets the first stroke begin at column 0, while a later one that touches
		// its predecessor is refused.
		int previousEnd = -1;
		for (;; lines++) {
			if (lines->Word() == Image::SentinelStrokeWord) {
				break;
			}
			if (lines->Start <= previousEnd || lines->End <= lines->Start || lines->End > width) {
				return false;
			}
			previousEnd = lines->End;
		}
		lines++;
	}
	return true;
}

} // namespace RLELine
