#pragma once
// Two-dimensional discrete transform over the performance primitives, for sizes whose sides are not
// both powers of two.

#include <TwoDimensionalViaIPP.h>

namespace Image {

class CDFTTwoDimensionalViaIPP : public CTwoDimensionalViaIPP
{
public:
	// Not both sides positive powers of two (the internal error otherwise); a size the library
	// refuses raises ERR_IMAGE_MATH_IPP_NOT_INITIALIZED.
	CDFTTwoDimensionalViaIPP(int width, int height);

private:
	CIpps8uData realSpec;
	CIpps8uData complexSpec;
	// Sized to the larger of the two plans' work sizes.
	CIpps8uData workBuffer;

	bool initializeIPP() override;
	bool initRealIpp(int& workSize);
	bool initComplexIpp(int& workSize);
	IppStatus forwardComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep) override;
	IppStatus inverseComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep) override;
	IppStatus forwardReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep) override;
	IppStatus inverseReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep) override;
	const IppiDFTSpec_R_32f* real() const
	{
		return reinterpret_cast<const IppiDFTSpec_R_32f*>(realSpec.GetData());
	}
	const IppiDFTSpec_C_32fc* complex() const
	{
		return reinterpret_cast<const IppiDFTSpec_C_32fc*>(complexSpec.GetData());
	}
};

} // namespace Image
