#include "Pack.h"

#include <cstddef>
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

// The pack's columns of complex pairs, u = 1 .. (W-1)/2.
int pairedColumns(int width)
{
	return (width - 1) / 2;
}

} // namespace

void HalfToPack(const CValue* half, int width, int height, float scale, float* pack, int packStep)
{
	const int halfWidth = width / 2 + 1;
	const int pairs = pairedColumns(width);
	for (int v = 0; v < height; v++) {
		const CValue* source = half + static_cast<std::ptrdiff_t>(v) * halfWidth;
		float* row = rowAt(pack, v, packStep);
		for (int u = 1; u <= pairs; u++) {
			row[2 * u - 1] = source[u].real() * scale;
			row[2 * u] = source[u].imag() * scale;
		}
		storePackedColumn(pack, packStep, height, 0, v, source[0] * scale);
		if (width % 2 == 0 && width > 1) {
			storePackedColumn(pack, packStep, height, width - 1, v, source[width / 2] * scale);
		}
	}
}

void PackToHalf(const float* pack, int packStep, int width, int height, float scale, CValue* half)
{
	const int halfWidth = width / 2 + 1;
	const int pairs = pairedColumns(width);
	for (int v = 0; v < height; v++) {
		CValue* target = half + static_cast<std::ptrdiff_t>(v) * halfWidth;
		const float* row = rowAt(pack, v, packStep);
		for (int u = 1; u <= pairs; u++) {
			target[u] = {row[2 * u - 1] * scale, row[2 * u] * scale};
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
		const float* row = rowAt(pack, v, packStep);
		const float* mirror = rowAt(pack, (height - v) % height, packStep);
		CValue* target = rowAt(full, v, fullStep);
		target[0] = packedColumnValue(pack, packStep, height, 0, v);
		for (int u = 1; u <= pairs; u++) {
			target[u] = {row[2 * u - 1], row[2 * u]};
			target[width - u] = {mirror[2 * u - 1], -mirror[2 * u]};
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
