#pragma once
// Integer geometry values of the object library, and the plain floating-point and 16-bit value
// types that the engine's interfaces share with it. Image axes: x to the right, y downward.
// Integer and 16-bit rectangles are exclusive (right and bottom are past the last column and row);
// CFRect is inclusive.

#include <algorithm>
#include <cstdint>

namespace LObj {

struct CPoint
{
	int32_t x = 0;
	int32_t y = 0;

	constexpr CPoint() = default;
	constexpr CPoint(int32_t x, int32_t y) : x(x), y(y) {}
	constexpr bool operator==(const CPoint&) const = default;
};

struct CSize
{
	int32_t cx = 0;
	int32_t cy = 0;

	constexpr CSize() = default;
	constexpr CSize(int32_t cx, int32_t cy) : cx(cx), cy(cy) {}
	constexpr bool operator==(const CSize&) const = default;
};

struct CRect
{
	int32_t left = 0;
	int32_t top = 0;
	int32_t right = 0;
	int32_t bottom = 0;

	constexpr CRect() = default;
	constexpr CRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
	    : left(left), top(top), right(right), bottom(bottom)
	{
	}
	constexpr CRect(CPoint topLeft, CSize size)
	    : left(topLeft.x), top(topLeft.y), right(topLeft.x + size.cx), bottom(topLeft.y + size.cy)
	{
	}
	constexpr bool operator==(const CRect&) const = default;

	constexpr int32_t Width() const { return right - left; }
	constexpr int32_t Height() const { return bottom - top; }
	constexpr CSize Size() const { return {Width(), Height()}; }
	constexpr CPoint TopLeft() const { return {left, top}; }
	constexpr CPoint BottomRight() const { return {right, bottom}; }
	// Empty when it covers no pixel.
	constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
	constexpr int64_t Area() const { return IsRectEmpty() ? 0 : int64_t{Width()} * Height(); }
	constexpr bool PtInRect(CPoint point) const
	{
		return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
	}
	constexpr void SetRectEmpty() { *this = CRect(); }
	constexpr void OffsetRect(int32_t dx, int32_t dy)
	{
		left += dx;
		right += dx;
		top += dy;
		bottom += dy;
	}
	constexpr void InflateRect(int32_t dx, int32_t dy)
	{
		left -= dx;
		right += dx;
		top -= dy;
		bottom += dy;
	}
	// The common part of two rectangles; the empty rect (all zeros) when they do not overlap.
	// Returns whether the result is non-empty.
	constexpr bool IntersectRect(const CRect& first, const CRect& second)
	{
		*this = CRect(std::max(first.left, second.left), std::max(first.top, second.top),
		              std::min(first.right, second.right), std::min(first.bottom, second.bottom));
		if (IsRectEmpty()) {
			SetRectEmpty();
			return false;
		}
		return true;
	}
	// The smallest rectangle holding both; an empty one counts for nothing.
	constexpr bool UnionRect(const CRect& first, const CRect& second)
	{
		if (first.IsRectEmpty()) {
			*this = second.IsRectEmpty() ? CRect() : second;
		} else if (second.IsRectEmpty()) {
			*this = first;
		} else {
			*this = CRect(std::min(first.left, second.left), std::min(first.top, second.top),
			              std::max(first.right, second.right), std::max(first.bottom, second.bottom));
		}
		return !IsRectEmpty();
	}
};

} // namespace LObj

// Shared header types outside any namespace.
struct CFPoint
{
	double x = 0;
	double y = 0;

	constexpr CFPoint() = default;
	constexpr CFPoint(double x, double y) : x(x), y(y) {}
	constexpr CFPoint(const LObj::CPoint& point) : x(point.x), y(point.y) {}
	constexpr bool operator==(const CFPoint&) const = default;
};

struct CFSize
{
	double cx = 0;
	double cy = 0;

	constexpr CFSize() = default;
	constexpr CFSize(double cx, double cy) : cx(cx), cy(cy) {}
	constexpr bool operator==(const CFSize&) const = default;
};

struct CFRect
{
	double left = 0;
	double top = 0;
	double right = 0;
	double bottom = 0;

	constexpr CFRect() = default;
	constexpr CFRect(double left, double top, double right, double bottom)
	    : left(left), top(top), right(right), bottom(bottom)
	{
	}
	constexpr bool operator==(const CFRect&) const = default;
	constexpr double Width() const { return right - left; }
	constexpr double Height() const { return bottom - top; }
};

struct CFInterval
{
	double first = 0;
	double second = 0;

	constexpr CFInterval() = default;
	constexpr CFInterval(double first, double second) : first(first), second(second) {}
	constexpr bool operator==(const CFInterval&) const = default;
};

struct CSPoint
{
	int16_t x = 0;
	int16_t y = 0;

	constexpr CSPoint() = default;
	constexpr CSPoint(int16_t x, int16_t y) : x(x), y(y) {}
	constexpr bool operator==(const CSPoint&) const = default;
};

struct CSSize
{
	int16_t cx = 0;
	int16_t cy = 0;

	constexpr CSSize() = default;
	constexpr CSSize(int16_t cx, int16_t cy) : cx(cx), cy(cy) {}
	constexpr bool operator==(const CSSize&) const = default;
};

struct CSRect
{
	int16_t left = 0;
	int16_t top = 0;
	int16_t right = 0;
	int16_t bottom = 0;

	constexpr CSRect() = default;
	constexpr CSRect(int16_t left, int16_t top, int16_t right, int16_t bottom)
	    : left(left), top(top), right(right), bottom(bottom)
	{
	}
	constexpr bool operator==(const CSRect&) const = default;
};
