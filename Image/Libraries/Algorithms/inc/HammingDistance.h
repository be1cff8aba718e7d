#pragma once
// Distances of raw descriptor arrays: the Hamming distance of byte strings and the squared Euclidean
// distance of float vectors. These are the inner loops of matching, clustering and visual-word
// assignment. Every routine allocates nothing.
//
// The Hamming dispatcher picks a routine by the flags below, which the start-up of the library sets
// once: the 64-bit population count when the processor reports it, otherwise the nibble table of
// SSSE3. Every path counts every byte given, the bytes after the last whole block or word included.
// The block routines (…WithSSE2, …WithSSE3) take whole 16-byte blocks only.

#include <emmintrin.h>

namespace Image {

int HammingDistance(const unsigned char* a, const unsigned char* b, int byteCount);
// The sum of squared differences: each group of four is summed in single precision,
// ((d0² + d1²) + d2²) + d3², the groups and the remaining elements are added in double precision and
// the total is rounded to float. The vectors need no particular alignment.
float L2DistanceSquared(const float* a, const float* b, int count);

// The routines the dispatcher chooses from, each callable directly.
int HammingDistanceWithPOPCNT(const unsigned char* a, const unsigned char* b, int byteCount);
int HammingDistanceWithSSE3(const __m128i* a, const __m128i* b, int blockCount);
int HammingDistanceWithSSE2(const __m128i* a, const __m128i* b, int blockCount);
int HammingDistanceWithByteTable(const unsigned char* a, const unsigned char* b, int byteCount);

// Set bits of one 32-bit word and of one 16-byte value.
int CountBitsWithByteTable(int word);
int CountBitsWithSSE2(const __m128i& value);
int CountBitsWithSSE3(const __m128i& value);
// The sum of the 32 per-byte counts of two vectors.
int countBitsFromIntermediateResults(const __m128i& first, const __m128i& second);

// The dispatch flags, written once when the library starts.
extern bool isSSE2Available;
extern bool isSSE3Available;
extern bool IsPopulationCountAvailable;

// The constants of the vector routines.
extern __m128i mask1;       // 0x77 in every byte
extern __m128i mask2;       // 0x33
extern __m128i mask3;       // 0x11
extern __m128i maskLowBits; // 0x0F
extern __m128i zeros;
extern __m128i BitsCountTable16; // set bits of 0 … 15
extern const int BitsCountTable[256];

} // namespace Image
