#include "Pack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace Ipp {

namespace {

template <class T> T* rowAt(T* base, int row, int step)
{
	using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
	return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(row) * step);
}

// Column `column` of the pack holds a spectrum column of real data packed in its rows; value v of it.
CValue packedColumnValue(const float* pack, int packStep, int height, int column, int v)
{
	if (v == 0) {
		return {rowAt(pack, 0, packStep)[column], 0.0f};
	}
	if (2 * v == height) {
		return {rowAt(pack, height - 1, packStep)[column], 0.0f};
	}
	if (2 * v < height) {
		return {rowAt(pack, 2 * v - 1, packStep)[column], rowAt(pack, 2 * v, packStep)[column]};
	}
	return std::conj(packedColumnValue(pack, packStep, height, column, height - v));
}

void storePackedColumn(float* pack, int packStep, int height, int column, int v, CValue value)
{
	if (v == 0) {
		rowAt(pack, 0, packStep)[column] = value.real();
	} else if (2 * v == height) {
		rowAt(pack, height - 1, packStep)[column] = value.real();
	} else if (2 * v < height) {
		rowAt(pack, 2 * v - 1, packStep)[column] = value.real();
		rowAt(pack, 2 * v, packStep)[column] = value.imag();
	}
}

// Rows ahead that the strided stores of a strip fetch their lines.
constexpr int PrefetchRows = 8;

// The pack's columns of complex pairs, u = 1 .. (W-1)/2.
int pairedColumns(int width)
{
	return (width - 1) / 2;
}

} // namespace

// Pack float f >= 1 of a row holds the real part of column (f + 1) / 2 (f odd) or the imaginary part
// of column f / 2 (f even): the strip's floats moved by one. A strip that is not the last writes the
// floats 2 * firstColumn .. 2 * (firstColumn + columns - 1) - 1, the last one all up to the end of the
// pairs; columns 0 and W/2 go into their packed columns.
void SpectrumStripToPack(const CValue* strip, int stripStride, int firstColumn, int columns, bool last,
                         int width, int height, float scale, float* pack, int packStep)
{
	const int pairFloatsEnd = 2 * pairedColumns(width) + 1;
	const int begin = std::max(2 * firstColumn, 1);
	const int end = last ? pairFloatsEnd : std::min(2 * (firstColumn + columns - 1), pairFloatsEnd);
	const int shift = 1 - 2 * firstColumn;
	for (int v = 0; v < height; v++) {
		const CValue* stripRow = strip + static_cast<std::ptrdiff_t>(v) * stripStride;
		if (begin < end) {
			const float* __restrict source = reinterpret_cast<const float*>(stripRow) + begin + shift;
			float* __restrict row = rowAt(pack, v, packStep) + begin;
			const int floats = end - begin;
			// The rows are a step apart, which the processor does not foresee: fetch the lines of a
			// row some rows ahead for writing, so that the stores do not wait for them.
			if (v + PrefetchRows < height) {
				const char* ahead = reinterpret_cast<const char*>(rowAt(row, PrefetchRows, packStep));
				for (int offset = 0; offset < floats * 4 + 63; offset += 64) {
					__builtin_prefetch(ahead + offset, 1);
				}
			}
			for (int i = 0; i < floats; i++) {
				row[i] = source[i] * scale;
			}
		}
		if (2 * v > height) {
			continue;
		}
		if (firstColumn == 0) {
			storePackedColumn(pack, packStep, height, 0, v, stripRow[0] * scale);
		}
		if (last && width % 2 == 0 && width > 1) {
			storePackedColumn(pack, packStep, height, width - 1, v,
			                  stripRow[width / 2 - firstColumn] * scale);
		}
	}
}

void PackToHalf(const float* pack, int packStep, int width, int height, float scale, CValue* half)
{
	const int halfWidth = width / 2 + 1;
	const int pairFloats = 2 * pairedColumns(width);
	for (int v = 0; v < height; v++) {
		CValue* target = half + static_cast<std::ptrdiff_t>(v) * halfWidth;
		const float* __restrict row = rowAt(pack, v, packStep) + 1;
		float* __restrict targetFloats = reinterpret_cast<float*>(target) + 2;
		for (int i = 0; i < pairFloats; i++) {
			targetFloats[i] = row[i] * scale;
		}
		target[0] = packedColumnValue(pack, packStep, height, 0, v) * scale;
		if (width % 2 == 0 && width > 1) {
			target[width / 2] = packedColumnValue(pack, packStep, height, width - 1, v) * scale;
		}
	}
}

void PackToExtended(const float* pack, int packStep, int width, int height, CValue* full, int fullStep)
{
	const int pairs = pairedColumns(width);
	for (int v = 0; v < height; v++) {
		const float* __restrict row = rowAt(pack, v, packStep);
		const float* __restrict mirror = rowAt(pack, (height - v) % height, packStep);
		CValue* target = rowAt(full, v, fullStep);
		float* __restrict targetFloats = reinterpret_cast<float*>(target);
		target[0] = packedColumnValue(pack, packStep, height, 0, v);
		std::memcpy(targetFloats + 2, row + 1, static_cast<std::size_t>(2 * pairs) * sizeof(float));
		// X[v][W - u] = conj(X[(H - v) mod H][u]), written in increasing order of W - u.
		for (int j = width - pairs; j < width; j++) {
			const int u = width - j;
			targetFloats[2 * j] = mirror[2 * u - 1];
			targetFloats[2 * j + 1] = -mirror[2 * u];
		}
		if (width % 2 == 0 && width > 1) {
			target[width / 2] = packedColumnValue(pack, packStep, height, width - 1, v);
		}
	}
}

void ExtendedToPack(const CValue* full, int fullStep, int width, int height, float* pack, int packStep)
{
	const int pairs = pairedColumns(width);
	for (int v = 0; v < height; v++) {
		const CValue* source = rowAt(full, v, fullStep);
		float* row = rowAt(pack, v, packStep);
		for (int u = 1; u <= pairs; u++) {
			row[2 * u - 1] = source[u].real();
			row[2 * u] = source[u].imag();
		}
		storePackedColumn(pack, packStep, height, 0, v, source[0]);
		if (width % 2 == 0 && width > 1) {
			storePackedColumn(pack, packStep, height, width - 1, v, source[width / 2]);
		}
	}
}

} // namespace Ipp
