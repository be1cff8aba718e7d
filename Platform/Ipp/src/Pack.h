#pragma once
// Conversions between FFTW's half spectrum of a real W x H image (H rows of W/2+1 complex values,
// contiguous), the RCPack2D layout (W x H floats at a row step) and the full complex spectrum.

#include <ippdefs.h>

#include <complex>

namespace Ipp {

using CValue = std::complex<float>;

void HalfToPack(const CValue* half, int width, int height, float scale, float* pack, int packStep);
// Fills every row of the half spectrum, the mirrored halves of its real columns included.
void PackToHalf(const float* pack, int packStep, int width, int height, float scale, CValue* half);
void PackToExtended(const float* pack, int packStep, int width, int height, CValue* full, int fullStep);
void ExtendedToPack(const CValue* full, int fullStep, int width, int height, float* pack, int packStep);

} // namespace Ipp
