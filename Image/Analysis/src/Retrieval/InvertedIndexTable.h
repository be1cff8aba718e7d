#pragma once
// One LSH table of the in-memory inverted index: the values filed under each key, in the order they
// were added.
//
// Memory is what limits an index, so keys are stored in the narrowest unsigned type that holds the
// bits per key, and each key's list keeps its first value inline: the common key with one item costs
// no allocation. Keys and lists are kept densely in the order the keys came; an open-addressing hash
// table (linear probing) finds a key's position, and positions are what GetFirstKey and GetNextKey
// hand out.

#include <Image/InvertedLshMatchIndex.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

#include <bit>
#include <cstdint>
#include <memory>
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

// Keys are narrowed to TKey on every call and handed out widened without sign, in the order they
// were first added.
template <class TKey, class TValue> class CInvertedIndexTable : public IInvertedIndexTable<TValue>
{
public:
	CInvertedIndexTable() { resize(initialCapacity); }

	void AddRecord(long long key, const TValue& value) override
	{
		const TKey stored = static_cast<TKey>(key);
		const int slot = findSlot(stored);
		if (slots[slot].Position != emptySlot) {
			lists[slots[slot].Position].Add(value);
			return;
		}
		if ((Size() + 1) * 4 > capacity() * 3) {
			resize(capacity() * 2);
			AddRecord(key, value);
			return;
		}
		slots[slot] = {stored, Size()};
		keys.push_back(stored);
		lists.emplace_back(value);
	}
	bool Has(long long key) const override
	{
		return slots[findSlot(static_cast<TKey>(key))].Position != emptySlot;
	}
	const CInvertedIndexList<TValue>& Get(long long key) const override
	{
		const int position = slots[findSlot(static_cast<TKey>(key))].Position;
		LOBJ_CHECK(position != emptySlot);
		return lists[position];
	}
	int Size() const override { return static_cast<int>(keys.size()); }
	int GetFirstKey(long long& key) const override { return GetNextKey(-1, key); }
	int GetNextKey(int position, long long& key) const override
	{
		if (position + 1 >= Size()) {
			return -1;
		}
		key = static_cast<long long>(static_cast<uint64_t>(keys[position + 1]));
		return position + 1;
	}

private:
	static constexpr int initialCapacity = 16;
	static constexpr int emptySlot = -1;
	// A key and the position of its list.
	struct CSlot
	{
		TKey Key = 0;
		int Position = emptySlot;
	};
	std::vector<CSlot> slots;
	std::vector<TKey> keys;
	std::vector<CInvertedIndexList<TValue>> lists;
	int shift = 64; // 64 − log2(capacity)

	int capacity() const { return static_cast<int>(slots.size()); }
	// The slot of the key, or the free slot where it would go.
	int findSlot(TKey key) const
	{
		const int mask = capacity() - 1;
		int slot = static_cast<int>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift);
		while (slots[slot].Position != emptySlot && slots[slot].Key != key) {
			slot = (slot + 1) & mask;
		}
		return slot;
	}
	void resize(int newCapacity)
	{
		slots.assign(newCapacity, CSlot());
		shift = 64 - std::countr_zero(static_cast<unsigned>(newCapacity));
		for (int position = 0; position < Size(); position++) {
			slots[findSlot(keys[position])] = {keys[position], position};
		}
	}
};

} // namespace Image
