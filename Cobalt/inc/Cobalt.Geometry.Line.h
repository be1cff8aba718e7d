#pragma once
// Oriented straight lines A·x + B·y + C = 0 and directed segments of the three coordinate families.
//
// The direction of a line is (B, -A) and its normal (A, B); v(p) = A·p.x + B·p.y + C is positive on
// the side the normal points to, the right-hand side of the direction on the image (y downward).
// A line through p1 and then p2 runs from p1 to p2, and v(p) is the cross product (p2 - p1) × (p - p1)
// up to a positive factor.
//
// CLine (int32 A, B; int64 C) and CSLine (int16 A, B; int32 C) keep their coefficients as computed
// and decide sides exactly. CLine is exact for coordinates of magnitude below 2^30; CSLine for
// points whose coordinate differences fit in 16 bits. Beyond that the coefficients wrap and describe
// another line; nothing is reported. CFLine is always normalised (A² + B² = 1), so v(p) is the signed
// Euclidean distance, and its decisions use Precision.
//
// Default-constructed lines have all coefficients 0 and serve only as placeholders to be assigned.

#include <Cobalt.Geometry.HomogeneousPoint.h>
#include <Cobalt.Geometry.Vector.h>

namespace Cobalt::Geometry {

class CFPolygon;

struct CSegment
{
	LObj::CPoint start;
	LObj::CPoint end;

	constexpr CSegment() = default;
	constexpr CSegment(const LObj::CPoint& start, const LObj::CPoint& end) : start(start), end(end) {}
	constexpr bool operator==(const CSegment&) const = default;
};

struct CSSegment
{
	CSPoint start;
	CSPoint end;

	constexpr CSSegment() = default;
	constexpr CSSegment(const CSPoint& start, const CSPoint& end) : start(start), end(end) {}
	constexpr bool operator==(const CSSegment&) const = default;
};

struct CFSegment
{
	CFPoint start;
	CFPoint end;

	constexpr CFSegment() = default;
	constexpr CFSegment(const CFPoint& start, const CFPoint& end) : start(start), end(end) {}
	constexpr bool operator==(const CFSegment&) const = default;
};

namespace Line {

enum TPointSide
{
	PS_Negative = -1,
	PS_OnLine = 0,
	PS_Positive = 1,
};

template <class T> constexpr TPointSide SideOf(T value)
{
	return value == 0 ? PS_OnLine : (value > 0 ? PS_Positive : PS_Negative);
}

template <class T> constexpr bool HaveOppositeSigns(T a, T b)
{
	return (a > 0 && b < 0) || (a < 0 && b > 0);
}

} // namespace Line

class CLine
{
public:
	int32_t A = 0;
	int32_t B = 0;
	int64_t C = 0;

	constexpr CLine() = default;
	CLine(int a, int b, long long c) : A(a), B(b), C(c) { LOBJ_CHECK(A != 0 || B != 0); }
	CLine(const LObj::CPoint& p1, const LObj::CPoint& p2)
	    : A(Detail::WrapSub(p1.y, p2.y)), B(Detail::WrapSub(p2.x, p1.x)),
	      C(int64_t{p1.x} * p2.y - int64_t{p1.y} * p2.x)
	{
		LOBJ_CHECK(!(p1 == p2));
	}
	CLine(const LObj::CPoint& p, const CVector2D& v) : CLine(checkedVector(p, v), p + v) {}
	explicit CLine(const CSegment& s) : CLine(s.start, s.end) {}

	// The line through p along this line's normal.
	static CLine Penpendicular(const CLine& line, const LObj::CPoint& p);
	// The line through p with the same direction.
	static CLine Parallel(const CLine& line, const LObj::CPoint& p);

	constexpr CVector2D GetNormalVector() const { return {A, B}; }
	constexpr CVector2D GetDirectionVector() const { return {B, Detail::WrapSub(0, A)}; }
	void NormalizeDirection();

	bool IsParrallel(const CLine& other) const { return int64_t{A} * other.B - int64_t{other.A} * B == 0; }
	bool IsPenpendicular(const CLine& other) const
	{
		return int64_t{A} * other.A + int64_t{B} * other.B == 0;
	}
	bool IsEqual(const CLine& other) const;
	bool IsEqualNoDirection(const CLine& other) const;
	bool operator==(const CLine& other) const { return IsEqualNoDirection(other); }

	// Exact line value A·x + B·y + C.
	constexpr int64_t Value(const LObj::CPoint& p) const { return int64_t{A} * p.x + int64_t{B} * p.y + C; }
	constexpr Line::TPointSide GetPointSide(const LObj::CPoint& p) const { return Line::SideOf(Value(p)); }
	constexpr bool Contains(const LObj::CPoint& p) const { return Value(p) == 0; }
	constexpr bool Contains(const CSegment& s) const { return Contains(s.start) && Contains(s.end); }

private:
	static const LObj::CPoint& checkedVector(const LObj::CPoint& p, const CVector2D& v)
	{
		LOBJ_CHECK(!v.IsZero());
		return p;
	}
};

class CSLine
{
public:
	int16_t A = 0;
	int16_t B = 0;
	int32_t C = 0;

	constexpr CSLine() = default;
	// A and B keep their low 16 bits.
	CSLine(int a, int b, int c) : A(Detail::Low16(a)), B(Detail::Low16(b)), C(c)
	{
		LOBJ_CHECK(A != 0 || B != 0);
	}
	CSLine(const CSPoint& p1, const CSPoint& p2)
	    : A(Detail::Low16(p1.y - p2.y)), B(Detail::Low16(p2.x - p1.x)),
	      C(int32_t{p1.x} * p2.y - int32_t{p1.y} * p2.x)
	{
		LOBJ_CHECK(!(p1 == p2));
	}
	CSLine(const CSPoint& p, const CSVector& v) : CSLine(checkedVector(p, v), p + v) {}
	explicit CSLine(const CSSegment& s) : CSLine(s.start, s.end) {}
	// A and B keep their low 16 bits, C its low 32 bits.
	explicit CSLine(const CLine& line)
	    : CSLine(line.A, line.B, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(line.C))))
	{
	}

	static CSLine Penpendicular(const CSLine& line, const CSPoint& p);
	static CSLine Parallel(const CSLine& line, const CSPoint& p);

	constexpr CSVector GetNormalVector() const { return {A, B}; }
	constexpr CSVector GetDirectionVector() const { return {B, Detail::Low16(-A)}; }
	void NormalizeDirection();

	bool IsParrallel(const CSLine& other) const { return int32_t{A} * other.B - int32_t{other.A} * B == 0; }
	bool IsPenpendicular(const CSLine& other) const
	{
		return int32_t{A} * other.A + int32_t{B} * other.B == 0;
	}
	bool IsEqual(const CSLine& other) const;
	bool IsEqualNoDirection(const CSLine& other) const;
	bool operator==(const CSLine& other) const { return IsEqualNoDirection(other); }

	// Exact line value, formed in 64 bits so that no partial sum wraps.
	constexpr int64_t Value(const CSPoint& p) const { return int64_t{A} * p.x + int64_t{B} * p.y + C; }
	constexpr Line::TPointSide GetPointSide(const CSPoint& p) const { return Line::SideOf(Value(p)); }
	constexpr bool Contains(const CSPoint& p) const { return Value(p) == 0; }
	constexpr bool Contains(const CSSegment& s) const { return Contains(s.start) && Contains(s.end); }

private:
	static const CSPoint& checkedVector(const CSPoint& p, const CSVector& v)
	{
		LOBJ_CHECK(!v.IsZero());
		return p;
	}
};

class CFLine
{
public:
	double A = 0;
	double B = 0;
	double C = 0;

	constexpr CFLine() = default;
	CFLine(double a, double b, double c);
	CFLine(const CFPoint& p1, const CFPoint& p2);
	CFLine(const CFPoint& p, const CFVector& v) : CFLine(p, p + v) {}
	explicit CFLine(const CFSegment& s) : CFLine(s.start, s.end) {}
	explicit CFLine(const CLine& line) : CFLine(line.A, line.B, static_cast<double>(line.C)) {}
	// Through two homogeneous points, at most one of them at infinity.
	CFLine(const CHomogeneousPoint& p1, const CHomogeneousPoint& p2);

	static CFLine Penpendicular(const CFLine& line, const CFPoint& p)
	{
		return CFLine(p, CFPoint(p.x + line.A, p.y + line.B));
	}
	static CFLine Parallel(const CFLine& line, const CFPoint& p)
	{
		return CFLine(p, CFPoint(p.x + line.B, p.y - line.A));
	}
	// The bisector of the acute angle when acute is set, else of the angle between the directions.
	static CFLine Bisector(const CFLine& a, const CFLine& b, bool acute);

	constexpr CFVector GetNormalVector() const { return {A, B}; }
	constexpr CFVector GetDirectionVector() const { return {B, -A}; }
	void NormalizeDirection();

	bool IsParallel(const CFLine& other) const { return std::abs(A * other.B - other.A * B) <= Precision; }
	bool IsPenpendicular(const CFLine& other) const
	{
		return std::abs(A * other.A + B * other.B) <= Precision;
	}
	bool IsEqual(const CFLine& other) const;
	bool IsEqualNoDirection(const CFLine& other) const;
	bool operator==(const CFLine& other) const { return IsEqualNoDirection(other); }

	Line::TPointSide GetPointSide(const CFPoint& p) const
	{
		const double value = SignedDistance(p);
		return std::abs(value) <= Precision ? Line::PS_OnLine
		                                    : (value > 0 ? Line::PS_Positive : Line::PS_Negative);
	}
	bool Contains(const CFPoint& p) const { return std::abs(SignedDistance(p)) <= Precision; }
	bool Contains(const CFSegment& s) const { return Contains(s.start) && Contains(s.end); }

	double AcuteAngleCosine(const CFLine& other) const
	{
		return std::min(std::abs(A * other.A + B * other.B), 1.0);
	}
	constexpr double SignedDistance(const CFPoint& p) const { return A * p.x + B * p.y + C; }
	// 0 when the ends lie strictly on opposite sides, else the end value of smaller magnitude.
	double SignedDistance(const CFSegment& s) const;
	// Over the edges in order, the edge value of least magnitude; the largest double for no vertex.
	double SignedDistance(const CFPolygon& polygon) const;

	// The coordinate of p's foot along the direction.
	constexpr double ProjectionCoordinate(const CFPoint& p) const { return B * p.x - A * p.y; }
	// The coordinates of the two ends, lower first.
	CFInterval ProjectionInterval(const CFSegment& s) const;
	// The lowest and highest vertex coordinates; a polygon without vertices is a contract violation.
	CFInterval ProjectionInterval(const CFPolygon& polygon) const;
	CFPoint PointByProjection(double t) const;
	CFSegment SegmentByProjection(CFInterval interval) const;

	// The foot of the perpendicular from p.
	CFPoint Projection(const CFPoint& p) const;
	CFSegment Projection(const CFSegment& s) const { return {Projection(s.start), Projection(s.end)}; }
	// The vertices (not their feet) with the lowest and the highest coordinate; the earlier wins ties.
	CFSegment Projection(const CFPolygon& polygon) const;

private:
	void normalize();
};

// The side of p relative to the line through p1 and then p2, as that line decides it, without
// building the line; p1 and p2 must not coincide.
inline Line::TPointSide GetPointSide(const LObj::CPoint& p1, const LObj::CPoint& p2, const LObj::CPoint& p)
{
	return CLine(p1, p2).GetPointSide(p);
}
inline Line::TPointSide GetPointSide(const CSPoint& p1, const CSPoint& p2, const CSPoint& p)
{
	return CSLine(p1, p2).GetPointSide(p);
}
inline Line::TPointSide GetPointSide(const CFPoint& p1, const CFPoint& p2, const CFPoint& p)
{
	const double a = p1.y - p2.y;
	const double b = p2.x - p1.x;
	LOBJ_CHECK(std::abs(a) + std::abs(b) > Precision);
	const double value = (a * (p.x - p1.x) + b * (p.y - p1.y)) / std::sqrt(a * a + b * b);
	return std::abs(value) <= Precision ? Line::PS_OnLine
	                                    : (value > 0 ? Line::PS_Positive : Line::PS_Negative);
}

} // namespace Cobalt::Geometry
