#pragma once
// Sorting of the object library: an unstable quicksort whose runs of eight or fewer elements are
// finished by insertion sort, and binary search. A comparator is a class with
//   bool Predicate(const T& first, const T& second) const;  // first must stand before second
//   bool IsEqual(const T& first, const T& second) const;
//   void Swap(T& first, T& second) const;
// Ascending, Descending, AscendingByMember and DescendingByMember are the usual ones.

#include <LObj/Errors.h>

#include <utility>

namespace LObj {

template <class T> struct Ascending
{
	bool Predicate(const T& first, const T& second) const { return first < second; }
	bool IsEqual(const T& first, const T& second) const { return first == second; }
	void Swap(T& first, T& second) const
	{
		using std::swap;
		swap(first, second);
	}
};

template <class T> struct Descending
{
	bool Predicate(const T& first, const T& second) const { return second < first; }
	bool IsEqual(const T& first, const T& second) const { return first == second; }
	void Swap(T& first, T& second) const
	{
		using std::swap;
		swap(first, second);
	}
};

// Ascending by one member: AscendingByMember<CItem, int, &CItem::Weight>.
template <class T, class Member, Member T::*member> struct AscendingByMember
{
	bool Predicate(const T& first, const T& second) const { return first.*member < second.*member; }
	bool IsEqual(const T& first, const T& second) const { return first.*member == second.*member; }
	void Swap(T& first, T& second) const
	{
		using std::swap;
		swap(first, second);
	}
};

// Descending by one member: DescendingByMember<CItem, int, &CItem::Weight>.
template <class T, class Member, Member T::*member> struct DescendingByMember
{
	bool Predicate(const T& first, const T& second) const { return second.*member < first.*member; }
	bool IsEqual(const T& first, const T& second) const { return first.*member == second.*member; }
	void Swap(T& first, T& second) const
	{
		using std::swap;
		swap(first, second);
	}
};

// Ascending for pointers, by one member of the pointed objects.
template <class T, class Member, Member T::*member> struct AscendingPtrByMember
{
	bool Predicate(const T* first, const T* second) const { return first->*member < second->*member; }
	bool IsEqual(const T* first, const T* second) const { return first->*member == second->*member; }
	void Swap(T*& first, T*& second) const { std::swap(first, second); }
};

namespace SortDetail {

constexpr int InsertionSortLimit = 8;

template <class T, class Comparator> void insertionSort(T* data, int size, const Comparator& comparator)
{
	for (int i = 1; i < size; i++) {
		for (int j = i; j > 0 && comparator.Predicate(data[j], data[j - 1]); j--) {
			comparator.Swap(data[j], data[j - 1]);
		}
	}
}

} // namespace SortDetail

template <class T, class Comparator> void doQuickSort(T* data, int size, const Comparator& comparator)
{
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
	// Recurse into the smaller part and loop on the larger, so the depth stays logarithmic.
	while (size > SortDetail::InsertionSortLimit) {
		// Median of three to the front, then Hoare partition around it.
		const int middle = size / 2;
		if (comparator.Predicate(data[middle], data[0])) {
			comparator.Swap(data[middle], data[0]);
		}
		if (comparator.Predicate(data[size - 1], data[0])) {
			comparator.Swap(data[size - 1], data[0]);
		}
		if (comparator.Predicate(data[size - 1], data[middle])) {
			comparator.Swap(data[size - 1], data[middle]);
		}
		comparator.Swap(data[0], data[middle]);
		int left = 0;
		int right = size;
		for (;;) {
			do {
				left++;
			} while (left < size && comparator.Predicate(data[left], data[0]));
			do {
				right--;
			} while (comparator.Predicate(data[0], data[right]));
			if (left >= right) {
				break;
			}
			comparator.Swap(data[left], data[right]);
		}
		comparator.Swap(data[0], data[right]);
		const int leftSize = right;
		const int rightSize = size - right - 1;
		if (leftSize < rightSize) {
			doQuickSort(data, leftSize, comparator);
			data += right + 1;
			size = rightSize;
		} else {
			doQuickSort(data + right + 1, rightSize, comparator);
			size = leftSize;
		}
	}
	SortDetail::insertionSort(data, size, comparator);
}

template <class T, class Comparator = Ascending<T>> void doQuickSort(T* data, int size)
{
	doQuickSort(data, size, Comparator());
}

// The first position whose element must not stand before `value`: where `value` goes to keep the
// sorted order (after equal elements).
template <class T, class Value, class Comparator>
int FindInsertionPoint(const Value& value, const T* data, int size, const Comparator& comparator)
{
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
	int first = 0;
	int last = size;
	while (first < last) {
		const int middle = first + (last - first) / 2;
		if (comparator.Predicate(value, data[middle])) {
			last = middle;
		} else {
			first = middle + 1;
		}
	}
	return first;
}

} // namespace LObj
