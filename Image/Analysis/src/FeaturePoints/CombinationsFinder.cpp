#include "CombinationsFinder.h"

#include <LObj/Errors.h>

namespace Image {

CCombinationsFinder::CCombinationsFinder(int n, int k) : n(n), k(k)
{
	LOBJ_CHECK(n >= k);
}

bool CCombinationsFinder::Next(LObj::CArray<int>& combination)
{
	if (!started) {
		LOBJ_CHECK(k >= 0);
		started = true;
		current.DeleteAll();
		for (int i = 0; i < k; i++) {
			current.Add(i);
		}
		combination = current;
		return true;
	}
	// The rightmost position that can still grow; the ones after it follow on from it.
	int position = k - 1;
	while (position >= 0 && current[position] >= n - k + position) {
		position--;
	}
	if (position < 0) {
		return false;
	}
	current[position]++;
	for (int i = position + 1; i < k; i++) {
		current[i] = current[i - 1] + 1;
	}
	combination = current;
	return true;
}

} // namespace Image
