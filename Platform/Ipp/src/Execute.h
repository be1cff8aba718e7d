#pragma once
// Running the planned transforms on the caller's buffers. Contiguous, aligned buffers are handed to
// FFTW as they are; any other layout is staged through the work buffer.

#include "Specification.h"

namespace Ipp {

// W x H complex values (rows at the given steps; steps are ignored in one dimension).
IppStatus TransformComplex(const CSpecification& spec, const Ipp32fc* src, int srcStep, Ipp32fc* dst,
                           int dstStep, bool forward, Ipp8u* buffer);
// N reals to their CCS spectrum, and back.
IppStatus ForwardRealToCcs(const CSpecification& spec, const Ipp32f* src, Ipp32f* dst, Ipp8u* buffer);
IppStatus InverseCcsToReal(const CSpecification& spec, const Ipp32f* src, Ipp32f* dst, Ipp8u* buffer);
// A W x H real image to its RCPack2D spectrum, and back.
IppStatus ForwardRealToPack(const CSpecification& spec, const Ipp32f* src, int srcStep, Ipp32f* dst,
                            int dstStep, Ipp8u* buffer);
IppStatus InversePackToReal(const CSpecification& spec, const Ipp32f* src, int srcStep, Ipp32f* dst,
                            int dstStep, Ipp8u* buffer);

} // namespace Ipp
