#pragma once
// Inverted LSH match indices: every indexed item (a feature point, a pattern point, a cluster
// centroid) is filed under one locality-sensitive hash key per LSH table, with an optional
// auxiliary value, so that two indices, or an index and itself, can be joined on equal keys.
//
// Two implementations are created by name as IInvertedLshMatchIndex: the in-memory
// "Image.Analysis.InvertedLshMatchIndexWithHashTables" and the SQLite-backed
// "Image.Analysis.InvertedLshMatchIndexWithBTrees".

#include <Image/MatchedItemsPairs.h>
#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// The shape of an index: keys (tables) per item, significant bits per key, bits of auxiliary data.
class IInvertedLshMatchIndexParams : public virtual LObj::IObject
{
public:
	virtual int GetNumberOfKeys() const = 0;
	virtual int GetBitsPerKey() const = 0;
	virtual int GetAuxDataBitsCount() const = 0;
	~IInvertedLshMatchIndexParams() override = default;
};

// The LSH keys of one descriptor: key k belongs to table k; only its low bits-per-key bits are set.
struct CInvertedLshMatchIndexKeys
{
	LObj::CArray<long long> Keys;
	LObj::CPtr<const IInvertedLshMatchIndexParams> Params;
};

// One item of AddKeys: its id (a packed point id, MatchedItemsPairs.h), its auxiliary value (-1 when
// the caller has none) and its keys.
struct CIdentifiedHashKeys
{
	long long PackedPointId = 0;
	long long AuxData = -1;
	CInvertedLshMatchIndexKeys Keys;
};

// The auxiliary value of one item; only an aux-data matcher gives its bits a meaning.
struct CInvertedIndexAuxData
{
	long long Value = -1;

	CInvertedIndexAuxData() = default;
	CInvertedIndexAuxData(long long value) : Value(value) {}
	operator long long() const { return Value; }
};

// Progress in percent (0 … 100).
class IInvertedLshMatchIndexCallback : public virtual LObj::IObject
{
public:
	virtual void ReportMessage(double progress, const LObj::CUnicodeString& message) const = 0;
	~IInvertedLshMatchIndexCallback() override = default;
};

// Weights and stop list of keys, per table. The questions are about the table chosen last with
// SetKeyIndex, so one oracle serves one index operation at a time.
class IIdfCalculatorForInvertedLshIndex : public virtual LObj::IObject
{
public:
	virtual void SetKeyIndex(int keyIndex) = 0;
	virtual float GetIdfWeight(long long key) const = 0;
	virtual bool IsInStopList(long long key) const = 0;
	virtual bool IsInStopList(int keyIndex, long long key)
	{
		SetKeyIndex(keyIndex);
		return IsInStopList(key);
	}
	~IIdfCalculatorForInvertedLshIndex() override = default;
};

// Whether two items that share a key are compatible by their auxiliary values.
class IAuxDataMatcherForInvertedLshIndex : public virtual LObj::IObject
{
public:
	virtual bool IsMatched(const CInvertedIndexAuxData& first, const CInvertedIndexAuxData& second) const = 0;
	~IAuxDataMatcherForInvertedLshIndex() override = default;
};

// How the SQLite-backed index joins two tables: looking the other table's keys up through this
// table's SQL index, or merging both tables read in key order (any value but MS_LookUp).
enum TMatchStrategy
{
	MS_LookUp = 0,
	MS_Merge = 1,
};

// Calling order: Initialize (a new index) or Open (a stored one), AddKeys any number of times,
// BuildSearchIndex or SortIndexTables where the implementation needs them, then searches, Close.
// Both indices of a search are of one implementation with equal parameters. A search between two
// indices pairs (item of `other`, item of this index); a duplicate search pairs items of different
// images of this index.
class IInvertedLshMatchIndex : public virtual LObj::IObject
{
public:
	virtual void Initialize(const IInvertedLshMatchIndexParams* params, const LObj::CUnicodeString& path) = 0;
	virtual bool Open(const IInvertedLshMatchIndexParams* params, const LObj::CUnicodeString& path) = 0;
	virtual void Close() = 0;
	virtual bool HasSearchIndex() const = 0;
	virtual void BuildSearchIndex(const IInvertedLshMatchIndexCallback* callback) = 0;
	virtual void DropSearchIndex(const IInvertedLshMatchIndexCallback* callback) = 0;
	virtual bool AreIndexTablesSorted() const = 0;
	virtual void SortIndexTables(const IInvertedLshMatchIndexCallback* callback) = 0;
	// Keys that the oracle stop-lists for their table are not filed.
	virtual void AddKeys(const LObj::CArray<CIdentifiedHashKeys>& items,
	                     IIdfCalculatorForInvertedLshIndex* idf) = 0;
	virtual LObj::CPtr<IMatchedItemsPairs> FindMatchedItems(
	    const IInvertedLshMatchIndex* other, const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	    IIdfCalculatorForInvertedLshIndex* idf, const IInvertedLshMatchIndexCallback* callback) const = 0;
	// The ids of the items that share at least one key with `keys` (key k looked up in table k).
	// Only indices that answer single look-ups override it.
	virtual void FindMatchedItems(const CInvertedLshMatchIndexKeys& /*keys*/,
	                              LObj::CArray<long long>& /*ids*/) const
	{
		LObj::GenerateInternalError(__FILE__, __LINE__, "this index answers no look-up by keys");
	}
	virtual LObj::CPtr<IMatchedItemsPairs>
	FindDuplicatesMatchedItems(const IAuxDataMatcherForInvertedLshIndex* auxMatcher,
	                           IIdfCalculatorForInvertedLshIndex* idf,
	                           const IInvertedLshMatchIndexCallback* callback) const = 0;
	~IInvertedLshMatchIndex() override = default;
};

} // namespace Image
