#pragma once
// What the transforms over the performance primitives share: their error identifiers, the start-up of
// the library and the check of a transform call's status.

#include <ippdefs.h>

#include <LObj/Errors.h>

namespace Image {

// Planning failed, or the library cannot be used: raised at the creation of a transform.
extern const LObj::CError ERR_IMAGE_MATH_IPP_NOT_INITIALIZED;
// A transform or conversion call failed.
extern const LObj::CError ERR_IMAGE_MATH_IPP_INTERNAL_ERROR;

// The status of the service "Image.IppInit" (negative: the library is unusable); a missing service
// or one of another interface is the internal error.
int ippInit();

namespace IppDetail {

// Raises ERR_IMAGE_MATH_IPP_INTERNAL_ERROR for a failed call.
inline void CheckStatus(IppStatus status)
{
	if (status != ippStsNoErr) {
		LObj::GenerateCheck(ERR_IMAGE_MATH_IPP_INTERNAL_ERROR);
	}
}

// The exponent of a power of two.
inline int Log2(int n)
{
	int order = 0;
	while ((1 << (order + 1)) <= n) {
		order++;
	}
	return order;
}

// The flags of every plan: the forward transform unscaled, the inverse divided by the point count.
constexpr int Normalisation = IPP_FFT_DIV_INV_BY_N;
constexpr IppHintAlgorithm NoHint = ippAlgHintNone;

} // namespace IppDetail

} // namespace Image
