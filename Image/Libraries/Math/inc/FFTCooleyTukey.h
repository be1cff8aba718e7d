#pragma once
// Radix-2 transform for lengths that are powers of two: iterative decimation in time on bit-reversed
// input. Real data of length N is transformed in place in half-complex form (forward) or through the
// half-length complex transform (inverse), which a non-internal instance keeps; an internal instance
// is a building block of another transform and serves complex data only.

#include <FFT.h>

#include <LObj/Array.h>

namespace Image {

template <class T> class CFFTCooleyTukey : public IFFTOneDim<T>
{
public:
	// n: a power of two above 1 (4 at least unless internal).
	CFFTCooleyTukey(int n, bool internal);

	int GetSize() const override { return n; }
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
	int halfN;
	// W[k] = exp(-2*pi*i*k/N) for k < N/2, and the conjugates.
	LObj::CArray<CComplex<T>> fwdPhases;
	LObj::CArray<CComplex<T>> invPhases;
	// The same values laid out per stage so that a butterfly loop reads them in order: the stage of
	// span s (4, 8, ... N/2) finds W[j * N / (2s)] at index s + j.
	LObj::CArray<CComplex<T>> fwdStagePhases;
	LObj::CArray<CComplex<T>> invStagePhases;
	T scale;
	LObj::CArray<int> bitReversal;
	LObj::CPtr<CFFTCooleyTukey<T>> halfLength;

	void fillPhases();
	void fillBitReversal();
	void gatherBitReversed(const CComplex<T>* src, int srcStride, CComplex<T>* dst) const;
	void complexFwdCooleyTukeyDIT(CComplex<T>* data) const;
	void complexInvCooleyTukeyDIT(CComplex<T>* data) const;
	void realFwdCooleyTukeyDIT(T* data) const;
	void combineAndReorderConjSymmData(const CComplex<T>* src, int srcStride, CComplex<T>* dst) const;
};

extern template class CFFTCooleyTukey<float>;

} // namespace Image

#include <FFTCooleyTukey.inl>
