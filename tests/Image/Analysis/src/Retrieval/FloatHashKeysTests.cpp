/*
 * Tests CDescriptorsHashKeys, which turns a float descriptor into integer keys whose bits are the
 * signs of sparse weighted sums. A maker gets its hyperplanes either from RandomInitialize or from
 * an archive, and must have them before HashKeys is called. The tests compare keys with a stored
 * list, read the hyperplanes back from the archive bytes, and repeat the random draw
 * independently. Hand-written archives then check loading, bit order and the refusal of bad data.
 */
#include "HashKeysChecks.h"
#include "HashKeysFixtures.h"

#include <DescriptorsHashKeys.h>
#include <RandomInRange.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectInternalError;

namespace {

// One hyperplane as the archive holds it. Indices and Weights have separate lengths, so a test can
// write a plane in which they disagree.
struct CStoredPlane
{
	int Version = 0;
	std::vector<int32_t> Indices;
	std::vector<float> Weights;
};

// The archive form, written field by field.
std::vector<unsigned char> floatArchive(int version, int32_t size, int32_t dimensions, int32_t bits,
                                        int32_t keys, const std::vector<CStoredPlane>& planes)
{
	std::vector<unsigned char> bytes{static_cast<unsigned char>(version)};
	// The width written follows the type of the argument, so counts taken from size() must be cast
	// to int32_t first; a size_t would shift every later field.
	const auto put = [&](auto value) { AppendRaw(bytes, value); };
	put(size);
	put(dimensions);
	put(bits);
	put(keys);
	// The count comes from the vector and not from bits · keys, which lets a test store a number
	// of planes that contradicts the header.
	put(static_cast<int32_t>(planes.size()));
	for (const CStoredPlane& plane : planes) {
		bytes.push_back(static_cast<unsigned char>(plane.Version));
		put(static_cast<int32_t>(plane.Indices.size()));
		for (const int32_t index : plane.Indices) {
			put(index);
		}
		put(static_cast<int32_t>(plane.Weights.size()));
		for (const float weight : plane.Weights) {
			put(weight);
		}
	}
	return bytes;
}

// One key of two bits over a 5-value descriptor: bit 0 from value 0 minus value 1, bit 1 from value 4
// minus value 3.
std::vector<CStoredPlane> twoPlanes()
{
	// The position in this list is the bit number: the first plane sets the bit worth 1, the
	// second the bit worth 2.
	return {{0, {0, 1}, {1.f, -1.f}}, {0, {4, 3}, {1.f, -1.f}}};
}

} // namespace

// Keys of (128, 48, 32), the logo finder's SIFT shape, for two fixed descriptors.
TEST(FloatHashKeysTests, KeysOfFixedDescriptorsMatchTheGoldenList)
{
	const std::vector<std::vector<long long>> golden = {
#include "FloatHashKeysGolden.inc"
	};
	CDescriptorsHashKeys maker;
	// The arguments are descriptor size, bits per key and number of keys, in that order, as the
	// getters below confirm.
	maker.RandomInitialize(128, 48, 32);
	for (int i = 0; i < static_cast<int>(golden.size()); i++) {
		// Row i of the list belongs to seed 200 + i, so the rows cannot be reordered without
		// changing the seeds.
		EXPECT_EQ(KeysOf(maker, RandomFloatDescriptor(200 + i, 128).Ptr()), golden[i]) << "descriptor " << i;
	}
	const IInvertedLshMatchIndexParams* params = maker.GetLshParams();
	EXPECT_EQ(params->GetNumberOfKeys(), 32);
	EXPECT_EQ(params->GetBitsPerKey(), 48);
	EXPECT_EQ(params->GetAuxDataBitsCount(), 0);
}

TEST(FloatHashKeysTests, HyperplanesHaveUnitWeightsOfBothSigns)
{
	CDescriptorsHashKeys maker;
	// 8 bits × 40 keys need 320 hyperplanes, one per bit.
	maker.RandomInitialize(5, 8, 40);
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(maker, L"keys.dat");
	// Read the stored hyperplanes back field by field: 1 + 5 × 4 bytes of header, then per plane a
	// version byte, 5 indices and 5 weights with their counts.
	ASSERT_EQ(bytes.size(), 21u + 320u * (1 + 4 + 20 + 4 + 20));
	for (int plane = 0; plane < 320; plane++) {
		// A plane takes 1 + 4 + 20 + 4 + 20 = 49 bytes: its indices start at offset 5, after the
		// version and count, and its weights at 29, after the second count.
		const unsigned char* at = bytes.data() + 21 + plane * 49;
		double sum = 0;
		int negative = 0;
		for (int k = 0; k < 5; k++) {
			int32_t index = 0;
			float weight = 0;
			std::memcpy(&index, at + 5 + 4 * k, 4);
			std::memcpy(&weight, at + 29 + 4 * k, 4);
			EXPECT_TRUE(index >= 0 && index < 5);
			sum += static_cast<double>(weight) * weight;
			negative += weight < 0 ? 1 : 0;
		}
		EXPECT_NEAR(std::sqrt(sum), 1.0, 1e-6);
		// Between 1 and 4 of the five weights must be negative, so a plane with a single sign
		// fails.
		EXPECT_TRUE(negative > 0 && negative < 5) << "plane " << plane;
	}
}

// The draw done here on its own: per hyperplane 5 indices, then weights w = 2 (float(u) - 0.5) whose
// squares are summed in double, drawn again until they have a length and both signs, and divided by
// that length as a float. The maker stores exactly these hyperplanes.
TEST(FloatHashKeysTests, HyperplanesAreTheDrawWithSquaresSummedInDouble)
{
	constexpr int descriptorSize = 128;
	constexpr size_t planes = 48 * 32;
	CDescriptorsHashKeys maker;
	maker.RandomInitialize(descriptorSize, 48, 32);
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(maker, L"keys.dat");
	ASSERT_EQ(bytes.size(), 21u + planes * 49);
	// The seed and the order of draws must equal the maker's; one draw more or less here would
	// change every plane after it.
	LObj::CXorShift64RandomGeneratorEngine engine(42);
	for (size_t plane = 0; plane < planes; plane++) {
		int32_t indices[5];
		for (int32_t& index : indices) {
			index = Image::RandomInRange(engine, 0, descriptorSize - 1);
		}
		float weights[5];
		double length = 0;
		// A rejected set of weights is drawn again while the indices stay, so a retry uses up five
		// more numbers and not ten.
		for (;;) {
			int negative = 0;
			double sum = 0;
			for (float& weight : weights) {
				// A draw of u = 0.25 gives −0.5 and u = 0.75 gives 0.5. The cast to float comes
				// before the subtraction, and that order affects the rounding.
				weight = 2.f * (static_cast<float>(Image::RandomInRange(engine, 0.0, 1.0)) - 0.5f);
				negative += weight < 0 ? 1 : 0;
				sum += static_cast<double>(weight) * static_cast<double>(weight);
			}
			length = std::sqrt(sum);
			// The lower limit on the length also keeps the division below away from zero.
			if (length >= 2.220446049250313e-16 && negative > 0 && negative < 5) {
				break;
			}
		}
		for (float& weight : weights) {
			weight /= static_cast<float>(length);
		}
		const unsigned char* at = bytes.data() + 21 + plane * 49;
		// Bytes are compared, not values within a tolerance, so a difference in the last bit of a
		// float fails the test.
		ASSERT_EQ(std::memcmp(at + 5, indices, sizeof(indices)), 0) << "plane " << plane;
		ASSERT_EQ(std::memcmp(at + 29, weights, sizeof(weights)), 0) << "plane " << plane;
	}
}

TEST(FloatHashKeysTests, ZeroDescriptorGivesZeroKeysAndSizesAreChecked)
{
	CDescriptorsHashKeys maker;
	maker.RandomInitialize(128, 48, 32);
	// All the weighted sums are 0 for this descriptor, and a sum of 0 leaves its bit clear, so all
	// 32 keys are 0.
	EXPECT_EQ(KeysOf(maker, FloatDescriptor(std::vector<float>(128, 0.f)).Ptr()),
	          std::vector<long long>(32, 0));

	CInvertedLshMatchIndexKeys keys;
	// The maker was set up for 128 values, so a descriptor of 64 must be refused before its values
	// are used.
	ExpectInternalError([&] { maker.HashKeys(RandomFloatDescriptor(1, 64).Ptr(), keys); },
	                    "GetDescriptorSize");
	CDescriptorsHashKeys uninitialized;
	ExpectInternalError([&] { uninitialized.HashKeys(RandomFloatDescriptor(1, 128).Ptr(), keys); },
	                    "initialized");

	// Each row breaks a single limit by one step and keeps the other arguments valid, so the check
	// named in the row is the one that fires.
	const std::vector<std::tuple<int, int, int, const char*>> refused = {
	    {4, 8, 1, "newDescriptorSize > 4"},
	    {128, 0, 1, "newBitsPerKey >= 1"},
	    {128, 65, 1, "newBitsPerKey <= 64"},
	    {128, 8, 0, "newKeysCount >= 1"},
	};
	for (const auto& [size, bits, count, check] : refused) {
		CDescriptorsHashKeys refusing;
		ExpectInternalError([&] { refusing.RandomInitialize(size, bits, count); }, check);
	}
}

TEST(FloatHashKeysTests, StoredAndLoadedMakerGivesEqualKeys)
{
	CDescriptorsHashKeys maker;
	maker.RandomInitialize(128, 48, 32);
	CDescriptorsHashKeys loaded;
	// The lambda makes the descriptors for the comparison, and their length must equal the 128 the
	// maker was initialized with.
	ExpectEqualKeysAfterRoundTrip(maker, loaded, [](int seed) { return RandomFloatDescriptor(seed, 128); });
}

TEST(FloatHashKeysTests, ArchivesOfBothVersionsLoadAndBitsFollowTheHyperplanes)
{
	for (const int version : {0, 1}) {
		CDescriptorsHashKeys maker;
		// The header describes 5 values, 2 indices per plane, 2 bits and 1 key, which needs
		// exactly the two planes given. The layout is the same for both versions; the first byte
		// alone differs.
		TestSupport::LoadFromBytes(maker, floatArchive(version, 5, 2, 2, 1, twoPlanes()), L"planes.dat");
		// Plane 0 gives 2 − 1 = 1, which sets bit 0, and plane 1 gives 0 − 0, which sets nothing:
		// the key is 1.
		EXPECT_EQ(KeysOf(maker, FloatDescriptor({2, 1, 0, 0, 0}).Ptr()), (std::vector<long long>{1}));
		// Plane 0 gives 0 and plane 1 gives 3 − 1 = 2, so bit 1 alone is set and the key is 2.
		EXPECT_EQ(KeysOf(maker, FloatDescriptor({0, 0, 0, 1, 3}).Ptr()), (std::vector<long long>{2}));
		// A sum of exactly 0 gives a clear bit.
		EXPECT_EQ(KeysOf(maker, FloatDescriptor({1, 1, 0, 1, 1}).Ptr()), (std::vector<long long>{0}));
	}
}

TEST(FloatHashKeysTests, BadArchivesNameTheFileAndLeaveTheMakerAsItWas)
{
	// Each variant starts from the valid planes and spoils one thing, so a refusal can be traced
	// to that change.
	std::vector<CStoredPlane> newerPlane = twoPlanes();
	newerPlane[1].Version = 1;
	std::vector<CStoredPlane> indexAtSize = twoPlanes();
	// Indices of a 5-value descriptor run from 0 to 4, so 5 is the first one out of range.
	indexAtSize[1].Indices[0] = 5;
	std::vector<CStoredPlane> shortWeights = twoPlanes();
	shortWeights[0].Weights.pop_back();
	std::vector<CStoredPlane> extraIndex = twoPlanes();
	// Three indices against the two that the header declares, and against two weights.
	extraIndex[0].Indices.push_back(2);
	// The rows with changed header numbers cover no indices or more than the descriptor has
	// values, 0 or 65 bits, and no keys. Each row names the error it must raise, since an unknown
	// version is reported differently from damaged contents.
	const CBadArchives bad = {
	    {floatArchive(2, 5, 2, 2, 1, twoPlanes()), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {floatArchive(1, 5, 2, 2, 1, newerPlane), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {floatArchive(1, 5, 2, 2, 1, indexAtSize), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 0, 2, 1, twoPlanes()), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 6, 2, 1, twoPlanes()), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 2, 0, 1, twoPlanes()), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 2, 65, 1, twoPlanes()), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 2, 2, 0, twoPlanes()), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 2, 1, 1, twoPlanes()), &LObj::ERR_BAD_ARCHIVE}, // two planes for one bit
	    {floatArchive(1, 5, 2, 2, 1, shortWeights), &LObj::ERR_BAD_ARCHIVE},
	    {floatArchive(1, 5, 2, 2, 1, extraIndex), &LObj::ERR_BAD_ARCHIVE},
	};
	CDescriptorsHashKeys maker;
	// The maker holds a working set of planes of another shape before the bad loads, so a partly
	// applied archive would show up as changed keys.
	maker.RandomInitialize(128, 48, 32);
	const auto descriptor = RandomFloatDescriptor(3, 128);
	ExpectRefusedAndUnchanged(maker, descriptor.Ptr(), bad);
}
