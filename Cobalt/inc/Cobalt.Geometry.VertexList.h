#pragma once
// The value design shared by polygons and polylines: an ordered point list in a copy-on-write body
// (room for four points reserved with it) and a cached bounding rectangle.
//
// Copies share the body; every change first marks the rectangle stale and makes the body private.
// The body's reference count is a plain integer and GetRect writes the cache of a const value, so a
// value and the copies sharing its body are used by one thread at a time.
//
// Indices are checked: an index out of range raises the internal error.

#include <Cobalt.Geometry.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

#include <type_traits>

namespace Cobalt::Geometry {

namespace Detail {

template <class TPoint> class CVertexBody : public LObj::CFastObject, public LObj::CFastArray<TPoint, 4>
{
};

inline LObj::CPoint OffsetPoint(const LObj::CPoint& p, int dx, int dy)
{
	return {WrapAdd(p.x, dx), WrapAdd(p.y, dy)};
}
inline CSPoint OffsetPoint(const CSPoint& p, int dx, int dy)
{
	return {Low16(p.x + dx), Low16(p.y + dy)};
}
inline CFPoint OffsetPoint(const CFPoint& p, double dx, double dy)
{
	return {p.x + dx, p.y + dy};
}

template <class TSelf, class TPoint, class TRect> class CVertexList
{
public:
	using CBody = CVertexBody<TPoint>;
	using TVertex = TPoint;
	// Offsets are whole numbers for the integer families.
	using TDelta = std::conditional_t<std::is_same_v<TPoint, CFPoint>, double, int>;

	// A value with the points copied in order; its rectangle is computed on demand.
	static TSelf ConstructFromPointsArray(const TPoint* points, int count)
	{
		LOBJ_CHECK(count >= 0 && (points != nullptr || count == 0));
		TSelf result;
		if (count > 0) {
			CBody& body = result.modify();
			body.SetBufferSize(count);
			for (int i = 0; i < count; i++) {
				body.Add(points[i]);
			}
		}
		return result;
	}

	int Size() const { return body ? body->Size() : 0; }
	bool IsEmpty() const { return Size() == 0; }
	const TPoint& operator[](int index) const
	{
		LOBJ_CHECK(body);
		return (*body)[index];
	}
	const TPoint* begin() const { return body ? body->begin() : nullptr; }
	const TPoint* end() const { return body ? body->end() : nullptr; }

	// A copy with a body of its own, and the same cached rectangle.
	TSelf Duplicate() const
	{
		TSelf result;
		if (body) {
			result.body = LObj::CCopyOnWritePtr<CBody>(new CBody(*body));
		}
		result.rect = rect;
		result.isRectValid = isRectValid;
		return result;
	}

	void Add(const TPoint& point) { modify().Add(point); }
	// Before the point at index; index = Size() appends.
	void InsertAt(const TPoint& point, int index) { modify().InsertAt(point, index); }
	void DeleteAt(int index) { modify().DeleteAt(index); }
	void DeleteAll()
	{
		isRectValid = false;
		body.Release();
	}

	// Integer sums wrap in their width.
	void Offset(TDelta dx, TDelta dy)
	{
		for (TPoint& point : modify()) {
			point = OffsetPoint(point, dx, dy);
		}
	}
	// Turns every point about the centre (RotatePoint of the family).
	void Rotate(double angle, const TPoint& centre)
	{
		for (TPoint& point : modify()) {
			point = RotatePoint(point, angle, centre);
		}
	}
	// Swaps x and y of every point.
	void Transpose()
	{
		for (TPoint& point : modify()) {
			point = TPoint(point.y, point.x);
		}
	}

protected:
	LObj::CCopyOnWritePtr<CBody> body;
	mutable TRect rect{};
	mutable bool isRectValid = true;

	// The private body, after marking the rectangle stale.
	CBody& modify()
	{
		isRectValid = false;
		if (!body) {
			body = LObj::CCopyOnWritePtr<CBody>(new CBody);
		}
		return *body.CopyOnWrite();
	}
	void setRect(const TRect& value)
	{
		rect = value;
		isRectValid = true;
	}
	// The smallest rectangle of the points: exclusive (+1) for integer points, inclusive for floating.
	const TRect& cachedRect() const
	{
		if (!isRectValid) {
			rect = surroundingRect();
			isRectValid = true;
		}
		return rect;
	}

private:
	TRect surroundingRect() const
	{
		if (Size() == 0) {
			return TRect();
		}
		auto left = (*this)[0].x, right = left, top = (*this)[0].y, bottom = top;
		for (const TPoint& point : *this) {
			left = std::min(left, point.x);
			right = std::max(right, point.x);
			top = std::min(top, point.y);
			bottom = std::max(bottom, point.y);
		}
		if constexpr (std::is_same_v<TPoint, CFPoint>) {
			return TRect(left, top, right, bottom);
		} else if constexpr (std::is_same_v<TPoint, CSPoint>) {
			return TRect(left, top, Low16(right + 1), Low16(bottom + 1));
		} else {
			return TRect(left, top, WrapAdd(right, 1), WrapAdd(bottom, 1));
		}
	}
};

} // namespace Detail

} // namespace Cobalt::Geometry
