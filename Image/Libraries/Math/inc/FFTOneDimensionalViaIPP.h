#pragma once
// One-dimensional fast transform over the performance primitives, for powers of two.

#include <OneDimensionalViaIPP.h>

namespace Image {

class CFFTOneDimensionalViaIPP : public COneDimensionalViaIPP
{
public:
	// n: a positive power of two (the internal error otherwise).
	explicit CFFTOneDimensionalViaIPP(int n);

private:
	int order;

	bool initRealIpp(int& workSize) override;
	bool initComplexIpp(int& workSize) override;
	IppStatus forwardComplex(const Ipp32fc* src, Ipp32fc* dst) override;
	IppStatus inverseComplex(const Ipp32fc* src, Ipp32fc* dst) override;
	IppStatus forwardReal(const Ipp32f* src, Ipp32f* dst) override;
	IppStatus inverseReal(const Ipp32f* src, Ipp32f* dst) override;
	const IppsFFTSpec_R_32f* real() const
	{
		return reinterpret_cast<const IppsFFTSpec_R_32f*>(realSpec.GetData());
	}
	const IppsFFTSpec_C_32fc* complex() const
	{
		return reinterpret_cast<const IppsFFTSpec_C_32fc*>(complexSpec.GetData());
	}
};

} // namespace Image
