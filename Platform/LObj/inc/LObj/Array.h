/*
 * Wraps std::vector in two containers: CArray holds values, and CPointerArray holds objects that
 * it owns through unique_ptr. Element access in CArray goes through GetPtr, which views the stored
 * slots as plain T, while changes of size go to the vector itself. CFastArray only adds an initial
 * reservation and a choice of allocator. Pointers, references and iterators into an array last
 * only until an operation reallocates or shifts its elements. Index and count preconditions are
 * tested with LOBJ_CHECK before the vector is touched.
 */
#pragma once
// Arrays of the object library, over std::vector. Sizes and indices are int; every index is
// checked (an index out of range is the internal error).

#include <LObj/Errors.h>
#include <LObj/Memory.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace LObj {

class CArchive;

namespace ArrayDetail {
// std::vector<bool> packs bits; the arrays keep a bool per element so that GetPtr works.
struct CBoolSlot
{
	bool Value;
};
template <class T> using TStored = std::conditional_t<std::is_same_v<T, bool>, CBoolSlot, T>;
} // namespace ArrayDetail

template <class T, class Allocator = std::allocator<ArrayDetail::TStored<T>>> class CArray
{
	using Stored = ArrayDetail::TStored<T>;
	// GetPtr reinterprets the slots as T, so a slot must be exactly as large as a T, or stepping
	// the pointer would miss the elements.
	static_assert(sizeof(Stored) == sizeof(T));

public:
	using TElement = T;

	CArray() = default;
	CArray(std::initializer_list<T> items) { Add(items); }
	CArray(const CArray&) = default;
	CArray(CArray&&) noexcept = default;
	CArray& operator=(const CArray&) = default;
	CArray& operator=(CArray&&) noexcept = default;

	int Size() const { return static_cast<int>(items.size()); }
	bool IsEmpty() const { return items.empty(); }
	int BufferSize() const { return static_cast<int>(items.capacity()); }

	T* GetPtr() { return reinterpret_cast<T*>(items.data()); }
	const T* GetPtr() const { return reinterpret_cast<const T*>(items.data()); }
	T& operator[](int index) { return GetPtr()[checked(index)]; }
	const T& operator[](int index) const { return GetPtr()[checked(index)]; }
	T& First() { return (*this)[0]; }
	const T& First() const { return (*this)[0]; }
	// On an empty array the index becomes -1 and fails the check in operator[].
	T& Last() { return (*this)[Size() - 1]; }
	const T& Last() const { return (*this)[Size() - 1]; }

	T* begin() { return GetPtr(); }
	T* end() { return GetPtr() + Size(); }
	const T* begin() const { return GetPtr(); }
	const T* end() const { return GetPtr() + Size(); }

	// The copy is made by stored before the vector grows, so item may refer to an element of this
	// same array.
	void Add(const T& item) { items.push_back(stored(item)); }
	void Add(T&& item) { items.push_back(stored(std::move(item))); }
	void Add(const T& item, int count)
	{
		// A negative count would turn into a huge unsigned number inside insert, so it is refused
		// first.
		LOBJ_CHECK(count >= 0);
		items.insert(items.end(), count, stored(item));
	}
	void Add(const CArray& other) { items.insert(items.end(), other.items.begin(), other.items.end()); }
	void Add(std::initializer_list<T> list)
	{
		for (const T& item : list) {
			Add(item);
		}
	}
	// Builds the element from the arguments and returns a reference to it, which a later growth of
	// the array can invalidate.
	template <class... Args> T& Append(Args&&... args)
	{
		Add(T(std::forward<Args>(args)...));
		return Last();
	}
	void InsertAt(const T& item, int index)
	{
		// An index equal to Size() is allowed and appends.
		LOBJ_CHECK(index >= 0 && index <= Size());
		items.insert(items.begin() + index, stored(item));
	}
	void InsertAt(const T& item, int index, int count)
	{
		LOBJ_CHECK(index >= 0 && index <= Size() && count >= 0);
		items.insert(items.begin() + index, count, stored(item));
	}
	void ReplaceAt(const T& item, int index) { (*this)[index] = item; }
	void DeleteAt(int index, int count = 1)
	{
		// Subtracting avoids the overflow that index + count could cause, and it also rejects an
		// index past the end. With 5 elements and index 3, count may be at most 2; with index 6
		// the limit is -1, which no valid count meets.
		LOBJ_CHECK(index >= 0 && count >= 0 && count <= Size() - index);
		items.erase(items.begin() + index, items.begin() + index + count);
	}
	void DeleteLast() { DeleteAt(Size() - 1); }
	void DeleteAll() { items.clear(); }
	// Swapping with an empty temporary releases the memory, which clear in DeleteAll would keep as
	// capacity.
	void FreeBuffer() { std::vector<Stored, Allocator>().swap(items); }

	// New elements are value-initialised.
	void SetSize(int size)
	{
		LOBJ_CHECK(size >= 0);
		items.resize(size);
	}
	void SetBufferSize(int size)
	{
		LOBJ_CHECK(size >= 0);
		items.reserve(size);
	}

	int Find(const T& item, int from = 0) const
	{
		// A start equal to Size() is valid: the range is empty and the result is NotFound.
		LOBJ_CHECK(from >= 0 && from <= Size());
		const auto found = std::find(begin() + from, end(), item);
		return found == end() ? NotFound : static_cast<int>(found - begin());
	}
	bool Has(const T& item) const { return Find(item) != NotFound; }

	void CopyTo(CArray& destination) const { destination.items = items; }
	void MoveTo(CArray& destination)
	{
		// Without this test, moving an array onto itself would end in the clear below and lose the
		// elements.
		if (&destination != this) {
			destination.items = std::move(items);
			// A moved-from vector is only guaranteed to be valid, so the clear makes sure that the
			// source ends up empty.
			items.clear();
		}
	}
	void AppendTo(CArray& destination) const { destination.Add(*this); }

	template <class Comparator = Ascending<T>> void QuickSort(const Comparator& comparator = Comparator())
	{
		doQuickSort(GetPtr(), Size(), comparator);
	}
	template <class Comparator = Ascending<T>>
	bool IsSorted(const Comparator& comparator = Comparator()) const
	{
		for (int i = 1; i < Size(); i++) {
			// Asks whether the later element must come before the earlier one, so equal neighbours
			// pass under a strict comparator. Arrays of zero or one element never enter the loop
			// and count as sorted.
			if (comparator.Predicate((*this)[i], (*this)[i - 1])) {
				return false;
			}
		}
		return true;
	}
	template <class Value, class Comparator = Ascending<T>>
	int FindInsertionPoint(const Value& value, const Comparator& comparator = Comparator()) const
	{
		return LObj::FindInsertionPoint(value, GetPtr(), Size(), comparator);
	}

	bool operator==(const CArray& other) const
	{
		// The four-iterator form also compares lengths, so an array never equals a longer one that
		// merely starts with it.
		return std::equal(begin(), end(), other.begin(), other.end());
	}

	// Direct access bypasses the index checks, and for bool the elements are CBoolSlot, not bool.
	std::vector<Stored, Allocator>& Vector() { return items; }
	const std::vector<Stored, Allocator>& Vector() const { return items; }

private:
	std::vector<Stored, Allocator> items;

	int checked(int index) const
	{
		LOBJ_CHECK(index >= 0 && index < Size());
		return index;
	}
	// Converts an item to its slot type, wrapping a bool and copying or moving anything else
	// according to how it was passed.
	template <class Item> static Stored stored(Item&& item)
	{
		if constexpr (std::is_same_v<T, bool>) {
			return Stored{item};
		} else {
			return Stored(std::forward<Item>(item));
		}
	}
};

namespace ArrayDetail {
template <class T, class Manager> struct CManagedAllocator
{
	using Type = CManagerAllocator<TStored<T>, Manager>;
};
// A void manager selects the standard allocator; both variants allocate the stored type, so arrays
// of bool get slots here too.
template <class T> struct CManagedAllocator<T, void>
{
	using Type = std::allocator<TStored<T>>;
};
} // namespace ArrayDetail

// An array with room for N elements from the start; the same interface. Its memory comes from the
// manager policy (CurrentMemoryManager, RuntimeHeap) when one is given.
template <class T, int N, class Manager = void>
class CFastArray : public CArray<T, typename ArrayDetail::CManagedAllocator<T, Manager>::Type>
{
public:
	// Only capacity is reserved: Size() stays 0, and adding more than N elements still grows the
	// array.
	CFastArray() { this->SetBufferSize(N); }
	CFastArray(std::initializer_list<T> items) : CFastArray() { this->Add(items); }
};

// An array that owns the objects it points to: deleting an element deletes its object.
template <class T> class CPointerArray
{
public:
	CPointerArray() = default;
	CPointerArray(CPointerArray&&) noexcept = default;
	CPointerArray& operator=(CPointerArray&&) noexcept = default;

	int Size() const { return static_cast<int>(items.size()); }
	bool IsEmpty() const { return items.empty(); }
	T* operator[](int index) const { return items[checked(index)].get(); }
	T* Last() const { return (*this)[Size() - 1]; }

	// Takes ownership; null allowed.
	T* Add(T* item)
	{
		items.emplace_back(item);
		return item;
	}
	T* Add(std::unique_ptr<T> item) { return Add(item.release()); }
	void InsertAt(T* item, int index)
	{
		LOBJ_CHECK(index >= 0 && index <= Size());
		items.emplace(items.begin() + index, item);
	}
	// The object previously held at this index is deleted.
	void SetAt(T* item, int index) { items[checked(index)].reset(item); }
	// Gives up ownership of an element, leaving null in its place.
	T* DetachAt(int index) { return items[checked(index)].release(); }
	void DeleteAt(int index, int count = 1)
	{
		LOBJ_CHECK(index >= 0 && count >= 0 && count <= Size() - index);
		items.erase(items.begin() + index, items.begin() + index + count);
	}
	void DeleteAll() { items.clear(); }
	// Growing adds null entries, and shrinking deletes the objects past the new end.
	void SetSize(int size)
	{
		LOBJ_CHECK(size >= 0);
		items.resize(size);
	}
	// Objects that the destination held before are deleted, and ownership of the rest passes over
	// without copying them.
	void MoveTo(CPointerArray& destination)
	{
		if (&destination != this) {
			destination.items = std::move(items);
			items.clear();
		}
	}
	template <class Comparator> void QuickSort(const Comparator& comparator)
	{
		// Lets a comparator written for plain pointers sort the owning ones: Swap exchanges
		// ownership, so no object is copied or deleted. Null entries reach the comparator as null
		// pointers, so it must accept them if the array holds any.
		struct CAdapter
		{
			const Comparator& Inner;
			bool Predicate(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) const
			{
				return Inner.Predicate(a.get(), b.get());
			}
			void Swap(std::unique_ptr<T>& a, std::unique_ptr<T>& b) const { a.swap(b); }
		};
		doQuickSort(items.data(), Size(), CAdapter{comparator});
	}

	// The indexed archive form (defined in LObj/Archive.h).
	void Serialize(CArchive& archive);

private:
	std::vector<std::unique_ptr<T>> items;

	int checked(int index) const
	{
		LOBJ_CHECK(index >= 0 && index < Size());
		return index;
	}
};

} // namespace LObj
