/*
 * Sizes, builds and reads back the specification that a transform runs from. InitSpecification
 * repeats the checks of GetSizes by calling it, fetches the shared plans and copies a finished
 * CSpecification into the caller's memory. ReadSpecification later copies it out again and checks
 * its mark, kind and dimension count.
 */
#include "Specification.h"

#include "PlanCache.h"
#include "RealForward.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Ipp {

namespace {

// Room for aligning each of the two staging regions of a work buffer.
constexpr std::int64_t Alignment = 64;

std::int64_t alignUp(std::int64_t size)
{
	return (size + Alignment - 1) / Alignment * Alignment;
}

// FFTW does not scale, so a forward and inverse pair multiplies the data by N. For 1024 points the
// flags put 1/1024 on one side or 1/32 on both, while IPP_FFT_NODIV_BY_ANY leaves the factor in.
// An unknown flag returns false and sets neither scale.
bool scalesOf(int flag, int points, float& forward, float& inverse)
{
	const float byN = 1.0f / static_cast<float>(points);
	switch (flag) {
	case IPP_FFT_DIV_FWD_BY_N:
		forward = byN;
		inverse = 1.0f;
		return true;
	case IPP_FFT_DIV_INV_BY_N:
		forward = 1.0f;
		inverse = byN;
		return true;
	case IPP_FFT_DIV_BY_SQRTN:
		forward = inverse = static_cast<float>(1.0 / std::sqrt(static_cast<double>(points)));
		return true;
	case IPP_FFT_NODIV_BY_ANY:
		forward = inverse = 1.0f;
		return true;
	default:
		return false;
	}
}

// The two staging regions of a transform: the input and the output side.
void regionSizes(TTransformKind kind, std::int64_t width, std::int64_t height, std::int64_t& first,
                 std::int64_t& second)
{
	const std::int64_t points = width * height;
	if (kind == TTransformKind::Complex) {
		first = second = points * 8;
	} else {
		first = points * 4;
		second = (width / 2 + 1) * height * 8;
	}
}

} // namespace

IppStatus GetSizes(TTransformKind kind, int dimensions, int width, int height, int flag, int* specSize,
                   int* initSize, int* bufferSize)
{
	if (specSize == nullptr || initSize == nullptr || bufferSize == nullptr) {
		return ippStsNullPtrErr;
	}
	if (width < 1 || height < 1 || (dimensions == 1 && height != 1)) {
		return ippStsSizeErr;
	}
	float forward = 0;
	float inverse = 0;
	// Only the flag is being tested, so a point count of 1 will do and the scales are dropped.
	if (!scalesOf(flag, 1, forward, inverse)) {
		return ippStsFftFlagErr;
	}
	std::int64_t first = 0;
	std::int64_t second = 0;
	regionSizes(kind, width, height, first, second);
	std::int64_t work = alignUp(first) + alignUp(second) + Alignment;
	// One buffer must do for either method, and strips can need more: a 4 x 1 image takes 64 + 64
	// + 64 = 192 bytes staged, but 64 + 64 + 192 + 64 = 384 in strips.
	if (kind == TTransformKind::Real && dimensions == 2) {
		work = std::max(work, CRealForwardLayout(width, height).WorkBytes());
	}
	if (work > std::numeric_limits<int>::max()) {
		return ippStsSizeErr;
	}
	*specSize = static_cast<int>(sizeof(CSpecification));
	*initSize = 0;
	*bufferSize = static_cast<int>(work);
	return ippStsNoErr;
}

IppStatus InitSpecification(TTransformKind kind, int dimensions, int width, int height, int flag,
                            void* memory)
{
	int specSize = 0;
	int initSize = 0;
	int bufferSize = 0;
	const IppStatus sizes =
	    GetSizes(kind, dimensions, width, height, flag, &specSize, &initSize, &bufferSize);
	if (sizes != ippStsNoErr) {
		return sizes;
	}
	if (memory == nullptr) {
		return ippStsNullPtrErr;
	}
	CSpecification spec{};
	spec.Mark = CSpecification::InitialisedMark;
	spec.Kind = kind;
	spec.Dimensions = dimensions;
	spec.Width = width;
	spec.Height = height;
	scalesOf(flag, width * height, spec.ForwardScale, spec.InverseScale);
	const bool realImage = kind == TTransformKind::Real && dimensions == 2;
	if (realImage) {
		spec.RealForward = GetRealForwardPlans(width, height);
	} else {
		spec.Forward = GetPlan(kind, dimensions, width, height, true);
	}
	spec.Inverse = GetPlan(kind, dimensions, width, height, false);
	// Testing Rows is enough for the forward set, because MakeRealForwardPlans empties all three
	// plans when one fails.
	if ((realImage ? spec.RealForward.Rows : spec.Forward) == nullptr || spec.Inverse == nullptr) {
		return ippStsMemAllocErr;
	}
	// Written last, so a failed call leaves the memory unchanged. Copying bytes also puts no
	// alignment demand on it.
	std::memcpy(memory, &spec, sizeof(spec));
	return ippStsNoErr;
}

IppStatus ReadSpecification(const void* memory, TTransformKind kind, int dimensions, CSpecification& spec)
{
	if (memory == nullptr) {
		return ippStsNullPtrErr;
	}
	// The whole structure is read before the mark is checked, so the memory must hold at least
	// that many bytes. `spec` is overwritten even when the match then fails.
	std::memcpy(&spec, memory, sizeof(spec));
	if (spec.Mark != CSpecification::InitialisedMark || spec.Kind != kind || spec.Dimensions != dimensions) {
		return ippStsContextMatchErr;
	}
	return ippStsNoErr;
}

} // namespace Ipp
