#pragma once
// Relations of points, segments and lines in the three coordinate families: coincidence, contact,
// meeting points, squared distances, rotations and the overlap of rects.
//
// HasIntersection is true when the figures touch or cross. TryIntersect reports no meeting point by
// returning false and leaves its output untouched; Intersect treats that as a contract violation.
// Argument order never changes a result. Integer and short decisions are exact within the ranges
// documented with CLine, CSLine and CDistance; the floating family uses Precision.

#include <Cobalt.Geometry.Distance.h>
#include <Cobalt.Geometry.HomogeneousPoint.h>
#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Vector.h>

namespace Cobalt::Geometry {

// Coincidence: exact for integer and short points, |dx| + |dy| <= Precision for floating ones.
constexpr bool AreCoinciding(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return a == b;
}
constexpr bool AreCoinciding(const CSPoint& a, const CSPoint& b)
{
	return a == b;
}
inline bool AreCoinciding(const CFPoint& a, const CFPoint& b)
{
	return std::abs(a.x - b.x) + std::abs(a.y - b.y) <= Precision;
}

bool HasIntersection(const CSegment& a, const CSegment& b);
bool HasIntersection(const CSSegment& a, const CSSegment& b);
bool HasIntersection(const CFSegment& a, const CFSegment& b);
bool HasIntersection(const CSegment& segment, const CLine& line);
bool HasIntersection(const CSSegment& segment, const CSLine& line);
bool HasIntersection(const CFSegment& segment, const CFLine& line);
inline bool HasIntersection(const CLine& a, const CLine& b)
{
	return !a.IsParrallel(b);
}
inline bool HasIntersection(const CSLine& a, const CSLine& b)
{
	return !a.IsParrallel(b);
}
inline bool HasIntersection(const CFLine& a, const CFLine& b)
{
	return !a.IsParallel(b);
}

// A meeting point; for collinear overlapping segments the centre of the shared stretch.
bool TryIntersect(const CFSegment& a, const CFSegment& b, CFPoint& point);
bool TryIntersect(const CFSegment& segment, const CFLine& line, CFPoint& point);
inline bool TryIntersect(const CFLine& line, const CFSegment& segment, CFPoint& point)
{
	return TryIntersect(segment, line, point);
}
// The crossing point; false for parallel or identical lines.
bool TryIntersect(const CFLine& a, const CFLine& b, CFPoint& point);

// The crossing as a homogeneous point: at infinity for parallel lines, and the point at infinity of
// the first line for identical lines.
CHomogeneousPoint Intersect(const CFLine& a, const CFLine& b);
CFPoint Intersect(const CFSegment& a, const CFSegment& b);
CFPoint Intersect(const CFSegment& segment, const CFLine& line);
inline CFPoint Intersect(const CFLine& line, const CFSegment& segment)
{
	return Intersect(segment, line);
}

// Squared distances.
inline CDistance Distance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	const int64_t dx = int64_t{a.x} - b.x;
	const int64_t dy = int64_t{a.y} - b.y;
	return CDistance(static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy), 1);
}
inline CSDistance Distance(const CSPoint& a, const CSPoint& b)
{
	const CSVector d(b, a);
	return CSDistance(CSVector::SquaredLength(d), 1);
}
inline CFDistance Distance(const CFPoint& a, const CFPoint& b)
{
	const double dx = a.x - b.x;
	const double dy = a.y - b.y;
	return CFDistance(dx * dx + dy * dy);
}

CDistance Distance(const LObj::CPoint& point, const CSegment& segment);
CSDistance Distance(const CSPoint& point, const CSSegment& segment);
CFDistance Distance(const CFPoint& point, const CFSegment& segment);
CDistance Distance(const LObj::CPoint& point, const CLine& line);
CSDistance Distance(const CSPoint& point, const CSLine& line);
CFDistance Distance(const CFPoint& point, const CFLine& line);
CDistance Distance(const CSegment& a, const CSegment& b);
CSDistance Distance(const CSSegment& a, const CSSegment& b);
CFDistance Distance(const CFSegment& a, const CFSegment& b);
CDistance Distance(const CSegment& segment, const CLine& line);
CSDistance Distance(const CSSegment& segment, const CSLine& line);
CFDistance Distance(const CFSegment& segment, const CFLine& line);

inline CDistance Distance(const CSegment& segment, const LObj::CPoint& point)
{
	return Distance(point, segment);
}
inline CSDistance Distance(const CSSegment& segment, const CSPoint& point)
{
	return Distance(point, segment);
}
inline CFDistance Distance(const CFSegment& segment, const CFPoint& point)
{
	return Distance(point, segment);
}
inline CDistance Distance(const CLine& line, const LObj::CPoint& point)
{
	return Distance(point, line);
}
inline CSDistance Distance(const CSLine& line, const CSPoint& point)
{
	return Distance(point, line);
}
inline CFDistance Distance(const CFLine& line, const CFPoint& point)
{
	return Distance(point, line);
}
inline CDistance Distance(const CLine& line, const CSegment& segment)
{
	return Distance(segment, line);
}
inline CSDistance Distance(const CSLine& line, const CSSegment& segment)
{
	return Distance(segment, line);
}
inline CFDistance Distance(const CFLine& line, const CFSegment& segment)
{
	return Distance(segment, line);
}

// Area of the intersection over area of the union; 0 when one rect is empty, and two empty rects
// are a contract violation.
double JaccardIndex(const LObj::CRect& a, const LObj::CRect& b);
double JaccardIndex(const CSRect& a, const CSRect& b);
double JaccardIndex(const CFRect& a, const CFRect& b);

// Turns p about the centre by the angle in radians (clockwise on the image for a positive angle);
// integer results are rounded half away from zero, short ones keep their low 16 bits.
LObj::CPoint RotatePoint(const LObj::CPoint& p, double angle, const LObj::CPoint& centre);
CSPoint RotatePoint(const CSPoint& p, double angle, const CSPoint& centre);
CFPoint RotatePoint(const CFPoint& p, double angle, const CFPoint& centre);

} // namespace Cobalt::Geometry
