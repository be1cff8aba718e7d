// Operations on one band's run list (sorted runs closed by the terminator). Each writes a
// normalised list (runs sorted, non-empty, neither overlapping nor touching) and its terminator into
// a buffer that the caller sizes, and returns the count written, the terminator included:
// - the two-list operations: the lengths of both inputs (terminators included) plus one;
// - invertOp: the input length plus one; stretch and expandLine: the input length.
// Inputs are recognised as ended by the terminator's End alone; the terminator's Start (INT_MAX)
// sorts after every real run, so a real run is never taken for it.

#include "RunWriting.h"

#include <algorithm>

namespace Rgn {

namespace {

using RunWriting::AppendJoined;
using RunWriting::Saturate;

inline int64_t halve(int64_t value, int64_t offset)
{
	// Truncation toward zero on both sides of 0, so the two halves of the line mirror each other.
	return value >= 0 ? (value + offset) / 2 : -((offset - value) / 2);
}

} // namespace

int CRegion::andOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out)
{
	int n = 0;
	RunWriting::ForEachOverlap(a, b, [&](int start, int end) { out[n++] = {start, end}; });
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::orOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out)
{
	int n = 0;
	for (;;) {
		const CIntRLEStroke* first;
		if (a->Start <= b->Start) {
			if (a->IsSentinel()) {
				break; // b starts no earlier than the terminator: both lists are done
			}
			first = a++;
		} else {
			first = b++;
		}
		AppendJoined(out, n, first->Start, first->End);
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::xorOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out)
{
	// Coverage changes parity at every edge of either list; an edge that both lists share cancels.
	bool isAtStartA = true;
	bool isAtStartB = true;
	bool isInside = false;
	int opened = 0;
	int n = 0;
	while (!a->IsSentinel() || !b->IsSentinel()) {
		const int64_t edgeA = a->IsSentinel() ? INT64_MAX : (isAtStartA ? a->Start : a->End);
		const int64_t edgeB = b->IsSentinel() ? INT64_MAX : (isAtStartB ? b->Start : b->End);
		const int64_t edge = std::min(edgeA, edgeB);
		int flips = 0;
		if (edgeA == edge) {
			flips++;
			a += isAtStartA ? 0 : 1;
			isAtStartA = !isAtStartA;
		}
		if (edgeB == edge) {
			flips++;
			b += isAtStartB ? 0 : 1;
			isAtStartB = !isAtStartB;
		}
		if (flips == 1) {
			if (isInside) {
				out[n++] = {opened, static_cast<int>(edge)};
			} else {
				opened = static_cast<int>(edge);
			}
			isInside = !isInside;
		}
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::subOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out)
{
	// The intersection of a with the complement of b, computed in one pass without the complement.
	int n = 0;
	for (; !a->IsSentinel(); a++) {
		while (!b->IsSentinel() && b->End <= a->Start) {
			b++;
		}
		int cursor = a->Start;
		for (const CIntRLEStroke* cut = b; !cut->IsSentinel() && cut->Start < a->End; cut++) {
			if (cut->Start > cursor) {
				out[n++] = {cursor, cut->Start};
			}
			cursor = std::max(cursor, cut->End);
			if (cut->End >= a->End) {
				break;
			}
		}
		if (cursor < a->End) {
			out[n++] = {cursor, a->End};
		}
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::invertOp(const CIntRLEStroke* a, CIntRLEStroke* out)
{
	int n = 0;
	if (a->IsSentinel()) {
		out[n++] = {INT_MIN, INT_MAX};
	} else {
		if (a->Start != INT_MIN) {
			out[n++] = {INT_MIN, a->Start};
		}
		for (; !a[1].IsSentinel(); a++) {
			out[n++] = {a->End, a[1].Start};
		}
		if (a->End != INT_MAX) {
			out[n++] = {a->End, INT_MAX};
		}
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::stretch(const CIntRLEStroke* a, CIntRLEStroke* out, int startOffset, int endOffset)
{
	// Each input run gives at most one output run, written no further than it was read: out may be a.
	int n = 0;
	for (; !a->IsSentinel(); a++) {
		const int start = static_cast<int>(halve(a->Start, startOffset));
		const int end = static_cast<int>(halve(a->End, endOffset));
		if (start < end) {
			AppendJoined(out, n, start, end);
		}
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::stretchOr(const CIntRLEStroke* a, CIntRLEStroke* out)
{
	return stretch(a, out, 0, 1);
}

int CRegion::stretchAnd(const CIntRLEStroke* a, CIntRLEStroke* out)
{
	return stretch(a, out, 1, 0);
}

int CRegion::expandLine(const CIntRLEStroke* a, CIntRLEStroke* out, int d)
{
	int n = 0;
	for (; !a->IsSentinel(); a++) {
		const int start = Saturate(int64_t{a->Start} - d);
		const int end = Saturate(int64_t{a->End} + d);
		if (start < end) {
			AppendJoined(out, n, start, end);
		}
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

int CRegion::writeShiftedRuns(const CIntRLEStroke* runs, CIntRLEStroke* out, int dx)
{
	int n = 0;
	for (; !runs->IsSentinel(); runs++) {
		const int start = Saturate(int64_t{runs->Start} + dx);
		const int end = Saturate(int64_t{runs->End} + dx);
		if (start < end) {
			AppendJoined(out, n, start, end);
		}
	}
	out[n++] = CIntRLEStroke::Sentinel;
	return n;
}

} // namespace Rgn
