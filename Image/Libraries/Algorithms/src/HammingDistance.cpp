/*
 * Counts the differing bits of two byte buffers and computes the squared Euclidean distance of two
 * float vectors. HammingDistance picks a kernel by the processor flags, lets it handle the whole
 * blocks and adds the remaining bytes through a lookup table. The flags, masks and nibble table
 * are globals filled by a static initializer. Until it has run the flags are false and
 * HammingDistance takes the byte-table path, but the vector kernels called directly need the
 * filled globals.
 */
#include <HammingDistance.h>

#include <Cobalt.ProcessorFeatures.h>

#include <cstdint>
#include <cstring>
#include <tmmintrin.h>
#include <xmmintrin.h>

namespace Image {

bool isSSE2Available = false;
bool isSSE3Available = false;
bool IsPopulationCountAvailable = false;

__m128i mask1;
__m128i mask2;
__m128i mask3;
__m128i maskLowBits;
__m128i zeros;
__m128i BitsCountTable16;

const int BitsCountTable[256] = {
    0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    1, 2, 2, 3, 2, 3, 3, 4, 2, 3, 3, 4, 3, 4, 4, 5, 2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    2, 3, 3, 4, 3, 4, 4, 5, 3, 4, 4, 5, 4, 5, 5, 6, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7,
    3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 7, 4, 5, 5, 6, 5, 6, 6, 7, 5, 6, 6, 7, 6, 7, 7, 8,
};

namespace {

// The start-up: the vector paths are always there on x86-64, the population count only when the
// processor-feature word reports it.
[[maybe_unused]] const bool started = [] {
	isSSE2Available = true;
	isSSE3Available = true;
	IsPopulationCountAvailable =
	    (Cobalt::ProcessorFeatures::GetFeatures() & Cobalt::ProcessorFeatures::PopulationCount) != 0;
	mask1 = _mm_set1_epi8(0x77);
	mask2 = _mm_set1_epi8(0x33);
	mask3 = _mm_set1_epi8(0x11);
	maskLowBits = _mm_set1_epi8(0x0F);
	zeros = _mm_setzero_si128();
	BitsCountTable16 = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
	return true;
}();

__m128i load(const void* address)
{
	return _mm_loadu_si128(static_cast<const __m128i*>(address));
}

// The two 64-bit lanes hold partial sums, and only the low 32 bits of each are read, so the total
// must fit in an int.
int sumOfHalves(const __m128i& sums)
{
	return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// Per-byte set-bit counts of a 16-byte value, by nibble arithmetic and by the nibble table.
__m128i byteCountsWithSSE2(const __m128i& x)
{
	// For a nibble n, n − (n >> 1) − (n >> 2) − (n >> 3) is its number of set bits: 1011 gives 11
	// − 5 − 2 − 1 = 3. The shifts work on 16-bit lanes, so the masks clear the bits that slid in
	// from the next nibble. No nibble goes below zero, so there are no borrows.
	__m128i v = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), mask1));
	v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(x, 2), mask2));
	v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(x, 3), mask3));
	return _mm_add_epi8(_mm_and_si128(v, maskLowBits), _mm_and_si128(_mm_srli_epi16(v, 4), maskLowBits));
}

// The byte shuffle serves as sixteen parallel table lookups. It is an SSSE3 instruction, hence the
// target attribute. Masking to the low four bits keeps each index within 0..15 and drops bits
// shifted in from the neighbouring byte.
__attribute__((target("ssse3"))) __m128i byteCountsWithSSE3(const __m128i& x)
{
	const __m128i low = _mm_and_si128(x, maskLowBits);
	const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), maskLowBits);
	return _mm_add_epi8(_mm_shuffle_epi8(BitsCountTable16, low), _mm_shuffle_epi8(BitsCountTable16, high));
}

int tailDistance(const unsigned char* a, const unsigned char* b, int byteCount)
{
	int distance = 0;
	for (int i = 0; i < byteCount; i++) {
		distance += BitsCountTable[a[i] ^ b[i]];
	}
	return distance;
}

// Copying through memcpy allows any alignment of the address.
uint64_t loadWord(const unsigned char* address)
{
	uint64_t word;
	std::memcpy(&word, address, sizeof(word));
	return word;
}

} // namespace

// Counts only whole 8-byte words; up to 7 trailing bytes are ignored and left to the caller.
__attribute__((target("popcnt"))) int HammingDistanceWithPOPCNT(const unsigned char* a,
                                                                const unsigned char* b, int byteCount)
{
	int64_t distance = 0;
	int i = 0;
	for (; i + 32 <= byteCount; i += 32) {
		distance += __builtin_popcountll(loadWord(a + i) ^ loadWord(b + i)) +
		            __builtin_popcountll(loadWord(a + i + 8) ^ loadWord(b + i + 8)) +
		            __builtin_popcountll(loadWord(a + i + 16) ^ loadWord(b + i + 16)) +
		            __builtin_popcountll(loadWord(a + i + 24) ^ loadWord(b + i + 24));
	}
	for (; i + 8 <= byteCount; i += 8) {
		distance += __builtin_popcountll(loadWord(a + i) ^ loadWord(b + i));
	}
	return static_cast<int>(distance);
}

__attribute__((target("ssse3"))) int HammingDistanceWithSSE3(const __m128i* a, const __m128i* b,
                                                             int blockCount)
{
	__m128i sums = _mm_setzero_si128();
	for (int i = 0; i < blockCount; i++) {
		const __m128i counts = byteCountsWithSSE3(_mm_xor_si128(load(a + i), load(b + i)));
		// The sum of absolute differences against zero adds up eight byte counts into each 64-bit
		// lane. Doing this for every block keeps the byte counts, at most 8 each, from
		// overflowing.
		sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zeros));
	}
	return sumOfHalves(sums);
}

int HammingDistanceWithSSE2(const __m128i* a, const __m128i* b, int blockCount)
{
	__m128i sums = _mm_setzero_si128();
	for (int i = 0; i < blockCount; i++) {
		const __m128i counts = byteCountsWithSSE2(_mm_xor_si128(load(a + i), load(b + i)));
		sums = _mm_add_epi64(sums, _mm_sad_epu8(counts, zeros));
	}
	return sumOfHalves(sums);
}

// Bytes after the last whole group of four are not counted.
int HammingDistanceWithByteTable(const unsigned char* a, const unsigned char* b, int byteCount)
{
	int distance = 0;
	for (int i = 0; i + 4 <= byteCount; i += 4) {
		uint32_t first;
		uint32_t second;
		std::memcpy(&first, a + i, sizeof(first));
		std::memcpy(&second, b + i, sizeof(second));
		distance += CountBitsWithByteTable(static_cast<int>(first ^ second));
	}
	return distance;
}

int CountBitsWithByteTable(int word)
{
	// Unsigned, so that the shift by 24 brings in zeros and the index stays within 0..255 for
	// negative words too.
	const auto bits = static_cast<uint32_t>(word);
	return BitsCountTable[bits & 0xFF] + BitsCountTable[(bits >> 8) & 0xFF] +
	       BitsCountTable[(bits >> 16) & 0xFF] + BitsCountTable[bits >> 24];
}

// Adds two sets of per-byte counts before summing, so each pair must fit in a byte. Two nibble
// counts reach at most 8.
int countBitsFromIntermediateResults(const __m128i& first, const __m128i& second)
{
	return sumOfHalves(_mm_sad_epu8(_mm_add_epi8(first, second), zeros));
}

int CountBitsWithSSE2(const __m128i& value)
{
	return countBitsFromIntermediateResults(byteCountsWithSSE2(value), zeros);
}

__attribute__((target("ssse3"))) int CountBitsWithSSE3(const __m128i& value)
{
	const __m128i low = _mm_and_si128(value, maskLowBits);
	const __m128i high = _mm_and_si128(_mm_srli_epi16(value, 4), maskLowBits);
	return countBitsFromIntermediateResults(_mm_shuffle_epi8(BitsCountTable16, low),
	                                        _mm_shuffle_epi8(BitsCountTable16, high));
}

// For 45 bytes the population-count path takes 40 and leaves 5 to the tail, the vector path takes
// 32 and leaves 13, and the byte table takes 44 and leaves 1. The result is the same on each path.
int HammingDistance(const unsigned char* a, const unsigned char* b, int byteCount)
{
	if (byteCount <= 0) {
		return 0;
	}
	int whole = 0;
	int distance = 0;
	if (IsPopulationCountAvailable) {
		whole = byteCount & ~7;
		distance = HammingDistanceWithPOPCNT(a, b, whole);
	} else if (isSSE3Available || isSSE2Available) {
		whole = byteCount & ~15;
		const auto* first = reinterpret_cast<const __m128i*>(a);
		const auto* second = reinterpret_cast<const __m128i*>(b);
		distance = isSSE3Available ? HammingDistanceWithSSE3(first, second, whole / 16)
		                           : HammingDistanceWithSSE2(first, second, whole / 16);
	} else {
		whole = byteCount & ~3;
		distance = HammingDistanceWithByteTable(a, b, whole);
	}
	return distance + tailDistance(a + whole, b + whole, byteCount - whole);
}

// Squares are summed in float within a group of four, and the groups are added in double. For 23
// elements the first loop takes 16, the second 4, and the last adds 3 squares one by one. A count
// of zero or less gives 0.
float L2DistanceSquared(const float* a, const float* b, int count)
{
	double sum = 0;
	const int grouped = count > 0 ? count & ~3 : 0;
	int i = 0;
	// Four groups at a time: after the transpose, lane k of each row holds one element of group k,
	// so adding the rows in order gives every group's sum in the order ((d0² + d1²) + d2²) + d3².
	for (; i + 16 <= grouped; i += 16) {
		__m128 rows[4];
		for (int k = 0; k < 4; k++) {
			const __m128 d = _mm_sub_ps(_mm_loadu_ps(a + i + 4 * k), _mm_loadu_ps(b + i + 4 * k));
			rows[k] = _mm_mul_ps(d, d);
		}
		_MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
		const __m128 groups = _mm_add_ps(_mm_add_ps(_mm_add_ps(rows[0], rows[1]), rows[2]), rows[3]);
		alignas(16) float values[4];
		_mm_store_ps(values, groups);
		// Group sums enter the total one at a time and in order, matching the single-group loop
		// below, so rounding does not depend on which loop handles a group.
		sum += values[0];
		sum += values[1];
		sum += values[2];
		sum += values[3];
	}
	for (; i < grouped; i += 4) {
		const __m128 d = _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
		alignas(16) float squares[4];
		_mm_store_ps(squares, _mm_mul_ps(d, d));
		sum += ((squares[0] + squares[1]) + squares[2]) + squares[3];
	}
	for (; i < count; i++) {
		const float d = a[i] - b[i];
		sum += d * d;
	}
	return static_cast<float>(sum);
}

} // namespace Image
