#pragma once
// Operations on rows of black runs (sorted, apart, no terminator) used by regions and
// black-and-white transformers.

#include <Image/RleStroke.h>
#include <LObj/Archive.h>

#include <cstdint>
#include <vector>

namespace Image::EngineServices {

using CRuns = std::vector<CRleStroke>;

// The runs of a row up to its terminator.
CRuns RunsOf(const CRleStroke* row);

// Appends [start, end) to sorted runs whose last one starts at or before `start`, joining runs
// that overlap or touch. Checks the 16-bit column range.
void AppendRun(CRuns& runs, int start, int end);

void UniteRuns(const CRleStroke* a, const CRleStroke* b, CRuns& out);
void IntersectRuns(const CRleStroke* a, const CRleStroke* b, CRuns& out);
void SubtractRuns(const CRleStroke* a, const CRleStroke* b, CRuns& out);
// Pixels in both rows (terminated).
int64_t SharedPixels(const CRleStroke* a, const CRleStroke* b);
int64_t RunsArea(const CRleStroke* row);

// Every run grown (dx > 0) or shrunk (dx < 0) by |dx| on both sides.
void InflateRuns(const CRleStroke* row, int dx, CRuns& out);

// Archive form of a row: its run count, then each run's int16 start and end.
void WriteRuns(LObj::CArchive& archive, const CRleStroke* row);
// The runs within [minColumn, maxEnd), terminated; a row that breaks the run rules is a bad archive.
CRuns ReadRuns(LObj::CArchive& archive, int minColumn, int maxEnd);

} // namespace Image::EngineServices
