#pragma once
// Inner helpers of the run-length code: stroke words and the walk over the boundaries of two lines
// in increasing order (the common core of Xor, vertical run counting, contours and transposition).

#include <Image/RleStroke.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace RLELine::Walk {

using Image::CRleStroke;

// Start of the terminator: greater than every column, so merges run until both inputs show it.
inline constexpr int TerminatorStart = 32767;

inline bool IsTerminator(const CRleStroke& stroke)
{
	return stroke.Start == TerminatorStart;
}

inline void SetWord(CRleStroke& stroke, uint32_t word)
{
	std::memcpy(&stroke, &word, sizeof(word));
}

inline CRleStroke* WriteTerminator(CRleStroke* dst)
{
	*dst = CRleStroke::Sentinel;
	return dst + 1;
}

// The position just past the terminator of the line that starts at line.
inline const CRleStroke* SkipLine(const CRleStroke* line)
{
	while (!IsTerminator(*line)) {
		line++;
	}
	return line + 1;
}

// Reads a line as its boundaries Start0, End0, Start1, ... up to the terminator's Start.
class CBoundaryCursor
{
public:
	explicit CBoundaryCursor(const CRleStroke* line) : stroke(line) {}

	int Value() const { return atEnd ? stroke->End : stroke->Start; }
	void Next()
	{
		stroke += atEnd ? 1 : 0;
		atEnd = !atEnd;
	}
	// Only valid when the cursor stands on the terminator.
	const CRleStroke* PastLine() const { return stroke + 1; }

private:
	const CRleStroke* stroke;
	bool atEnd = false;
};

struct CWalkEnd
{
	const CRleStroke* A; // just past the terminator of a
	const CRleStroke* B; // just past the terminator of b
};

// Calls onBoundary(x, inA, inB) for every boundary x of a or b in increasing order; inA and inB tell
// which of the two lines change colour at x (both when they share the boundary).
template <class Callback>
inline CWalkEnd WalkBoundaries(const CRleStroke* a, const CRleStroke* b, Callback&& onBoundary)
{
	CBoundaryCursor cursorA(a);
	CBoundaryCursor cursorB(b);
	for (;;) {
		const int valueA = cursorA.Value();
		const int valueB = cursorB.Value();
		if (valueA < valueB) {
			onBoundary(valueA, true, false);
			cursorA.Next();
		} else if (valueB < valueA) {
			onBoundary(valueB, false, true);
			cursorB.Next();
		} else {
			if (valueA == TerminatorStart) {
				break;
			}
			onBoundary(valueA, true, true);
			cursorA.Next();
			cursorB.Next();
		}
	}
	return {cursorA.PastLine(), cursorB.PastLine()};
}

// Calls onInterval(from, to) for every maximal column interval where a and b differ.
template <class Callback>
inline CWalkEnd WalkDifferences(const CRleStroke* a, const CRleStroke* b, Callback&& onInterval)
{
	int open = -1;
	return WalkBoundaries(a, b, [&](int x, bool inA, bool inB) {
		if (inA != inB) {
			if (open < 0) {
				open = x;
			} else {
				onInterval(open, x);
				open = -1;
			}
		}
	});
}

// A two-line operation's output end and where each input line ended (just past its terminator).
struct CLineResult
{
	CRleStroke* Dst;
	const CRleStroke* A;
	const CRleStroke* B;
};

inline CLineResult AndLines(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	while (!IsTerminator(*a) && !IsTerminator(*b)) {
		const int start = std::max(a->Start, b->Start);
		const int end = std::min(a->End, b->End);
		if (start < end) {
			*dst++ = {static_cast<int16_t>(start), static_cast<int16_t>(end)};
		}
		// The stroke that ends first can meet nothing more.
		const int16_t endA = a->End;
		const int16_t endB = b->End;
		a += endA <= endB ? 1 : 0;
		b += endB <= endA ? 1 : 0;
	}
	return {WriteTerminator(dst), SkipLine(a), SkipLine(b)};
}

inline CLineResult OrLines(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	for (;;) {
		// The next run starts with the earlier stroke; the terminator's Start is above every column.
		CRleStroke run;
		if (a->Start <= b->Start) {
			if (IsTerminator(*a)) {
				break;
			}
			run = *a++;
		} else {
			run = *b++;
		}
		for (;;) {
			if (a->Start <= run.End) {
				run.End = std::max(run.End, a->End);
				a++;
			} else if (b->Start <= run.End) {
				run.End = std::max(run.End, b->End);
				b++;
			} else {
				break;
			}
		}
		*dst++ = run;
	}
	return {WriteTerminator(dst), a + 1, b + 1};
}

inline CLineResult XorLines(const CRleStroke* a, const CRleStroke* b, CRleStroke* dst)
{
	bool open = false;
	const CWalkEnd end = WalkBoundaries(a, b, [&](int x, bool inA, bool inB) {
		if (inA == inB) {
			return; // a boundary of both lines cancels
		}
		if (open) {
			dst->End = static_cast<int16_t>(x);
			dst++;
		} else {
			dst->Start = static_cast<int16_t>(x);
		}
		open = !open;
	});
	return {WriteTerminator(dst), end.A, end.B};
}

} // namespace RLELine::Walk
