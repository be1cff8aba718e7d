#pragma once
// What the fast and the discrete one-dimensional transforms over the performance primitives share:
// the specification holders, one work buffer, the staging of strided input and the transforms, which
// call the derived class's planned functions.

#include <FFT.h>
#include <FFTViaIPP.h>
#include <Ipps8uData.h>

#include <ipps.h>

namespace Image {

class COneDimensionalViaIPP : public IFFTOneDim<float>
{
public:
	int GetSize() const override { return n; }
	void FFTFwdCToC(const CComplex<float>* src, CComplex<float>* dst) override;
	void FFTFwdCToC(const CComplex<float>* src, int srcStride, CComplex<float>* dst) override;
	void FFTInvCToC(const CComplex<float>* src, CComplex<float>* dst) override;
	void FFTInvCToC(const CComplex<float>* src, int srcStride, CComplex<float>* dst) override;
	void FFTFwdRToCPack(const float* src, CComplex<float>* dst) override;
	void FFTFwdRToCPack(const float* src, int srcStride, CComplex<float>* dst) override;
	void FFTInvCPackToR(const CComplex<float>* src, float* dst) override;
	void FFTInvCPackToR(const CComplex<float>* src, int srcStride, float* dst) override;

protected:
	explicit COneDimensionalViaIPP(int n) : n(n) {}

	int n;
	CIpps8uData realSpec;
	CIpps8uData complexSpec;
	// Sized to the larger of the two plans' work sizes.
	CIpps8uData workBuffer;

	// Plans both transforms and allocates the staging array; ERR_IMAGE_MATH_IPP_NOT_INITIALIZED when
	// the library is unusable or refuses a plan. `workRequired`: a work size below 1 is the internal
	// error.
	void initialize(bool workRequired);
	// Plan one transform into its holder and report its work size; false when the library refuses.
	virtual bool initRealIpp(int& workSize) = 0;
	virtual bool initComplexIpp(int& workSize) = 0;
	// The planned transforms on contiguous data.
	virtual IppStatus forwardComplex(const Ipp32fc* src, Ipp32fc* dst) = 0;
	virtual IppStatus inverseComplex(const Ipp32fc* src, Ipp32fc* dst) = 0;
	virtual IppStatus forwardReal(const Ipp32f* src, Ipp32f* dst) = 0;
	virtual IppStatus inverseReal(const Ipp32f* src, Ipp32f* dst) = 0;

private:
	// N*8 bytes: N complex values or N floats gathered from strided input.
	CIpps8uData staging;

	bool initializeIPP(bool workRequired);
	void allocateInternalBuffer();
	const Ipp32fc* copyComplexData(const CComplex<float>* src, int stride, int count);
	const Ipp32f* copyRealData(const float* src, int stride);
};

} // namespace Image
