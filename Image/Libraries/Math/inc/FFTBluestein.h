#pragma once
// Bluestein's chirp-z transform for lengths that are not powers of two: the transform becomes a
// cyclic convolution with a chirp, computed by a power-of-two radix-2 transform of length
// M >= 2n - 1. Real data of even length goes through the half-length complex transform, real data
// of odd length through the complex transform; an internal instance serves complex data only.

#include <FFTCooleyTukey.h>

namespace Image {

template <class T> class CFFTBluestein : public IFFTOneDim<T>
{
public:
	// n: at least 2 and not a power of two.
	CFFTBluestein(int n, bool internal);

	int GetSize() const override { return n; }
	// M, the length of the convolution.
	int GetConvolutionSize() const { return m; }
	void FFTFwdCToC(const CComplex<T>* src, CComplex<T>* dst) override;
	void FFTFwdCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst) override;
	void FFTInvCToC(const CComplex<T>* src, CComplex<T>* dst) override;
	void FFTInvCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst) override;
	void FFTFwdRToCPack(const T* src, CComplex<T>* dst) override;
	void FFTFwdRToCPack(const T* src, int srcStride, CComplex<T>* dst) override;
	void FFTInvCPackToR(const CComplex<T>* src, T* dst) override;
	void FFTInvCPackToR(const CComplex<T>* src, int srcStride, T* dst) override;

private:
	int n;
	int m;
	T scale;
	LObj::CPtr<CFFTCooleyTukey<T>> convolution;
	// c+[k] = exp(+i*pi*k*k/n) and c-[k] = conj(c+[k]) at k and M - k, zero between; their transforms.
	LObj::CArray<CComplex<T>> chirpPlus;
	LObj::CArray<CComplex<T>> chirpMinus;
	LObj::CArray<CComplex<T>> chirpPlusSpectrum;
	LObj::CArray<CComplex<T>> chirpMinusSpectrum;
	LObj::CArray<CComplex<T>> product;
	LObj::CArray<CComplex<T>> spectrum;
	LObj::CArray<CComplex<T>> convolved;
	// Real data: odd n works on the full complex sequence, even n on the half-length one.
	LObj::CArray<CComplex<T>> realInput;
	LObj::CArray<CComplex<T>> realOutput;
	LObj::CPtr<IFFTOneDim<T>> halfLength;
	// V[k] = exp(-2*pi*i*k/n) for k < n/2, and the conjugates.
	LObj::CArray<CComplex<T>> conversionPhases;
	LObj::CArray<CComplex<T>> invConversionPhases;

	void fillChirps();
	void fillConversionPhases();
	void complexBluesteinFourier(const CComplex<T>* src, int srcStride, CComplex<T>* dst, bool inverse);
	void combineConjSymmData(const CComplex<T>* src, int srcStride, CComplex<T>* dst) const;
};

extern template class CFFTBluestein<float>;

} // namespace Image

#include <FFTBluestein.inl>
