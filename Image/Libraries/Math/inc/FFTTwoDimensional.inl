#pragma once
// Template body of CFFTTwoDimensional (included by FFTTwoDimensional.h).

#include <FFTStrides.h>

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

} // namespace FFTDetail

template <class T>
CFFTTwoDimensional<T>::CFFTTwoDimensional(int width, int height)
    : width(width), height(height), rowFFT(FFTDetail::CreateGenericOneDimensional<T>(width)),
      columnFFT(FFTDetail::CreateGenericOneDimensional<T>(height))
{
	work.SetSize(width * height);
	transposedReal.SetSize(width * height);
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

template <class T>
void CFFTTwoDimensional<T>::FFTFwdRToCPack(const T* src, int srcStep, CComplex<T>* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= width * static_cast<int>(sizeof(T)));
	LOBJ_CHECK(dstStep >= width * static_cast<int>(sizeof(CComplex<T>)));
	const int workStep = height * static_cast<int>(sizeof(CComplex<T>));
	CComplex<T>* transposed = work.GetPtr();
	for (int x = 0; x < width; x++) {
		columnFFT->FFTFwdRToCPack(src + x, srcStep, transposed + x * height);
	}
	for (int y = 0; y <= height / 2; y++) {
		rowFFT->FFTFwdCToC(transposed + y, workStep, FFTDetail::StridedElement(dst, y, dstStep));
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
	CComplex<T>* rows = work.GetPtr();
	for (int y = 0; y <= height / 2; y++) {
		rowFFT->FFTInvCToC(FFTDetail::StridedElement(src, y, srcStep), rows + y * width);
	}
	const int workStep = width * static_cast<int>(sizeof(CComplex<T>));
	T* columns = transposedReal.GetPtr();
	for (int x = 0; x < width; x++) {
		columnFFT->FFTInvCPackToR(rows + x, workStep, columns + x * height);
	}
	for (int y = 0; y < height; y++) {
		T* row = FFTDetail::StridedElement(dst, y, dstStep);
		for (int x = 0; x < width; x++) {
			row[x] = columns[x * height + y];
		}
	}
}

template <class T>
void CFFTTwoDimensional<T>::FFTInvCToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep)
{
	FFTInvCPackToR(src, srcStep, dst, dstStep);
}

} // namespace Image
