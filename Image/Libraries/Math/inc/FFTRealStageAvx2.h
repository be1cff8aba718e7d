#pragma once
// The twiddles and exchanges of a real radix-2 stage four slots at a time with 256-bit vectors, for
// processors that have AVX2 (the caller checks HasAvx2 first). Each lane computes what the scalar
// exchange computes, bit for bit.

namespace Image {
namespace FFTDetail {

bool HasAvx2();

// Slots k = 1, 5, 9, ... against k2 = halfM - k while four of them fit below quarterM; e, o and phases
// are arrays of complex values (real part, imaginary part). Returns the first slot not done.
int TwiddleAndExchangeAvx2(float* e, float* o, const float* phases, int quarterM, int halfM);

} // namespace FFTDetail
} // namespace Image
