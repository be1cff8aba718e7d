#pragma once
// Discrete Fourier transforms of single-precision data in one and two dimensions.
//
// Conventions of every implementation:
// - forward: X[k] = sum_j x[j] * exp(-2*pi*i*j*k/N), not scaled; inverse: the conjugate kernel and 1/N
//   (two dimensions: 1/(W*H));
// - the spectrum of N reals is packed into its N/2+1 first values X[0] .. X[N/2] (integer division),
//   with zero imaginary parts at X[0] and, for even N, at X[N/2];
// - the packed spectrum of a W x H real image is its rows 0 .. H/2, each of W complex values;
// - one-dimensional strides are byte distances between successive input elements (8 for
//   contiguous complex values, 4 for contiguous floats); outputs are contiguous;
// - two-dimensional data is row-major, every buffer comes with its row step in bytes, at least W*8 for
//   complex rows and W*4 for float rows (a smaller step is the internal error);
// - source and destination never overlap.
// A transform object plans everything at creation and allocates nothing during a transform; its work
// buffers make it usable by one thread at a time.

#include <LObj/Object.h>

namespace Image {

template <class T> struct CComplex
{
	T Re{};
	T Im{};

	CComplex() = default;
	CComplex(T re, T im) : Re(re), Im(im) {}
};

static_assert(sizeof(CComplex<float>) == 8);

template <class T> class IFFTOneDim : public virtual LObj::IObject
{
public:
	virtual int GetSize() const = 0;
	virtual void FFTFwdCToC(const CComplex<T>* src, CComplex<T>* dst) = 0;
	virtual void FFTFwdCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst) = 0;
	virtual void FFTInvCToC(const CComplex<T>* src, CComplex<T>* dst) = 0;
	virtual void FFTInvCToC(const CComplex<T>* src, int srcStride, CComplex<T>* dst) = 0;
	virtual void FFTFwdRToCPack(const T* src, CComplex<T>* dst) = 0;
	virtual void FFTFwdRToCPack(const T* src, int srcStride, CComplex<T>* dst) = 0;
	virtual void FFTInvCPackToR(const CComplex<T>* src, T* dst) = 0;
	virtual void FFTInvCPackToR(const CComplex<T>* src, int srcStride, T* dst) = 0;
	~IFFTOneDim() override = default;
};

template <class T> class IFFTTwoDim : public virtual LObj::IObject
{
public:
	virtual int GetSizeX() const = 0;
	virtual int GetSizeY() const = 0;
	virtual void FFTFwdCToC(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep) = 0;
	virtual void FFTInvCToC(const CComplex<T>* src, int srcStep, CComplex<T>* dst, int dstStep) = 0;
	virtual void FFTFwdRToCPack(const T* src, int srcStep, CComplex<T>* dst, int dstStep) = 0;
	virtual void FFTFwdRToC(const T* src, int srcStep, CComplex<T>* dst, int dstStep) = 0;
	virtual void FFTInvCPackToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep) = 0;
	virtual void FFTInvCToR(const CComplex<T>* src, int srcStep, T* dst, int dstStep) = 0;
	~IFFTTwoDim() override = default;
};

// Flags of the factories: bit 0 selects the IPP implementations, the other bits are ignored.
constexpr unsigned int FFT_UseIpp = 1;

// n > 0 and a power of two (1 counts as one).
inline bool IsPositivePowerOfTwo(int n)
{
	return n > 0 && (n & (n - 1)) == 0;
}

// A transform of length n: with FFT_UseIpp the IPP FFT for powers of two and the IPP DFT otherwise;
// without it the radix-2 transform for powers of two (n >= 4) and Bluestein's otherwise (n >= 3).
LObj::CPtr<IFFTOneDim<float>> GetOneDimensionalFloatFFT(int n, unsigned int flags);
// A transform of width x height: with FFT_UseIpp the IPP FFT when both sides are powers of two, the
// IPP DFT otherwise; without it the row-column transform over two one-dimensional ones.
LObj::CPtr<IFFTTwoDim<float>> GetTwoDimensionalFloatFFT(int width, int height, unsigned int flags);

} // namespace Image
