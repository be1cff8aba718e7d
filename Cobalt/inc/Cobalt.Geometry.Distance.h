#pragma once
// Squared distances: every Distance function of the geometry library returns the SQUARED distance in
// the result type of its family; GetMetric takes the root.
//
// CDistance and CSDistance hold an unreduced fraction numerator / denominator, exact for integer
// input, and compare exactly (128-bit cross products). Point-to-point distances are exact for
// coordinate differences below 2^31. Distances to a line (A, B, C) are (A·x + B·y + C)² / (A² + B²)
// and are exact while |A·x + B·y + C| < 2^32, that is while the length of the segment that built
// the line times the distance stays below 2^32 (for example both below 65 536); beyond that the
// numerator wraps and the result is unsupported.

#include <LObj/Errors.h>

#include <cmath>
#include <concepts>
#include <cstdint>

namespace Cobalt::Geometry {

namespace Detail {

template <class TDistance> constexpr bool LessFraction(const TDistance& a, const TDistance& b)
{
	using Wide = unsigned __int128;
	return Wide{a.numerator} * b.denominator < Wide{b.numerator} * a.denominator;
}

} // namespace Detail

// Integer family.
struct CDistance
{
	uint64_t numerator = 0;
	uint64_t denominator = 1;

	constexpr CDistance() = default;
	CDistance(uint64_t numerator, uint64_t denominator) : numerator(numerator), denominator(denominator)
	{
		LOBJ_CHECK(denominator != 0);
	}
	double GetMetric() const
	{
		return std::sqrt(static_cast<double>(numerator) / static_cast<double>(denominator));
	}
};

// Short family.
struct CSDistance
{
	uint64_t numerator = 0;
	uint32_t denominator = 1;

	constexpr CSDistance() = default;
	CSDistance(uint64_t numerator, uint32_t denominator) : numerator(numerator), denominator(denominator)
	{
		LOBJ_CHECK(denominator != 0);
	}
	double GetMetric() const
	{
		return std::sqrt(static_cast<double>(numerator) / static_cast<double>(denominator));
	}
};

// Floating family: the squared distance itself.
struct CFDistance
{
	double value = 0;

	constexpr CFDistance() = default;
	constexpr explicit CFDistance(double value) : value(value) {}
	double GetMetric() const { return std::sqrt(value); }
};

constexpr bool operator<(const CDistance& a, const CDistance& b)
{
	return Detail::LessFraction(a, b);
}
constexpr bool operator<(const CSDistance& a, const CSDistance& b)
{
	return Detail::LessFraction(a, b);
}
constexpr bool operator<(const CFDistance& a, const CFDistance& b)
{
	return a.value < b.value;
}

// The other comparisons follow from operator<; two distances are equal when neither is smaller.
template <class T>
concept SquaredDistance =
    std::same_as<T, CDistance> || std::same_as<T, CSDistance> || std::same_as<T, CFDistance>;

template <SquaredDistance T> constexpr bool operator>(const T& a, const T& b)
{
	return b < a;
}
template <SquaredDistance T> constexpr bool operator<=(const T& a, const T& b)
{
	return !(b < a);
}
template <SquaredDistance T> constexpr bool operator>=(const T& a, const T& b)
{
	return !(a < b);
}
template <SquaredDistance T> constexpr bool operator==(const T& a, const T& b)
{
	return !(a < b) && !(b < a);
}

} // namespace Cobalt::Geometry
