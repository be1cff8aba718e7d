/*
 * Stores bits in 64-bit words, with bit n at position n % 64 of word n / 64. In the dynamic set,
 * bits beyond the stored words read as clear, and only Set and operator|= add words. Two sets that
 * grew differently can therefore still be equal. The fixed set wraps std::bitset and checks each
 * bit number against N.
 */
#pragma once
// Bit sets: CDynamicBitSet grows as bits are set (N is the size it starts with room for);
// CBitSet<N> is fixed.

#include <LObj/Errors.h>

#include <bit>
#include <bitset>
#include <cstdint>
#include <vector>

namespace LObj {

template <int N = 64> class CDynamicBitSet
{
public:
	// Rounds up to whole words, so N = 65 reserves (65 + 63) / 64 = 2. Only capacity is reserved,
	// and Size() starts at 0.
	CDynamicBitSet() { words.reserve((N + 63) / 64); }

	// One more than the highest bit the set can hold without growing.
	int Size() const { return static_cast<int>(words.size()) * 64; }
	bool Has(int bit) const
	{
		LOBJ_CHECK(bit >= 0);
		const size_t word = static_cast<size_t>(bit) / 64;
		return word < words.size() && ((words[word] >> (bit % 64)) & 1) != 0;
	}
	void Set(int bit)
	{
		LOBJ_CHECK(bit >= 0);
		const size_t word = static_cast<size_t>(bit) / 64;
		if (word >= words.size()) {
			// Setting bit 130 needs word 2, so the set grows to 3 words, the new ones zeroed.
			words.resize(word + 1, 0);
		}
		words[word] |= uint64_t{1} << (bit % 64);
	}
	void Reset(int bit)
	{
		LOBJ_CHECK(bit >= 0);
		const size_t word = static_cast<size_t>(bit) / 64;
		// A bit beyond the stored words is already clear, so nothing has to grow.
		if (word < words.size()) {
			words[word] &= ~(uint64_t{1} << (bit % 64));
		}
	}
	void Set(int bit, bool value) { value ? Set(bit) : Reset(bit); }
	void DeleteAll() { words.clear(); }
	bool IsEmpty() const
	{
		for (uint64_t word : words) {
			if (word != 0) {
				return false;
			}
		}
		return true;
	}
	int Count() const
	{
		int count = 0;
		for (uint64_t word : words) {
			count += std::popcount(word);
		}
		return count;
	}
	// The first set bit at or after `from`, or NotFound.
	int FindNext(int from = 0) const
	{
		for (int bit = std::max(from, 0); bit < Size(); bit++) {
			const uint64_t rest = words[bit / 64] >> (bit % 64);
			if (rest != 0) {
				return bit + std::countr_zero(rest);
			}
			// Jumps to the last bit of an exhausted word, so that the loop's increment lands on
			// the next word. From bit 70 this gives 127, then 128.
			bit |= 63;
		}
		return NotFound;
	}
	CDynamicBitSet& operator|=(const CDynamicBitSet& other)
	{
		if (other.words.size() > words.size()) {
			words.resize(other.words.size(), 0);
		}
		for (size_t i = 0; i < other.words.size(); i++) {
			words[i] |= other.words[i];
		}
		return *this;
	}
	CDynamicBitSet& operator&=(const CDynamicBitSet& other)
	{
		for (size_t i = 0; i < words.size(); i++) {
			// Words that the other set lacks count as zero and clear the ones here.
			words[i] &= i < other.words.size() ? other.words[i] : 0;
		}
		return *this;
	}
	bool operator==(const CDynamicBitSet& other) const
	{
		// Runs to the longer length, since extra words make a difference only if they hold set
		// bits.
		const size_t common = std::max(words.size(), other.words.size());
		for (size_t i = 0; i < common; i++) {
			if ((i < words.size() ? words[i] : 0) != (i < other.words.size() ? other.words[i] : 0)) {
				return false;
			}
		}
		return true;
	}

private:
	std::vector<uint64_t> words;
};

template <int N> class CBitSet
{
public:
	bool Has(int bit) const { return bits.test(checked(bit)); }
	void Set(int bit) { bits.set(checked(bit)); }
	void Reset(int bit) { bits.reset(checked(bit)); }
	void Set(int bit, bool value) { bits.set(checked(bit), value); }
	int Count() const { return static_cast<int>(bits.count()); }
	bool IsEmpty() const { return bits.none(); }
	bool operator==(const CBitSet& other) const { return bits == other.bits; }

private:
	std::bitset<N> bits;

	static size_t checked(int bit)
	{
		LOBJ_CHECK(bit >= 0 && bit < N);
		return static_cast<size_t>(bit);
	}
};

} // namespace LObj
