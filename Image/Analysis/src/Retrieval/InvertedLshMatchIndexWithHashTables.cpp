/*
 * Files item ids, with or without aux data, under their hash keys in one table per key position,
 * and finds matches as items that share a key in the same table. Initialize chooses the key width
 * and fills one of two table arrays; the other stays empty, and hasAuxData tells the later calls
 * which one to use. AddKeys files the items, and both pair searches run through findPairs, which
 * gathers its result in a CPairSet. Filing and searching need an index that was initialized and
 * not closed since.
 */
#include "InvertedLshMatchIndexWithHashTables.h"

#include "InvertedLshMatchIndexParams.h"
#include "MatchedItemsPairsInMemory.h"

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CInvertedLshMatchIndexWithHashTables,
                    L"Image.Analysis.InvertedLshMatchIndexWithHashTables");

namespace {

// The two overloads let findPairs be written once for bare ids and for ids with aux data.
long long idOf(long long value)
{
	return value;
}
long long idOf(const CIdAndAuxData& value)
{
	return value.Id;
}

// Without aux data an equal key is all it takes, so the matcher is ignored, even if one is given.
bool areMatched(long long, long long, const IAuxDataMatcherForInvertedLshIndex*)
{
	return true;
}
// A null matcher accepts every pair. The outer value goes first, which in a search between two
// indexes is the value of the other index.
bool areMatched(const CIdAndAuxData& outer, const CIdAndAuxData& inner,
                const IAuxDataMatcherForInvertedLshIndex* matcher)
{
	return matcher == nullptr || matcher->IsMatched(outer.Aux, inner.Aux);
}

// The pairs found so far, each once with the smallest weight offered for it.
class CPairSet
{
public:
	void Offer(long long firstId, long long secondId, float weight)
	{
		const CMatchedItemsPair pair{firstId, secondId, weight};
		float* known = weights.Lookup(pair);
		// Offers of 2.0, 1.5 and 3.0 for one pair leave 1.5.
		if (known == nullptr) {
			weights.Add(pair, weight);
		} else if (*known > weight) {
			*known = weight;
		}
	}
	LObj::CPtr<IMatchedItemsPairs> MakeResult() const
	{
		LObj::CArray<CMatchedItemsPair> pairs;
		pairs.SetBufferSize(weights.Size());
		for (const auto& [pair, weight] : weights) {
			// The weight comes from the map's value: the one inside the key is still that of the
			// first offer.
			pairs.Add({pair.FirstId, pair.SecondId, weight});
		}
		LObj::CPtr<CMatchedItemsPairsInMemory> result(new CMatchedItemsPairsInMemory());
		result->CopyFrom(pairs);
		return LObj::CPtr<IMatchedItemsPairs>(result.Ptr());
	}

private:
	LObj::CMap<CMatchedItemsPair, float, CMatchedItemsPairHash> weights;
};

} // namespace

CInvertedLshMatchIndexWithHashTables::~CInvertedLshMatchIndexWithHashTables()
{
	Close();
}

void CInvertedLshMatchIndexWithHashTables::Initialize(const IInvertedLshMatchIndexParams* newParams,
                                                      const LObj::CUnicodeString& path)
{
	// The old content goes first, so a check that fails below leaves the index closed and empty.
	Close();
	LOBJ_CHECK(newParams != nullptr);
	params = newParams;
	LOBJ_CHECK(path.IsEmpty());
	const int auxDataBits = params->GetAuxDataBitsCount();
	// Stricter than CInvertedLshMatchIndexParams, which sets no upper bound for aux data.
	LOBJ_CHECK(auxDataBits >= 0 && auxDataBits <= 64);
	hasAuxData = auxDataBits > 0;
	const int bitsPerKey = params->GetBitsPerKey();
	// The narrowest unsigned type that holds a key is taken: 8 bits fit unsigned char, 12 bits
	// need unsigned short and 33 bits unsigned long long.
	if (bitsPerKey <= 8) {
		createTables<unsigned char>();
	} else if (bitsPerKey <= 16) {
		createTables<unsigned short>();
	} else if (bitsPerKey <= 32) {
		createTables<unsigned int>();
	} else {
		LOBJ_CHECK(bitsPerKey <= 64);
		createTables<unsigned long long>();
	}
	// Set last, so that a failure while creating tables does not leave a half-built index marked
	// as open.
	opened = true;
}

// Table k serves key k of each item. TKey disappears behind IInvertedIndexTable, so the rest of
// the class passes keys as long long whatever their stored width.
template <class TKey> void CInvertedLshMatchIndexWithHashTables::createTables()
{
	for (int k = 0; k < params->GetNumberOfKeys(); k++) {
		if (hasAuxData) {
			tablesWithAuxData.Add(LObj::CPtr<IInvertedIndexTable<CIdAndAuxData>>(
			    new CInvertedIndexTable<TKey, CIdAndAuxData>()));
		} else {
			tablesWithoutAuxData.Add(
			    LObj::CPtr<IInvertedIndexTable<long long>>(new CInvertedIndexTable<TKey, long long>()));
		}
	}
}

bool CInvertedLshMatchIndexWithHashTables::Open(const IInvertedLshMatchIndexParams*,
                                                const LObj::CUnicodeString&)
{
	LObj::GenerateInternalError(__FILE__, __LINE__, "an in-memory index cannot be opened");
}

// Can be called repeatedly and on an index never initialized. The parameters and hasAuxData keep
// their old values until the next Initialize.
void CInvertedLshMatchIndexWithHashTables::Close()
{
	tablesWithoutAuxData.DeleteAll();
	tablesWithAuxData.DeleteAll();
	itemIds.DeleteAll();
	opened = false;
}

// The hash tables answer look-ups themselves, so the result is true even after DropSearchIndex.
bool CInvertedLshMatchIndexWithHashTables::HasSearchIndex() const
{
	LOBJ_CHECK(opened);
	return true;
}

void CInvertedLshMatchIndexWithHashTables::BuildSearchIndex(const IInvertedLshMatchIndexCallback*)
{
	LOBJ_CHECK(opened);
}

void CInvertedLshMatchIndexWithHashTables::DropSearchIndex(const IInvertedLshMatchIndexCallback*)
{
	LOBJ_CHECK(opened);
}

// Stays false after SortIndexTables too, so callers must not wait for it to change.
bool CInvertedLshMatchIndexWithHashTables::AreIndexTablesSorted() const
{
	LOBJ_CHECK(opened);
	return false;
}

void CInvertedLshMatchIndexWithHashTables::SortIndexTables(const IInvertedLshMatchIndexCallback*)
{
	LOBJ_CHECK(opened);
}

void CInvertedLshMatchIndexWithHashTables::AddKeys(const LObj::CArray<CIdentifiedHashKeys>& items,
                                                   IIdfCalculatorForInvertedLshIndex* idf)
{
	LOBJ_CHECK(opened);
	const int tableCount = params->GetNumberOfKeys();
	for (const CIdentifiedHashKeys& item : items) {
		// Surplus keys are ignored: with 8 tables, an item with 10 keys is filed under its first
		// 8.
		LOBJ_CHECK(item.Keys.Keys.Size() >= tableCount);
		// The id is claimed before any key is filed, so an item whose keys are all stop-listed
		// still occupies its id.
		LOBJ_CHECK(itemIds.Add(item.PackedPointId));
		for (int k = 0; k < tableCount; k++) {
			const long long key = item.Keys.Keys[k];
			// A stop-listed key is left out of this table only; the item's other keys are still
			// filed.
			if (idf != nullptr && idf->IsInStopList(k, key)) {
				continue;
			}
			if (hasAuxData) {
				tablesWithAuxData[k]->AddRecord(key, {item.PackedPointId, item.AuxData});
			} else {
				tablesWithoutAuxData[k]->AddRecord(key, item.PackedPointId);
			}
		}
	}
}

LObj::CPtr<IMatchedItemsPairs> CInvertedLshMatchIndexWithHashTables::FindMatchedItems(
    const IInvertedLshMatchIndex* other, const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
    IIdfCalculatorForInvertedLshIndex* idf, const IInvertedLshMatchIndexCallback* callback) const
{
	LOBJ_CHECK(opened);
	const auto* partner = dynamic_cast<const CInvertedLshMatchIndexWithHashTables*>(other);
	LOBJ_CHECK(partner != nullptr);
	LOBJ_CHECK(partner->opened);
	// Equal parameters guarantee as many tables on both sides and the same kind of record, so
	// hasAuxData of this index also picks the partner's filled array.
	LOBJ_CHECK(AreEqualLshParams(*params, *partner->params));
	if (hasAuxData) {
		// The partner is the outer side, which puts its item first in each pair.
		return findPairs(partner->tablesWithAuxData, tablesWithAuxData, false, auxMatcher, idf, callback);
	}
	return findPairs(partner->tablesWithoutAuxData, tablesWithoutAuxData, false, auxMatcher, idf, callback);
}

LObj::CPtr<IMatchedItemsPairs> CInvertedLshMatchIndexWithHashTables::FindDuplicatesMatchedItems(
    const IAuxDataMatcherForInvertedLshIndex* auxMatcher, IIdfCalculatorForInvertedLshIndex* idf,
    const IInvertedLshMatchIndexCallback* callback) const
{
	LOBJ_CHECK(opened);
	if (hasAuxData) {
		return findPairs(tablesWithAuxData, tablesWithAuxData, true, auxMatcher, idf, callback);
	}
	return findPairs(tablesWithoutAuxData, tablesWithoutAuxData, true, auxMatcher, idf, callback);
}

// Joins the outer tables with the inner ones key by key. A duplicate search (outer = inner) skips
// items of one image; with aux data it keeps only the lower image first.
template <class TValue>
LObj::CPtr<IMatchedItemsPairs> CInvertedLshMatchIndexWithHashTables::findPairs(
    const LObj::CArray<LObj::CPtr<IInvertedIndexTable<TValue>>>& outer,
    const LObj::CArray<LObj::CPtr<IInvertedIndexTable<TValue>>>& inner, bool duplicates,
    const IAuxDataMatcherForInvertedLshIndex* auxMatcher, IIdfCalculatorForInvertedLshIndex* idf,
    const IInvertedLshMatchIndexCallback* callback) const
{
	long long total = 0;
	for (const auto& table : outer) {
		total += table->Size();
	}
	long long visited = 0;
	CPairSet pairs;
	for (int k = 0; k < outer.Size(); k++) {
		if (idf != nullptr) {
			// The calls on the calculator below take only the key, so the table must be selected
			// first.
			idf->SetKeyIndex(k);
		}
		const IInvertedIndexTable<TValue>& outerTable = *outer[k];
		const IInvertedIndexTable<TValue>& innerTable = *inner[k];
		long long key = 0;
		// Both calls also deliver the key at the position they return; -1 ends the walk.
		for (int position = outerTable.GetFirstKey(key); position != -1;
		     position = outerTable.GetNextKey(position, key)) {
			// Counted before the key can be skipped, so progress also moves on over stop-listed
			// and unmatched keys.
			visited++;
			if (callback != nullptr && visited % 1000 == 0) {
				callback->ReportMessage(100.0 * static_cast<double>(visited) / static_cast<double>(total),
				                        LObj::CUnicodeString());
			}
			float weight = 1.f;
			if (idf != nullptr) {
				if (idf->IsInStopList(key)) {
					continue;
				}
				weight = idf->GetIdfWeight(key);
			}
			if (!innerTable.Has(key)) {
				continue;
			}
			const CInvertedIndexList<TValue>& outerList = outerTable.Get(key);
			const CInvertedIndexList<TValue>& innerList = innerTable.Get(key);
			// Every outer record meets every inner one: lists of 3 and 4 records give up to 12
			// offers. A pair met again in another table is merged by CPairSet.
			for (int q = 0; q < outerList.Size(); q++) {
				const long long outerId = idOf(outerList[q]);
				for (int p = 0; p < innerList.Size(); p++) {
					const long long innerId = idOf(innerList[p]);
					if (duplicates) {
						const int outerImage = ImageIdOfItem(outerId);
						const int innerImage = ImageIdOfItem(innerId);
						// Both sides are the same tables, so items of images 2 and 5 meet twice.
						// With aux data only (2, 5) passes; without, (5, 2) passes as well. The
						// image test also keeps an item from matching itself.
						if (outerImage == innerImage || (hasAuxData && outerImage > innerImage)) {
							continue;
						}
					}
					if (areMatched(outerList[q], innerList[p], auxMatcher)) {
						pairs.Offer(outerId, innerId, weight);
					}
				}
			}
		}
	}
	return pairs.MakeResult();
}

// Looks up each key of the query in its own table. No weights or stop list are applied here, but
// keys stop-listed in AddKeys were not filed and so find nothing for that item.
void CInvertedLshMatchIndexWithHashTables::FindMatchedItems(const CInvertedLshMatchIndexKeys& keys,
                                                            LObj::CArray<long long>& ids) const
{
	LOBJ_CHECK(opened);
	LOBJ_CHECK(!hasAuxData);
	LOBJ_CHECK(keys.Keys.Size() >= tablesWithoutAuxData.Size());
	ids.DeleteAll();
	LObj::CHashTable<long long> found;
	for (int k = 0; k < tablesWithoutAuxData.Size(); k++) {
		const IInvertedIndexTable<long long>& table = *tablesWithoutAuxData[k];
		if (!table.Has(keys.Keys[k])) {
			continue;
		}
		const CInvertedIndexList<long long>& list = table.Get(keys.Keys[k]);
		for (int i = 0; i < list.Size(); i++) {
			// An item that shares several keys with the query turns up in several tables; only its
			// first appearance is passed on.
			if (found.Add(list[i])) {
				ids.Add(list[i]);
			}
		}
	}
}

} // namespace Image
