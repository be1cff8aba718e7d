#pragma once
// The in-memory inverted LSH match index ("Image.Analysis.InvertedLshMatchIndexWithHashTables"): one
// hash table per LSH table from a key to the items filed under it. It writes nothing to disk: Open is
// refused, and the search structure and sorting are accepted and do nothing.

#include "InvertedIndexTable.h"

#include <Image/InvertedLshMatchIndex.h>
#include <LObj/Map.h>

namespace Image {

class CInvertedLshMatchIndexWithHashTables : public IInvertedLshMatchIndex
{
public:
	~CInvertedLshMatchIndexWithHashTables() override;

	// The path must be empty; closes any previous content first.
	void Initialize(const IInvertedLshMatchIndexParams* params, const LObj::CUnicodeString& path) override;
	bool Open(const IInvertedLshMatchIndexParams* params, const LObj::CUnicodeString& path) override;
	void Close() override;
	bool HasSearchIndex() const override;
	void BuildSearchIndex(const IInvertedLshMatchIndexCallback* callback) override;
	void DropSearchIndex(const IInvertedLshMatchIndexCallback* callback) override;
	bool AreIndexTablesSorted() const override;
	void SortIndexTables(const IInvertedLshMatchIndexCallback* callback) override;
	// Ids are unique within an index: a repeated one is an internal error, after the items before it
	// were filed.
	void AddKeys(const LObj::CArray<CIdentifiedHashKeys>& items,
	             IIdfCalculatorForInvertedLshIndex* idf) override;
	// Every pair (item of `other`, item of this index) that shares a key of one table, with the
	// smallest weight of the keys it was found under; `other` is another open in-memory index with
	// equal parameters.
	LObj::CPtr<IMatchedItemsPairs>
	FindMatchedItems(const IInvertedLshMatchIndex* other,
	                 const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                 IIdfCalculatorForInvertedLshIndex* idf,
	                 const IInvertedLshMatchIndexCallback* callback) const override;
	// Only an index without aux data answers; each id once, in the order found.
	void FindMatchedItems(const CInvertedLshMatchIndexKeys& keys,
	                      LObj::CArray<long long>& ids) const override;
	// Pairs of items of different images. With aux data each pair once, the lower image first;
	// without, in both orders.
	LObj::CPtr<IMatchedItemsPairs>
	FindDuplicatesMatchedItems(const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                           IIdfCalculatorForInvertedLshIndex* idf,
	                           const IInvertedLshMatchIndexCallback* callback) const override;

private:
	bool opened = false;
	LObj::CPtr<const IInvertedLshMatchIndexParams> params;
	bool hasAuxData = false;
	LObj::CArray<LObj::CPtr<IInvertedIndexTable<long long>>> tablesWithoutAuxData;
	LObj::CArray<LObj::CPtr<IInvertedIndexTable<CIdAndAuxData>>> tablesWithAuxData;
	LObj::CHashTable<long long> itemIds;

	template <class TKey> void createTables();
	template <class TValue>
	LObj::CPtr<IMatchedItemsPairs>
	findPairs(const LObj::CArray<LObj::CPtr<IInvertedIndexTable<TValue>>>& outer,
	          const LObj::CArray<LObj::CPtr<IInvertedIndexTable<TValue>>>& inner, bool duplicates,
	          const IAuxDataMatcherForInvertedLshIndex* auxMatcher, IIdfCalculatorForInvertedLshIndex* idf,
	          const IInvertedLshMatchIndexCallback* callback) const;
};

} // namespace Image
