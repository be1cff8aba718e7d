#pragma once
// Sorting of data that lies in two arrays side by side, and the sorting order of an array that is
// left in place. Both run the object library's quicksort over an index array; neither is stable.

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Sort.h>

#include <utility>

namespace Cobalt {

// Compares index entries through the keys they stand for; an exchange of two entries exchanges
// the keys and the values instead, so the index array stays 0, 1, …, n-1 while the two data arrays
// are permuted in step.
template <class Compare, class Keys, class Values> class CIndexComparator
{
public:
	CIndexComparator(Keys& keys, Values& values, const Compare& compare)
	    : keys(keys), values(values), compare(compare)
	{
	}

	bool Predicate(int first, int second) const { return compare.Predicate(keys[first], keys[second]); }
	bool IsEqual(int first, int second) const { return compare.IsEqual(keys[first], keys[second]); }
	void Swap(int first, int second) const
	{
		// A self-exchange would move an element onto itself.
		if (first != second) {
			compare.Swap(keys[first], keys[second]);
			using std::swap;
			swap(values[first], values[second]);
		}
	}

private:
	Keys& keys;
	Values& values;
	const Compare& compare;
};

// Sorts keys in the order of compare (LObj::Ascending, LObj::Descending of the key type) and moves
// values[i] along with keys[i]. Keys and values must have the same length.
template <class Compare, class Keys, class Values>
void SortParallelArrays(Keys& keys, Values& values, const Compare* compare)
{
	LOBJ_CHECK(compare != nullptr);
	LOBJ_CHECK(keys.Size() == values.Size());
	const int size = keys.Size();
	LOBJ_CHECK(size >= 0);
	if (size < 2) {
		return;
	}
	LObj::CArray<int> indices;
	indices.SetSize(size);
	for (int i = 0; i < size; i++) {
		indices[i] = i;
	}
	LObj::doQuickSort(indices.GetPtr(), size,
	                  CIndexComparator<Compare, Keys, Values>(keys, values, *compare));
}

// Compares permutation entries through the array elements they point at.
template <class Compare, class Array> class CPermutationCompare
{
public:
	CPermutationCompare(const Array& array, const Compare& compare) : array(array), compare(compare) {}

	bool Predicate(int first, int second) const { return compare.Predicate(array[first], array[second]); }
	bool IsEqual(int first, int second) const { return compare.IsEqual(array[first], array[second]); }
	void Swap(int& first, int& second) const { std::swap(first, second); }

private:
	const Array& array;
	const Compare& compare;
};

// Fills permutation with the indices of array in the order of compare: array[permutation[0]],
// array[permutation[1]], … is ordered. The array is not changed.
template <class Compare, class Array>
void GetSortingPermutation(const Array& array, const Compare& compare, LObj::CArray<int>& permutation)
{
	const int size = array.Size();
	LOBJ_CHECK(size >= 0);
	permutation.SetSize(size);
	for (int i = 0; i < size; i++) {
		permutation[i] = i;
	}
	LObj::doQuickSort(permutation.GetPtr(), size, CPermutationCompare<Compare, Array>(array, compare));
}

} // namespace Cobalt
