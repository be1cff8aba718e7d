#include "HashKeysFixtures.h"

#include <VisualWordsAssigner.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectInternalError;

namespace {

using CCentroids = LObj::CArray<LObj::CPtr<const IPointDescriptor>>;

CCentroids binaryWords(int count, int bits = 512)
{
	CCentroids words;
	for (int i = 0; i < count; i++) {
		words.Add(RandomBinaryDescriptor(1000 + i, bits).Ptr());
	}
	return words;
}

CCentroids floatWords(int count)
{
	CCentroids words;
	for (int i = 0; i < count; i++) {
		words.Add(RandomFloatDescriptor(2000 + i, 128).Ptr());
	}
	return words;
}

// The word with `flips` of its bits inverted, spread over the descriptor.
LObj::CPtr<CPointDescriptor> flipped(const IPointDescriptor* word, int flips, uint64_t seed)
{
	const CDescriptorBytes& bytes = word->GetBinaryDescriptorData();
	std::vector<unsigned char> copy(bytes.begin(), bytes.end());
	LObj::CXorShift64RandomGeneratorEngine engine(seed + 1);
	std::vector<bool> done(512, false);
	for (int i = 0; i < flips;) {
		const int bit = static_cast<int>(engine.Next() % 512);
		if (!done[bit]) {
			done[bit] = true;
			copy[bit / 8] ^= static_cast<unsigned char>(0x80 >> (bit % 8));
			i++;
		}
	}
	LObj::CPtr<CPointDescriptor> result(new CPointDescriptor());
	result->InitializeAsBinary(copy.data(), static_cast<int>(copy.size()), 512);
	return result;
}

// The word plus noise of Euclidean norm `norm`.
LObj::CPtr<CPointDescriptor> noisy(const IPointDescriptor* word, double norm, uint64_t seed)
{
	const auto noise = RandomFloatDescriptor(seed + 1, 128);
	double length = 0;
	for (const float value : noise->GetDescriptorData()) {
		length += static_cast<double>(value) * value;
	}
	std::vector<float> values(128);
	for (int i = 0; i < 128; i++) {
		values[i] = word->GetDescriptorData()[i] +
		            static_cast<float>(noise->GetDescriptorData()[i] * norm / std::sqrt(length));
	}
	return FloatDescriptor(values);
}

} // namespace

TEST(VisualWordsAssignerTests, ExactSearchGivesTheNearestAndTiesToTheLowerIndex)
{
	CVisualWordsAssigner single;
	single.Initialize(binaryWords(1), true);
	EXPECT_EQ(single.CalculateClusterIndexForDescriptor(RandomBinaryDescriptor(5, 512).Ptr()), 0);
	EXPECT_EQ(single.CalculateApproximateClusterIndexForDescriptor(RandomBinaryDescriptor(5, 512).Ptr()), 0);

	// Words 1 and 2 lie at distance 1 from the query, word 0 farther.
	CVisualWordsAssigner tied;
	tied.Initialize({FloatDescriptor({5, 0, 0, 0, 0}).Ptr(), FloatDescriptor({0, 1, 0, 0, 0}).Ptr(),
	                 FloatDescriptor({0, 0, 1, 0, 0}).Ptr()},
	                false);
	const auto origin = FloatDescriptor({0, 0, 0, 0, 0});
	EXPECT_EQ(tied.CalculateClusterIndexForDescriptor(origin.Ptr()), 1);
	LObj::CArray<int> nearest;
	// Squared distances 1, 1, 25 against the threshold, which excludes what equals it.
	tied.FindNearestClustersForDescriptor(origin.Ptr(), nearest, 25, 5);
	EXPECT_EQ(std::vector<int>(nearest.begin(), nearest.end()), (std::vector<int>{1, 2}));
	tied.FindNearestClustersForDescriptor(origin.Ptr(), nearest, 26, 1);
	EXPECT_EQ(std::vector<int>(nearest.begin(), nearest.end()), (std::vector<int>{1}));
	ExpectInternalError([&] { tied.CalculateApproximateClusterIndexForDescriptor(origin.Ptr()); },
	                    "levelCount() > 0");
	ExpectInternalError(
	    [&] { tied.CalculateClusterIndexForDescriptor(RandomBinaryDescriptor(1, 512).Ptr()); },
	    "IsBinaryDescriptor() == binary");
}

TEST(VisualWordsAssignerTests, RefusesWhatTheCascadesCannotHold)
{
	CVisualWordsAssigner assigner;
	assigner.Initialize(binaryWords(4, 256), false);
	EXPECT_EQ(assigner.CalculateClusterIndexForDescriptor(binaryWords(4, 256)[2].Ptr()), 2);
	ExpectInternalError([&] { assigner.Initialize(binaryWords(4, 256), true); }, "binaryCascadeBits");
	ExpectInternalError([&] { assigner.Initialize(CCentroids(), false); }, "IsEmpty");
	CCentroids mixed = binaryWords(1);
	mixed.Add(floatWords(1)[0]);
	ExpectInternalError([&] { assigner.Initialize(mixed, false); }, "IsBinaryDescriptor");
	CCentroids otherFloats;
	otherFloats.Add(RandomFloatDescriptor(1, 64).Ptr());
	ExpectInternalError([&] { assigner.Initialize(otherFloats, true); }, "floatCascadeSize");
	// A later initialisation without a cascade drops the earlier one.
	assigner.Initialize(binaryWords(8), true);
	assigner.Initialize(binaryWords(2), false);
	ExpectInternalError(
	    [&] { assigner.CalculateApproximateClusterIndexForDescriptor(binaryWords(1)[0].Ptr()); },
	    "levelCount() > 0");
}

TEST(VisualWordsAssignerTests, CascadesFindNearWordsAndStartWhereTheDistanceAllows)
{
	const CCentroids binary = binaryWords(200);
	CVisualWordsAssigner assigner;
	assigner.Initialize(binary, true);
	for (int word = 0; word < 200; word += 7) {
		EXPECT_EQ(assigner.CalculateApproximateClusterIndexForDescriptor(binary[word].Ptr()), word);
		EXPECT_EQ(assigner.CalculateApproximateClusterIndexForDescriptor(
		              flipped(binary[word].Ptr(), 20, word).Ptr()),
		          word);
	}
	LObj::CArray<int> nearest;
	assigner.FindApproximateNearestClustersForDescriptor(binary[3].Ptr(), nearest, 10, 3);
	EXPECT_EQ(std::vector<int>(nearest.begin(), nearest.end()), (std::vector<int>{3}));
	// Random 512-bit words lie about 256 bits apart: within 300 the three nearest come, nearest first.
	const auto query = flipped(binary[9].Ptr(), 40, 1);
	assigner.FindApproximateNearestClustersForDescriptor(query.Ptr(), nearest, 300, 3);
	ASSERT_EQ(nearest.Size(), 3);
	EXPECT_EQ(nearest[0], 9);
	EXPECT_LE(HammingDistance(query.Ptr(), binary[nearest[1]].Ptr()),
	          HammingDistance(query.Ptr(), binary[nearest[2]].Ptr()));

	const CCentroids floats = floatWords(200);
	CVisualWordsAssigner floatAssigner;
	floatAssigner.Initialize(floats, true);
	for (int word = 0; word < 200; word += 7) {
		EXPECT_EQ(floatAssigner.CalculateApproximateClusterIndexForDescriptor(floats[word].Ptr()), word);
		EXPECT_EQ(floatAssigner.CalculateApproximateClusterIndexForDescriptor(
		              noisy(floats[word].Ptr(), 0.1, word).Ptr()),
		          word);
	}
	floatAssigner.FindApproximateNearestClustersForDescriptor(noisy(floats[5].Ptr(), 0.1, 5).Ptr(), nearest,
	                                                          0.2, 2);
	EXPECT_EQ(std::vector<int>(nearest.begin(), nearest.end()), (std::vector<int>{5}));
}

// Word 0 lies 10 bits from the query, which level 1 already finds; words 1 to 10 lie 60 bits away,
// which only coarser levels find. With maxDistance 100 the levels 1 to 3 (limits 31, 46, 61, below
// round(0.7 × 100)) are skipped, so the far words come too; with 40 the cascade stops at level 1.
TEST(VisualWordsAssignerTests, LevelsBelowSevenTenthsOfTheDistanceAreSkipped)
{
	const auto query = RandomBinaryDescriptor(77, 512);
	CCentroids words;
	words.Add(flipped(query.Ptr(), 10, 1).Ptr());
	for (int i = 1; i <= 10; i++) {
		words.Add(flipped(query.Ptr(), 60, 100 + i).Ptr());
	}
	for (const auto& far : binaryWords(30)) {
		words.Add(far);
	}
	CVisualWordsAssigner assigner;
	assigner.Initialize(words, true);
	LObj::CArray<int> nearest;
	assigner.FindApproximateNearestClustersForDescriptor(query.Ptr(), nearest, 100, 50);
	ASSERT_GT(nearest.Size(), 1);
	EXPECT_EQ(nearest[0], 0);
	for (int i = 1; i < nearest.Size(); i++) {
		EXPECT_TRUE(nearest[i] >= 1 && nearest[i] <= 10);
	}
	assigner.FindApproximateNearestClustersForDescriptor(query.Ptr(), nearest, 40, 50);
	EXPECT_EQ(std::vector<int>(nearest.begin(), nearest.end()), (std::vector<int>{0}));
}

// Duplicate words lie at the same distance from every query: the scan keeps the one it met first,
// the lower index, in the exact binary scan and in both cascades.
TEST(VisualWordsAssignerTests, DuplicateWordsTieToTheFirstMet)
{
	CCentroids binary = binaryWords(20);
	binary.InsertAt(binary[7], 12);
	CVisualWordsAssigner binaryAssigner;
	binaryAssigner.Initialize(binary, true);
	const CCentroids floats = [] {
		CCentroids words = floatWords(20);
		words.InsertAt(words[7], 12);
		return words;
	}();
	CVisualWordsAssigner floatAssigner;
	floatAssigner.Initialize(floats, true);
	for (int seed = 0; seed < 5; seed++) {
		const auto nearBinary = flipped(binary[7].Ptr(), 5 * seed, seed);
		EXPECT_EQ(binaryAssigner.CalculateClusterIndexForDescriptor(nearBinary.Ptr()), 7) << seed;
		EXPECT_EQ(binaryAssigner.CalculateApproximateClusterIndexForDescriptor(nearBinary.Ptr()), 7) << seed;
		const auto nearFloat = noisy(floats[7].Ptr(), 0.05 * seed, seed);
		EXPECT_EQ(floatAssigner.CalculateApproximateClusterIndexForDescriptor(nearFloat.Ptr()), 7) << seed;
	}
}

// With maxDistance 129 the binary levels below round(0.7 × 129) = 90 are skipped but level 3, whose
// limit is 90, is searched; it finds the near word and stops there. With 130 (bound 91) level 3 is
// skipped too, and level 4's shorter keys bring more of the far words.
TEST(VisualWordsAssignerTests, TheLevelBoundIsRounded)
{
	const auto query = RandomBinaryDescriptor(91, 512);
	CCentroids words;
	words.Add(flipped(query.Ptr(), 15, 1).Ptr());
	for (int i = 1; i <= 60; i++) {
		words.Add(flipped(query.Ptr(), 105, 200 + i).Ptr());
	}
	CVisualWordsAssigner assigner;
	assigner.Initialize(words, true);
	LObj::CArray<int> at129;
	assigner.FindApproximateNearestClustersForDescriptor(query.Ptr(), at129, 129, 100);
	LObj::CArray<int> at130;
	assigner.FindApproximateNearestClustersForDescriptor(query.Ptr(), at130, 130, 100);
	ASSERT_FALSE(at129.IsEmpty());
	EXPECT_EQ(at129[0], 0);
	EXPECT_LT(at129.Size(), at130.Size());
}
