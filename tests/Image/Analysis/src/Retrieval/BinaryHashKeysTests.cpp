/*
 * Checks how CBinaryDescriptorsHashKeys builds LSH keys by picking the bits of a binary descriptor
 * through a stored permutation. A maker gets its state from RandomInitialize or from an archive,
 * and until then it refuses to hash, to report its parameters or to be stored. The tests compare
 * the keys that KeysOf reads from a maker, or feed it bytes from binaryArchive where the
 * permutation has to be a chosen or a damaged one.
 */
#include "HashKeysChecks.h"
#include "HashKeysFixtures.h"

#include <BinaryDescriptorsHashKeys.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectInternalError;

namespace {

// The archive form: version byte, permutation, bits per key, keys count.
std::vector<unsigned char> binaryArchive(int version, const std::vector<int32_t>& permutation, int32_t bits,
                                         int32_t keys)
{
	// Nothing is checked here, so a test can write a wrong version or a repeated entry as easily
	// as a good archive. The permutation goes out as its size and then its entries: {2, 0, 1}
	// gives 3, 2, 0, 1.
	std::vector<unsigned char> bytes{static_cast<unsigned char>(version)};
	const auto put = [&](int32_t value) { AppendRaw(bytes, value); };
	put(static_cast<int32_t>(permutation.size()));
	for (const int32_t entry : permutation) {
		put(entry);
	}
	put(bits);
	put(keys);
	return bytes;
}

} // namespace

// Keys of (512, 36, 14), the logo finder's BRISK shape, for two fixed descriptors: a change of the
// draw order or of the bit order cannot pass.
TEST(BinaryHashKeysTests, KeysOfFixedDescriptorsMatchTheGoldenList)
{
	const std::vector<std::vector<long long>> golden = {
#include "BinaryHashKeysGolden.inc"
	};
	CBinaryDescriptorsHashKeys maker;
	maker.RandomInitialize(512, 36, 14);
	// Row i of the golden list belongs to the descriptor drawn from seed 100 + i, so rows and
	// seeds must stay in step.
	for (int i = 0; i < static_cast<int>(golden.size()); i++) {
		EXPECT_EQ(KeysOf(maker, RandomBinaryDescriptor(100 + i, 512).Ptr()), golden[i]) << "descriptor " << i;
	}
}

TEST(BinaryHashKeysTests, SameArgumentsGiveSameKeysAndParameters)
{
	CBinaryDescriptorsHashKeys first;
	CBinaryDescriptorsHashKeys second;
	first.RandomInitialize(512, 36, 14);
	// This shape is thrown away: the second RandomInitialize has to start over, with nothing of
	// the first left in the permutation or in the random draw.
	second.RandomInitialize(256, 8, 2);
	second.RandomInitialize(512, 36, 14);
	for (int seed = 1; seed <= 5; seed++) {
		const auto descriptor = RandomBinaryDescriptor(seed, 512);
		EXPECT_EQ(KeysOf(first, descriptor.Ptr()), KeysOf(second, descriptor.Ptr()));
	}
	const IInvertedLshMatchIndexParams* params = first.GetLshParams();
	EXPECT_EQ(params->GetNumberOfKeys(), 14);
	EXPECT_EQ(params->GetBitsPerKey(), 36);
	EXPECT_EQ(params->GetAuxDataBitsCount(), 0);
}

TEST(BinaryHashKeysTests, EveryBitLandsInExactlyOneKeyWhenTheKeysCoverTheDescriptor)
{
	CBinaryDescriptorsHashKeys maker;
	// 4 keys of 16 bits use up all 64 descriptor bits. With one bit set at a time, a lost bit
	// shows as no non-zero key and a shared one as two.
	maker.RandomInitialize(64, 16, 4);
	std::vector<int> seen(64, 0);
	for (int d = 0; d < 64; d++) {
		const std::vector<long long> keys = KeysOf(maker, BinaryDescriptorWithBits(64, {d}).Ptr());
		int keysWithTheBit = 0;
		for (const long long key : keys) {
			if (key != 0) {
				// Taking away the lowest set bit leaves 0 only if it was the single one: 8 & 7 is
				// 0, but 6 & 5 is 4.
				EXPECT_EQ(key & (key - 1), 0) << "one bit only";
				keysWithTheBit++;
			}
		}
		EXPECT_EQ(keysWithTheBit, 1) << "bit " << d;
	}
}

TEST(BinaryHashKeysTests, AllSetAndAllClearDescriptors)
{
	CBinaryDescriptorsHashKeys wide;
	wide.RandomInitialize(128, 64, 2);
	std::vector<int> all(128);
	for (int d = 0; d < 128; d++) {
		all[d] = d;
	}
	// All 64 bits of a signed 64-bit key are set, which reads as -1.
	EXPECT_EQ(KeysOf(wide, BinaryDescriptorWithBits(128, all).Ptr()), (std::vector<long long>{-1, -1}));
	EXPECT_EQ(KeysOf(wide, BinaryDescriptorWithBits(128, {}).Ptr()), (std::vector<long long>{0, 0}));

	// Only the bits per key can be set: 7 bits sampled of a full descriptor.
	CBinaryDescriptorsHashKeys narrow;
	narrow.RandomInitialize(128, 7, 3);
	EXPECT_EQ(KeysOf(narrow, BinaryDescriptorWithBits(128, all).Ptr()),
	          (std::vector<long long>{127, 127, 127}));
}

TEST(BinaryHashKeysTests, RefusesBadArgumentsAndDescriptors)
{
	// The last row asks for 2 × 33 = 66 bits of a 64-bit descriptor.
	const std::vector<std::tuple<int, int, int, const char*>> refused = {
	    {512, 0, 1, "areValidSizes"},
	    {512, 65, 1, "areValidSizes"},
	    {512, 8, 0, "areValidSizes"},
	    {64, 33, 2, "areValidSizes"},
	};
	for (const auto& [bits, perKey, count, check] : refused) {
		CBinaryDescriptorsHashKeys maker;
		ExpectInternalError([&] { maker.RandomInitialize(bits, perKey, count); }, check);
	}
	// 2 × 32 = 64 uses up the descriptor exactly and must still be accepted.
	CBinaryDescriptorsHashKeys exact;
	exact.RandomInitialize(64, 32, 2);

	CBinaryDescriptorsHashKeys uninitialized;
	CInvertedLshMatchIndexKeys keys;
	const auto descriptor = RandomBinaryDescriptor(1, 512);
	ExpectInternalError([&] { uninitialized.HashKeys(descriptor.Ptr(), keys); }, "initialized");
	ExpectInternalError([&] { uninitialized.GetLshParams(); }, "initialized");
	ExpectInternalError([&] { TestSupport::StoreToBytes(uninitialized, L"keys.dat"); }, "initialized");

	CBinaryDescriptorsHashKeys maker;
	maker.RandomInitialize(512, 36, 14);
	ExpectInternalError([&] { maker.HashKeys(RandomBinaryDescriptor(1, 256).Ptr(), keys); },
	                    "GetBinaryDescriptorBitSize");
}

TEST(BinaryHashKeysTests, StoredAndLoadedMakerGivesEqualKeys)
{
	CBinaryDescriptorsHashKeys maker;
	maker.RandomInitialize(512, 36, 14);
	CBinaryDescriptorsHashKeys loaded;
	ExpectEqualKeysAfterRoundTrip(maker, loaded, [](int seed) { return RandomBinaryDescriptor(seed, 512); });
	EXPECT_EQ(loaded.GetLshParams()->GetNumberOfKeys(), 14);
}

TEST(BinaryHashKeysTests, BadArchivesNameTheFileAndLeaveTheMakerAsItWas)
{
	// The rows with a bad entry ask for one key of one bit, which needs only the first entry, and
	// that one is in range. They are refused all the same, so the whole permutation has to be
	// checked at loading.
	const CBadArchives bad = {
	    {binaryArchive(1, {1, 0}, 1, 1), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {binaryArchive(0, {1, 0, 2}, 2, 2), &LObj::ERR_BAD_ARCHIVE}, // fewer entries than keys × bits
	    {binaryArchive(0, {1, 0}, 0, 1), &LObj::ERR_BAD_ARCHIVE},
	    {binaryArchive(0, {1, 0}, 65, 1), &LObj::ERR_BAD_ARCHIVE},
	    {binaryArchive(0, {1, 0}, 1, 0), &LObj::ERR_BAD_ARCHIVE},
	    {binaryArchive(0, {1, 1, 0}, 1, 1), &LObj::ERR_BAD_ARCHIVE}, // an entry twice
	    {binaryArchive(0, {0, 3, 1}, 1, 1), &LObj::ERR_BAD_ARCHIVE}, // an entry outside 0 … N − 1
	    {binaryArchive(0, {0, -1, 1}, 1, 1), &LObj::ERR_BAD_ARCHIVE},
	};
	CBinaryDescriptorsHashKeys maker;
	maker.RandomInitialize(512, 36, 14);
	const auto descriptor = RandomBinaryDescriptor(3, 512);
	ExpectRefusedAndUnchanged(maker, descriptor.Ptr(), bad);
	// The well-formed twin of those archives loads.
	CBinaryDescriptorsHashKeys small;
	// With one bit per key, key i takes the descriptor bit named by entry i. Bit 0 stands at place
	// 1 of {2, 0, 1}, so only key 1 becomes 1.
	TestSupport::LoadFromBytes(small, binaryArchive(0, {2, 0, 1}, 1, 3), L"good.dat");
	EXPECT_EQ(KeysOf(small, BinaryDescriptorWithBits(3, {0}).Ptr()), (std::vector<long long>{0, 1, 0}));
}
