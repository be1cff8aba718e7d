/*
 * Feeds damaged copies of valid byte samples to a reader and checks how it fails.
 * ExpectOnlyNamedErrors draws each damaged copy from a CMutator and lets HasNamedOutcome sort the
 * result into acceptable or not, printing the bytes through ToHex when it is not. The remaining
 * helpers convert bytes and serve them in small pieces.
 */
#include <MutationFuzzer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace TestSupport {

std::string FromHex(const std::string& hex)
{
	std::string digits;
	std::copy_if(hex.begin(), hex.end(), std::back_inserter(digits),
	             [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
	std::string bytes;
	// Works on whole pairs, so an odd last digit is dropped: "0a1" gives only 0x0a. A pair such as
	// "zz" makes std::stoi throw.
	for (size_t i = 0; i + 1 < digits.size(); i += 2) {
		bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
	}
	return bytes;
}

std::string ToHex(const std::string& bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string hex;
	// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
	for (const char c : bytes) {
		hex += digits[static_cast<unsigned char>(c) >> 4];
		hex += digits[static_cast<unsigned char>(c) & 15];
	}
	return hex;
}

LObj::CArray<unsigned char> AsArray(const std::string& bytes)
{
	LObj::CArray<unsigned char> array;
	array.Vector().assign(bytes.begin(), bytes.end());
	return array;
}

std::string AsString(const LObj::CArray<unsigned char>& bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

CUnknownLengthStream::CUnknownLengthStream(const std::string& bytes, int piece, LObj::CUnicodeString name)
    : CMemoryFile(bytes.data(), static_cast<int>(bytes.size()), std::move(name)), piece(piece)
{
}

// A reader must loop: asking for 12 bytes with a piece of 5 takes at least three calls.
int CUnknownLengthStream::Read(void* data, int count)
{
	return CMemoryFile::Read(data, std::min(count, piece));
}

// Applies one to three steps, each to the result of the one before, so size is taken afresh every
// time. On empty input only the default case adds anything; the others leave it empty.
std::string CMutator::Mutate(const std::string& original)
{
	static const int32_t edgeValues[] = {0,     1,     -1,         2,         255,      256,
	                                     65535, 65536, 0x7FFFFFFE, INT32_MAX, INT32_MIN};
	std::string bytes = original;
	const int steps = 1 + below(3);
	for (int step = 0; step < steps; step++) {
		const int size = static_cast<int>(bytes.size());
		const int at = below(size);
		switch (below(8)) {
		case 0:
			if (size > 0) {
				bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
			}
			break;
		case 1:
			if (size > 0) {
				bytes[at] = static_cast<char>(std::vector<int>{0, 1, 0x7F, 0x80, 0xFE, 0xFF}[below(6)]);
			}
			break;
		case 2:
		case 3:
			// Length fields are 32-bit words, mostly.
			if (size >= 4) {
				const int32_t value = edgeValues[below(std::size(edgeValues))];
				// The offset runs from 0 to size - 4, so the word always fits; memcpy allows it to
				// be unaligned.
				std::memcpy(&bytes[below(size - 3)], &value, 4);
			}
			break;
		case 4:
			bytes.resize(below(size));
			break;
		case 5:
			bytes.erase(at, 1 + below(16));
			break;
		case 6:
			// substr clips at the end and returns a copy, so the stretch inserted may be shorter
			// than drawn.
			bytes.insert(at, bytes.substr(below(size), 1 + below(32)));
			break;
		default:
			bytes.insert(at, std::string(1 + below(8), static_cast<char>(random())));
			break;
		}
	}
	return bytes;
}

// Sets failure only when returning false. The specific handlers must stay ahead of std::exception,
// and an exception not derived from it passes through to the caller.
bool HasNamedOutcome(const std::string& bytes, const std::function<void(const std::string&)>& read,
                     std::initializer_list<const LObj::CError*> accepted, std::string& failure)
{
	try {
		read(bytes);
		return true;
	} catch (const LObj::CFileException&) {
		return true;
	} catch (const LObj::CCheckError& error) {
		if (std::any_of(accepted.begin(), accepted.end(),
		                [&](const LObj::CError* e) { return error.Is(*e); })) {
			return true;
		}
		failure = error.what();
	} catch (const std::exception& error) {
		failure = error.what();
	}
	return false;
}

void ExpectOnlyNamedErrors(const std::vector<std::string>& samples, int rounds,
                           const std::function<void(const std::string&)>& read,
                           std::initializer_list<const LObj::CError*> accepted, uint32_t seed)
{
	// One generator serves all samples, so a round's bytes depend on the samples and rounds before
	// it, not on the seed alone.
	CMutator mutator(seed);
	for (const std::string& sample : samples) {
		std::string failure;
		// The undamaged sample goes first, so a failure there is not blamed on a mutation.
		// ASSERT_TRUE returns from this function, so the first failure skips all remaining rounds
		// and samples.
		ASSERT_TRUE(HasNamedOutcome(sample, read, accepted, failure)) << "the sample itself: " << failure;
		for (int round = 0; round < rounds; round++) {
			const std::string bytes = mutator.Mutate(sample);
			ASSERT_TRUE(HasNamedOutcome(bytes, read, accepted, failure))
			    << failure << "\nafter round " << round << " on the bytes " << ToHex(bytes);
		}
	}
}

} // namespace TestSupport
