#pragma once
// The k-element subsets of 0 .. n - 1 in lexicographic order.

#include <LObj/Array.h>

namespace Image {

class CCombinationsFinder
{
public:
	// n >= k (internal error otherwise).
	CCombinationsFinder(int n, int k);
	// The first call gives 0 .. k - 1 (a negative k is the internal error); each later one the next
	// subset; false when there is none.
	bool Next(LObj::CArray<int>& combination);

private:
	int n;
	int k;
	LObj::CArray<int> current;
	bool started = false;
};

} // namespace Image
