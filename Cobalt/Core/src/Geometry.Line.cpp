/*
 * Integer lines compared exactly, without tolerance or scaling. Products are widened before they
 * are formed.
 */
#include <Cobalt.Geometry.Line.h>

namespace Cobalt::Geometry {

// The normal (A, B) becomes (-B, A), and C makes the line pass through p: for y = 0 and p = (3,7)
// this gives -x + 3 = 0.
CLine CLine::Penpendicular(const CLine& line, const LObj::CPoint& p)
{
	return CLine(Detail::WrapSub(0, line.B), line.A, int64_t{p.x} * line.B - int64_t{p.y} * line.A);
}

CLine CLine::Parallel(const CLine& line, const LObj::CPoint& p)
{
	return CLine(line.A, line.B, -int64_t{line.A} * p.x - int64_t{line.B} * p.y);
}

void CLine::NormalizeDirection()
{
	if (B < 0) {
		A = Detail::WrapSub(0, A);
		B = Detail::WrapSub(0, B);
		// Negating as unsigned wraps for the lowest value instead of overflowing.
		C = static_cast<int64_t>(0 - static_cast<uint64_t>(C));
	}
}

bool CLine::IsEqualNoDirection(const CLine& other) const
{
	if (!IsParrallel(other)) {
		return false;
	}
	// The free terms agree; 128-bit products because C already takes 64 bits.
	using Wide = __int128;
	return B != 0 ? Wide{B} * other.C - Wide{other.B} * C == 0 : Wide{A} * other.C - Wide{other.A} * C == 0;
}

bool CLine::IsEqual(const CLine& other) const
{
	return IsEqualNoDirection(other) && !Line::HaveOppositeSigns(A, other.A) &&
	       !Line::HaveOppositeSigns(B, other.B);
}

} // namespace Cobalt::Geometry
