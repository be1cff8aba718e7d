#pragma once
// One-dimensional discrete transform over the performance primitives, for lengths that are not
// powers of two.

#include <OneDimensionalViaIPP.h>

namespace Image {

class CDFTOneDimensionalViaIPP : public COneDimensionalViaIPP
{
public:
	// n: not a positive power of two (the internal error otherwise); a length the library refuses
	// raises ERR_IMAGE_MATH_IPP_NOT_INITIALIZED.
	explicit CDFTOneDimensionalViaIPP(int n);

private:
	bool initRealIpp(int& workSize) override;
	bool initComplexIpp(int& workSize) override;
	IppStatus forwardComplex(const Ipp32fc* src, Ipp32fc* dst) override;
	IppStatus inverseComplex(const Ipp32fc* src, Ipp32fc* dst) override;
	IppStatus forwardReal(const Ipp32f* src, Ipp32f* dst) override;
	IppStatus inverseReal(const Ipp32f* src, Ipp32f* dst) override;
	const IppsDFTSpec_R_32f* real() const
	{
		return reinterpret_cast<const IppsDFTSpec_R_32f*>(realSpec.GetData());
	}
	const IppsDFTSpec_C_32fc* complex() const
	{
		return reinterpret_cast<const IppsDFTSpec_C_32fc*>(complexSpec.GetData());
	}
};

} // namespace Image
