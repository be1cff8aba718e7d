#pragma once
// CUnicodeSet: a set of code points kept as sorted disjoint ranges.

#include <LObj/Errors.h>

#include <map>

namespace LObj {

class CUnicodeSet
{
public:
	CUnicodeSet() = default;
	CUnicodeSet(std::initializer_list<char32_t> characters)
	{
		for (char32_t c : characters) {
			Add(c);
		}
	}

	void Add(char32_t c) { AddRange(c, c); }
	// Adds every code point from `first` to `last`, both included.
	void AddRange(char32_t first, char32_t last);
	void Remove(char32_t c);
	bool Has(char32_t c) const;
	bool IsEmpty() const { return ranges.empty(); }
	// The number of code points.
	int64_t Size() const;

private:
	std::map<char32_t, char32_t> ranges; // first -> last
};

} // namespace LObj
