/*
 * Exercises CGistisSearchIndex through its public calls: filling, searching, switching to Hamming
 * signatures, reassigning clusters, storing, loading and matching one index against another. Each
 * test first sets up a CGistVocabularyFolder with the centroids it wants, then creates its index,
 * adds descriptors under chosen image ids and checks ids, ranks and scores. Most points differ
 * only in their first coordinate or two, so clusters and squared distances can be worked out by
 * hand; random points are checked against distances computed in the test. Refused calls and
 * damaged archives are checked by the error they raise.
 */
#include "GistVocabulary.h"

#include <GistisSearchIndex.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>

#include <LObj/Random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// Length of the centroids and stored descriptors. point() needs at least two values, and the tests
// of refused descriptors use 8 as a length that differs from this one.
constexpr int dimensions = 16;

// The point (x, y, 0, …, 0).
std::vector<float> point(float x, float y = 0)
{
	// The zero coordinates cancel in every distance, so two points are dx² + dy² apart.
	std::vector<float> values(dimensions, 0.0f);
	values[0] = x;
	values[1] = y;
	return values;
}

// The shift keeps the top 53 bits of a draw and 9007199254740992 is 2^53, so the quotient lies in
// [0, 1) before it is rounded to float and scaled by `spread`. The engine is taken by reference:
// successive calls continue one sequence, and changing the order of calls changes the points.
std::vector<float> randomPoint(LObj::CXorShift64RandomGeneratorEngine& engine, float spread)
{
	std::vector<float> values(dimensions);
	for (float& value : values) {
		value = spread * static_cast<float>(static_cast<double>(engine.Next() >> 11) / 9007199254740992.0);
	}
	return values;
}

// The temporary descriptors live until the end of the full expression, long enough for the call.
// The result is not rooted: (49, 1) against (50, 0) gives 2.
float squaredDistance(const std::vector<float>& a, const std::vector<float>& b)
{
	return L2DistanceSquared(FloatDescriptor(a).Ptr(), FloatDescriptor(b).Ptr());
}

// Callers set up their vocabulary folder before calling this. Initialize works once per index; a
// second call fails on "!initialized".
LObj::CPtr<CGistisSearchIndex> newIndex()
{
	LObj::CPtr<CGistisSearchIndex> index(new CGistisSearchIndex());
	index->Initialize(false);
	return index;
}

// The result may hold one match more than `neighbours`, and fewer when the threshold or the
// searched clusters leave less.
std::vector<CMatchedImage> find(const CGistisSearchIndex& index, const std::vector<float>& query,
                                int neighbours, double threshold)
{
	LObj::CArray<CMatchedImage> matches;
	index.FindMatchedItems(FloatDescriptor(query).Ptr(), neighbours, threshold, matches);
	return std::vector<CMatchedImage>(matches.begin(), matches.end());
}

std::vector<int> idsOf(const std::vector<CMatchedImage>& matches)
{
	std::vector<int> ids;
	for (const CMatchedImage& match : matches) {
		ids.push_back(match.ImageId);
	}
	return ids;
}

// Keeps the reports in the order they arrive. Reports is mutable because the interface declares
// ReportMessage const.
class CRecordingCallback : public IGistisSearchIndexCallback
{
public:
	mutable std::vector<std::pair<double, LObj::CUnicodeString>> Reports;
	void ReportMessage(double progress, const LObj::CUnicodeString& message) const override
	{
		Reports.emplace_back(progress, message);
	}
};

} // namespace

// With fewer clusters than are searched every item is a candidate: the answer is the brute-force
// one, ranked, scored 1 − d / threshold, cut after maxNeighbours + 1, and a candidate exactly at the
// threshold is kept with score 0.
TEST(GistisSearchIndexTests, FindsTheNearestItemsLikeABruteForceSearch)
{
	const CGistVocabularyFolder folder("GistisBruteForce", {point(0), point(5), point(10)});
	const auto index = newIndex();
	EXPECT_TRUE(index->HasSearchIndex());
	EXPECT_FALSE(index->IsUsingHammingEmbedding());
	// A fixed seed keeps the stored points and the query the same on every run.
	LObj::CXorShift64RandomGeneratorEngine engine(5);
	std::vector<std::vector<float>> stored;
	for (int i = 0; i < 300; i++) {
		stored.push_back(randomPoint(engine, 4));
		// Ids start at 1000, so a result that returned an item's position instead of its image id
		// would fail.
		index->AddToIndex(FloatDescriptor(stored.back()).Ptr(), 1000 + i);
	}

	// A stored descriptor comes first at distance 0.
	const std::vector<CMatchedImage> same = find(*index, stored[17], 10, 40);
	// 10 neighbours plus one.
	ASSERT_EQ(same.size(), 11u);
	EXPECT_EQ(same[0].ImageId, 1017);
	// For this index MatchedPointsCount holds the rank of the match, starting at 0 for the best
	// one.
	EXPECT_EQ(same[0].MatchedPointsCount, 0);
	EXPECT_EQ(same[0].Score, 1.0);

	const std::vector<float> query = randomPoint(engine, 4);
	// Distance comes first in the pair, so sorting ranks by distance and then by id.
	std::vector<std::pair<float, int>> expected;
	for (int i = 0; i < 300; i++) {
		expected.emplace_back(squaredDistance(query, stored[i]), 1000 + i);
	}
	std::sort(expected.begin(), expected.end());
	// The 251st smallest distance lets 251 items through. The search for 200 neighbours is
	// therefore cut by the count, at 201, and the later one for 1000 by the threshold, at 251.
	const double threshold = expected[250].first;
	const std::vector<CMatchedImage> matches = find(*index, query, 200, threshold);
	ASSERT_EQ(matches.size(), 201u);
	for (int rank = 0; rank < 201; rank++) {
		EXPECT_EQ(matches[rank].ImageId, expected[rank].second);
		EXPECT_EQ(matches[rank].MatchedPointsCount, rank);
		EXPECT_NEAR(matches[rank].Score, 1 - expected[rank].first / threshold, 1e-6);
	}
	// The item at the threshold is the last one kept.
	const std::vector<CMatchedImage> all = find(*index, query, 1000, threshold);
	ASSERT_EQ(all.size(), 251u);
	EXPECT_EQ(all.back().ImageId, expected[250].second);
	// The threshold is this item's own distance, so the quotient is exactly 1 and no tolerance is
	// needed.
	EXPECT_EQ(all.back().Score, 0.0);
}

// Only the 251 nearest clusters that hold items are searched: empty clusters do not count.
TEST(GistisSearchIndexTests, SearchesThe251NearestClustersThatHoldItems)
{
	std::vector<std::vector<float>> centroids;
	for (int k = 0; k < 600; k++) {
		// Centroids one unit apart: an item at (k, 0.1) is 0.01 from centroid k and 1.01 from its
		// neighbours, so it lands in cluster k.
		centroids.push_back(point(static_cast<float>(k)));
	}
	const CGistVocabularyFolder folder("GistisNearestClusters", centroids);
	const auto index = newIndex();
	// Items in the even clusters only.
	for (int k = 0; k < 600; k += 2) {
		index->AddToIndex(FloatDescriptor(point(static_cast<float>(k), 0.1f)).Ptr(), k);
	}
	// Neither limit cuts anything: there are 300 items, and the farthest is about 598² = 357604
	// away. Only the number of searched clusters can shorten the result. The occupied clusters 0,
	// 2, …, 500 give 251 items; if empty ones counted, clusters 0 to 250 would give just 126.
	const std::vector<CMatchedImage> matches = find(*index, point(0), 1000, 1e9);
	ASSERT_EQ(matches.size(), 251u);
	for (int rank = 0; rank < 251; rank++) {
		EXPECT_EQ(matches[rank].ImageId, 2 * rank);
	}

	// Items that all share one cluster are found through it from however far: it is the only
	// cluster searched.
	const auto oneCluster = newIndex();
	// Both items are nearest to the centroid at 300. Seen from 0, the one at 299.9 is closer,
	// hence the order 2, 1.
	oneCluster->AddToIndex(FloatDescriptor(point(300.2f)).Ptr(), 1);
	oneCluster->AddToIndex(FloatDescriptor(point(299.9f)).Ptr(), 2);
	EXPECT_EQ(idsOf(find(*oneCluster, point(0), 10, 1e9)), (std::vector<int>{2, 1}));
}

// The stored points have coordinates of at most 3, so all 40 fall into the cluster at 0 and their
// residual equals the point itself. That lets the test hash stored points directly and compare the
// result with the signatures.
TEST(GistisSearchIndexTests, HammingEmbeddingReplacesDescriptorsBySignatures)
{
	const CGistVocabularyFolder folder("GistisHamming", {point(0), point(50)});
	const auto index = newIndex();
	LObj::CXorShift64RandomGeneratorEngine engine(11);
	std::vector<std::vector<float>> stored;
	for (int i = 0; i < 40; i++) {
		stored.push_back(randomPoint(engine, 3));
		// Here image ids equal item positions, which lets the checks below pass match.ImageId to
		// GetItem.
		index->AddToIndex(FloatDescriptor(stored.back()).Ptr(), i);
	}
	CRecordingCallback callback;
	// 32 keys of 64 bits make the signature of 2048 bits checked below.
	index->ConvertToIndexWithHammingEmbedding(32, &callback);
	EXPECT_TRUE(index->IsUsingHammingEmbedding());
	ASSERT_FALSE(callback.Reports.empty());
	EXPECT_EQ(callback.Reports[0].second, L"Total keys=32, total planes=64\n");

	// The signature of an item: the keys of its residual against the centroid, eight bytes a key, the
	// least significant first.
	CDescriptorsHashKeys keys;
	// The comparison relies on RandomInitialize giving the same keys for the same arguments, since
	// this maker is separate from the one inside the index.
	keys.RandomInitialize(dimensions, 64, 32);
	for (int i = 0; i < index->GetItemsCount(); i++) {
		const CGistisSearchIndex::CGistisStorageItem& item = index->GetItem(i);
		ASSERT_TRUE(item.Descriptor->IsBinaryDescriptor());
		ASSERT_EQ(item.Descriptor->GetBinaryDescriptorBitSize(), 2048);
		// The squared distance is kept beside the signature, because the score needs it and the
		// float values are gone from the item.
		EXPECT_FLOAT_EQ(item.DistanceToCentroid, squaredDistance(stored[i], point(0)));
		if (i == 3) {
			CInvertedLshMatchIndexKeys residualKeys;
			keys.HashKeys(FloatDescriptor(stored[i]).Ptr(), residualKeys);
			for (int k = 0; k < 32; k++) {
				uint64_t key = 0;
				// Copying eight bytes into an integer reads them in the machine's order, which is
				// least significant first on a little-endian machine.
				std::memcpy(&key, item.Descriptor->GetBinaryDescriptorData().GetPtr() + 8 * k, 8);
				EXPECT_EQ(key, static_cast<uint64_t>(residualKeys.Keys[k])) << "key " << k;
			}
		}
	}
	// A Hamming distance of 2048 keeps every item of the searched cluster; the stored query comes first.
	const std::vector<CMatchedImage> matches = find(*index, stored[5], 100, 2048);
	ASSERT_EQ(matches.size(), 40u);
	EXPECT_EQ(matches[0].ImageId, 5);
	// For the query's own item b is 0 and g equals h, so the root is 0 and the score exactly 1.
	EXPECT_EQ(matches[0].Score, 1.0);
	// Ranked by the Hamming distance, scored by the distance estimated from it: with the squared
	// distances g and h to the centroid and the angle b / B, √(g² + h² − 2gh·cos(b / B)).
	const LObj::CPtr<CPointDescriptor> query = FloatDescriptor(stored[5]);
	// Starts below any distance, so the first match, with 0 differing bits, passes the order
	// check.
	int previousBits = -1;
	for (const CMatchedImage& match : matches) {
		const auto& item = index->GetItem(match.ImageId);
		const double g = squaredDistance(stored[5], point(0));
		const double h = item.DistanceToCentroid;
		const int b = HammingDistance(index->GetItem(5).Descriptor.Ptr(), item.Descriptor.Ptr());
		EXPECT_GE(b, previousBits);
		previousBits = b;
		// With g = h = 9 and b = 1024 the angle is 0.5, the estimated distance is √(162 − 162·cos
		// 0.5) ≈ 4.45 and the score about 1 − 4.45 / 2048 ≈ 0.9978. The divisor is the threshold
		// given to find(), not the signature's length as such.
		EXPECT_NEAR(match.Score, 1 - std::sqrt(g * g + h * h - 2 * g * h * std::cos(b / 2048.0)) / 2048,
		            1e-6);
	}

	// Items added later are stored as signatures with their distance.
	index->AddToIndex(FloatDescriptor(point(49, 1)).Ptr(), 99);
	EXPECT_TRUE(index->GetItem(40).Descriptor->IsBinaryDescriptor());
	// (49, 1) belongs to the centroid at 50: 1² + 1² = 2. It is item 40 although its image id is
	// 99.
	EXPECT_FLOAT_EQ(index->GetItem(40).DistanceToCentroid, 2.0f);
	const std::vector<CMatchedImage> near = find(*index, point(49, 1), 5, 2048);
	// Five neighbours plus one. The cluster at 50 holds only the new item, so the other five come
	// from the cluster at 0.
	ASSERT_EQ(near.size(), 6u);
	EXPECT_EQ(near[0].ImageId, 99);
	EXPECT_EQ(near[0].Score, 1.0);

	// A converted index refuses both a second conversion and new clusters. The string passed along
	// is the condition the error has to name.
	ExpectInternalError([&] { index->ConvertToIndexWithHammingEmbedding(32, nullptr); },
	                    "!usingHammingEmbedding");
	ExpectInternalError([&] { index->ReassignClusters(GistPattern({point(1)}).Ptr(), nullptr); },
	                    "!usingHammingEmbedding");
}

// All 300 items start in the single cluster at 0, where a search would reach each of them. After
// the reassignment the same items are spread over 300 clusters, so the drop to 251 results shows
// that the search uses the new ones.
TEST(GistisSearchIndexTests, ReassignedClustersAreSearched)
{
	const CGistVocabularyFolder folder("GistisReassign", {point(0)});
	const auto index = newIndex();
	for (int k = 0; k < 300; k++) {
		index->AddToIndex(FloatDescriptor(point(static_cast<float>(k))).Ptr(), k);
	}
	// One cluster per item: from 0 only the 251 nearest are searched.
	std::vector<std::vector<float>> words;
	for (int k = 0; k < 300; k++) {
		words.push_back(point(static_cast<float>(k)));
	}
	CRecordingCallback callback;
	index->ReassignClusters(GistPattern(words).Ptr(), &callback);
	// The farthest item is 299² = 89401 away, so neither the threshold nor the limit of 1000
	// shortens the result.
	EXPECT_EQ(find(*index, point(0), 1000, 1e9).size(), 251u);
	ASSERT_EQ(callback.Reports.size(), 1u);
	EXPECT_EQ(callback.Reports[0].first, 0.0);
}

TEST(GistisSearchIndexTests, StoredIndexAnswersAsBefore)
{
	const CGistVocabularyFolder folder("GistisStored", {point(0), point(3), point(6)});
	// Both forms of the index go through the same steps, since their items are stored differently:
	// float values in one, signatures in the other.
	for (const bool hamming : {false, true}) {
		SCOPED_TRACE(hamming ? "with the embedding" : "without the embedding");
		const auto index = newIndex();
		LObj::CXorShift64RandomGeneratorEngine engine(3);
		for (int i = 0; i < 50; i++) {
			// Multiples of 7 keep ids apart from item positions, so ids lost or mixed up in
			// loading would show.
			index->AddToIndex(FloatDescriptor(randomPoint(engine, 6)).Ptr(), 7 * i);
		}
		if (hamming) {
			index->ConvertToIndexWithHammingEmbedding(8, nullptr);
		}
		// Loaded without a call to Initialize: the archive alone has to bring the index into a
		// usable state.
		CGistisSearchIndex loaded;
		TestSupport::LoadFromBytes(loaded, TestSupport::StoreToBytes(*index, L"gistis.dat"), L"gistis.dat");
		EXPECT_TRUE(loaded.HasSearchIndex());
		EXPECT_EQ(loaded.IsUsingHammingEmbedding(), hamming);
		// 8 keys of 64 bits differ in at most 512 bits, so that threshold does not limit the
		// Hamming distance; 40 is a squared distance between float descriptors.
		const double threshold = hamming ? 512 : 40;
		for (int q = 0; q < 5; q++) {
			const std::vector<float> query = randomPoint(engine, 6);
			const std::vector<CMatchedImage> before = find(*index, query, 20, threshold);
			const std::vector<CMatchedImage> after = find(loaded, query, 20, threshold);
			ASSERT_EQ(before.size(), after.size());
			for (size_t i = 0; i < before.size(); i++) {
				EXPECT_EQ(before[i].ImageId, after[i].ImageId);
				// Scores are compared exactly, so distances and descriptors must survive the
				// archive bit for bit.
				EXPECT_EQ(before[i].Score, after[i].Score);
			}
		}
	}
}

// Archives of the index's form made by hand, each broken in one way.
TEST(GistisSearchIndexTests, DamagedArchivesAreRefused)
{
	const CGistVocabularyFolder folder("GistisDamaged", {point(0), point(10)});
	// The defaults describe a valid archive: image 5 at (1, 0) is item 0 in cluster 0, and image 6
	// at (9, 0) is item 1 in cluster 1. Each case changes what it needs and leaves the rest
	// consistent.
	struct CArchiveParts
	{
		int Version = 0;
		bool Initialized = true;
		bool Approximate = false;
		bool Hamming = false;
		int Bits = 64;
		// The bits per key of the header, when it differs from the hash keys'.
		int HeaderBits = -1;
		int Keys = 32;
		// Cluster to item position, then image id to item position, then cluster to its number of
		// items. The three must agree with each other and with ItemsCount.
		std::vector<std::pair<int, int>> ClusterToItems{{0, 0}, {1, 1}};
		std::vector<std::pair<int, int>> IdToItem{{5, 0}, {6, 1}};
		std::vector<std::pair<int, int>> Sizes{{0, 1}, {1, 1}};
		int ItemsCount = 2;
		std::vector<LObj::CPtr<CPointDescriptor>> Descriptors{FloatDescriptor(point(1)),
		                                                      FloatDescriptor(point(9))};
	};
	// Writes the fields in the order the index reads them: version, flags, key sizes, hash keys,
	// the three maps, the items and last the clusters. A change of the index's format has to be
	// repeated here.
	const auto bytesOf = [](const CArchiveParts& parts) {
		LObj::CMemoryFile file(L"gistis.dat");
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteSmallValue(parts.Version);
		// The explicit int32_t fixes the width of each number in the archive.
		archive << parts.Initialized << parts.Approximate << parts.Hamming
		        << int32_t{parts.HeaderBits == -1 ? parts.Bits : parts.HeaderBits} << int32_t{parts.Keys};
		CDescriptorsHashKeys keys;
		keys.RandomInitialize(dimensions, parts.Bits, parts.Keys);
		keys.Serialize(archive);
		for (const auto* map : {&parts.ClusterToItems, &parts.IdToItem, &parts.Sizes}) {
			archive.WriteCount(static_cast<int>(map->size()));
			for (const auto& [key, value] : *map) {
				archive << int32_t{key} << int32_t{value};
			}
		}
		archive << int32_t{parts.ItemsCount};
		for (int i = 0; i < static_cast<int>(parts.Descriptors.size()); i++) {
			// The clamp keeps the lookup inside IdToItem for parts with more descriptors than ids;
			// the extra ones would reuse the last id.
			archive << int32_t{parts.IdToItem[std::min<size_t>(i, parts.IdToItem.size() - 1)].first} << 0.0f;
			parts.Descriptors[i]->Serialize(archive);
		}
		LObj::CArray<CDescriptorsCluster> clusters;
		clusters.Add({1.0, FloatDescriptor(point(0)).Ptr()});
		clusters.Add({1.0, FloatDescriptor(point(10)).Ptr()});
		archive << clusters;
		// Closed before the buffer is read, so the bytes are complete.
		archive.Close();
		return std::vector<unsigned char>(file.GetBuffer().begin(), file.GetBuffer().end());
	};

	CGistisSearchIndex good;
	TestSupport::LoadFromBytes(good, bytesOf({}), L"gistis.dat");
	// From 8.5 the item at 9 is 0.25 away and the one at 1 is 56.25, both within 100.
	EXPECT_EQ(idsOf(find(good, point(8.5f), 5, 100)), (std::vector<int>{6, 5}));

	struct CCase
	{
		const char* Name;
		std::function<void(CArchiveParts&)> Break;
	};
	// The broken sizes, for example, add up to 1 + 2 = 3 for two items, and the item in two
	// clusters leaves item 1 in none.
	const CCase cases[] = {
	    {"not initialised", [](CArchiveParts& p) { p.Initialized = false; }},
	    {"no bits per key", [](CArchiveParts& p) { p.HeaderBits = 0; }},
	    {"bits per key other than the hash keys'", [](CArchiveParts& p) { p.HeaderBits = 32; }},
	    {"approximate search over other than 128 values", [](CArchiveParts& p) { p.Approximate = true; }},
	    {"a cluster beyond the vocabulary", [](CArchiveParts& p) { p.ClusterToItems[1].first = 2; }},
	    {"an item beyond the items", [](CArchiveParts& p) { p.ClusterToItems[1].second = 2; }},
	    {"an item in two clusters", [](CArchiveParts& p) { p.ClusterToItems[1].second = 0; }},
	    {"sizes that do not add up", [](CArchiveParts& p) { p.Sizes[1].second = 2; }},
	    {"a cluster without its size", [](CArchiveParts& p) { p.Sizes.pop_back(); }},
	    {"an id of another item", [](CArchiveParts& p) { p.IdToItem[1].second = 0; }},
	    {"a descriptor of another length",
	     [](CArchiveParts& p) { p.Descriptors[1] = FloatDescriptor(std::vector<float>(8, 1.0f)); }},
	    {"a signature without the embedding",
	     [](CArchiveParts& p) { p.Descriptors[1] = RandomBinaryDescriptor(1, 2048); }},
	    {"a float descriptor with the embedding", [](CArchiveParts& p) { p.Hamming = true; }},
	    {"a negative item count", [](CArchiveParts& p) {
		     p.ItemsCount = -1;
		     // Without descriptors the clusters follow the count directly, so no item data is left
		     // over in the archive.
		     p.Descriptors.clear();
	     }}};
	for (const CCase& c : cases) {
		SCOPED_TRACE(c.Name);
		// Fresh parts for every case, so that changes do not pile up.
		CArchiveParts parts;
		c.Break(parts);
		// Every load goes into the same filled index; the search at the end would show a refused
		// archive that had replaced some of its state.
		ExpectCheckError([&] { TestSupport::LoadFromBytes(good, bytesOf(parts), L"bad.dat"); },
		                 LObj::ERR_BAD_ARCHIVE, LObj::CUnicodeString(L"bad.dat"));
	}
	CArchiveParts newer;
	newer.Version = 1;
	ExpectCheckError([&] { TestSupport::LoadFromBytes(good, bytesOf(newer), L"new.dat"); },
	                 LObj::ERR_BAD_ARCHIVE_VERSION, LObj::CUnicodeString(L"new.dat"));
	// What was loaded before stays.
	EXPECT_EQ(idsOf(find(good, point(8.5f), 5, 100)), (std::vector<int>{6, 5}));
}

// Positions repeat every 20 items, so each query has 60 stored items at 0.5² = 0.25. The next
// position is 1 + 0.25 = 1.25 away, outside the threshold of 1.
TEST(GistisSearchIndexTests, SearchesAnotherIndexWithProgress)
{
	const CGistVocabularyFolder folder("GistisOther", {point(0), point(10)});
	const auto stored = newIndex();
	const auto queries = newIndex();
	for (int i = 0; i < 1200; i++) {
		stored->AddToIndex(FloatDescriptor(point(static_cast<float>(i % 20))).Ptr(), i);
		queries->AddToIndex(FloatDescriptor(point(static_cast<float>(i % 20), 0.5f)).Ptr(), 5000 + i);
	}
	CRecordingCallback callback;
	// 0 neighbours still yields one match per query, by the same "plus one" rule as the search for
	// a single descriptor.
	const LObj::CPtr<IMatchedImagesPairs> pairs = stored->FindMatchedItems(queries.Ptr(), 0, 1, &callback);
	// Each query matches its one nearest stored image (and the tie at 0.25 …) within 1.
	int count = 0;
	int previousQuery = -1;
	for (CMatchedImages pair = pairs->GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedImagesPair()) {
		// Pairs have to arrive in ascending order of the query's image id.
		EXPECT_GE(pair.ImageIdInQuery, previousQuery);
		previousQuery = pair.ImageIdInQuery;
		EXPECT_EQ(pair.MatchedPointsCount, 0);
		count++;
	}
	EXPECT_EQ(count, 1200);
	ASSERT_EQ(callback.Reports.size(), 4u);
	// The second report comes after 500 of the 1200 queries, at about 41.67 percent.
	EXPECT_EQ(callback.Reports[1].first, 500 * 100.0 / 1200);
	EXPECT_EQ(callback.Reports[3].first, 100.0);
	EXPECT_EQ(
	    callback.Reports[3].second,
	    L"Search in inverse index done. Collecting data for all image pairs, 1200 matched paris found\n");

	ExpectInternalError([&] { CGistisSearchIndex().AddToIndex(FloatDescriptor(point(1)).Ptr(), 1); },
	                    "initialized");
	// Eight values do not fit centroids of 16.
	ExpectInternalError([&] { stored->AddToIndex(FloatDescriptor(std::vector<float>(8, 0.0f)).Ptr(), 1); },
	                    "centroidSize()");
	ExpectInternalError([&] { stored->Initialize(false); }, "!initialized");
}
