#include <Cobalt.Sha1HashAlgorithm.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cstring>

namespace Cobalt {

namespace {

// The length in bits must fit in 64 bits.
constexpr uint64_t MaxTotalLength = 0x1FFFFFFFFFFFFFFFull;

inline uint32_t rotateLeft(uint32_t value, int shift)
{
	return (value << shift) | (value >> (32 - shift));
}

inline uint32_t loadBigEndian(const unsigned char* bytes)
{
	return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
	       uint32_t(bytes[3]);
}

inline void storeBigEndian(uint32_t value, unsigned char* bytes)
{
	bytes[0] = static_cast<unsigned char>(value >> 24);
	bytes[1] = static_cast<unsigned char>(value >> 16);
	bytes[2] = static_cast<unsigned char>(value >> 8);
	bytes[3] = static_cast<unsigned char>(value);
}

// The 80 steps over one block, with the message schedule kept in a ring of 16 words.
template <int Step>
inline void step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w)
{
	uint32_t word;
	if constexpr (Step < 16) {
		word = w[Step];
	} else {
		word = rotateLeft(w[(Step + 13) & 15] ^ w[(Step + 8) & 15] ^ w[(Step + 2) & 15] ^ w[Step & 15], 1);
		w[Step & 15] = word;
	}
	uint32_t f;
	uint32_t k;
	if constexpr (Step < 20) {
		f = d ^ (b & (c ^ d));
		k = 0x5A827999;
	} else if constexpr (Step < 40) {
		f = b ^ c ^ d;
		k = 0x6ED9EBA1;
	} else if constexpr (Step < 60) {
		f = (b & c) | (d & (b | c));
		k = 0x8F1BBCDC;
	} else {
		f = b ^ c ^ d;
		k = 0xCA62C1D6;
	}
	e += rotateLeft(a, 5) + f + k + word;
	b = rotateLeft(b, 30);
}

// Steps are applied with the five registers rotated instead of moved.
template <int Step>
inline void steps(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t* w)
{
	if constexpr (Step < 80) {
		step<Step>(a, b, c, d, e, w);
		steps<Step + 1>(e, a, b, c, d, w);
	}
}

void compress(uint32_t state[5], const unsigned char* block)
{
	uint32_t w[16];
	for (int i = 0; i < 16; i++) {
		w[i] = loadBigEndian(block + 4 * i);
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

} // namespace

void CSha1HashAccumulator::Reset()
{
	state[0] = 0x67452301;
	state[1] = 0xEFCDAB89;
	state[2] = 0x98BADCFE;
	state[3] = 0x10325476;
	state[4] = 0xC3D2E1F0;
	bufferSize = 0;
	totalLength = 0;
}

void CSha1HashAccumulator::Add(const unsigned char* data, int size)
{
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
	LOBJ_CHECK(static_cast<uint64_t>(size) <= MaxTotalLength - totalLength);
	totalLength += static_cast<uint64_t>(size);
	if (bufferSize > 0) {
		const int taken = std::min(size, BlockSize - bufferSize);
		std::memcpy(buffer + bufferSize, data, static_cast<size_t>(taken));
		bufferSize += taken;
		data += taken;
		size -= taken;
		if (bufferSize < BlockSize) {
			return;
		}
		compress(state, buffer);
		bufferSize = 0;
	}
	// Whole blocks straight from the input.
	for (; size >= BlockSize; data += BlockSize, size -= BlockSize) {
		compress(state, data);
	}
	if (size > 0) {
		std::memcpy(buffer, data, static_cast<size_t>(size));
		bufferSize = size;
	}
}

void CSha1HashAccumulator::Finish(unsigned char digest[DigestSize]) const
{
	LOBJ_CHECK(totalLength <= MaxTotalLength);
	uint32_t words[5];
	std::copy(state, state + 5, words);
	unsigned char block[2 * BlockSize] = {};
	std::memcpy(block, buffer, static_cast<size_t>(bufferSize));
	block[bufferSize] = 0x80;
	// The padding and the 64-bit length take one block more when fewer than 9 bytes are free.
	const int blocks = bufferSize < BlockSize - 8 ? 1 : 2;
	const uint64_t bits = totalLength * 8;
	unsigned char* length = block + blocks * BlockSize - 8;
	storeBigEndian(static_cast<uint32_t>(bits >> 32), length);
	storeBigEndian(static_cast<uint32_t>(bits), length + 4);
	for (int i = 0; i < blocks; i++) {
		compress(words, block + i * BlockSize);
	}
	for (int i = 0; i < 5; i++) {
		storeBigEndian(words[i], digest + 4 * i);
	}
}

void CSha1HashAlgorithm::ProcessData(const void* data, int size)
{
	accumulator.Add(static_cast<const unsigned char*>(data), size);
}

void CSha1HashAlgorithm::GetResult(LObj::CArray<unsigned char>& result) const
{
	result.SetSize(CSha1HashAccumulator::DigestSize);
	accumulator.Finish(result.GetPtr());
}

CTemplateHash<CSha1HashAccumulator::DigestSize> CSha1HashAlgorithm::GetResult() const
{
	unsigned char digest[CSha1HashAccumulator::DigestSize];
	accumulator.Finish(digest);
	return CTemplateHash<CSha1HashAccumulator::DigestSize>(digest);
}

} // namespace Cobalt
