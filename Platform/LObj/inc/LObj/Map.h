#pragma once
// Hash maps and sets of the object library, over std::unordered_multimap and std::unordered_set.
// The hash class gives both the hash and the equality of keys:
//   static size_t HashKey(const K&);  static bool IsEqual(const K&, const K&);
// CDefaultHash uses std::hash and operator==. Iteration order is the container's own.

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Memory.h>

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace LObj {

template <class K> struct CDefaultHash
{
	static size_t HashKey(const K& key) { return std::hash<K>()(key); }
	static bool IsEqual(const K& first, const K& second) { return first == second; }
};

namespace MapDetail {
template <class K, class Hash> struct CHasher
{
	size_t operator()(const K& key) const { return Hash::HashKey(key); }
};
template <class K, class Hash> struct CEqual
{
	bool operator()(const K& first, const K& second) const { return Hash::IsEqual(first, second); }
};
} // namespace MapDetail

namespace MapDetail {
// The allocator of the items: the standard one, or the memory-manager policy's (RuntimeHeap, …).
template <class Item, class Manager> struct CAllocator
{
	using Type = CManagerAllocator<Item, Manager>;
};
template <class Item> struct CAllocator<Item, void>
{
	using Type = std::allocator<Item>;
};
} // namespace MapDetail

// A map from keys to values; `Add` keeps several values under one key (a multimap), `Set` keeps one.
// Its memory comes from the manager policy when one is given.
template <class K, class V, class Hash = CDefaultHash<K>, class Manager = void> class CMap
{
	using Container =
	    std::unordered_multimap<K, V, MapDetail::CHasher<K, Hash>, MapDetail::CEqual<K, Hash>,
	                            typename MapDetail::CAllocator<std::pair<const K, V>, Manager>::Type>;

public:
	int Size() const { return static_cast<int>(items.size()); }
	bool IsEmpty() const { return items.empty(); }
	bool Has(const K& key) const { return items.find(key) != items.end(); }
	int Count(const K& key) const { return static_cast<int>(items.count(key)); }

	// Replaces every value of the key by this one.
	V& Set(const K& key, V value)
	{
		const auto range = items.equal_range(key);
		if (range.first != range.second) {
			items.erase(std::next(range.first), range.second);
			range.first->second = std::move(value);
			return range.first->second;
		}
		return items.emplace(key, std::move(value))->second;
	}
	// Adds one more value under the key.
	V& Add(const K& key, V value) { return items.emplace(key, std::move(value))->second; }

	// The (first) value of a key that must be present.
	const V& Get(const K& key) const
	{
		const auto found = items.find(key);
		LOBJ_CHECK(found != items.end());
		return found->second;
	}
	V& Get(const K& key)
	{
		const auto found = items.find(key);
		LOBJ_CHECK(found != items.end());
		return found->second;
	}
	// The value of the key, added value-initialised when absent.
	V& GetOrCreate(const K& key)
	{
		const auto found = items.find(key);
		return found != items.end() ? found->second : items.emplace(key, V())->second;
	}
	const V* Lookup(const K& key) const
	{
		const auto found = items.find(key);
		return found == items.end() ? nullptr : &found->second;
	}
	V* Lookup(const K& key)
	{
		const auto found = items.find(key);
		return found == items.end() ? nullptr : &found->second;
	}
	bool Lookup(const K& key, V& value) const
	{
		const V* found = Lookup(key);
		if (found != nullptr) {
			value = *found;
		}
		return found != nullptr;
	}
	// Every value of the key.
	void GetAll(const K& key, CArray<V>& values) const
	{
		values.DeleteAll();
		const auto range = items.equal_range(key);
		for (auto i = range.first; i != range.second; ++i) {
			values.Add(i->second);
		}
	}
	// Removes every value of the key; returns how many.
	int Delete(const K& key) { return static_cast<int>(items.erase(key)); }
	void DeleteAll() { items.clear(); }

	auto begin() { return items.begin(); }
	auto end() { return items.end(); }
	auto begin() const { return items.begin(); }
	auto end() const { return items.end(); }

private:
	Container items;
};

// A set of keys.
template <class T, class Hash = CDefaultHash<T>, class Manager = void> class CHashTable
{
	using Container = std::unordered_set<T, MapDetail::CHasher<T, Hash>, MapDetail::CEqual<T, Hash>,
	                                     typename MapDetail::CAllocator<T, Manager>::Type>;

public:
	int Size() const { return static_cast<int>(items.size()); }
	bool IsEmpty() const { return items.empty(); }
	bool Has(const T& item) const { return items.find(item) != items.end(); }
	// False when an equal item was there already (it is kept).
	bool Add(const T& item) { return items.insert(item).second; }
	bool Delete(const T& item) { return items.erase(item) != 0; }
	void DeleteAll() { items.clear(); }

	auto begin() const { return items.begin(); }
	auto end() const { return items.end(); }

private:
	Container items;
};

} // namespace LObj
