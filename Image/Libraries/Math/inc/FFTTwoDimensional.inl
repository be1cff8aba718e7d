#pragma once
// Template body of CFFTTwoDimensional (included by FFTTwoDimensional.h).

#include <FFTStrides.h>

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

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

#if defined(__SSE2__)
// The same in blocks of four floats by four, or two complex values by two, in register; the
// elements past the last whole block go one by one.
template <int Block, class TBlock>
void TransposeBlocks(const char* src, int srcStep, int rows, int columns, char* dst, int dstStep,
                     int elementBytes, const TBlock& block)
{
	constexpr int tile = 16;
	const int wholeRows = rows / Block * Block;
	const int wholeColumns = columns / Block * Block;
	for (int r0 = 0; r0 < wholeRows; r0 += tile) {
		const int r1 = std::min(wholeRows, r0 + tile);
		for (int c0 = 0; c0 < wholeColumns; c0 += tile) {
			const int c1 = std::min(wholeColumns, c0 + tile);
			for (int r = r0; r < r1; r += Block) {
				for (int c = c0; c < c1; c += Block) {
					block(src + static_cast<std::ptrdiff_t>(r) * srcStep +
					          static_cast<std::ptrdiff_t>(c) * elementBytes,
					      dst + static_cast<std::ptrdiff_t>(c) * dstStep +
					          static_cast<std::ptrdiff_t>(r) * elementBytes);
				}
			}
		}
	}
	const auto copy = [&](int r, int c) {
		std::memcpy(
		    dst + static_cast<std::ptrdiff_t>(c) * dstStep + static_cast<std::ptrdiff_t>(r) * elementBytes,
		    src + static_cast<std::ptrdiff_t>(r) * srcStep + static_cast<std::ptrdiff_t>(c) * elementBytes,
		    static_cast<size_t>(elementBytes));
	};
	for (int r = 0; r < rows; r++) {
		for (int c = r < wholeRows ? wholeColumns : 0; c < columns; c++) {
			copy(r, c);
		}
	}
}

inline void Transpose(const float* src, int srcStep, int rows, int columns, float* dst, int dstStep)
{
	TransposeBlocks<4>(reinterpret_cast<const char*>(src), srcStep, rows, columns,
	                   reinterpret_cast<char*>(dst), dstStep, sizeof(float),
	                   [srcStep, dstStep](const char* from, char* to) {
		                   const auto row = [&](int i) {
			                   return _mm_loadu_ps(reinterpret_cast<const float*>(from + i * srcStep));
		                   };
		                   __m128 a = row(0);
		                   __m128 b = row(1);
		                   __m128 c = row(2);
		                   __m128 d = row(3);
		                   _MM_TRANSPOSE4_PS(a, b, c, d);
		                   _mm_storeu_ps(reinterpret_cast<float*>(to), a);
		                   _mm_storeu_ps(reinterpret_cast<float*>(to + dstStep), b);
		                   _mm_storeu_ps(reinterpret_cast<float*>(to + 2 * dstStep), c);
		                   _mm_storeu_ps(reinterpret_cast<float*>(to + 3 * dstStep), d);
	                   });
}

inline void Transpose(const CComplex<float>* src, int srcStep, int rows, int columns, CComplex<float>* dst,
                      int dstStep)
{
	static_assert(sizeof(CComplex<float>) == sizeof(double));
	TransposeBlocks<2>(reinterpret_cast<const char*>(src), srcStep, rows, columns,
	                   reinterpret_cast<char*>(dst), dstStep, sizeof(CComplex<float>),
	                   [srcStep, dstStep](const char* from, char* to) {
		                   const __m128d a = _mm_loadu_pd(reinterpret_cast<const double*>(from));
		                   const __m128d b = _mm_loadu_pd(reinterpret_cast<const double*>(from + srcStep));
		                   _mm_storeu_pd(reinterpret_cast<double*>(to), _mm_unpacklo_pd(a, b));
		                   _mm_storeu_pd(reinterpret_cast<double*>(to + dstStep), _mm_unpackhi_pd(a, b));
	                   });
}
#endif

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
