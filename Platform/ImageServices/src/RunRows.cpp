/*
 * Row operations on sorted, half-open runs: union, intersection, difference, counts, growing and
 * the archive form. Inputs are walked by pointer up to the sentinel, while results, except that of
 * ReadRuns, are vectors without one, so a result needs a sentinel pushed before it can serve as an
 * input. The output vector is cleared before the inputs are read and so must not hold them.
 */
#include "RunRows.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Image::EngineServices {

namespace {

// Columns a run may take: the terminator's Start (32767) is no column.
constexpr int minColumn = -32767;
constexpr int maxColumnEnd = 32766;

} // namespace

CRuns RunsOf(const CRleStroke* row)
{
	const CRleStroke* end = row;
	while (!end->IsSentinel()) {
		end++;
	}
	return CRuns(row, end);
}

void AppendRun(CRuns& runs, int start, int end)
{
	if (start >= end) {
		return;
	}
	LOBJ_CHECK(start >= minColumn && end <= maxColumnEnd);
	// Touching runs join as well: [2, 5) then [5, 9) gives [2, 9). The maximum keeps the old end
	// when the new run lies inside the last one.
	if (!runs.empty() && start <= runs.back().End) {
		runs.back().End = static_cast<int16_t>(std::max<int>(runs.back().End, end));
		return;
	}
	runs.push_back(CRleStroke{static_cast<int16_t>(start), static_cast<int16_t>(end)});
}

void UniteRuns(const CRleStroke* a, const CRleStroke* b, CRuns& out)
{
	out.clear();
	while (!a->IsSentinel() || !b->IsSentinel()) {
		// The run with the smaller start goes first, which is the order AppendRun relies on.
		// `next` is a reference, so the increment below moves a or b itself.
		const CRleStroke*& next = b->IsSentinel() || (!a->IsSentinel() && a->Start <= b->Start) ? a : b;
		AppendRun(out, next->Start, next->End);
		next++;
	}
}

void IntersectRuns(const CRleStroke* a, const CRleStroke* b, CRuns& out)
{
	out.clear();
	while (!a->IsSentinel() && !b->IsSentinel()) {
		const int start = std::max(a->Start, b->Start);
		const int end = std::min(a->End, b->End);
		// Gaps of either input stay gaps here, so pieces never touch and need no joining. Then the
		// run that ends first is left behind, since the other may still meet its successor.
		if (start < end) {
			out.push_back(CRleStroke{static_cast<int16_t>(start), static_cast<int16_t>(end)});
		}
		(a->End < b->End ? a : b)++;
	}
}

void SubtractRuns(const CRleStroke* a, const CRleStroke* b, CRuns& out)
{
	out.clear();
	for (; !a->IsSentinel(); a++) {
		int start = a->Start;
		while (!b->IsSentinel() && b->End <= start) {
			b++;
		}
		// A separate cursor, because one run of b may also cut the next run of a. With a = [0, 10)
		// [12, 20) and b = [3, 5) [8, 14) the result is [0, 3) [5, 8) [14, 20).
		const CRleStroke* cut = b;
		while (!cut->IsSentinel() && cut->Start < a->End) {
			if (cut->Start > start) {
				out.push_back(CRleStroke{static_cast<int16_t>(start), cut->Start});
			}
			start = std::max<int>(start, cut->End);
			cut++;
		}
		if (start < a->End) {
			out.push_back(CRleStroke{static_cast<int16_t>(start), a->End});
		}
	}
}

int64_t SharedPixels(const CRleStroke* a, const CRleStroke* b)
{
	int64_t count = 0;
	while (!a->IsSentinel() && !b->IsSentinel()) {
		const int start = std::max(a->Start, b->Start);
		const int end = std::min(a->End, b->End);
		if (start < end) {
			count += end - start;
		}
		(a->End < b->End ? a : b)++;
	}
	return count;
}

int64_t RunsArea(const CRleStroke* row)
{
	int64_t area = 0;
	for (; !row->IsSentinel(); row++) {
		area += row->End - row->Start;
	}
	return area;
}

void InflateRuns(const CRleStroke* row, int dx, CRuns& out)
{
	out.clear();
	for (; !row->IsSentinel(); row++) {
		// Growing by 1 turns [2, 4) [6, 8) into [1, 9); when shrinking, runs of at most 2|dx|
		// pixels vanish in AppendRun.
		AppendRun(out, row->Start - dx, row->End + dx);
	}
}

void WriteRuns(LObj::CArchive& archive, const CRleStroke* row)
{
	int count = 0;
	while (!row[count].IsSentinel()) {
		count++;
	}
	archive.WriteCount(count);
	for (int i = 0; i < count; i++) {
		archive << row[i].Start << row[i].End;
	}
}

CRuns ReadRuns(LObj::CArchive& archive, int minColumn, int maxEnd)
{
	const int count = archive.ReadCount(4);
	CRuns runs(count);
	// One below the range, so that the first run may start at minColumn. The strict test below
	// also demands a gap between runs: [2, 5) [5, 9) is rejected.
	int previousEnd = minColumn - 1;
	for (CRleStroke& run : runs) {
		archive >> run.Start >> run.End;
		if (run.Start <= previousEnd || run.End <= run.Start || run.End > maxEnd) {
			archive.ThrowBadArchive();
		}
		previousEnd = run.End;
	}
	runs.push_back(CRleStroke::Sentinel);
	return runs;
}

} // namespace Image::EngineServices
