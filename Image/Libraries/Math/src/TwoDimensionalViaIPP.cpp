#include <TwoDimensionalViaIPP.h>

#include <FFTStrides.h>

#include <cstring>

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

} // namespace

void CTwoDimensionalViaIPP::initialize()
{
	if (!initializeIPP()) {
		LObj::GenerateCheck(ERR_IMAGE_MATH_IPP_NOT_INITIALIZED);
	}
	allocateInternalBuffers();
}

void CTwoDimensionalViaIPP::allocateInternalBuffers()
{
	const unsigned long points = static_cast<unsigned long>(width) * static_cast<unsigned long>(height);
	packBuffer.SetSize(points * sizeof(float));
	fullBuffer.SetSize(points * sizeof(CComplex<float>));
}

void CTwoDimensionalViaIPP::FFTFwdCToC(const CComplex<float>* src, int srcStep, CComplex<float>* dst,
                                       int dstStep)
{
	LOBJ_CHECK(srcStep >= complexRowBytes() && dstStep >= complexRowBytes());
	IppDetail::CheckStatus(forwardComplex(asIpp(src), srcStep, asIpp(dst), dstStep));
}

void CTwoDimensionalViaIPP::FFTInvCToC(const CComplex<float>* src, int srcStep, CComplex<float>* dst,
                                       int dstStep)
{
	LOBJ_CHECK(srcStep >= complexRowBytes() && dstStep >= complexRowBytes());
	IppDetail::CheckStatus(inverseComplex(asIpp(src), srcStep, asIpp(dst), dstStep));
}

void CTwoDimensionalViaIPP::FFTFwdRToC(const float* src, int srcStep, CComplex<float>* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= realRowBytes() && dstStep >= complexRowBytes());
	IppDetail::CheckStatus(forwardReal(src, srcStep, pack(), realRowBytes()));
	IppDetail::CheckStatus(
	    ippiPackToCplxExtend_32f32fc_C1R(pack(), size(), realRowBytes(), asIpp(dst), dstStep));
}

void CTwoDimensionalViaIPP::FFTFwdRToCPack(const float* src, int srcStep, CComplex<float>* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= realRowBytes() && dstStep >= complexRowBytes());
	FFTFwdRToC(src, srcStep, full(), complexRowBytes());
	for (int y = 0; y <= height / 2; y++) {
		std::memcpy(FFTDetail::StridedElement(dst, y, dstStep), full() + y * width, complexRowBytes());
	}
}

void CTwoDimensionalViaIPP::FFTInvCToR(const CComplex<float>* src, int srcStep, float* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= complexRowBytes() && dstStep >= realRowBytes());
	IppDetail::CheckStatus(
	    ippiCplxExtendToPack_32fc32f_C1R(asIpp(src), srcStep, size(), pack(), realRowBytes()));
	IppDetail::CheckStatus(inverseReal(pack(), realRowBytes(), dst, dstStep));
}

void CTwoDimensionalViaIPP::FFTInvCPackToR(const CComplex<float>* src, int srcStep, float* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= complexRowBytes() && dstStep >= realRowBytes());
	copyAndFillConjugateSymmetricData(src, srcStep, full());
	FFTInvCToR(full(), complexRowBytes(), dst, dstStep);
}

void CTwoDimensionalViaIPP::copyAndFillConjugateSymmetricData(const CComplex<float>* src, int srcStep,
                                                              CComplex<float>* dst) const
{
	for (int y = 0; y <= height / 2; y++) {
		std::memcpy(dst + y * width, FFTDetail::StridedElement(src, y, srcStep), complexRowBytes());
	}
	for (int v = height / 2 + 1; v < height; v++) {
		const CComplex<float>* mirror = dst + (height - v) * width;
		CComplex<float>* row = dst + v * width;
		row[0] = {mirror[0].Re, -mirror[0].Im};
		for (int u = 1; u < width; u++) {
			row[u] = {mirror[width - u].Re, -mirror[width - u].Im};
		}
	}
}

} // namespace Image
