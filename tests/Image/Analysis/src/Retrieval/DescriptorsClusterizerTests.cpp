/*
 * Runs CDescriptorsClusterizer over float and binary descriptors held in memory and checks the
 * centroids, weights and progress messages it gives back. Descriptors go into a CGroups provider,
 * clusterize runs a new clusterizer over it with a fixed seed, and nearestTo finds the word that
 * belongs to a known centre, so those checks do not depend on the order of the words. Two seeding
 * methods and the choice of K are also called directly. The archive of CDescriptorsBunch, which
 * carries the descriptors with their image ids, is tested here too.
 */
#include "HashKeysFixtures.h"

#include <DescriptorsClusterizer.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>

#include <LObj/Archive.h>
#include <LObj/File.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

using CDescriptors = LObj::CArray<LObj::CPtr<const IPointDescriptor>>;

// Groups held in memory.
class CGroups : public IDescriptorsProvider
{
public:
	std::vector<CDescriptorsBunch> Groups;

	// Group 0 answers for all groups, so at least one group must have been added, and a test must
	// not mix kinds between groups.
	bool AreBinaryDescriptors() const override { return Groups[0].IsBinary(); }
	int GetNumberOfGroups() const override { return static_cast<int>(Groups.size()); }
	const CDescriptorsBunch& GetDescriptors(int group) override { return Groups.at(group); }
	int GetNumberOfDescriptorsInGroup(int group) override { return Groups.at(group).Count(); }

	void Add(int group, int imageId, const LObj::CPtr<const IPointDescriptor>& descriptor)
	{
		// Groups grow on demand, and a skipped number leaves an empty group behind. Growing may
		// move the bunches, so a reference from GetDescriptors must not be kept across Add.
		Groups.resize(std::max<size_t>(Groups.size(), group + 1));
		Groups[group].AddDescriptors(imageId, {descriptor});
	}
};

// Floats around a centre: every component off by at most `spread`.
LObj::CPtr<const IPointDescriptor> near(const std::vector<float>& centre, float spread, uint64_t seed)
{
	// The + 1 keeps seed 0 from becoming a zero engine seed; a xorshift generator that starts from
	// a zero state yields nothing but zeros.
	LObj::CXorShift64RandomGeneratorEngine engine(seed * 2654435761u + 1);
	std::vector<float> values = centre;
	for (float& value : values) {
		// The shift leaves 53 random bits and the divisor is 2^52, so the quotient lies in 0 … 2
		// and the offset in -spread … spread.
		value +=
		    spread * static_cast<float>(static_cast<double>(engine.Next() >> 11) / 4503599627370496.0 - 1.0);
	}
	return FloatDescriptor(values).Ptr();
}

// 512 bits of a prototype with `flips` of them flipped.
LObj::CPtr<const IPointDescriptor> noisy(const IPointDescriptor& prototype, int flips, uint64_t seed)
{
	LObj::CXorShift64RandomGeneratorEngine engine(seed * 40503 + 7);
	std::vector<int> bits;
	const unsigned char* bytes = prototype.GetBinaryDescriptorData().GetPtr();
	for (int k = 0; k < 512; k++) {
		// Bits are counted from the high end of each byte: bit 10 is in byte 1 under the mask
		// 0x20.
		if ((bytes[k / 8] & (0x80 >> (k % 8))) != 0) {
			bits.push_back(k);
		}
	}
	std::vector<int> set(512, 0);
	for (const int k : bits) {
		set[k] = 1;
	}
	for (int f = 0; f < flips; f++) {
		const int k = static_cast<int>(engine.Next() % 512);
		// A position drawn twice is flipped back, so the copy differs from the prototype in at
		// most `flips` bits, perhaps fewer.
		set[k] ^= 1;
	}
	std::vector<int> result;
	for (int k = 0; k < 512; k++) {
		if (set[k] != 0) {
			result.push_back(k);
		}
	}
	return BinaryDescriptorWithBits(512, result).Ptr();
}

class CMessages : public IVisualWordsGeneratorProgressCallback
{
public:
	// Mutable because ReportMessage is const in the interface yet has to record the line.
	mutable std::vector<LObj::CUnicodeString> Lines;
	void ReportMessage(const LObj::CUnicodeString& message) const override { Lines.push_back(message); }
	bool Has(const wchar_t* text) const
	{
		for (const LObj::CUnicodeString& line : Lines) {
			if (line.find(text) != LObj::CUnicodeString::npos) {
				return true;
			}
		}
		return false;
	}
};

// On as many threads as the process may run on unless `threads` is given.
LObj::CArray<CDescriptorsCluster> clusterize(IDescriptorsProvider& groups, int k, int minSize = 10,
                                             uint64_t seed = 42, const CMessages* messages = nullptr,
                                             int threads = 0, bool useLsh = false)
{
	// A new engine for each call makes runs with equal seeds comparable; one shared between calls
	// would go on from where the last run stopped.
	LObj::CXorShift64RandomGeneratorEngine engine(seed);
	CDescriptorsClusterizer clusterizer(engine, minSize);
	// Zero must not be passed on, since SetThreadCount refuses anything below 1.
	if (threads > 0) {
		clusterizer.SetThreadCount(threads);
	}
	LObj::CArray<CDescriptorsCluster> result;
	clusterizer.ClusterizeDescriptors(&groups, k, useLsh, result, messages);
	return result;
}

// The index of the centroid nearest to the point.
int nearestTo(const LObj::CArray<CDescriptorsCluster>& clusters, const IPointDescriptor* point)
{
	// An empty array also gives 0, which is then no valid index, so callers check the number of
	// clusters first. On equal distances the lower index stays.
	int best = 0;
	for (int j = 1; j < clusters.Size(); j++) {
		if (getDistanceBetweenDescriptors(point, clusters[j].Centroid.Ptr()) <
		    getDistanceBetweenDescriptors(point, clusters[best].Centroid.Ptr())) {
			best = j;
		}
	}
	return best;
}

} // namespace

TEST(DescriptorsClusterizerTests, RecoversFloatBlobsAndBinaryPrototypes)
{
	const std::vector<std::vector<float>> centres{std::vector<float>(16, 0.0f), std::vector<float>(16, 5.0f),
	                                              [] {
		                                              std::vector<float> c(16, 0.0f);
		                                              c[3] = 9;
		                                              return c;
	                                              }()};
	CGroups floats;
	for (int i = 0; i < 90; i++) {
		// i % 2 picks the group and i % 3 the centre, so each group holds 15 descriptors of every
		// centre. A centroid is right only if both groups are added up, and its 30 members are
		// well above the minimum of 10.
		floats.Add(i % 2, i / 9, near(centres[i % 3], 0.5f, i));
	}
	CMessages messages;
	const LObj::CArray<CDescriptorsCluster> found = clusterize(floats, 3, 10, 42, &messages);
	ASSERT_EQ(found.Size(), 3);
	std::vector<bool> seen(3, false);
	for (const std::vector<float>& centre : centres) {
		const int j = nearestTo(found, FloatDescriptor(centre).Ptr());
		EXPECT_LT(getDistanceBetweenDescriptors(found[j].Centroid.Ptr(), FloatDescriptor(centre).Ptr()), 0.3);
		// Three marks in `seen` mean that no two centres share a centroid.
		seen[j] = true;
	}
	EXPECT_EQ(seen, (std::vector<bool>{true, true, true}));
	EXPECT_EQ(messages.Lines.front(),
	          L"\nNon-binary descriptors clusterization: 90 descriptors are to be clusterized.\n");
	EXPECT_TRUE(messages.Has(L"converged after "));
	EXPECT_EQ(messages.Lines.back(), L"\nAll done, 3 clusters \n");

	CGroups bits;
	std::vector<LObj::CPtr<CPointDescriptor>> prototypes;
	for (int p = 0; p < 3; p++) {
		prototypes.push_back(RandomBinaryDescriptor(100 + p, 512));
	}
	for (int i = 0; i < 60; i++) {
		// Each prototype gets 20 copies with at most 20 of 512 bits flipped. A centroid bit goes
		// wrong only when at least half of the copies have the same bit flipped.
		bits.Add(i % 2, i, noisy(*prototypes[i % 3], 20, i));
	}
	const LObj::CArray<CDescriptorsCluster> words = clusterize(bits, 3);
	ASSERT_EQ(words.Size(), 3);
	for (const auto& prototype : prototypes) {
		// The majority of the noisy copies is the prototype itself.
		EXPECT_EQ(getDistanceBetweenDescriptors(words[nearestTo(words, prototype.Ptr())].Centroid.Ptr(),
		                                        prototype.Ptr()),
		          0);
	}
	// The same seed gives the same words.
	const LObj::CArray<CDescriptorsCluster> again = clusterize(bits, 3);
	for (int j = 0; j < 3; j++) {
		EXPECT_EQ(getDistanceBetweenDescriptors(words[j].Centroid.Ptr(), again[j].Centroid.Ptr()), 0);
		// Weights are compared exactly, without a tolerance, because a repeated run has to do the
		// same arithmetic in the same order.
		EXPECT_EQ(words[j].IdfWeight, again[j].IdfWeight);
	}
}

// Bit k of a centroid is set when more than half of its cluster has it: 3 of 4, not 2 of 4.
TEST(DescriptorsClusterizerTests, BinaryCentroidsAreMajorityVotes)
{
	CGroups groups;
	// Bit 1 is in three of the four, bits 0 and 10 in two each, so only bit 1 may survive. The
	// other four descriptors, all with bits 100 to 499, form a second cluster far away.
	const std::vector<std::vector<int>> low{{0, 1, 10}, {1, 10}, {0, 1}, {}};
	for (int i = 0; i < 4; i++) {
		groups.Add(0, i, BinaryDescriptorWithBits(512, low[i]));
		std::vector<int> all;
		for (int k = 100; k < 500; k++) {
			all.push_back(k);
		}
		groups.Add(0, i, BinaryDescriptorWithBits(512, all));
	}
	// The minimum size is 0 here, as clusters of four would be dropped under the default of 10.
	const LObj::CArray<CDescriptorsCluster> words = clusterize(groups, 2, 0);
	ASSERT_EQ(words.Size(), 2);
	const LObj::CPtr<CPointDescriptor> expected = BinaryDescriptorWithBits(512, {1});
	const int j = nearestTo(words, expected.Ptr());
	EXPECT_EQ(getDistanceBetweenDescriptors(words[j].Centroid.Ptr(), expected.Ptr()), 0);
}

TEST(DescriptorsClusterizerTests, DropsClustersOfAtMostTheMinimumSize)
{
	// 11 descriptors near 0 and 10 near 9 stand on either side of the default minimum of 10: the
	// cluster of 11 stays and the one of exactly 10 goes.
	CGroups groups;
	for (int i = 0; i < 11; i++) {
		groups.Add(0, i, near(std::vector<float>(8, 0.0f), 0.1f, i));
	}
	for (int i = 0; i < 10; i++) {
		groups.Add(0, i, near(std::vector<float>(8, 9.0f), 0.1f, 50 + i));
	}
	const LObj::CArray<CDescriptorsCluster> words = clusterize(groups, 2);
	ASSERT_EQ(words.Size(), 1);
	EXPECT_LT(getDistanceBetweenDescriptors(words[0].Centroid.Ptr(),
	                                        FloatDescriptor(std::vector<float>(8, 0.0f)).Ptr()),
	          0.1);

	// No cluster larger than the minimum: said so before the weights.
	CGroups small;
	for (int i = 0; i < 10; i++) {
		small.Add(0, i, near(std::vector<float>(8, 0.0f), 0.1f, i));
	}
	// Ten descriptors cannot fill any cluster beyond the minimum, however they are split in two.
	ExpectInternalError([&] { clusterize(small, 2); }, "no cluster holds more descriptors than the minimum");
	ExpectInternalError([&] { clusterize(small, 1); }, "clusterCount > 1");
}

TEST(DescriptorsClusterizerTests, IdenticalFirstGroupGivesIdenticalCentroids)
{
	CDescriptors same;
	for (int i = 0; i < 20; i++) {
		same.Add(FloatDescriptor(std::vector<float>(8, 2.0f)).Ptr());
	}
	LObj::CXorShift64RandomGeneratorEngine engine(42);
	CDescriptorsClusterizer clusterizer(engine, 10);
	CDescriptors centroids;
	// The size of the output array tells the seeding how many centroids to choose, so it has to be
	// set before the call.
	centroids.SetSize(4);
	clusterizer.initializeCentroidsWithMaxMinAlgorithm(same, centroids);
	for (int j = 0; j < 4; j++) {
		EXPECT_EQ(getDistanceBetweenDescriptors(centroids[j].Ptr(), same[0].Ptr()), 0);
	}
	// Everything then lands in cluster 0, the lowest among equals: one word.
	CGroups groups;
	for (int i = 0; i < 20; i++) {
		groups.Add(0, i, same[i]);
	}
	groups.Add(1, 99, FloatDescriptor(std::vector<float>(8, 2.0f)).Ptr());
	// All 21 descriptors share one cluster, and the three empty ones are dropped by the minimum
	// size.
	EXPECT_EQ(clusterize(groups, 4).Size(), 1);

	// The random seeding draws distinct descriptors.
	CDescriptors distinct;
	for (int i = 0; i < 5; i++) {
		distinct.Add(FloatDescriptor(std::vector<float>(8, static_cast<float>(i))).Ptr());
	}
	CDescriptors drawn;
	drawn.SetSize(5);
	// Five are drawn out of five, so a descriptor drawn twice would leave another one out. The
	// order of the draw is free, hence the sort before comparing.
	clusterizer.initializeCentroidsRandomly(distinct, drawn);
	std::vector<float> firsts;
	for (const auto& centroid : drawn) {
		firsts.push_back(centroid->GetDescriptorData()[0]);
	}
	std::sort(firsts.begin(), firsts.end());
	EXPECT_EQ(firsts, (std::vector<float>{0, 1, 2, 3, 4}));
}

TEST(DescriptorsClusterizerTests, WeightsCountImagesHoldingMoreThanTheTypicalShare)
{
	struct CCase
	{
		double Alpha;
		int Expected;
	};
	// The two ends matter too: a share of 0 gives 0, and for a share of 200 the result stays at
	// 49, far below the share itself.
	for (const CCase& c : {CCase{0.5, 2}, CCase{1, 3}, CCase{0, 0}, CCase{200, 49}}) {
		EXPECT_EQ(CDescriptorsClusterizer::getKDescriptorsPerImage(c.Alpha), c.Expected) << c.Alpha;
	}

	// 20 images with one descriptor in each of two clusters, and a third cluster whose descriptors
	// come from 5 of them, 6 each.
	CGroups groups;
	for (int image = 0; image < 20; image++) {
		groups.Add(0, image, near(std::vector<float>(8, 0.0f), 0.1f, image));
		groups.Add(0, image, near(std::vector<float>(8, 5.0f), 0.1f, 100 + image));
	}
	for (int i = 0; i < 30; i++) {
		// i % 5 uses images 0 to 4 again, which group 0 has already brought in. Images must be
		// counted by id over all groups: 20 in total, not 25.
		groups.Add(1, i % 5, near(std::vector<float>(8, 10.0f), 0.1f, 200 + i));
	}
	const LObj::CArray<CDescriptorsCluster> words = clusterize(groups, 3);
	ASSERT_EQ(words.Size(), 3);
	// alpha = 70 / 20 / 3 ≈ 1.17, K' = 4: the five images of the third cluster hold 6 each.
	EXPECT_NEAR(words[0].IdfWeight, -std::log(6.0 / 20), 1e-12);
	// The weight is -log((n + 1) / 20), n being the images with more than K' descriptors in the
	// cluster. Here each image has one, so n is 0 and the added 1 keeps the weight finite. The
	// third cluster has n = 5, thus 6 / 20, the smallest weight, and comes first.
	EXPECT_NEAR(words[1].IdfWeight, std::log(20.0), 1e-12);
	EXPECT_NEAR(words[2].IdfWeight, std::log(20.0), 1e-12);
	EXPECT_LT(getDistanceBetweenDescriptors(words[0].Centroid.Ptr(),
	                                        FloatDescriptor(std::vector<float>(8, 10.0f)).Ptr()),
	          0.1);
}

// Groups whose descriptors move every iteration: the run stops at its bound and says so.
TEST(DescriptorsClusterizerTests, StopsAtTheIterationBound)
{
	// Calls 0 and 1 return Even, 2 and 3 Odd, 4 and 5 Even again, so both calls of an iteration
	// see the same data and the next iteration sees it shifted by 1. This rests on the number of
	// GetDescriptors calls the clusterizer makes; another call per iteration would upset the
	// pattern.
	class CMoving : public IDescriptorsProvider
	{
	public:
		CDescriptorsBunch Even;
		CDescriptorsBunch Odd;
		int Calls = 0;
		bool AreBinaryDescriptors() const override { return false; }
		int GetNumberOfGroups() const override { return 1; }
		// Counting and seeding take a call each, every iteration two.
		const CDescriptorsBunch& GetDescriptors(int) override { return (Calls++ / 2) % 2 == 0 ? Even : Odd; }
		int GetNumberOfDescriptorsInGroup(int) override { return Even.Count(); }
	} moving;
	for (int i = 0; i < 30; i++) {
		// Two clusters of 15, both above the minimum of 10. The shift by 1 is small beside their
		// gap of 10, so members keep their cluster while the centroids move.
		const float x = i < 15 ? 0.0f : 10.0f;
		moving.Even.AddDescriptors(i, {FloatDescriptor(std::vector<float>(8, x)).Ptr()});
		moving.Odd.AddDescriptors(i, {FloatDescriptor(std::vector<float>(8, x + 1)).Ptr()});
	}
	CMessages messages;
	EXPECT_EQ(clusterize(moving, 2, 10, 42, &messages).Size(), 2);
	EXPECT_TRUE(messages.Has(L"stopped at the bound of 100 iterations"));
	// Iterations are numbered from 0, so the hundredth and last one is reported as 99.
	EXPECT_TRUE(messages.Has(L"iteration 99: "));
	EXPECT_FALSE(messages.Has(L"iteration 100: "));
}

TEST(DescriptorsClusterizerTests, BunchArchiveKeepsDescriptorsAndRefusesDamage)
{
	CDescriptorsBunch bunch;
	EXPECT_TRUE(bunch.IsEmpty());
	bunch.AddDescriptors(7, {RandomBinaryDescriptor(1, 256).Ptr(), RandomBinaryDescriptor(2, 256).Ptr()});
	bunch.AddDescriptors(8, {RandomBinaryDescriptor(3, 256).Ptr()});
	// The first descriptors added fix the kind and the size of the bunch. These three refused
	// calls must also add nothing, as the count of 3 after loading shows.
	ExpectInternalError([&] { bunch.AddDescriptors(9, {RandomBinaryDescriptor(4, 512).Ptr()}); },
	                    "descriptorsSize");
	ExpectInternalError([&] { bunch.AddDescriptors(9, {FloatDescriptor({1, 2}).Ptr()}); }, "binary");
	ExpectInternalError([&] { bunch.AddDescriptors(9, {}); }, "IsEmpty");

	// Passes the archive on to the bunch's own Serialize, so that the byte helpers can store and
	// load it. It keeps a plain pointer, and the bunch has to outlive it.
	struct CStorable : LObj::IObject
	{
		CDescriptorsBunch* Bunch;
		explicit CStorable(CDescriptorsBunch* bunch) : Bunch(bunch) {}
		void Serialize(LObj::CArchive& archive) override { Bunch->Serialize(archive); }
	};
	CStorable stored(&bunch);
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(stored, L"dump.dat");
	CDescriptorsBunch loaded;
	CStorable loading(&loaded);
	TestSupport::LoadFromBytes(loading, bytes, L"dump.dat");
	ASSERT_EQ(loaded.Count(), 3);
	EXPECT_TRUE(loaded.IsBinary());
	EXPECT_EQ(loaded.GetDescriptorsSize(), 256);
	// Ids are kept per descriptor: 0 and 1 came from image 7, and 2 from image 8.
	EXPECT_EQ(loaded.GetImageId(1), 7);
	EXPECT_EQ(loaded.GetImageId(2), 8);
	EXPECT_EQ(HammingDistance(loaded.GetDescriptor(2), RandomBinaryDescriptor(3, 256).Ptr()), 0);

	// The version, the flag, the size (4 bytes), the id count (4) and three ids, the descriptor count
	// at 22.
	const auto patched = [&](int offset, std::vector<unsigned char> patch) {
		std::vector<unsigned char> copy = bytes;
		std::copy(patch.begin(), patch.end(), copy.begin() + offset);
		return copy;
	};
	// The id count at 6 becomes 2 and the third id, bytes 18 to 21, is cut out. The rest stays
	// readable, so only the comparison of the two counts can refuse it.
	std::vector<unsigned char> twoIds = patched(6, {2, 0, 0, 0});
	twoIds.erase(twoIds.begin() + 18, twoIds.begin() + 22);
	const std::vector<std::pair<std::vector<unsigned char>, const LObj::CError*>> cases{
	    {patched(0, {1}), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {patched(1, {0}), &LObj::ERR_BAD_ARCHIVE},           // the float flag over binary descriptors
	    {patched(2, {0, 2, 0, 0}), &LObj::ERR_BAD_ARCHIVE},  // another size
	    {twoIds, &LObj::ERR_BAD_ARCHIVE},                    // two ids for three descriptors
	    {patched(22, {0, 0, 0, 0}), &LObj::ERR_BAD_ARCHIVE}, // no descriptors
	};
	// All damaged inputs go into the bunch that already holds three descriptors, which must
	// survive each failed load.
	for (const auto& [input, error] : cases) {
		ExpectCheckError([&] { TestSupport::LoadFromBytes(loading, input, L"bad.dat"); }, *error,
		                 LObj::CUnicodeString(L"bad.dat"));
	}
	EXPECT_EQ(loaded.Count(), 3);
}

// Groups of several chunks of work, a last one cut short: one thread or five, exact or LSH
// assignments, the same words, weights and progress figures.
TEST(DescriptorsClusterizerTests, ThreadCountChangesNothing)
{
	CGroups floats;
	CGroups bits;
	for (int i = 0; i < 700; i++) {
		// Groups of 300, 350 and 50 descriptors; i / 5 gives 140 images of five descriptors each.
		const int group = i < 300 ? 0 : (i < 650 ? 1 : 2);
		floats.Add(group, i / 5, RandomFloatDescriptor(i + 1, 128).Ptr());
		bits.Add(group, i / 5, RandomBinaryDescriptor(i + 1, 512).Ptr());
	}
	for (CGroups* groups : {&floats, &bits}) {
		for (const bool useLsh : {false, true}) {
			SCOPED_TRACE(testing::Message()
			             << (groups == &bits ? "binary" : "float") << (useLsh ? ", LSH" : ""));
			CMessages oneThread;
			CMessages fiveThreads;
			// One thread is compared with five under the same useLsh. Exact and LSH runs are not
			// compared with each other.
			const auto one = clusterize(*groups, 12, 10, 7, &oneThread, 1, useLsh);
			const auto five = clusterize(*groups, 12, 10, 7, &fiveThreads, 5, useLsh);
			ASSERT_EQ(one.Size(), five.Size());
			// With a single word left, the comparison below would prove little.
			ASSERT_GT(one.Size(), 1);
			for (int j = 0; j < one.Size(); j++) {
				EXPECT_EQ(getDistanceBetweenDescriptors(one[j].Centroid.Ptr(), five[j].Centroid.Ptr()), 0)
				    << j;
				EXPECT_EQ(one[j].IdfWeight, five[j].IdfWeight) << j;
			}
			EXPECT_EQ(oneThread.Lines, fiveThreads.Lines);
		}
	}
	LObj::CXorShift64RandomGeneratorEngine engine(1);
	CDescriptorsClusterizer clusterizer(engine, 10);
	ExpectInternalError([&] { clusterizer.SetThreadCount(0); }, "threads >= 1");
}
