#pragma once
// Checks shared by the tests of the descriptor hash-key makers: the keys of one descriptor, keys
// kept through an archive round trip, refused archives that leave the maker as it was, and raw
// bytes for hand-written archives.

#include <DescriptorsHashKeysForLSH.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace RetrievalTests {

// The keys of one descriptor; they carry the maker's own parameters.
inline std::vector<long long> KeysOf(const Image::IDescriptorsHashKeysForLSH& maker,
                                     const Image::IPointDescriptor* descriptor)
{
	Image::CInvertedLshMatchIndexKeys keys;
	maker.HashKeys(descriptor, keys);
	EXPECT_EQ(keys.Params.Ptr(), maker.GetLshParams());
	return std::vector<long long>(keys.Keys.begin(), keys.Keys.end());
}

using CDescriptorBySeed = std::function<LObj::CPtr<Image::CPointDescriptor>(int seed)>;

// A maker stored and loaded into `loaded` gives the keys of the original for five descriptors.
inline void ExpectEqualKeysAfterRoundTrip(Image::IDescriptorsHashKeysForLSH& maker,
                                          Image::IDescriptorsHashKeysForLSH& loaded,
                                          const CDescriptorBySeed& descriptorOf)
{
	TestSupport::LoadFromBytes(loaded, TestSupport::StoreToBytes(maker, L"keys.dat"), L"keys.dat");
	for (int seed = 1; seed <= 5; seed++) {
		const auto descriptor = descriptorOf(seed);
		EXPECT_EQ(KeysOf(loaded, descriptor.Ptr()), KeysOf(maker, descriptor.Ptr())) << "seed " << seed;
	}
}

using CBadArchives = std::vector<std::pair<std::vector<unsigned char>, const LObj::CError*>>;

// Each archive is refused with its error naming the file, and the maker keeps its keys.
inline void ExpectRefusedAndUnchanged(Image::IDescriptorsHashKeysForLSH& maker,
                                      const Image::IPointDescriptor* descriptor, const CBadArchives& bad)
{
	const std::vector<long long> before = KeysOf(maker, descriptor);
	for (const auto& [bytes, error] : bad) {
		TestSupport::ExpectCheckError([&] { TestSupport::LoadFromBytes(maker, bytes, L"bad.dat"); }, *error,
		                              LObj::CUnicodeString(L"bad.dat"));
		EXPECT_EQ(KeysOf(maker, descriptor), before);
	}
}

// Appends a value's bytes as the archive writes them (native order).
template <class T> void AppendRaw(std::vector<unsigned char>& bytes, T value)
{
	unsigned char raw[sizeof(T)];
	std::memcpy(raw, &value, sizeof(T));
	bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

} // namespace RetrievalTests
