#pragma once
// What the fast and the discrete two-dimensional transforms over the performance primitives share:
// the pack buffer (RCPack2D, W x H floats), the full-spectrum buffer (W x H complex values), the
// conversions between the packed and the full forms and the transforms, which call the derived
// class's planned functions.

#include <FFT.h>
#include <FFTViaIPP.h>
#include <Ipps8uData.h>

#include <ippi.h>

namespace Image {

class CTwoDimensionalViaIPP : public IFFTTwoDim<float>
{
public:
	int GetSizeX() const override { return width; }
	int GetSizeY() const override { return height; }
	void FFTFwdCToC(const CComplex<float>* src, int srcStep, CComplex<float>* dst, int dstStep) override;
	void FFTInvCToC(const CComplex<float>* src, int srcStep, CComplex<float>* dst, int dstStep) override;
	void FFTFwdRToCPack(const float* src, int srcStep, CComplex<float>* dst, int dstStep) override;
	void FFTFwdRToC(const float* src, int srcStep, CComplex<float>* dst, int dstStep) override;
	void FFTInvCPackToR(const CComplex<float>* src, int srcStep, float* dst, int dstStep) override;
	void FFTInvCToR(const CComplex<float>* src, int srcStep, float* dst, int dstStep) override;

protected:
	CTwoDimensionalViaIPP(int width, int height) : width(width), height(height) {}

	int width;
	int height;

	// Plans both transforms (ERR_IMAGE_MATH_IPP_NOT_INITIALIZED when the library is unusable or
	// refuses a plan), then allocates the pack and full-spectrum buffers.
	void initialize();
	virtual bool initializeIPP() = 0;
	// The planned transforms.
	virtual IppStatus forwardComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep) = 0;
	virtual IppStatus inverseComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep) = 0;
	virtual IppStatus forwardReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep) = 0;
	virtual IppStatus inverseReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep) = 0;

private:
	CIpps8uData packBuffer;
	CIpps8uData fullBuffer;

	void allocateInternalBuffers();
	int complexRowBytes() const { return width * static_cast<int>(sizeof(CComplex<float>)); }
	int realRowBytes() const { return width * static_cast<int>(sizeof(float)); }
	IppiSize size() const { return {width, height}; }
	float* pack() const { return reinterpret_cast<float*>(packBuffer.GetData()); }
	CComplex<float>* full() const { return reinterpret_cast<CComplex<float>*>(fullBuffer.GetData()); }
	// The full spectrum of a real image into `dst` (step W*8) from its rows 0 .. H/2.
	void copyAndFillConjugateSymmetricData(const CComplex<float>* src, int srcStep,
	                                       CComplex<float>* dst) const;
};

} // namespace Image
