/*
 * Stores code points as a map from the first to the last of each range. Ranges neither overlap nor
 * touch, so the only one that can hold a character is the one just before upper_bound.
 */
#include <LObj/UnicodeSet.h>

namespace LObj {

void CUnicodeSet::AddRange(char32_t first, char32_t last)
{
	LOBJ_CHECK(first <= last);
	// Merge with every range that overlaps or touches [first, last].
	auto next = ranges.upper_bound(first);
	if (next != ranges.begin()) {
		auto previous = std::prev(next);
		// Adding one also joins neighbours: 10-20 with 21-30 becomes 10-30.
		if (previous->second + 1 >= first) {
			first = previous->first;
			last = std::max(last, previous->second);
			next = ranges.erase(previous);
		}
	}
	while (next != ranges.end() && next->first <= last + 1) {
		last = std::max(last, next->second);
		next = ranges.erase(next);
	}
	ranges.emplace(first, last);
}

void CUnicodeSet::Remove(char32_t c)
{
	auto next = ranges.upper_bound(c);
	if (next == ranges.begin()) {
		return;
	}
	auto range = std::prev(next);
	// Copied because the erase below invalidates the iterator. Removing 5 from 1-9 leaves 1-4 and
	// 6-9.
	const char32_t first = range->first;
	const char32_t last = range->second;
	if (c > last) {
		return;
	}
	ranges.erase(range);
	if (first < c) {
		ranges.emplace(first, c - 1);
	}
	if (c < last) {
		ranges.emplace(c + 1, last);
	}
}

bool CUnicodeSet::Has(char32_t c) const
{
	auto next = ranges.upper_bound(c);
	return next != ranges.begin() && c <= std::prev(next)->second;
}

int64_t CUnicodeSet::Size() const
{
	int64_t size = 0;
	for (const auto& [first, last] : ranges) {
		size += int64_t{last} - first + 1;
	}
	return size;
}

} // namespace LObj
