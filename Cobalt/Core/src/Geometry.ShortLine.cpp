#include <Cobalt.Geometry.Line.h>

namespace Cobalt::Geometry {

// Both lines go through p and p + a vector formed in int16, as the (point, vector) constructor does.
CSLine CSLine::Penpendicular(const CSLine& line, const CSPoint& p)
{
	return CSLine(p, CSVector(line.A, line.B));
}

CSLine CSLine::Parallel(const CSLine& line, const CSPoint& p)
{
	return CSLine(p, CSVector(line.B, Detail::Low16(-line.A)));
}

void CSLine::NormalizeDirection()
{
	if (B < 0) {
		A = Detail::Low16(-A);
		B = Detail::Low16(-B);
		C = Detail::WrapSub(0, C);
	}
}

bool CSLine::IsEqualNoDirection(const CSLine& other) const
{
	if (!IsParrallel(other)) {
		return false;
	}
	return B != 0 ? int64_t{B} * other.C - int64_t{other.B} * C == 0
	              : int64_t{A} * other.C - int64_t{other.A} * C == 0;
}

bool CSLine::IsEqual(const CSLine& other) const
{
	return IsEqualNoDirection(other) && !Line::HaveOppositeSigns(A, other.A) &&
	       !Line::HaveOppositeSigns(B, other.B);
}

} // namespace Cobalt::Geometry
