/*
 * Implements a small value-type set whose operations are bit arithmetic on a single mask. Values
 * pass through bit, which checks their range, while FromMask takes a whole mask unchecked,
 * including bits that match no enumerator.
 */
#pragma once
// CEnumSet: a set of enumeration values 0 to 31 held in one 32-bit word, bit n for value n.

#include <LObj/Errors.h>

#include <cstdint>
#include <initializer_list>

namespace LObj {

template <class E> class CEnumSet
{
public:
	constexpr CEnumSet() = default;
	constexpr CEnumSet(std::initializer_list<E> values)
	{
		for (const E value : values) {
			Add(value);
		}
	}
	static constexpr CEnumSet FromMask(uint32_t mask)
	{
		CEnumSet set;
		set.mask = mask;
		return set;
	}

	constexpr uint32_t Mask() const { return mask; }
	constexpr bool IsEmpty() const { return mask == 0; }
	constexpr bool Has(E value) const { return (mask & bit(value)) != 0; }
	constexpr void Add(E value) { mask |= bit(value); }
	constexpr void Delete(E value) { mask &= ~bit(value); }
	constexpr void DeleteAll() { mask = 0; }
	constexpr int Size() const { return __builtin_popcount(mask); }

	constexpr CEnumSet operator|(CEnumSet other) const { return FromMask(mask | other.mask); }
	constexpr CEnumSet operator&(CEnumSet other) const { return FromMask(mask & other.mask); }
	constexpr bool operator==(const CEnumSet&) const = default;

private:
	uint32_t mask = 0;

	// The range check must come before the shift, because shifting a 32-bit word by 32 or more, or
	// by a negative amount, is undefined. Value 5 gives 1 << 5 = 32.
	static constexpr uint32_t bit(E value)
	{
		const auto index = static_cast<int>(value);
		LOBJ_CHECK(index >= 0 && index < 32);
		return uint32_t{1} << index;
	}
};

} // namespace LObj
