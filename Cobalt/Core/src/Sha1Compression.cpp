/*
 * Runs the SHA-1 compression over whole blocks and adds the result to the five state words.
 * Portable unrolls the 80 steps through templates, while shaExtensions does them four at a time in
 * vector registers. Accelerated asks the processor once whether the second form can run, and Best
 * falls back to Portable when it cannot. Both forms accept a count of 0 and then leave the state
 * as it was.
 */
#include "Sha1Compression.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace Cobalt::Sha1Compression {

namespace {

inline uint32_t rotateLeft(uint32_t value, int shift)
{
	return (value << shift) | (value >> (32 - shift));
}

inline uint32_t loadBigEndian(const unsigned char* bytes)
{
	return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
	       uint32_t(bytes[3]);
}

// One of the 80 steps, with the message schedule kept in a ring of 16 words.
template <int Step>
inline void step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w)
{
	uint32_t word;
	if constexpr (Step < 16) {
		word = w[Step];
	} else {
		// The indices are Step-3, Step-8, Step-14 and Step-16 modulo 16: step 16 reads words 13,
		// 8, 2 and 0. The result replaces the oldest word, which no later step needs.
		word = rotateLeft(w[(Step + 13) & 15] ^ w[(Step + 8) & 15] ^ w[(Step + 2) & 15] ^ w[Step & 15], 1);
		w[Step & 15] = word;
	}
	uint32_t f;
	uint32_t k;
	if constexpr (Step < 20) {
		// Picks the bit of c where b is 1 and the bit of d where b is 0.
		f = d ^ (b & (c ^ d));
		k = 0x5A827999;
	} else if constexpr (Step < 40) {
		f = b ^ c ^ d;
		k = 0x6ED9EBA1;
	} else if constexpr (Step < 60) {
		// The majority of b, c and d. The two terms have no set bit in common, so the addition
		// cannot carry and equals an OR.
		f = (b & c) + (d & (b ^ c));
		k = 0x8F1BBCDC;
	} else {
		f = b ^ c ^ d;
		k = 0xCA62C1D6;
	}
	e += rotateLeft(a, 5) + f + k + word;
	b = rotateLeft(b, 30);
}

// The steps from Step on, with the five registers rotated instead of moved.
template <int Step>
inline void steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w)
{
	if constexpr (Step < 80) {
		step<Step>(a, b, c, d, e, w);
		// The old e now holds the new a, so shifting the argument order does the register move. 80
		// is a multiple of 5, so at the end each name is back on its own register, as the
		// additions in Portable expect.
		steps<Step + 1>(e, a, b, c, d, w);
	}
}

#if defined(__x86_64__)

// Allows these instructions in single functions without enabling them for the whole build; such a
// function may run only after hasShaExtensions returned true.
#define COBALT_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four steps with the SHA extensions: group g of 20 holds steps 4g to 4g+3. The message ring holds
// four vectors of four words; E alternates between two vectors.
template <int Group>
COBALT_SHA_TARGET inline void groups(__m128i& abcd, __m128i (&e)[2], __m128i (&message)[4])
{
	if constexpr (Group < 20) {
		__m128i& current = e[Group % 2];
		__m128i& next = e[(Group + 1) % 2];
		const __m128i words = message[Group % 4];
		if constexpr (Group == 0) {
			// The first group has the plain E value to add to; later groups derive E from the A
			// saved four steps earlier.
			current = _mm_add_epi32(current, words);
		} else {
			current = _mm_sha1nexte_epu32(current, words);
		}
		// Saved before the rounds change it, because its top word becomes the E of the next group.
		next = abcd;
		if constexpr (Group >= 3 && Group <= 18) {
			message[(Group + 1) % 4] = _mm_sha1msg2_epu32(message[(Group + 1) % 4], words);
		}
		abcd = _mm_sha1rnds4_epu32(abcd, current, Group / 5);
		// New words take three groups to build. Those for group 4 replace message[0]: group 1
		// applies msg1, group 2 the XOR and group 3 msg2. The bounds 16, 17 and 18 end each stage
		// with the words for group 19.
		if constexpr (Group >= 1 && Group <= 16) {
			message[(Group + 3) % 4] = _mm_sha1msg1_epu32(message[(Group + 3) % 4], words);
		}
		if constexpr (Group >= 2 && Group <= 17) {
			message[(Group + 2) % 4] = _mm_xor_si128(message[(Group + 2) % 4], words);
		}
		groups<Group + 1>(abcd, e, message);
	}
}

COBALT_SHA_TARGET void shaExtensions(uint32_t state[5], const unsigned char* blocks, size_t count)
{
	// Reverses the 16 bytes, which turns big-endian words into native ones and puts the first word
	// in the top lane, where the SHA instructions expect it.
	const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
	// Reversing the four words puts state[0] in the top lane; the same shuffle undoes this before
	// the store.
	__m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
	__m128i e[2] = {_mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0), _mm_setzero_si128()};
	for (; count > 0; count--, blocks += BlockSize) {
		const __m128i savedAbcd = abcd;
		const __m128i savedE = e[0];
		__m128i message[4];
		for (int i = 0; i < 4; i++) {
			message[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
			                              byteOrder);
		}
		groups<0>(abcd, e, message);
		// The last group left the state before its steps in e[0].
		e[0] = _mm_sha1nexte_epu32(e[0], savedE);
		abcd = _mm_add_epi32(abcd, savedAbcd);
	}
	_mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
	state[4] = static_cast<uint32_t>(_mm_extract_epi32(e[0], 3));
}

bool hasShaExtensions()
{
	unsigned int eax = 0;
	unsigned int ebx = 0;
	unsigned int ecx = 0;
	unsigned int edx = 0;
	if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
		return false;
	}
	// Both sets are required because shaExtensions also uses a byte shuffle and a lane extract
	// from them.
	const bool hasSse41 = (ecx & bit_SSE4_1) != 0 && (ecx & bit_SSSE3) != 0;
	if (!hasSse41 || __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
		return false;
	}
	return (ebx & bit_SHA) != 0;
}

#endif

} // namespace

void Portable(uint32_t state[5], const unsigned char* blocks, size_t count)
{
	for (; count > 0; count--, blocks += BlockSize) {
		uint32_t w[16];
		for (int i = 0; i < 16; i++) {
			w[i] = loadBigEndian(blocks + 4 * i);
		}
		uint32_t a = state[0];
		uint32_t b = state[1];
		uint32_t c = state[2];
		uint32_t d = state[3];
		uint32_t e = state[4];
		steps<0>(a, b, c, d, e, w);
		state[0] += a;
		state[1] += b;
		state[2] += c;
		state[3] += d;
		state[4] += e;
	}
}

TCompress Accelerated()
{
#if defined(__x86_64__)
	static const TCompress accelerated = hasShaExtensions() ? &shaExtensions : nullptr;
	return accelerated;
#else
	return nullptr;
#endif
}

TCompress Best()
{
	static const TCompress best = Accelerated() != nullptr ? Accelerated() : &Portable;
	return best;
}

} // namespace Cobalt::Sha1Compression
