/*
 * Tests the inverted index that keeps its keys in hash tables in memory, one table per key of an
 * item. Most tests build a filled index with makeIndex and then either ask for ids by key through
 * lookUp or join two indexes and compare the weighted pairs. The weight oracle matters at two
 * moments: while adding, it decides which keys are filed, and while searching, which ones count
 * and how much. The last test checks the searches against a plain join over all item pairs.
 */
#include "LshIndexTestItems.h"

#include <InvertedLshMatchIndexParams.h>
#include <InvertedLshMatchIndexWithHashTables.h>
#include <MatchedItemsPairsInMemory.h>

#include <InternalErrors.h>

#include <LObj/Random.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

using namespace Image;
using namespace Image::LshIndexTests;
using TestSupport::ExpectInternalError;

namespace {

// Packs the image number into the id, from which the duplicate search reads it back to tell points
// of one image from points of different ones.
long long pointOf(int image, int point)
{
	return PackPointId(image, point, 0, 0);
}

// The oracle given here takes part in adding alone: keys it stop-lists are not filed. A search
// needs its own oracle, passed to the search call.
LObj::CPtr<CInvertedLshMatchIndexWithHashTables> makeIndex(int keys, int bits, int auxBits,
                                                           const std::vector<CIdentifiedHashKeys>& items = {},
                                                           IIdfCalculatorForInvertedLshIndex* idf = nullptr)
{
	LObj::CPtr<CInvertedLshMatchIndexWithHashTables> index(new CInvertedLshMatchIndexWithHashTables());
	LObj::CPtr<const IInvertedLshMatchIndexParams> params(
	    new CInvertedLshMatchIndexParams(keys, bits, auxBits));
	index->Initialize(params.Ptr(), LObj::CUnicodeString());
	// Initialize must come first, as AddKeys is refused on an index that is not open. An empty
	// list is fine and leaves an empty index.
	index->AddKeys(itemsOf(items), idf);
	return index;
}

// Takes one key per table, in table order. The ids are sorted because the order in which hash
// tables give them is not fixed; repeats are kept, so an id reported twice would make a test fail.
std::vector<long long> lookUp(const CInvertedLshMatchIndexWithHashTables& index, std::vector<long long> keys)
{
	CInvertedLshMatchIndexKeys record;
	for (const long long key : keys) {
		record.Keys.Add(key);
	}
	LObj::CArray<long long> ids;
	index.FindMatchedItems(record, ids);
	std::vector<long long> sorted(ids.begin(), ids.end());
	std::sort(sorted.begin(), sorted.end());
	return sorted;
}

class CRecordingCallback : public IInvertedLshMatchIndexCallback
{
public:
	// Mutable, since ReportMessage is const in the interface.
	mutable std::vector<double> Reports;
	void ReportMessage(double progress, const LObj::CUnicodeString& message) const override
	{
		// This index reports bare numbers, unlike one that describes its stages in text.
		EXPECT_TRUE(message.IsEmpty());
		Reports.push_back(progress);
	}
};

// Weight of key k of table t: (t + 1) / (k + 2); keys listed per table are stop-listed.
class CTableIdf : public IIdfCalculatorForInvertedLshIndex
{
public:
	// Pairs of table and key, so a key can be stop-listed in one table and still count in another.
	std::set<std::pair<int, long long>> StopList;
	// Until SetKeyIndex is called the weight is (-1 + 1) / (key + 2) = 0, so a search that forgot
	// to choose the table would show in the weights.
	int Table = -1;

	void SetKeyIndex(int keyIndex) override { Table = keyIndex; }
	float GetIdfWeight(long long key) const override
	{
		return static_cast<float>(Table + 1) / static_cast<float>(key + 2);
	}
	bool IsInStopList(long long key) const override { return StopList.count({Table, key}) != 0; }
};

// Accepts (a, b) when a ≤ b + 1: not symmetric, so the order of the arguments shows.
class CAsymmetricMatcher : public IAuxDataMatcherForInvertedLshIndex
{
public:
	bool IsMatched(const CInvertedIndexAuxData& first, const CInvertedIndexAuxData& second) const override
	{
		// For example (0, 2) passes, as 0 is at most 3, while (2, 0) fails, as 2 exceeds 1.
		return first.Value <= second.Value + 1;
	}
};

} // namespace

TEST(InvertedLshIndexTests, IsCreatedByNameAndRefusesWhatItCannotDo)
{
	LObj::CPtr<IInvertedLshMatchIndex> index = LObj::CastOrFail<IInvertedLshMatchIndex>(
	    LObj::DoCreateObject(L"Image.Analysis.InvertedLshMatchIndexWithHashTables"));
	ASSERT_NE(index, nullptr);
	LObj::CPtr<const IInvertedLshMatchIndexParams> params(new CInvertedLshMatchIndexParams(2, 8, 0));
	// The object exists but was not initialized, so even a plain question about its state is
	// refused.
	ExpectInternalError([&] { index->HasSearchIndex(); }, "opened");
	ExpectInternalError([&] { index->AddKeys({}, nullptr); }, "opened");
	ExpectInternalError([&] { index->Initialize(nullptr, LObj::CUnicodeString()); }, "newParams != nullptr");
	// The tables live in memory alone, so a path is refused instead of being silently ignored, and
	// Open has nothing to read.
	ExpectInternalError([&] { index->Initialize(params.Ptr(), L"/tmp/index"); }, "path.IsEmpty()");
	ExpectInternalError([&] { index->Open(params.Ptr(), L"/tmp/index"); }, "cannot be opened");
	LObj::CPtr<const IInvertedLshMatchIndexParams> manyAuxBits(new CInvertedLshMatchIndexParams(2, 8, 65));
	ExpectInternalError([&] { index->Initialize(manyAuxBits.Ptr(), LObj::CUnicodeString()); },
	                    "auxDataBits <= 64");

	index->Initialize(params.Ptr(), LObj::CUnicodeString());
	// Hash tables can be searched from the start and have no sorted state. Building, sorting and
	// dropping are still accepted, so callers can treat both kinds of index alike.
	EXPECT_TRUE(index->HasSearchIndex());
	EXPECT_FALSE(index->AreIndexTablesSorted());
	index->BuildSearchIndex(nullptr);
	index->SortIndexTables(nullptr);
	index->DropSearchIndex(nullptr);

	// Each of the three differs from the index in one parameter: bits per key, number of keys, or
	// aux data bits.
	const auto differentBits = makeIndex(2, 9, 0);
	const auto differentKeys = makeIndex(3, 8, 0);
	const auto withAux = makeIndex(2, 8, 1);
	ExpectInternalError([&] { index->FindMatchedItems(nullptr, nullptr, nullptr, nullptr); },
	                    "partner != nullptr");
	for (const auto& other : {differentBits, differentKeys, withAux}) {
		ExpectInternalError([&] { index->FindMatchedItems(other.Ptr(), nullptr, nullptr, nullptr); },
		                    "AreEqualLshParams");
	}
	// The parameters agree here, so the refusal can come just from the partner being closed.
	const auto closed = makeIndex(2, 8, 0);
	closed->Close();
	ExpectInternalError([&] { index->FindMatchedItems(closed.Ptr(), nullptr, nullptr, nullptr); },
	                    "partner->opened");
	ExpectInternalError([&] { closed->FindDuplicatesMatchedItems(nullptr, nullptr, nullptr); }, "opened");
	// An item needs a key for every table.
	LObj::CArray<CIdentifiedHashKeys> shortItem;
	// One key for an index of two tables.
	shortItem.Add(item(1, {5}));
	ExpectInternalError([&] { index->AddKeys(shortItem, nullptr); }, "tableCount");
}

TEST(InvertedLshIndexTests, SearchProgressAndEmptyPartners)
{
	CRecordingCallback callback;
	const auto index = makeIndex(1, 16, 0, {item(1, {7})});
	const auto empty = makeIndex(1, 16, 0);
	// A partner without items ends the search before a single report is made.
	EXPECT_EQ(index->FindMatchedItems(empty.Ptr(), nullptr, nullptr, &callback)->GetNumberOfMatchedPairs(),
	          0);
	EXPECT_TRUE(callback.Reports.empty());

	std::vector<CIdentifiedHashKeys> many;
	for (int i = 0; i < 2500; i++) {
		many.push_back(item(i, {i}));
	}
	const auto partner = makeIndex(1, 16, 0, many);
	// Progress follows the partner's items, even though the searched index is empty, with a report
	// after each 1000: 1000 / 2500 is 40 percent and 2000 / 2500 is 80. The last 500 items do not
	// reach another report.
	EXPECT_EQ(empty->FindMatchedItems(partner.Ptr(), nullptr, nullptr, &callback)->GetNumberOfMatchedPairs(),
	          0);
	EXPECT_EQ(callback.Reports, (std::vector<double>{40.0, 80.0}));
}

TEST(InvertedLshIndexTests, WeightsAreOneWithoutAnOracleAndTheSmallestWithOne)
{
	// Items 1 and 2 share key 3 in table 0 and key 0 in table 1.
	const auto searched = makeIndex(2, 8, 0, {item(1, {3, 0})});
	// Item 4 shares no key with item 1 and must not appear. In the expected pair the query's item
	// 2 comes first and the searched item 1 second.
	const auto query = makeIndex(2, 8, 0, {item(2, {3, 0}), item(4, {9, 9})});
	EXPECT_EQ(pairsOf(searched->FindMatchedItems(query.Ptr(), nullptr, nullptr, nullptr)),
	          (CPairWeights{{{2, 1}, 1.f}}));
	// Table 0 weighs key 3 as 1/5, table 1 key 0 as 2/2: the pair keeps 1/5.
	CTableIdf idf;
	EXPECT_EQ(pairsOf(searched->FindMatchedItems(query.Ptr(), nullptr, &idf, nullptr)),
	          (CPairWeights{{{2, 1}, 0.2f}}));
	// Stop-listed at search time, the key of table 0 no longer counts.
	idf.StopList = {{0, 3}};
	// What remains is key 0 in table 1 with the weight 2/2 = 1. The key was filed without an
	// oracle, so the search itself must apply the stop list.
	EXPECT_EQ(pairsOf(searched->FindMatchedItems(query.Ptr(), nullptr, &idf, nullptr)),
	          (CPairWeights{{{2, 1}, 1.f}}));
}

TEST(InvertedLshIndexTests, KeysStopListedWhileAddingAreLeftOutOfTheirTableOnly)
{
	CTableIdf idf;
	idf.StopList = {{0, 5}};
	const auto index = makeIndex(2, 8, 0, {item(1, {5, 6}), item(2, {6, 5})}, &idf);
	// Key 0 is filler that matches nothing in either table, so the answer depends on the other key
	// alone.
	EXPECT_EQ(lookUp(*index, {5, 0}), (std::vector<long long>{}));
	EXPECT_EQ(lookUp(*index, {0, 6}), (std::vector<long long>{1}));
	EXPECT_EQ(lookUp(*index, {6, 5}), (std::vector<long long>{2}));
	// The same key 5, asked of table 1, is found: the stop list named it for table 0.
	EXPECT_EQ(lookUp(*index, {0, 5}), (std::vector<long long>{2}));
	ExpectInternalError([&] { lookUp(*index, {5}); }, "keys.Keys.Size()");
}

TEST(InvertedLshIndexTests, KeysAreNarrowedToTheTableType)
{
	// 8 bits per key keep 8-bit keys, 9 to 16 bits 16-bit keys, 17 to 32 bits 32-bit keys.
	const std::vector<std::tuple<int, long long, long long, bool>> cases = {
	    {8, 0x101, 0x001, true},
	    {9, 0x101, 0x001, false},
	    {9, 0x10101, 0x00101, true},
	    {16, 0x10101, 0x00101, true},
	    {17, 0x10101, 0x00101, false},
	    {32, 0x100000001LL, 1, true},
	    {33, 0x100000001LL, 1, false},
	    {64, -1, -1, true},
	    {64, -1, 0x7FFFFFFFFFFFFFFFLL, false},
	};
	// At 8 bits 0x101 is cut to 0x01, so asking for 1 finds it; at 9 bits the 16-bit key keeps
	// 0x101 and 1 finds nothing. The two 64-bit rows differ in the top bit alone, which must be
	// kept.
	for (const auto& [bits, stored, asked, found] : cases) {
		const auto index = makeIndex(1, bits, 0, {item(1, {stored})});
		EXPECT_EQ(lookUp(*index, {asked}).size(), found ? 1u : 0u) << bits << " bits, key " << asked;
	}
}

TEST(InvertedLshIndexTests, KeyLookUpAnswersOnlyWithoutAuxData)
{
	const auto index = makeIndex(3, 8, 0, {item(1, {1, 2, 3}), item(2, {1, 9, 9}), item(3, {8, 8, 3})});
	// Item 1 matches in tables 0 and 2 but is listed once.
	EXPECT_EQ(lookUp(*index, {1, 0, 3}), (std::vector<long long>{1, 2, 3}));
	EXPECT_EQ(lookUp(*index, {0, 9, 0}), (std::vector<long long>{2}));
	// With aux data a match also depends on comparing that data, which a look-up by key cannot do,
	// so it is refused.
	const auto withAux = makeIndex(3, 8, 1, {item(1, {1, 2, 3}, 0)});
	ExpectInternalError([&] { lookUp(*withAux, {1, 2, 3}); }, "!hasAuxData");
}

TEST(InvertedLshIndexTests, DuplicatesPairPointsOfDifferentImages)
{
	const long long a5 = pointOf(5, 1);
	const long long b5 = pointOf(5, 2);
	const long long c3 = pointOf(3, 1);
	// The points of image 5 are added before the one of image 3, so the order in the results
	// cannot simply be the order of adding.
	const std::vector<CIdentifiedHashKeys> items = {item(a5, {4}, 2), item(b5, {4}, 0), item(c3, {4}, 1)};

	const auto withoutAux = makeIndex(1, 8, 0, items);
	// Without aux data both orders of a pair are given; a5 and b5 share the key but also the
	// image, so they are not paired.
	EXPECT_EQ(pairsOf(withoutAux->FindDuplicatesMatchedItems(nullptr, nullptr, nullptr)),
	          (CPairWeights{{{c3, a5}, 1.f}, {{c3, b5}, 1.f}, {{a5, c3}, 1.f}, {{b5, c3}, 1.f}}));

	const auto withAux = makeIndex(1, 8, 60, items);
	// With aux data each pair is given once, the lower image first.
	EXPECT_EQ(pairsOf(withAux->FindDuplicatesMatchedItems(nullptr, nullptr, nullptr)),
	          (CPairWeights{{{c3, a5}, 1.f}, {{c3, b5}, 1.f}}));
	// The lower image's aux data comes first: (1, 2) and (1, 0) pass, (2, 0) does not.
	const CAsymmetricMatcher matcher;
	EXPECT_EQ(pairsOf(withAux->FindDuplicatesMatchedItems(&matcher, nullptr, nullptr)).size(), 2u);
	// Image 3 now has aux data 2 and image 5 has 0, so (2, 0) fails. With the arguments exchanged,
	// (0, 2) would pass, so an empty result proves their order.
	const auto lowerImageLarger = makeIndex(1, 8, 60, {item(a5, {4}, 0), item(c3, {4}, 2)});
	EXPECT_TRUE(pairsOf(lowerImageLarger->FindDuplicatesMatchedItems(&matcher, nullptr, nullptr)).empty());
}

TEST(InvertedLshIndexTests, SearchAgainstItselfPairsEveryItemWithItself)
{
	const auto index = makeIndex(2, 8, 0, {item(pointOf(1, 1), {1, 2}), item(pointOf(1, 2), {3, 4})});
	// A search between two indexes does not leave out points of the same image, nor an item's
	// match with itself. Both items meet themselves in two tables, yet form one pair each.
	EXPECT_EQ(pairsOf(index->FindMatchedItems(index.Ptr(), nullptr, nullptr, nullptr)),
	          (CPairWeights{{{pointOf(1, 1), pointOf(1, 1)}, 1.f}, {{pointOf(1, 2), pointOf(1, 2)}, 1.f}}));
}

TEST(InvertedLshIndexTests, RepeatedIdRaisesAfterFilingTheItemsBeforeIt)
{
	const auto index = makeIndex(1, 8, 0);
	LObj::CArray<CIdentifiedHashKeys> items;
	items.Add(item(1, {1}));
	items.Add(item(2, {2}));
	items.Add(item(1, {3}));
	items.Add(item(4, {4}));
	// Items are filed one after another and are not taken back on failure: 1 and 2 stay, while the
	// repeated id and the item after it are left out.
	ExpectInternalError([&] { index->AddKeys(items, nullptr); }, "itemIds.Add");
	EXPECT_EQ(lookUp(*index, {1}), (std::vector<long long>{1}));
	EXPECT_EQ(lookUp(*index, {2}), (std::vector<long long>{2}));
	EXPECT_TRUE(lookUp(*index, {3}).empty());
	EXPECT_TRUE(lookUp(*index, {4}).empty());
	// Closing forgets the ids.
	index->Close();
	LObj::CPtr<const IInvertedLshMatchIndexParams> params(new CInvertedLshMatchIndexParams(1, 8, 0));
	index->Initialize(params.Ptr(), LObj::CUnicodeString());
	// Id 1 is accepted again, which it would not be if the ids had outlived Close.
	index->AddKeys(LObj::CArray<CIdentifiedHashKeys>{item(1, {1})}, nullptr);
	EXPECT_EQ(lookUp(*index, {1}), (std::vector<long long>{1}));
}

// Random items of a few images over small key spaces, against a brute-force join of every item pair.
TEST(InvertedLshIndexTests, SearchesEqualABruteForceJoin)
{
	constexpr int tables = 3;
	LObj::CXorShift64RandomGeneratorEngine engine(11);
	// Point numbers start at firstPoint, 0 for the indexed and 100 for the queried items, so the
	// ids are unique within a list, as AddKeys demands, and also differ between the two lists.
	const auto randomItems = [&](int count, int firstPoint) {
		std::vector<CIdentifiedHashKeys> items;
		for (int i = 0; i < count; i++) {
			std::vector<long long> keys;
			for (int t = 0; t < tables; t++) {
				// Six keys fit into the 3 bits used below and make shared keys frequent.
				keys.push_back(static_cast<long long>(engine.Next() % 6));
			}
			items.push_back(item(pointOf(static_cast<int>(engine.Next() % 4), firstPoint + i), keys,
			                     static_cast<long long>(engine.Next() % 4)));
		}
		return items;
	};
	const std::vector<CIdentifiedHashKeys> indexed = randomItems(60, 0);
	const std::vector<CIdentifiedHashKeys> queried = randomItems(40, 100);
	CTableIdf idf;
	idf.StopList = {{1, 2}, {2, 5}};
	const CAsymmetricMatcher matcher;

	// (outer, inner) pairs with the smallest weight over the tables where their keys meet.
	const auto bruteForce = [&](const std::vector<CIdentifiedHashKeys>& outer,
	                            const std::vector<CIdentifiedHashKeys>& inner, bool duplicates, bool aux) {
		CPairWeights expected;
		for (const auto& q : outer) {
			for (const auto& p : inner) {
				const int qImage = ImageIdOfItem(q.PackedPointId);
				const int pImage = ImageIdOfItem(p.PackedPointId);
				// Mirrors the duplicate search: no pairs within an image, and with aux data just
				// the order with the lower image first.
				if (duplicates && (qImage == pImage || (aux && qImage > pImage))) {
					continue;
				}
				// Without aux data the matcher has no say, although the searches below are given
				// it in both rounds.
				if (aux && !(q.AuxData <= p.AuxData + 1)) {
					continue;
				}
				for (int t = 0; t < tables; t++) {
					const long long key = q.Keys.Keys[t];
					if (key != p.Keys.Keys[t] || idf.StopList.count({t, key}) != 0) {
						continue;
					}
					// Computed from t directly instead of asking idf, so the expected weights do
					// not depend on the table that was chosen last.
					const float weight = static_cast<float>(t + 1) / static_cast<float>(key + 2);
					// emplace leaves a pair that is already there unchanged, so a smaller weight
					// from a later table has to be written over it.
					const auto [at, added] =
					    expected.emplace(std::make_pair(q.PackedPointId, p.PackedPointId), weight);
					if (!added && at->second > weight) {
						at->second = weight;
					}
				}
			}
		}
		return expected;
	};
	for (const int auxBits : {0, 60}) {
		const bool aux = auxBits > 0;
		// Filled without an oracle, so stop-listed keys are in the tables and the searches must
		// skip them.
		const auto index = makeIndex(tables, 3, auxBits, indexed);
		const auto query = makeIndex(tables, 3, auxBits, queried);
		// The query's items are the outer side, as they come first in a pair.
		EXPECT_EQ(pairsOf(index->FindMatchedItems(query.Ptr(), &matcher, &idf, nullptr)),
		          bruteForce(queried, indexed, false, aux))
		    << auxBits << " aux bits";
		EXPECT_EQ(pairsOf(index->FindDuplicatesMatchedItems(&matcher, &idf, nullptr)),
		          bruteForce(indexed, indexed, true, aux))
		    << auxBits << " aux bits";
	}
}
