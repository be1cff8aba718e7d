#pragma once
// SHA-1 as specified in FIPS 180: 64-byte blocks, a 20-byte digest.

#include <Cobalt.HashAlgorithm.h>
#include <Cobalt.TemplateHash.h>

#include <cstdint>

namespace Cobalt {

// The SHA-1 state: the five chaining words, the unfinished block and the total length.
class CSha1HashAccumulator
{
public:
	static constexpr int BlockSize = 64;
	static constexpr int DigestSize = 20;

	CSha1HashAccumulator() { Reset(); }

	void Reset();
	void Add(const unsigned char* data, int size);
	// The digest of the bytes added so far, finished on a copy of the state.
	void Finish(unsigned char digest[DigestSize]) const;

private:
	uint32_t state[5];
	unsigned char buffer[BlockSize];
	int bufferSize;
	uint64_t totalLength;
};

class CSha1HashAlgorithm : public CHashAlgorithm
{
public:
	void ProcessData(const void* data, int size) override;
	void GetResult(LObj::CArray<unsigned char>& result) const override;
	CTemplateHash<CSha1HashAccumulator::DigestSize> GetResult() const;
	void Reset() override { accumulator.Reset(); }

private:
	CSha1HashAccumulator accumulator;
};

} // namespace Cobalt
