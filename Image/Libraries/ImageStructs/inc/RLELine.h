#pragma once
// Operations on run-length lines: rows of black strokes, each row closed by the terminator, rows of
// an image back to back in one stroke array (the layout of Image/RleStroke.h).
//
// Every function handles whole lines and returns the position just past the last terminator it
// wrote (or, for one that only reads, just past the last terminator it read), so calls chain row
// after row. A count is a number of consecutive rows. Nothing here allocates, checks capacity or
// validates its input: callers size their destinations (a row of width W needs at most (W + 3) / 2
// slots with its terminator) and pass lines through `Check` when they come from outside.
//
// The operations marked "in place" accept dst == src: they never lengthen a line and never write
// ahead of what they have read. The two-line operations and `Invert` need a separate destination.

#include <Image/RleStroke.h>

#include <array>
#include <cstdint>

namespace RLELine {

using Image::CRleStroke;

// Summary of one row (see ScanLineInfo).
struct CLineInfo
{
	int32_t RightMargin; // width minus the last End; the width for an empty row
	int32_t LeftMargin;  // the first Start; the width for an empty row
	int32_t StrokesCount;
	int32_t BlackCount;
};

// For a non-zero byte v: P is the position of its highest set bit counted from the most significant
// one, R the bits below P inverted (what remains to be read after the colour flips at P).
struct CConvertInfo
{
	uint8_t P;
	uint8_t R;
};
extern const std::array<CConvertInfo, 256> convertInfo;

// Packed 1-bit rows (bit 7 of byte 0 is column 0) to lines; a row takes the width rounded up to
// alignment × 8 bits. Padding bits are ignored; width <= 0 gives empty lines.
CRleStroke* BMP2RLE(const uint8_t* bits, int width, CRleStroke* dst, bool oneIsBlack, int alignment,
                    int count);
// Lines to packed 1-bit rows, padding bits written white.
const CRleStroke* RLE2BMP(const CRleStroke* src, uint8_t* bits, int width, bool oneIsBlack, int alignment,
                          int count);

// Skips count lines without reading at or past last; null when last comes first.
const CRleStroke* FindNextLine(const CRleStroke* first, const CRleStroke* last, int count);
// Counts the terminators in [first, last); returns the position after the last of them.
const CRleStroke* CalculateLinesNumber(const CRleStroke* first, const CRleStroke* last, int& count);

CRleStroke* CopyLine(const CRleStroke* src, CRleStroke* dst, int count);          // in place
CRleStroke* ShiftLine(const CRleStroke* src, CRleStroke* dst, int dx, int count); // in place
CRleStroke* Invert(const CRleStroke* src, CRleStroke* dst, int width, int count); // complement
CRleStroke* Mirror(const CRleStroke* src, CRleStroke* dst, int width, int count); // in place
CRleStroke* Zoom(const CRleStroke* src, CRleStroke* dst, int count);              // in place, × 2
// Every coordinate x becomes table[x]; the table must be strictly increasing. In place.
CRleStroke* ZoomLine(const CRleStroke* src, CRleStroke* dst, const int* table, int count);
// Half width, a half-pixel black when both (And) or either (Or) of its pixels are. In place.
CRleStroke* StretchAnd(const CRleStroke* src, CRleStroke* dst, int count);
CRleStroke* StretchOr(const CRleStroke* src, CRleStroke* dst, int count);
// Removes strokes of length <= n / merges strokes whose gap is <= n. In place.
CRleStroke* FilterBlack(const CRleStroke* src, CRleStroke* dst, int n, int count);
CRleStroke* FilterWhite(const CRleStroke* src, CRleStroke* dst, int n, int count);
// Growth to the right: merging strokes that meet, or stopping one pixel before the next stroke.
CRleStroke* ExpandStrokes(const CRleStroke* src, CRleStroke* dst, int n, int count);
CRleStroke* ExpandStrokesPreserveWhite(const CRleStroke* src, CRleStroke* dst, int n, int count);
// Shrinking from the right: dropping strokes of length <= n, or keeping at least their first pixel.
CRleStroke* ContractStrokes(const CRleStroke* src, CRleStroke* dst, int n, int count);
CRleStroke* ContractStrokesPreserveBlack(const CRleStroke* src, CRleStroke* dst, int n, int count);
// Growth by n on both sides within [0, limit): merging strokes that meet, or splitting the gap so
// that one white pixel stays.
CRleStroke* ExpandStrokesSymmetrically(const CRleStroke* src, CRleStroke* dst, int n, int limit, int count);
CRleStroke* ExpandStrokesPreserveWhiteSymmetrically(const CRleStroke* src, CRleStroke* dst, int n, int limit,
                                                    int count);
// Shrinking by n on both sides: dropping strokes of length <= 2n, or keeping their middle pixel.
CRleStroke* ContractStrokesSymmetrically(const CRleStroke* src, CRleStroke* dst, int n, int count);
CRleStroke* ContractStrokesPreserveBlackSymmetrically(const CRleStroke* src, CRleStroke* dst, int n,
                                                      int count);

// One line of each input into dst (separate from both). Or and Xor may need as many strokes as both
// inputs together.
CRleStroke* And(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst);
CRleStroke* Or(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst);
CRleStroke* Xor(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst);

// Clips each line to [from, to) and adds offset to what remains.
CRleStroke* Mid(const CRleStroke* src, int from, int to, CRleStroke* dst, int offset, int count);
// Folds two rows into one of half width (2 × 2 halving).
CRleStroke* StretchTwoLines(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst);

// counts[x] = number of vertical black runs in column x over height rows; counts has width + 1
// entries.
void NumberOfVerticalStrokes(const CRleStroke* lines, int* counts, int width, int height);
// One summary per row; the stroke counts are then smoothed once against both neighbours.
const CRleStroke* ScanLineInfo(const CRleStroke* lines, CLineInfo* infos, int width, int count);
// Strokes with a pixel in [from, to) and black pixels in [from, to) over count rows.
void ScanStripInfo(const CRleStroke* lines, int from, int to, int& strokes, int& black, int count);
int BlackInRect(const CRleStroke* lines, int count, int from, int to);
// Leading and trailing white rows and the horizontal extent of the black rows.
const CRleStroke* CalculateWhiteFields(const CRleStroke* lines, int& top, int& bottom, int& minStart,
                                       int& maxEnd, int count);

// Whether width is 1..32766, count 0..32766 and every line valid for the width. Reads a line only
// as long as it stays valid, so never more than (width + 3) / 2 slots of it.
bool Check(const CRleStroke* lines, int width, int count);

} // namespace RLELine
