#pragma once
// Conversions between the spectra of a real W x H image: FFTW's half spectrum (H rows of W/2+1
// complex values, contiguous), the RCPack2D layout (W x H floats at a row step), the full complex
// spectrum and its rows.

#include <ippdefs.h>

#include <complex>

namespace Ipp {

using CValue = std::complex<float>;

// What the pack holds of the spectrum's columns firstColumn .. firstColumn + columns - 1 (all H values
// of each), given as a strip of H rows of `stripStride` values, scaled: the strip's values up to its
// last column, whose values the next strip writes, unless it is the last strip.
void SpectrumStripToPack(const CValue* strip, int stripStride, int firstColumn, int columns, bool last,
                         int width, int height, float scale, float* pack, int packStep);
// Fills every row of the half spectrum, the mirrored halves of its real columns included.
void PackToHalf(const float* pack, int packStep, int width, int height, float scale, CValue* half);
void PackToExtended(const float* pack, int packStep, int width, int height, CValue* full, int fullStep);
void ExtendedToPack(const CValue* full, int fullStep, int width, int height, float* pack, int packStep);

} // namespace Ipp
