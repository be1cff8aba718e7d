#pragma once
// Lines, homogeneous points, segments, rigid transforms, polygons and quadrangles of the older
// geometry set. Everything is double precision except where integer points are accepted, and the
// one tolerance is GeometryOld::Epsilon = 1e-15 (not the 1e-8 of Cobalt::Geometry).
//
// Image axes: x to the right, y downward. A vertex order is positive when consecutive edges turn
// with a positive cross product, which is clockwise on screen.

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace LObj {
class CArchive;
}

namespace Cobalt::GeometryOld {

inline constexpr double Epsilon = 1e-15;

// The line a·x + b·y + c = 0 with normal (a, b) and direction (b, -a); normalised when a² + b² = 1.
// The default (0, 0, 0) is no line until assigned.
struct CTwoDimensionalLine
{
	double a = 0;
	double b = 0;
	double c = 0;

	constexpr CTwoDimensionalLine() = default;
	constexpr CTwoDimensionalLine(double a, double b, double c) : a(a), b(b), c(c) {}

	// Divides by the normal's length; then, when asked and b < 0, turns the line around.
	void Normalize(bool nonNegativeB);
	bool IsNormalized() const;
};

// Archive form: the three doubles a, b, c, without version or framing.
LObj::CArchive& operator<<(LObj::CArchive& archive, const CTwoDimensionalLine& line);
LObj::CArchive& operator>>(LObj::CArchive& archive, CTwoDimensionalLine& line);

// The point (x/w, y/w); at infinity when |w| <= Epsilon, (x, y) then being a direction.
struct CHomogeneousPoint
{
	double x = 0;
	double y = 0;
	double w = 1;

	constexpr CHomogeneousPoint() = default;
	CHomogeneousPoint(double x, double y, double w, bool normalizeSign) { SetPoint(x, y, w, normalizeSign); }
	explicit CHomogeneousPoint(const CFPoint& point) { SetPoint(point); }

	// With normalizeSign, a negative w negates all three values.
	void SetPoint(double x, double y, double w, bool normalizeSign);
	void SetPoint(const CFPoint& point) { SetPoint(point.x, point.y, 1, false); }
	// The finite point; a point at infinity is a contract violation.
	CFPoint GetPt() const;
	bool IsPointAtInfinity() const;
};

struct CFLineSegment
{
	CFPoint start;
	CFPoint end;

	constexpr CFLineSegment() = default;
	constexpr CFLineSegment(const CFPoint& start, const CFPoint& end) : start(start), end(end) {}
};

struct CLineSegment
{
	LObj::CPoint start;
	LObj::CPoint end;

	constexpr CLineSegment() = default;
	constexpr CLineSegment(const LObj::CPoint& start, const LObj::CPoint& end) : start(start), end(end) {}
};

// The rigid map T(x, y) = (c·x + s·y + tx, -s·x + c·y + ty), s and c the sine and cosine of an angle.
// The valued constructors require s² + c² = 1 within Epsilon; the default is all zeros.
class CTwoDimensionalRotationAndTranslation
{
public:
	double s = 0;
	double c = 0;
	double tx = 0;
	double ty = 0;

	constexpr CTwoDimensionalRotationAndTranslation() = default;
	CTwoDimensionalRotationAndTranslation(double s, double c, const CFSize& translation);
	// T(origin) = (0, 0).
	CTwoDimensionalRotationAndTranslation(double s, double c, const CFPoint& origin);
	// T(origin) = target.
	CTwoDimensionalRotationAndTranslation(double s, double c, const CFPoint& origin, const CFPoint& target);

	CFPoint Transform(const CFPoint& p) const { return {c * p.x + s * p.y + tx, -s * p.x + c * p.y + ty}; }
	CFPoint RotateOnly(const CFPoint& p) const { return {c * p.x + s * p.y, -s * p.x + c * p.y}; }
	CFPoint InverseTransform(const CFPoint& p) const
	{
		return {c * (p.x - tx) - s * (p.y - ty), s * (p.x - tx) + c * (p.y - ty)};
	}
	CFPoint InverseRotateOnly(const CFPoint& p) const { return {c * p.x - s * p.y, s * p.x + c * p.y}; }
	// The images of a line, normalised.
	CTwoDimensionalLine Transform(const CTwoDimensionalLine& line) const;
	CTwoDimensionalLine InverseTransform(const CTwoDimensionalLine& line) const;

private:
	void checkRotation() const;
};

// Polygons as plain point arrays, closed implicitly (edge i runs from vertex i to vertex i + 1 mod n).
class CPolygon : public LObj::CFastArray<LObj::CPoint, 4>
{
public:
	using CFastArray::CFastArray;
};

class CFPolygon : public LObj::CFastArray<CFPoint, 4>
{
public:
	using CFastArray::CFastArray;
	CFPolygon() = default;
	explicit CFPolygon(const CPolygon& polygon);

	// Each coordinate rounded half away from zero.
	CPolygon CreatePolygon() const;
};

// Four corners; copying one that does not hold exactly four is a contract violation.
class CQuadrangle : public CFPolygon
{
public:
	CQuadrangle() : CFPolygon{CFPoint(), CFPoint(), CFPoint(), CFPoint()} {}
	CQuadrangle(const CFPoint& p0, const CFPoint& p1, const CFPoint& p2, const CFPoint& p3)
	    : CFPolygon{p0, p1, p2, p3}
	{
	}
	explicit CQuadrangle(const CFPolygon& polygon) : CFPolygon(checked(polygon)) {}
	CQuadrangle(const CQuadrangle& other) : CFPolygon(checked(other)) {}
	CQuadrangle& operator=(const CQuadrangle& other)
	{
		CFPolygon::operator=(checked(other));
		return *this;
	}

private:
	static const CFPolygon& checked(const CFPolygon& polygon);
};

} // namespace Cobalt::GeometryOld
