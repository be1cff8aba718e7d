#pragma once
// Vectors of the three coordinate families and the one tolerance of the geometry library.
//
// Image axes: x to the right, y downward. A positive VectorProduct(a, b) means that b is turned
// clockwise from a as seen on the image.
//
// The integer family (CVector2D, int32) and the short family (CSVector, int16) are exact: products
// are taken in int64 and int32. Sums, differences and scalar multiples wrap in their width, and so
// does the conversion of an integer vector to a short one (it keeps the low 16 bits). The floating
// family (CFVector) decides every equality-like question against Precision.

#include <LObj/Errors.h>
#include <LObj/Values.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Cobalt::Geometry {

// Magnitudes up to Precision count as zero wherever the floating family compares.
inline constexpr double Precision = 1e-8;

namespace Detail {

// Two's complement wrap-around without undefined behaviour.
constexpr int32_t WrapAdd(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapMul(int32_t a, int32_t b)
{
	return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int16_t Low16(int32_t value)
{
	return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Half away from zero: 2.5 gives 3, -2.5 gives -3. Values outside the int32 range are unsupported.
inline int32_t RoundHalfAwayFromZero(double value)
{
	return static_cast<int32_t>(value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

// A product divided by the two lengths, clamped to [-1, 1] so that acos and asin never fail.
inline double ClampedRatio(double product, double squaredLength1, double squaredLength2)
{
	const double length = std::sqrt(squaredLength1 * squaredLength2);
	LOBJ_CHECK(length > 0);
	return std::clamp(product / length, -1.0, 1.0);
}

} // namespace Detail

// Integer vector: the difference of two LObj::CPoint.
struct CVector2D
{
	int32_t x = 0;
	int32_t y = 0;

	constexpr CVector2D() = default;
	constexpr CVector2D(int32_t x, int32_t y) : x(x), y(y) {}
	// From start to end (wraps in int32).
	constexpr CVector2D(const LObj::CPoint& start, const LObj::CPoint& end)
	    : x(Detail::WrapSub(end.x, start.x)), y(Detail::WrapSub(end.y, start.y))
	{
	}
	constexpr bool operator==(const CVector2D&) const = default;
	constexpr bool IsZero() const { return x == 0 && y == 0; }

	constexpr CVector2D& operator+=(const CVector2D& other)
	{
		x = Detail::WrapAdd(x, other.x);
		y = Detail::WrapAdd(y, other.y);
		return *this;
	}
	constexpr CVector2D& operator-=(const CVector2D& other)
	{
		x = Detail::WrapSub(x, other.x);
		y = Detail::WrapSub(y, other.y);
		return *this;
	}
	constexpr CVector2D& operator*=(int32_t factor)
	{
		x = Detail::WrapMul(x, factor);
		y = Detail::WrapMul(y, factor);
		return *this;
	}

	// Exact; the one sum that does not fit (all four components the smallest int32) saturates.
	static constexpr int64_t ScalarProduct(const CVector2D& a, const CVector2D& b)
	{
		int64_t result = 0;
		if (__builtin_add_overflow(int64_t{a.x} * b.x, int64_t{a.y} * b.y, &result)) {
			return std::numeric_limits<int64_t>::max();
		}
		return result;
	}
	// Always exact.
	static constexpr int64_t VectorProduct(const CVector2D& a, const CVector2D& b)
	{
		return int64_t{a.x} * b.y - int64_t{a.y} * b.x;
	}
	static constexpr uint64_t SquaredLength(const CVector2D& v)
	{
		const uint64_t ax = v.x < 0 ? 0 - static_cast<uint64_t>(v.x) : static_cast<uint64_t>(v.x);
		const uint64_t ay = v.y < 0 ? 0 - static_cast<uint64_t>(v.y) : static_cast<uint64_t>(v.y);
		return ax * ax + ay * ay;
	}
	static double AngleCosine(const CVector2D& a, const CVector2D& b);
	// In (-pi, pi]; positive when b is turned clockwise from a on the image.
	static double AngleInRadians(const CVector2D& a, const CVector2D& b);
};

constexpr CVector2D operator+(CVector2D a, const CVector2D& b)
{
	return a += b;
}
constexpr CVector2D operator-(CVector2D a, const CVector2D& b)
{
	return a -= b;
}
// The point moved by a vector (wraps in int32).
constexpr LObj::CPoint operator+(const LObj::CPoint& p, const CVector2D& v)
{
	return {Detail::WrapAdd(p.x, v.x), Detail::WrapAdd(p.y, v.y)};
}

// Short vector: the difference of two CSPoint.
struct CSVector
{
	int16_t x = 0;
	int16_t y = 0;

	constexpr CSVector() = default;
	constexpr CSVector(int16_t x, int16_t y) : x(x), y(y) {}
	// Keeps the low 16 bits of each component.
	constexpr explicit CSVector(const CVector2D& v) : x(Detail::Low16(v.x)), y(Detail::Low16(v.y)) {}
	// From start to end (wraps in int16).
	constexpr CSVector(const CSPoint& start, const CSPoint& end)
	    : x(Detail::Low16(end.x - start.x)), y(Detail::Low16(end.y - start.y))
	{
	}
	constexpr bool operator==(const CSVector&) const = default;
	constexpr bool IsZero() const { return x == 0 && y == 0; }

	constexpr CSVector& operator+=(const CSVector& other)
	{
		x = Detail::Low16(x + other.x);
		y = Detail::Low16(y + other.y);
		return *this;
	}
	constexpr CSVector& operator-=(const CSVector& other)
	{
		x = Detail::Low16(x - other.x);
		y = Detail::Low16(y - other.y);
		return *this;
	}
	constexpr CSVector& operator*=(int16_t factor)
	{
		x = Detail::Low16(x * factor);
		y = Detail::Low16(y * factor);
		return *this;
	}

	// Exact; the one sum that does not fit (all four components -32768) saturates.
	static constexpr int32_t ScalarProduct(const CSVector& a, const CSVector& b)
	{
		int32_t result = 0;
		if (__builtin_add_overflow(int32_t{a.x} * b.x, int32_t{a.y} * b.y, &result)) {
			return std::numeric_limits<int32_t>::max();
		}
		return result;
	}
	static constexpr int32_t VectorProduct(const CSVector& a, const CSVector& b)
	{
		return int32_t{a.x} * b.y - int32_t{a.y} * b.x;
	}
	static constexpr uint32_t SquaredLength(const CSVector& v)
	{
		const uint32_t ax = static_cast<uint32_t>(v.x < 0 ? -int32_t{v.x} : v.x);
		const uint32_t ay = static_cast<uint32_t>(v.y < 0 ? -int32_t{v.y} : v.y);
		return ax * ax + ay * ay;
	}
	static double AngleCosine(const CSVector& a, const CSVector& b);
	static double AngleInRadians(const CSVector& a, const CSVector& b);
};

constexpr CSVector operator+(CSVector a, const CSVector& b)
{
	return a += b;
}
constexpr CSVector operator-(CSVector a, const CSVector& b)
{
	return a -= b;
}
constexpr CSPoint operator+(const CSPoint& p, const CSVector& v)
{
	return {Detail::Low16(p.x + v.x), Detail::Low16(p.y + v.y)};
}

// Floating vector: the difference of two CFPoint.
struct CFVector
{
	double x = 0;
	double y = 0;

	constexpr CFVector() = default;
	constexpr CFVector(double x, double y) : x(x), y(y) {}
	constexpr explicit CFVector(const CVector2D& v) : x(v.x), y(v.y) {}
	constexpr CFVector(const CFPoint& start, const CFPoint& end) : x(end.x - start.x), y(end.y - start.y) {}
	constexpr bool operator==(const CFVector&) const = default;

	// Each component rounded half away from zero.
	CVector2D CreateVector() const
	{
		return {Detail::RoundHalfAwayFromZero(x), Detail::RoundHalfAwayFromZero(y)};
	}

	constexpr CFVector& operator+=(const CFVector& other)
	{
		x += other.x;
		y += other.y;
		return *this;
	}
	constexpr CFVector& operator-=(const CFVector& other)
	{
		x -= other.x;
		y -= other.y;
		return *this;
	}
	constexpr CFVector& operator*=(double factor)
	{
		x *= factor;
		y *= factor;
		return *this;
	}
	// No check for 0.
	constexpr CFVector& operator/=(double divisor)
	{
		x /= divisor;
		y /= divisor;
		return *this;
	}

	static constexpr double ScalarProduct(const CFVector& a, const CFVector& b)
	{
		return a.x * b.x + a.y * b.y;
	}
	static constexpr double VectorProduct(const CFVector& a, const CFVector& b)
	{
		return a.x * b.y - a.y * b.x;
	}
	static double AngleCosine(const CFVector& a, const CFVector& b);
	// Positive when b is turned clockwise from a on the image.
	static double AngleSin(const CFVector& a, const CFVector& b);
	static double AngleInRadians(const CFVector& a, const CFVector& b);

	double Length() const { return std::sqrt(x * x + y * y); }
	// The unit vector; a vector not longer than Precision is returned unchanged.
	CFVector Normalized() const
	{
		const double length = Length();
		return length > Precision ? CFVector(x / length, y / length) : *this;
	}
	// A quarter turn counter-clockwise on the image: (1, 0) gives (0, -1), pointing up.
	constexpr CFVector GetNormal() const { return {y, -x}; }
};

constexpr CFVector operator+(CFVector a, const CFVector& b)
{
	return a += b;
}
constexpr CFVector operator-(CFVector a, const CFVector& b)
{
	return a -= b;
}
constexpr CFVector operator*(CFVector a, double factor)
{
	return a *= factor;
}
constexpr CFPoint operator+(const CFPoint& p, const CFVector& v)
{
	return {p.x + v.x, p.y + v.y};
}

} // namespace Cobalt::Geometry
