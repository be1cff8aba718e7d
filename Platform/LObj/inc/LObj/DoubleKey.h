#pragma once
// CDoubleKey: a pair of values used as one key of CMap or CHashTable (std::hash is provided).
// Points and sizes (x, y or cx, cy members) are hashed by their fields.

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace LObj {

namespace DoubleKeyDetail {
inline size_t Combine(size_t seed, size_t hash)
{
	return seed ^ (hash + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}
template <class T> size_t HashOf(const T& value)
{
	if constexpr (requires {
		              value.cx;
		              value.cy;
	              }) {
		return Combine(std::hash<decltype(value.cx)>()(value.cx), std::hash<decltype(value.cy)>()(value.cy));
	} else if constexpr (requires {
		                     value.x;
		                     value.y;
	                     }) {
		return Combine(std::hash<decltype(value.x)>()(value.x), std::hash<decltype(value.y)>()(value.y));
	} else {
		return std::hash<T>()(value);
	}
}
} // namespace DoubleKeyDetail

template <class A, class B> struct CDoubleKey
{
	A First{};
	B Second{};

	CDoubleKey() = default;
	CDoubleKey(A first, B second) : First(std::move(first)), Second(std::move(second)) {}
	bool operator==(const CDoubleKey&) const = default;

	size_t Hash() const
	{
		return DoubleKeyDetail::Combine(DoubleKeyDetail::HashOf(First), DoubleKeyDetail::HashOf(Second));
	}
};

} // namespace LObj

template <class A, class B> struct std::hash<LObj::CDoubleKey<A, B>>
{
	size_t operator()(const LObj::CDoubleKey<A, B>& key) const { return key.Hash(); }
};
