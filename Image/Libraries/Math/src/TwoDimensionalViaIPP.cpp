/*
 * Runs two-dimensional single-precision FFTs through IPP, where steps are distances between rows
 * in bytes. The real transforms work on IPP's packed real form, kept in an internal buffer, and
 * convert it to or from complex rows. The Pack variants exchange only rows 0 .. height / 2, each
 * at full width, since the remaining rows of a real image's spectrum are conjugates. The two
 * internal buffers are overwritten by later calls, so one object must not run two real transforms
 * at once.
 */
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

const float* packRow(const float* pack, int row, int step)
{
	return reinterpret_cast<const float*>(reinterpret_cast<const char*>(pack) +
	                                      static_cast<size_t>(row) * step);
}

// Rows 0 .. height / 2 of the spectrum from IPP's packed form, each value as ippiPackToCplxExtend gives it
// (columns 0 and, for an even width, width / 2 packed down their columns; the pairs of columns
// 1 .. (width - 1) / 2 in each row; the rest their conjugates from the mirrored row), without the rows
// the packed spectrum leaves out.
void unpackHalf(const float* pack, int packStep, int width, int height, CComplex<float>* dst, int dstStep)
{
	// For width 8 there are 3 pairs: floats 1 .. 6 of a packed row hold values 1 .. 3, while
	// columns 0 and 7 are packed down the rows.
	const int pairs = (width - 1) / 2;
	// Value v <= height / 2 of a column packed down its rows.
	const auto packedColumn = [&](int column, int v) -> CComplex<float> {
		if (v == 0) {
			return {packRow(pack, 0, packStep)[column], 0.0f};
		}
		if (2 * v == height) {
			return {packRow(pack, height - 1, packStep)[column], 0.0f};
		}
		return {packRow(pack, 2 * v - 1, packStep)[column], packRow(pack, 2 * v, packStep)[column]};
	};
	for (int v = 0; v <= height / 2; v++) {
		const float* row = packRow(pack, v, packStep);
		// The remainder makes row 0 its own mirror; without it the index would be height, one past
		// the last row.
		const float* mirror = packRow(pack, (height - v) % height, packStep);
		CComplex<float>* target = FFTDetail::StridedElement(dst, v, dstStep);
		target[0] = packedColumn(0, v);
		float* __restrict floats = &target->Re;
		// Value u sits at floats 2u - 1 and 2u of the packed row but at 2u and 2u + 1 of the
		// target, hence the shift by one float.
		std::memcpy(floats + 2, row + 1, static_cast<size_t>(2 * pairs) * sizeof(float));
		// Value W - u is the conjugate of the mirrored row's value u, written in increasing order.
		const float* __restrict mirrored = mirror;
		// Starts at column width - pairs. For width 8 that is column 5, which takes the conjugate
		// of value 3, then 6 that of 2 and 7 that of 1. The __restrict pointers require that pack
		// and dst do not overlap.
		float* __restrict second = floats + 2 * (width - pairs);
		for (int i = 0; i < pairs; i++) {
			second[2 * i] = mirrored[2 * (pairs - i) - 1];
			second[2 * i + 1] = -mirrored[2 * (pairs - i)];
		}
		if (width % 2 == 0 && width > 1) {
			target[width / 2] = packedColumn(width - 1, v);
		}
	}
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
	// One float per point for the packed form, one complex value per point for a completed
	// spectrum.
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
	// The packed buffer has contiguous rows, so its step is realRowBytes() whatever the caller's
	// steps are.
	IppDetail::CheckStatus(forwardReal(src, srcStep, pack(), realRowBytes()));
	IppDetail::CheckStatus(
	    ippiPackToCplxExtend_32f32fc_C1R(pack(), size(), realRowBytes(), asIpp(dst), dstStep));
}

void CTwoDimensionalViaIPP::FFTFwdRToCPack(const float* src, int srcStep, CComplex<float>* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= realRowBytes() && dstStep >= complexRowBytes());
	IppDetail::CheckStatus(forwardReal(src, srcStep, pack(), realRowBytes()));
	// Writes height / 2 + 1 rows, so dst needs no room for the others.
	unpackHalf(pack(), realRowBytes(), width, height, dst, dstStep);
}

void CTwoDimensionalViaIPP::FFTInvCToR(const CComplex<float>* src, int srcStep, float* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= complexRowBytes() && dstStep >= realRowBytes());
	// The spectrum is packed first because the inverse real transform reads only that form. src is
	// not written to.
	IppDetail::CheckStatus(
	    ippiCplxExtendToPack_32fc32f_C1R(asIpp(src), srcStep, size(), pack(), realRowBytes()));
	IppDetail::CheckStatus(inverseReal(pack(), realRowBytes(), dst, dstStep));
}

void CTwoDimensionalViaIPP::FFTInvCPackToR(const CComplex<float>* src, int srcStep, float* dst, int dstStep)
{
	LOBJ_CHECK(srcStep >= complexRowBytes() && dstStep >= realRowBytes());
	// The missing rows are rebuilt in the full buffer, which FFTInvCToR can then read while it
	// uses the separate packed buffer.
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
		// Row height - v is at most height / 2, so the first loop has already copied it. For
		// height 4, row 3 comes from row 1.
		const CComplex<float>* mirror = dst + (height - v) * width;
		CComplex<float>* row = dst + v * width;
		// Column 0 mirrors onto itself. In the loop below it would read mirror[width], which
		// belongs to the next row.
		row[0] = {mirror[0].Re, -mirror[0].Im};
		for (int u = 1; u < width; u++) {
			row[u] = {mirror[width - u].Re, -mirror[width - u].Im};
		}
	}
}

} // namespace Image
