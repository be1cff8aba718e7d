/*
 * Executes planned FFTW transforms on the caller's arrays, in one or two dimensions. Each entry
 * point rejects null pointers first; the two-dimensional ones then test the row steps, and
 * one-dimensional complex calls replace the steps with the row size. After that, input and output
 * are each either the caller's array or one of two regions of the work buffer, the plan held in
 * the specification runs out of place, and a staged result is copied to the destination. The
 * forward real image transform only validates here and passes on to the strip implementation. The
 * work buffer is written during a call, so concurrent calls need one each.
 */
#include "Execute.h"

#include "Pack.h"
#include "RealForward.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Ipp {

namespace {

constexpr std::uintptr_t Alignment = 64;

// Rounds up to a multiple of 64: 100 becomes 128, while 128 stays 128.
std::uintptr_t alignUp(std::uintptr_t value)
{
	return (value + Alignment - 1) / Alignment * Alignment;
}

// Executing a plan on new arrays requires the alignment of the arrays it was planned with, which
// came from FFTW's own allocator; an alignment of 0 means the pointer matches. The cast only drops
// const for the FFTW signature.
bool isAligned(const void* pointer)
{
	return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(pointer))) == 0;
}

// Compares half-open byte ranges, so arrays that merely touch do not overlap, while an in-place
// call (a == b) does.
bool overlap(const void* a, std::size_t aSize, const void* b, std::size_t bSize)
{
	const char* first = static_cast<const char*>(a);
	const char* second = static_cast<const char*>(b);
	return first < second + bSize && second < first + aSize;
}

// The two staging regions of the work buffer, as GetSizes counted them.
struct CRegions
{
	// Holds the staged input of the forward transforms and of the complex inverse, but the staged
	// output of the real inverses.
	char* First;
	// Holds the staged output of a complex or CCS forward transform, and the half spectrum that
	// the real inverses consume.
	char* Second;
};

CRegions regionsOf(const CSpecification& spec, Ipp8u* buffer)
{
	// A point takes 8 bytes when complex and 4 when real. For a 10 x 10 real image that is 400
	// bytes, so the second region starts 448 bytes after the first and is aligned like it.
	const std::uintptr_t firstSize = spec.Kind == TTransformKind::Complex
	                                     ? static_cast<std::uintptr_t>(spec.Points()) * 8
	                                     : static_cast<std::uintptr_t>(spec.Points()) * 4;
	// Up to 63 leading bytes of the buffer are skipped here, so its size has to include that
	// slack.
	char* first = reinterpret_cast<char*>(alignUp(reinterpret_cast<std::uintptr_t>(buffer)));
	return {first, first + alignUp(firstSize)};
}

// Steps count bytes, not elements, hence the detour through char. The row is widened before the
// multiplication so that a large offset does not overflow int.
template <class T> const T* rowAt(const T* base, int row, int step)
{
	return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) +
	                                  static_cast<std::ptrdiff_t>(row) * step);
}

template <class T> T* rowAt(T* base, int row, int step)
{
	return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(row) * step);
}

// Copies `rows` rows of `rowBytes` bytes; a contiguous pair is one copy.
void copyRows(const void* src, int srcStep, void* dst, int dstStep, int rows, int rowBytes)
{
	if (srcStep == rowBytes && dstStep == rowBytes) {
		std::memcpy(dst, src, static_cast<std::size_t>(rowBytes) * rows);
		return;
	}
	// Only rowBytes of each row are touched, so the padding between the caller's rows keeps its
	// content.
	for (int y = 0; y < rows; y++) {
		std::memcpy(rowAt(static_cast<char*>(dst), y, dstStep),
		            rowAt(static_cast<const char*>(src), y, srcStep), rowBytes);
	}
}

// Works in place; the step is in bytes but rowFloats counts floats, so complex rows pass twice
// their width.
void scaleRows(float* data, int step, int rows, int rowFloats, float scale)
{
	if (scale == 1.0f) {
		return;
	}
	for (int y = 0; y < rows; y++) {
		float* row = rowAt(data, y, step);
		for (int x = 0; x < rowFloats; x++) {
			row[x] *= scale;
		}
	}
}

IppStatus checkSteps(const CSpecification& spec, int srcStep, int srcElement, int dstStep, int dstElement)
{
	// A step equal to the row size is accepted: a complex row of 5 values needs at least 40 bytes.
	// One-dimensional specifications pass whatever the steps are.
	if (spec.Dimensions == 2 && (srcStep < spec.Width * srcElement || dstStep < spec.Width * dstElement)) {
		return ippStsStepErr;
	}
	return ippStsNoErr;
}

} // namespace

IppStatus TransformComplex(const CSpecification& spec, const Ipp32fc* src, int srcStep, Ipp32fc* dst,
                           int dstStep, bool forward, Ipp8u* buffer)
{
	if (src == nullptr || dst == nullptr || buffer == nullptr) {
		return ippStsNullPtrErr;
	}
	const int rowBytes = spec.Width * 8;
	if (spec.Dimensions == 1) {
		// Makes a one-dimensional call look contiguous, so that the caller's steps influence
		// neither the check nor the staging below.
		srcStep = dstStep = rowBytes;
	}
	if (const IppStatus steps = checkSteps(spec, srcStep, 8, dstStep, 8); steps != ippStsNoErr) {
		return steps;
	}
	const std::size_t bytes = static_cast<std::size_t>(spec.Points()) * 8;
	const CRegions regions = regionsOf(spec, buffer);
	const void* in = src;
	// The plan expects rows without gaps. With a width of 4, rowBytes is 32, so a step of 48
	// forces staging even when the pointer is aligned.
	if (srcStep != rowBytes || !isAligned(src)) {
		copyRows(src, srcStep, regions.First, rowBytes, spec.Height, rowBytes);
		in = regions.First;
	}
	// The test uses the effective input, not src: once the input is staged, dst may be the same
	// array as src and still be written directly.
	const bool direct = dstStep == rowBytes && isAligned(dst) && !overlap(in, bytes, dst, bytes);
	void* out = direct ? static_cast<void*>(dst) : regions.Second;
	fftwf_execute_dft(forward ? spec.Forward : spec.Inverse,
	                  static_cast<fftwf_complex*>(const_cast<void*>(in)), static_cast<fftwf_complex*>(out));
	const float scale = forward ? spec.ForwardScale : spec.InverseScale;
	// FFTW does not normalise, so the factor is applied here, before the copy and while the rows
	// are still contiguous.
	scaleRows(static_cast<float*>(out), rowBytes, spec.Height, 2 * spec.Width, scale);
	if (!direct) {
		copyRows(out, rowBytes, dst, dstStep, spec.Height, rowBytes);
	}
	return ippStsNoErr;
}

IppStatus ForwardRealToCcs(const CSpecification& spec, const Ipp32f* src, Ipp32f* dst, Ipp8u* buffer)
{
	if (src == nullptr || dst == nullptr || buffer == nullptr) {
		return ippStsNullPtrErr;
	}
	const int n = spec.Width;
	const std::size_t ccsBytes = static_cast<std::size_t>(spec.HalfPoints()) * 8;
	const CRegions regions = regionsOf(spec, buffer);
	const float* in = src;
	if (!isAligned(src)) {
		std::memcpy(regions.First, src, static_cast<std::size_t>(n) * 4);
		in = reinterpret_cast<const float*>(regions.First);
	}
	// The spectrum is longer than the input, so each range is tested with its own size.
	const bool direct = isAligned(dst) && !overlap(in, static_cast<std::size_t>(n) * 4, dst, ccsBytes);
	float* out = direct ? dst : reinterpret_cast<float*>(regions.Second);
	fftwf_execute_dft_r2c(spec.Forward, const_cast<float*>(in), reinterpret_cast<fftwf_complex*>(out));
	// The imaginary parts of X[0] and, for even N, X[N/2] are zero by definition of the layout.
	out[1] = 0.0f;
	// For n = 8, X[4] occupies floats 8 and 9, so index n + 1 is its imaginary part. For odd n the
	// last value is a true complex one and must be kept.
	if (n % 2 == 0) {
		out[n + 1] = 0.0f;
	}
	// With a single row the step is never applied, so 0 will do.
	scaleRows(out, 0, 1, 2 * spec.HalfPoints(), spec.ForwardScale);
	if (!direct) {
		std::memcpy(dst, out, ccsBytes);
	}
	return ippStsNoErr;
}

IppStatus InverseCcsToReal(const CSpecification& spec, const Ipp32f* src, Ipp32f* dst, Ipp8u* buffer)
{
	if (src == nullptr || dst == nullptr || buffer == nullptr) {
		return ippStsNullPtrErr;
	}
	const int n = spec.Width;
	const int values = spec.HalfPoints();
	const CRegions regions = regionsOf(spec, buffer);
	// FFTW's inverse real transform overwrites its input, which is the caller's: always staged.
	float* half = reinterpret_cast<float*>(regions.Second);
	// The transform is linear, so scaling while staging gives the scaled result without a second
	// pass over the output.
	for (int i = 0; i < 2 * values; i++) {
		half[i] = src[i] * spec.InverseScale;
	}
	// Whatever the caller left in these imaginary slots is discarded, because a real signal has
	// none there.
	half[1] = 0.0f;
	if (n % 2 == 0) {
		half[n + 1] = 0.0f;
	}
	// No overlap test is needed: src has been read completely before dst is written, which also
	// allows dst == src.
	const bool direct = isAligned(dst);
	float* out = direct ? dst : reinterpret_cast<float*>(regions.First);
	fftwf_execute_dft_c2r(spec.Inverse, reinterpret_cast<fftwf_complex*>(half), out);
	if (!direct) {
		std::memcpy(dst, out, static_cast<std::size_t>(n) * 4);
	}
	return ippStsNoErr;
}

IppStatus ForwardRealToPack(const CSpecification& spec, const Ipp32f* src, int srcStep, Ipp32f* dst,
                            int dstStep, Ipp8u* buffer)
{
	if (src == nullptr || dst == nullptr || buffer == nullptr) {
		return ippStsNullPtrErr;
	}
	if (const IppStatus steps = checkSteps(spec, srcStep, 4, dstStep, 4); steps != ippStsNoErr) {
		return steps;
	}
	return ForwardRealToPackInStrips(spec, src, srcStep, dst, dstStep, buffer);
}

IppStatus InversePackToReal(const CSpecification& spec, const Ipp32f* src, int srcStep, Ipp32f* dst,
                            int dstStep, Ipp8u* buffer)
{
	if (src == nullptr || dst == nullptr || buffer == nullptr) {
		return ippStsNullPtrErr;
	}
	if (const IppStatus steps = checkSteps(spec, srcStep, 4, dstStep, 4); steps != ippStsNoErr) {
		return steps;
	}
	const int rowBytes = spec.Width * 4;
	const CRegions regions = regionsOf(spec, buffer);
	CValue* half = reinterpret_cast<CValue*>(regions.Second);
	// Expands and scales the pack into contiguous rows of W/2 + 1 values, the shape the plan
	// reads. The source is finished with after this call, so dst may overlap it. The transform may
	// then destroy the half spectrum, which is only a staged copy.
	PackToHalf(src, srcStep, spec.Width, spec.Height, spec.InverseScale, half);
	const bool direct = dstStep == rowBytes && isAligned(dst);
	float* out = direct ? dst : reinterpret_cast<float*>(regions.First);
	fftwf_execute_dft_c2r(spec.Inverse, reinterpret_cast<fftwf_complex*>(half), out);
	if (!direct) {
		copyRows(out, rowBytes, dst, dstStep, spec.Height, rowBytes);
	}
	return ippStsNoErr;
}

} // namespace Ipp
