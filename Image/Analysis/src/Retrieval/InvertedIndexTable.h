#pragma once
// One LSH table of the in-memory inverted index: the values filed under each key, in the order they
// were added.
//
// Memory is what limits an index, so keys are stored in the narrowest unsigned type that holds the
// bits per key, and each key's list keeps its first value inline: the common key with one item costs
// no allocation. The keys live in one open-addressing hash table (linear probing), whose slot numbers
// are the positions that GetFirstKey and GetNextKey hand out.

#include <Image/InvertedLshMatchIndex.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Image {

// A table entry of an index with aux data.
struct CIdAndAuxData
{
	long long Id = 0;
	CInvertedIndexAuxData Aux;
};

// The values under one key; never empty.
template <class TValue> class CInvertedIndexList
{
public:
	explicit CInvertedIndexList(const TValue& value = TValue()) : first(value) {}

	int Size() const { return rest == nullptr ? 1 : 1 + rest->Size(); }
	const TValue& operator[](int index) const { return index == 0 ? first : (*rest)[index - 1]; }
	void Add(const TValue& value)
	{
		if (rest == nullptr) {
			rest = std::make_unique<LObj::CArray<TValue>>();
		}
		rest->Add(value);
	}

private:
	TValue first;
	std::unique_ptr<LObj::CArray<TValue>> rest;
};

template <class TValue> class IInvertedIndexTable : public virtual LObj::IObject
{
public:
	// Appends the value to the list under the key, making the list on first use.
	virtual void AddRecord(long long key, const TValue& value) = 0;
	virtual bool Has(long long key) const = 0;
	// The list under a key that is present (internal error otherwise).
	virtual const CInvertedIndexList<TValue>& Get(long long key) const = 0;
	// The number of distinct keys.
	virtual int Size() const = 0;
	// The position of the first key and the key; -1 when the table is empty.
	virtual int GetFirstKey(long long& key) const = 0;
	// The position of the key after `position` and the key; -1 after the last.
	virtual int GetNextKey(int position, long long& key) const = 0;
	~IInvertedIndexTable() override = default;
};

// Keys are narrowed to TKey on every call and handed out widened without sign.
template <class TKey, class TValue> class CInvertedIndexTable : public IInvertedIndexTable<TValue>
{
public:
	CInvertedIndexTable() { resize(initialCapacity); }

	void AddRecord(long long key, const TValue& value) override
	{
		const TKey stored = static_cast<TKey>(key);
		const int slot = findSlot(stored);
		if (used[slot]) {
			lists[slot].Add(value);
			return;
		}
		if ((count + 1) * 4 > capacity() * 3) {
			resize(capacity() * 2);
			AddRecord(key, value);
			return;
		}
		used[slot] = true;
		keys[slot] = stored;
		lists[slot] = CInvertedIndexList<TValue>(value);
		count++;
	}
	bool Has(long long key) const override { return used[findSlot(static_cast<TKey>(key))]; }
	const CInvertedIndexList<TValue>& Get(long long key) const override
	{
		const int slot = findSlot(static_cast<TKey>(key));
		LOBJ_CHECK(used[slot]);
		return lists[slot];
	}
	int Size() const override { return count; }
	int GetFirstKey(long long& key) const override { return GetNextKey(-1, key); }
	int GetNextKey(int position, long long& key) const override
	{
		for (int slot = position + 1; slot < capacity(); slot++) {
			if (used[slot]) {
				key = static_cast<long long>(static_cast<uint64_t>(keys[slot]));
				return slot;
			}
		}
		return -1;
	}

private:
	static constexpr int initialCapacity = 16;
	std::vector<TKey> keys;
	std::vector<CInvertedIndexList<TValue>> lists;
	std::vector<bool> used;
	int count = 0;
	int shift = 64; // 64 − log2(capacity)

	int capacity() const { return static_cast<int>(keys.size()); }
	// The slot of the key, or the free slot where it would go.
	int findSlot(TKey key) const
	{
		const int mask = capacity() - 1;
		int slot = static_cast<int>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift);
		while (used[slot] && keys[slot] != key) {
			slot = (slot + 1) & mask;
		}
		return slot;
	}
	void resize(int newCapacity)
	{
		std::vector<TKey> previousKeys = std::exchange(keys, std::vector<TKey>(newCapacity));
		std::vector<CInvertedIndexList<TValue>> previousLists =
		    std::exchange(lists, std::vector<CInvertedIndexList<TValue>>(newCapacity));
		std::vector<bool> previousUsed = std::exchange(used, std::vector<bool>(newCapacity, false));
		shift = 64 - std::countr_zero(static_cast<unsigned>(newCapacity));
		for (int slot = 0; slot < static_cast<int>(previousKeys.size()); slot++) {
			if (previousUsed[slot]) {
				const int newSlot = findSlot(previousKeys[slot]);
				used[newSlot] = true;
				keys[newSlot] = previousKeys[slot];
				lists[newSlot] = std::move(previousLists[slot]);
			}
		}
	}
};

} // namespace Image
