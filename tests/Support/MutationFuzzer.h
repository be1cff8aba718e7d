#pragma once
// Outside bytes for readers: a deterministic mutator of the bytes our own writers produce, a stream
// of unknown length that hands its bytes out in small pieces (as a ZIP entry may), and a runner
// that feeds mutations to a reader and accepts only the errors a bad file may raise.

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/File.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>

namespace TestSupport {

// "0a1B" -> the bytes 0x0a 0x1b; whitespace is skipped.
std::string FromHex(const std::string& hex);
std::string ToHex(const std::string& bytes);
// Between the byte strings of the fuzzer and the byte arrays of memory files.
LObj::CArray<unsigned char> AsArray(const std::string& bytes);
std::string AsString(const LObj::CArray<unsigned char>& bytes);

// A sequential file that cannot tell its length or seek, and reads at most `piece` bytes at a time.
class CUnknownLengthStream : public LObj::CMemoryFile
{
public:
	explicit CUnknownLengthStream(const std::string& bytes, int piece = 5,
	                              LObj::CUnicodeString name = L"stream");

	int Read(void* data, int count) override;
	bool HasSeek() const override { return false; }

private:
	const int piece;
};

// Seeded mutations: flipped bits, bytes and 32-bit fields set to edge values (0, -1, 2^31 - 1, ...),
// cuts, removed, repeated and inserted stretches, and splices of two places.
class CMutator
{
public:
	explicit CMutator(uint32_t seed) : random(seed) {}
	std::string Mutate(const std::string& original);

private:
	std::mt19937 random;

	int below(int bound)
	{
		return bound <= 0 ? 0 : static_cast<int>(random() % static_cast<uint32_t>(bound));
	}
};

// Runs `rounds` mutations of every sample through `read`. Success, a file exception and a check
// error of one of `accepted` are the outcomes a bad file may have; anything else (the internal
// error, another check error, a standard exception) fails the test, showing the bytes.
void ExpectOnlyNamedErrors(const std::vector<std::string>& samples, int rounds,
                           const std::function<void(const std::string&)>& read,
                           std::initializer_list<const LObj::CError*> accepted, uint32_t seed = 1);

// The same for one input: true when its outcome is one of those.
bool HasNamedOutcome(const std::string& bytes, const std::function<void(const std::string&)>& read,
                     std::initializer_list<const LObj::CError*> accepted, std::string& failure);

} // namespace TestSupport
