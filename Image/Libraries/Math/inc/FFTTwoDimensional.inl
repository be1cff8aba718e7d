#pragma once
// Template body of CFFTTwoDimensional (included by FFTTwoDimensional.h).

#include <FFTStrides.h>

#include <algorithm>
#include <limits>

namespace Image {

namespace FFTDetail {

template <class T> LObj::CPtr<IFFTOneDim<T>> CreateGenericOneDimensional(int n)
{
	if (IsPositivePowerOfTwo(n)) {
		return LObj::CPtr<IFFTOneDim<T>>(new CFFTCooleyTukey<T>(n, false));
	}
	return LObj::CPtr<IFFTOneDim<T>>(new CFFTBluestein<T>(n, false));
}

// Rows H/2+1 .. H-1 of a spectrum of real data from rows H-1 .. 1: X[v][u] = conj(X[H-v][(W-u) mod W]).
template <class T> void FillConjugateSymmetricRows(CComplex<T>* data, int step, int width, int height)
{
	for (int v = height / 2 + 1; v < height; v++) {
		const CComplex<T>* mirror = StridedElement(data, height - v, step);
		CComplex<T>* row = StridedElement(data, v, step);
		row[0] = {mirror[0].Re, -mirror[0].Im};
		for (int u = 1; u < width; u++) {
			row[u] = {mirror[width - u].Re, -mirror[width - u].Im};
		}
	}
}

// dst[c][r] = src[r][c] for a rows x columns matrix, tile by tile: reading a column element by
// element at a power-of-two step would evict its own cache lines.
template <class T> void Transpose(const T* src, int srcStep, int rows, int columns, T* dst, int dstStep)
{
	constexpr int tile = 8;
	for (int r0 = 0; r0 < rows; r0 += tile) {
		const int r1 = std::min(rows, r0 + tile);
		for (int c0 = 0; c0 < columns; c0 += tile) {
			const int c1 = std::min(columns, c0 + tile);
			for (int r = r0; r < r1; r++) {
				const T* from = StridedElement(src, r, srcStep);
				for (int c = c0; c < c1; c++) {
					StridedElement(dst, c, dstStep)[r] = from[c];
				}
			}
		}
	}
}

} // namespace FFTDetail

template <class T>
CFFTTwoDimensional<T>::CFFTTwoDimensional(int width, int height)
    : width(width), height(height), rowFFT(FFTDetail::CreateGenericOneDimensional<T>(width)),
      columnFFT(FFTDetail::CreateGenericOneDimensional<T>(height))
{
	LOBJ_CHECK(static_cast<long long>(width) * height <= std::numeric_limits<int>::max());
	work.SetSize(width * height);
	transposedReal.SetSize(width * height);
	halfTransposed.SetSize(width * (height / 2 + 1));
}

template <class T>
void CFFTTwoDimensional<T>::complexTransform(const CComplex<T>* src, int srcStep, CComplex<T>* dst,
                                             int dstStep, bool inverse)
{
	const int complexRow = width * static_cast<int>(sizeof(CComplex<T>));
	LOBJ_CHECK(srcStep >= complexRow && dstStep >= complexRow);
	const int workStep = height * static_cast<int>(sizeof(CComplex<T>));
	CComplex<T>* transposed = work.GetPtr();
	for (int x = 0; x < width; x++) {
		if (inverse) {
			columnFFT->FFTInvCToC(src + x, srcStep, transposed + x * height);
		} else {
			columnFFT->FFTFwdCToC(src + x, srcStep, transposed + x * height);
		}
	}
	for (int y = 0; y < height; y++) {
		CComplex<T>* row = FFTDetail::StridedElement(dst, y, dstStep);
		if (inverse) {
			rowFFT->FFTInvCToC(transposed + y, workStep, row);
		} else {
			rowFFT->FFTFwdCToC(transposed + y, workStep, row);
		}
	}
}

template <class T>
void CFFTTwoDimensional<T>::FFTFwdCToC(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep)
{
	complexTransform(src, srcStep, dst, dstStep, false);
}

template <class T>
void CFFTTwoDimensional<T>::FFTInvCToC(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep)
{
	complexTransform(src, srcStep, dst, dstStep, true);
}

// The columns are transposed into rows first, and the column spectra back into rows, so that every
// one-dimensional transform reads contiguous data; the values are those of the strided calls.
template <class T>
void CFFTTwoDimensional<T>::FFTFwdRToCPack(const T* src, int srcStep, CComplex<T>* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= width * static_cast<int>(sizeof(T)));
	LOBJ_CHECK(dstStep >= width * static_cast<int>(sizeof(CComplex<T>)));
	const int packedRows = height / 2 + 1;
	const int realColumnStep = height * static_cast<int>(sizeof(T));
	const int complexColumnStep = height * static_cast<int>(sizeof(CComplex<T>));
	T* columns = transposedReal.GetPtr();
	FFTDetail::Transpose(src, srcStep, height, width, columns, realColumnStep);
	CComplex<T>* transposed = work.GetPtr();
	for (int x = 0; x < width; x++) {
		columnFFT->FFTFwdRToCPack(columns + x * height, transposed + x * height);
	}
	CComplex<T>* rows = halfTransposed.GetPtr();
	const int rowStep = width * static_cast<int>(sizeof(CComplex<T>));
	FFTDetail::Transpose(transposed, complexColumnStep, width, packedRows, rows, rowStep);
	for (int y = 0; y < packedRows; y++) {
		rowFFT->FFTFwdCToC(rows + y * width, FFTDetail::StridedElement(dst, y, dstStep));
	}
}

template <class T>
void CFFTTwoDimensional<T>::FFTFwdRToC(const T* src, int srcStep, CComplex<T>* dst, int dstStep)
{
	FFTFwdRToCPack(src, srcStep, dst, dstStep);
	FFTDetail::FillConjugateSymmetricRows(dst, dstStep, width, height);
}

template <class T>
void CFFTTwoDimensional<T>::FFTInvCPackToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= width * static_cast<int>(sizeof(CComplex<T>)));
	LOBJ_CHECK(dstStep >= width * static_cast<int>(sizeof(T)));
	const int packedRows = height / 2 + 1;
	CComplex<T>* rows = work.GetPtr();
	for (int y = 0; y < packedRows; y++) {
		rowFFT->FFTInvCToC(FFTDetail::StridedElement(src, y, srcStep), rows + y * width);
	}
	CComplex<T>* columnSpectra = halfTransposed.GetPtr();
	const int rowStep = width * static_cast<int>(sizeof(CComplex<T>));
	const int spectrumStep = packedRows * static_cast<int>(sizeof(CComplex<T>));
	FFTDetail::Transpose(rows, rowStep, packedRows, width, columnSpectra, spectrumStep);
	T* columns = transposedReal.GetPtr();
	for (int x = 0; x < width; x++) {
		columnFFT->FFTInvCPackToR(columnSpectra + x * packedRows, columns + x * height);
	}
	FFTDetail::Transpose(columns, height * static_cast<int>(sizeof(T)), width, height, dst, dstStep);
}

template <class T>
void CFFTTwoDimensional<T>::FFTInvCToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep)
{
	FFTInvCPackToR(src, srcStep, dst, dstStep);
}

} // namespace Image
