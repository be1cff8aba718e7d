/*
 * Computes SHA-1 over data that arrives in pieces of varying size. CSha1HashAlgorithm passes the
 * pieces to an accumulator, which compresses full blocks at once and buffers the remainder for the
 * next Add. Finish pads a copy of that remainder and writes the digest. It leaves the accumulator
 * untouched, so a result can be taken midway and more data added afterwards.
 */
#include <Cobalt.Sha1HashAlgorithm.h>

#include "Sha1Compression.h"

#include <LObj/Errors.h>

#include <algorithm>
#include <cstring>

namespace Cobalt {

namespace {

// The length in bits must fit in 64 bits.
constexpr uint64_t MaxTotalLength = 0x1FFFFFFFFFFFFFFFull;

inline void storeBigEndian(uint32_t value, unsigned char* bytes)
{
	bytes[0] = static_cast<unsigned char>(value >> 24);
	bytes[1] = static_cast<unsigned char>(value >> 16);
	bytes[2] = static_cast<unsigned char>(value >> 8);
	bytes[3] = static_cast<unsigned char>(value);
}

void compress(uint32_t state[5], const unsigned char* blocks, size_t count)
{
	Sha1Compression::Best()(state, blocks, count);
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
	// Comparing with the room left avoids the overflow that adding first could cause.
	LOBJ_CHECK(static_cast<uint64_t>(size) <= MaxTotalLength - totalLength);
	totalLength += static_cast<uint64_t>(size);
	if (bufferSize > 0) {
		// Tops up a started block first: with 60 bytes buffered and 10 given, 4 complete the block
		// and 6 go on to the code below.
		const int taken = std::min(size, BlockSize - bufferSize);
		std::memcpy(buffer + bufferSize, data, static_cast<size_t>(taken));
		bufferSize += taken;
		data += taken;
		size -= taken;
		// The input ran out before the block was full, so it stays buffered.
		if (bufferSize < BlockSize) {
			return;
		}
		compress(state, buffer, 1);
		bufferSize = 0;
	}
	// Whole blocks straight from the input.
	const int whole = size / BlockSize;
	// The buffer is empty here, so input order is kept; whole may be 0.
	compress(state, data, static_cast<size_t>(whole));
	data += whole * BlockSize;
	size -= whole * BlockSize;
	if (size > 0) {
		std::memcpy(buffer, data, static_cast<size_t>(size));
		bufferSize = size;
	}
}

void CSha1HashAccumulator::Finish(unsigned char digest[DigestSize]) const
{
	LOBJ_CHECK(totalLength <= MaxTotalLength);
	uint32_t words[5];
	// The final blocks are compressed into this copy, which is what keeps the method const.
	std::copy(state, state + 5, words);
	unsigned char block[2 * BlockSize] = {};
	std::memcpy(block, buffer, static_cast<size_t>(bufferSize));
	block[bufferSize] = 0x80;
	// The padding and the 64-bit length take one block more when fewer than 9 bytes are free.
	const int blocks = bufferSize < BlockSize - 8 ? 1 : 2;
	// The limit checked above keeps this product within 64 bits.
	const uint64_t bits = totalLength * 8;
	unsigned char* length = block + blocks * BlockSize - 8;
	storeBigEndian(static_cast<uint32_t>(bits >> 32), length);
	storeBigEndian(static_cast<uint32_t>(bits), length + 4);
	compress(words, block, static_cast<size_t>(blocks));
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
