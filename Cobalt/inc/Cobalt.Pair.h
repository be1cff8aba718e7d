#pragma once
// A plain pair of values.

namespace Cobalt {

template <class TFirst, class TSecond> struct CPair
{
	TFirst First{};
	TSecond Second{};

	constexpr CPair() = default;
	constexpr CPair(const TFirst& first, const TSecond& second) : First(first), Second(second) {}
	constexpr bool operator==(const CPair&) const = default;
};

} // namespace Cobalt
