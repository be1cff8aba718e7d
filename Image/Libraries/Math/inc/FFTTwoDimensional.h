#pragma once
// Row-column two-dimensional transform: a one-dimensional transform along every column, then along
// every row (radix-2 for sides that are powers of two, Bluestein's otherwise). Real images use the
// real column transform, so only the rows 0 .. H/2 of the spectrum are ever computed.

#include <FFTBluestein.h>

namespace Image {

template <class T> class CFFTTwoDimensional : public IFFTTwoDim<T>
{
public:
	// Both sides at least 3 (4 for powers of two).
	CFFTTwoDimensional(int width, int height);

	int GetSizeX() const override { return width; }
	int GetSizeY() const override { return height; }
	// The transforms along a row (length W) and along a column (length H).
	const IFFTOneDim<T>& RowTransform() const { return *rowFFT; }
	const IFFTOneDim<T>& ColumnTransform() const { return *columnFFT; }

	void FFTFwdCToC(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep) override;
	void FFTInvCToC(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep) override;
	void FFTFwdRToCPack(const T* src, int srcStep, CComplex<T>* dst, int dstStep) override;
	void FFTFwdRToC(const T* src, int srcStep, CComplex<T>* dst, int dstStep) override;
	void FFTInvCPackToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep) override;
	void FFTInvCToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep) override;

private:
	int width;
	int height;
	LObj::CPtr<IFFTOneDim<T>> rowFFT;
	LObj::CPtr<IFFTOneDim<T>> columnFFT;
	// W x H complex values: transposed (row x holds column x, step H*8) in the forward transforms,
	// in image order (step W*8) in the inverse ones.
	LObj::CArray<CComplex<T>> work;
	// The real columns, transposed (step H*4).
	LObj::CArray<T> transposedReal;
	// Rows 0 .. H/2 of a spectrum, transposed or not: the values that the real transforms pass
	// between their row and column stages.
	LObj::CArray<CComplex<T>> halfTransposed;

	void complexTransform(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep, bool inverse);
};

extern template class CFFTTwoDimensional<float>;

} // namespace Image

#include <FFTTwoDimensional.inl>
