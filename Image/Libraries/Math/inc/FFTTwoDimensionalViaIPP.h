#pragma once
// Two-dimensional fast transform over the performance primitives, for sides that are powers of two.

#include <TwoDimensionalViaIPP.h>

namespace Image {

class CFFTTwoDimensionalViaIPP : public CTwoDimensionalViaIPP
{
public:
	// Both sides positive powers of two (the internal error otherwise).
	CFFTTwoDimensionalViaIPP(int width, int height);

private:
	int orderX;
	int orderY;
	CIpps8uData realSpec;
	CIpps8uData realWork;
	CIpps8uData complexSpec;
	CIpps8uData complexWork;

	bool initializeIPP() override;
	bool initRealIpp();
	bool initComplexIpp();
	IppStatus forwardComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep) override;
	IppStatus inverseComplex(const Ipp32fc* src, int srcStep, Ipp32fc* dst, int dstStep) override;
	IppStatus forwardReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep) override;
	IppStatus inverseReal(const Ipp32f* src, int srcStep, Ipp32f* dst, int dstStep) override;
	const IppiFFTSpec_R_32f* real() const
	{
		return reinterpret_cast<const IppiFFTSpec_R_32f*>(realSpec.GetData());
	}
	const IppiFFTSpec_C_32fc* complex() const
	{
		return reinterpret_cast<const IppiFFTSpec_C_32fc*>(complexSpec.GetData());
	}
};

} // namespace Image
