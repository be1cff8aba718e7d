/*
 * Converts between three forms of test data: lists of half-open runs, byte masks and encoded
 * strokes or whole images. Encode and Decode translate between runs and strokes, RunsOf and MaskOf
 * between runs and pixels, and ImageOf and RowsOf carry the data into and out of CRLEImage. The
 * random generators take the caller's engine, so the seed and the order of calls determine the
 * data.
 */
#pragma once
// Plain references for the run-length tests: rows as lists of runs and as byte masks (one byte per
// pixel, 1 = black), converted by the simplest code possible.

#include <RLEImage.h>

#include <Image/RleStroke.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace RleTest {

using Image::CRleStroke;
using TRuns = std::vector<std::pair<int, int>>;
using TRows = std::vector<TRuns>;
using TMaskRow = std::vector<uint8_t>;

struct CMask
{
	int Width = 0;
	int Height = 0;
	std::vector<TMaskRow> Rows;

	CMask() = default;
	CMask(int width, int height) : Width(width), Height(height), Rows(height, TMaskRow(width, 0)) {}
	bool operator==(const CMask&) const = default;
};

// Rows with terminators, followed by spare slots filled with a marker that no operation writes.
inline constexpr uint32_t SpareWord = 0xABABABAB;
// Copies the runs as they are, without checking order, width or emptiness, because the validity
// tests also encode broken lines. An empty row becomes a lone terminator.
inline std::vector<CRleStroke> Encode(const TRows& rows, int spare = 16)
{
	std::vector<CRleStroke> lines;
	for (const TRuns& runs : rows) {
		for (const auto& [start, end] : runs) {
			lines.push_back({static_cast<int16_t>(start), static_cast<int16_t>(end)});
		}
		lines.push_back(CRleStroke::Sentinel);
	}
	for (int i = 0; i < spare; i++) {
		lines.push_back({static_cast<int16_t>(0xABAB), static_cast<int16_t>(0xABAB)});
	}
	return lines;
}

inline std::vector<CRleStroke> EncodeRow(const TRuns& runs, int spare = 16)
{
	return Encode(TRows{runs}, spare);
}

// Walks the lines in sequence and relies on a terminator for each of them, since it knows no
// buffer size.
inline TRows Decode(const CRleStroke* lines, int count)
{
	TRows rows(count);
	for (TRuns& runs : rows) {
		for (; !lines->IsSentinel(); lines++) {
			runs.emplace_back(lines->Start, lines->End);
		}
		lines++;
	}
	return rows;
}

inline TRuns DecodeRow(const CRleStroke* line)
{
	return Decode(line, 1)[0];
}

inline TRuns RunsOf(const TMaskRow& row)
{
	TRuns runs;
	for (int x = 0; x < static_cast<int>(row.size()); x++) {
		// A black pixel after white or at the border opens a run, and each further one moves its
		// end. The row 0, 1, 1 first gives {1, 2} and then {1, 3}.
		if (row[x] && (x == 0 || !row[x - 1])) {
			runs.emplace_back(x, x + 1);
		} else if (row[x]) {
			runs.back().second = x + 1;
		}
	}
	return runs;
}

inline TMaskRow MaskOf(const TRuns& runs, int width)
{
	TMaskRow row(width, 0);
	for (const auto& [start, end] : runs) {
		for (int x = start; x < end; x++) {
			// Bounds are checked here, so a run outside the width throws instead of writing beyond
			// the row.
			row.at(x) = 1;
		}
	}
	return row;
}

inline TMaskRow RandomRow(std::mt19937& random, int width, double density)
{
	std::bernoulli_distribution black(density);
	TMaskRow row(width);
	for (uint8_t& pixel : row) {
		pixel = black(random) ? 1 : 0;
	}
	return row;
}

// Blotchy rows (runs of random lengths) are closer to scanned pages than independent pixels.
inline TMaskRow RandomRunsRow(std::mt19937& random, int width, int maxRun)
{
	std::uniform_int_distribution<int> length(1, maxRun);
	TMaskRow row(width, 0);
	bool black = std::bernoulli_distribution(0.5)(random);
	for (int x = 0; x < width;) {
		const int run = length(random);
		// The last run is cut off at the width.
		for (int i = 0; i < run && x < width; i++, x++) {
			row[x] = black ? 1 : 0;
		}
		black = !black;
	}
	return row;
}

inline CMask RandomMask(std::mt19937& random, int width, int height)
{
	CMask mask(width, height);
	const double density = std::uniform_real_distribution<double>(0.1, 0.9)(random);
	const bool runs = std::bernoulli_distribution(0.5)(random);
	for (TMaskRow& row : mask.Rows) {
		row = runs ? RandomRunsRow(random, width, 6) : RandomRow(random, width, density);
	}
	return mask;
}

// An image whose body is filled here, run by run, independently of the code under test.
inline CRLEImage ImageOf(const CMask& mask)
{
	int capacity = 0;
	std::vector<TRuns> rows;
	for (const TMaskRow& row : mask.Rows) {
		rows.push_back(RunsOf(row));
		// One slot per stroke and one for the terminator, which is exactly what the loop below
		// fills.
		capacity += static_cast<int>(rows.back().size()) + 1;
	}
	LObj::CPtr<CRLEImageData> body = CRLEImageData::Create(mask.Width, mask.Height, capacity);
	CRleStroke* slot = body->Lines();
	for (const TRuns& runs : rows) {
		for (const auto& [start, end] : runs) {
			*slot++ = {static_cast<int16_t>(start), static_cast<int16_t>(end)};
		}
		*slot++ = CRleStroke::Sentinel;
	}
	return CRLEImage(body);
}

inline CRLEImage ImageOf(const TRows& rows, int width)
{
	// Going through a mask joins touching runs, so {0, 2}, {2, 4} is stored as {0, 4}.
	CMask mask(width, static_cast<int>(rows.size()));
	for (int y = 0; y < mask.Height; y++) {
		mask.Rows[y] = MaskOf(rows[y], width);
	}
	return ImageOf(mask);
}

inline CMask MaskOf(const CRLEImage& image)
{
	CMask mask(image.Width(), image.Height());
	const TRows rows = Decode(image.Lines(), image.Height());
	for (int y = 0; y < mask.Height; y++) {
		mask.Rows[y] = MaskOf(rows[y], mask.Width);
	}
	return mask;
}

inline TRows RowsOf(const CRLEImage& image)
{
	return Decode(image.Lines(), image.Height());
}

} // namespace RleTest
