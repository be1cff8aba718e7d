#pragma once
// Removing neighbouring duplicates from a sorted array, in place.

#include <LObj/Array.h>

#include <utility>

namespace Cobalt {

// Keeps the first element of each run of equal neighbours (operator==), so a sorted array ends up
// with each value once, in order.
template <class T, class A> void RemoveDuplicatesSorted(LObj::CArray<T, A>& array)
{
	if (array.Size() < 2) {
		return;
	}
	int kept = 1;
	for (int i = 1; i < array.Size(); i++) {
		if (!(array[i] == array[kept - 1])) {
			if (i != kept) {
				array[kept] = std::move(array[i]);
			}
			kept++;
		}
	}
	array.SetSize(kept);
}

} // namespace Cobalt
