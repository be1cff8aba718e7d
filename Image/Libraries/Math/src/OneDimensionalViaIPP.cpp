/*
 * Runs one-dimensional single-precision FFTs through IPP, forward and inverse, complex and real.
 * Initialization prepares the transform specs, a work buffer shared by both kinds and a staging
 * buffer, and must come before any transform. Contiguous input goes straight to the library;
 * strided input is first gathered into the staging buffer. Every library status passes through
 * IppDetail::CheckStatus.
 */
#include <OneDimensionalViaIPP.h>

#include <FFTStrides.h>

#include <algorithm>

namespace Image {

namespace {

const Ipp32fc* asIpp(const CComplex<float>* values)
{
	return reinterpret_cast<const Ipp32fc*>(values);
}

Ipp32fc* asIpp(CComplex<float>* values)
{
	return reinterpret_cast<Ipp32fc*>(values);
}

// Strides are in bytes, so contiguous data has the stride of one element's size, not 1.
constexpr int ComplexStride = sizeof(CComplex<float>);
constexpr int RealStride = sizeof(float);

} // namespace

void COneDimensionalViaIPP::initialize(bool workRequired)
{
	if (!initializeIPP(workRequired)) {
		LObj::GenerateCheck(ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
	}
	allocateInternalBuffer();
}

bool COneDimensionalViaIPP::initializeIPP(bool workRequired)
{
	// Negative IPP statuses are errors; positive ones are warnings and do not stop the
	// initialization.
	if (ippInit() < 0) {
		return false;
	}
	int realWork = 0;
	if (!initRealIpp(realWork)) {
		return false;
	}
	LOBJ_CHECK(!realSpec.isEmpty());
	int complexWork = 0;
	if (!initComplexIpp(complexWork)) {
		return false;
	}
	LOBJ_CHECK(!complexSpec.isEmpty());
	// One buffer serves both kinds of transform, so it takes the larger of the two sizes.
	const int workSize = std::max(realWork, complexWork);
	LOBJ_CHECK(!workRequired || workSize >= 1);
	workBuffer.SetSize(static_cast<unsigned long>(std::max(workSize, 0)));
	return true;
}

void COneDimensionalViaIPP::allocateInternalBuffer()
{
	// Room for n complex values, which also covers the n floats of copyRealData.
	staging.SetSize(static_cast<unsigned long>(n) * sizeof(CComplex<float>));
}

// Gathers count strided values into the staging buffer, where count must not exceed n. The result
// points into that buffer and holds only until the next copy, so two strided transforms on one
// object must not overlap in time.
const Ipp32fc* COneDimensionalViaIPP::copyComplexData(const CComplex<float>* src, int stride, int count)
{
	CComplex<float>* target = reinterpret_cast<CComplex<float>*>(staging.GetData());
	for (int i = 0; i < count; i++) {
		target[i] = *FFTDetail::StridedElement(src, i, stride);
	}
	return asIpp(target);
}

const Ipp32f* COneDimensionalViaIPP::copyRealData(const float* src, int stride)
{
	float* target = reinterpret_cast<float*>(staging.GetData());
	for (int i = 0; i < n; i++) {
		target[i] = *FFTDetail::StridedElement(src, i, stride);
	}
	return target;
}

void COneDimensionalViaIPP::FFTFwdCToC(const CComplex<float>* src, CComplex<float>* dst)
{
	IppDetail::CheckStatus(forwardComplex(asIpp(src), asIpp(dst)));
}

void COneDimensionalViaIPP::FFTFwdCToC(const CComplex<float>* src, int srcStride, CComplex<float>* dst)
{
	const Ipp32fc* input = srcStride == ComplexStride ? asIpp(src) : copyComplexData(src, srcStride, n);
	IppDetail::CheckStatus(forwardComplex(input, asIpp(dst)));
}

void COneDimensionalViaIPP::FFTInvCToC(const CComplex<float>* src, CComplex<float>* dst)
{
	IppDetail::CheckStatus(inverseComplex(asIpp(src), asIpp(dst)));
}

void COneDimensionalViaIPP::FFTInvCToC(const CComplex<float>* src, int srcStride, CComplex<float>* dst)
{
	const Ipp32fc* input = srcStride == ComplexStride ? asIpp(src) : copyComplexData(src, srcStride, n);
	IppDetail::CheckStatus(inverseComplex(input, asIpp(dst)));
}

void COneDimensionalViaIPP::FFTFwdRToCPack(const float* src, CComplex<float>* dst)
{
	IppDetail::CheckStatus(forwardReal(src, reinterpret_cast<Ipp32f*>(dst)));
}

void COneDimensionalViaIPP::FFTFwdRToCPack(const float* src, int srcStride, CComplex<float>* dst)
{
	const Ipp32f* input = srcStride == RealStride ? src : copyRealData(src, srcStride);
	IppDetail::CheckStatus(forwardReal(input, reinterpret_cast<Ipp32f*>(dst)));
}

void COneDimensionalViaIPP::FFTInvCPackToR(const CComplex<float>* src, float* dst)
{
	IppDetail::CheckStatus(inverseReal(reinterpret_cast<const Ipp32f*>(src), dst));
}

void COneDimensionalViaIPP::FFTInvCPackToR(const CComplex<float>* src, int srcStride, float* dst)
{
	// A packed spectrum has n / 2 + 1 complex values, for example 5 when n is 8. That never
	// exceeds n for n >= 1, so the staging buffer suffices.
	const Ipp32fc* input =
	    srcStride == ComplexStride ? asIpp(src) : copyComplexData(src, srcStride, n / 2 + 1);
	IppDetail::CheckStatus(inverseReal(reinterpret_cast<const Ipp32f*>(input), dst));
}

} // namespace Image
