/*
 * Walks from one pixel to another in single steps along x or y, the axis chosen by an integer
 * error term. Next moves before it returns, so the start itself is not returned. One step past the
 * end is allowed; after it Next fails until ResetToStart.
 */
#include <RasterLineSegmentIterator.h>

#include <LObj/Errors.h>

#include <cstdlib>

namespace Image {

CRasterLineSegmentIterator::CRasterLineSegmentIterator(LObj::CPoint from, LObj::CPoint to)
    : start(from), end(to), current(from), error(0), isBeyondEnd(false), dx(std::abs(to.x - from.x)),
      dy(std::abs(to.y - from.y)), xStep(to.x > from.x ? 1 : -1), yStep(to.y > from.y ? 1 : -1)
{
	error = dx - dy;
}

void CRasterLineSegmentIterator::ResetToStart()
{
	isBeyondEnd = false;
	current = start;
	error = dx - dy;
}

LObj::CPoint CRasterLineSegmentIterator::Next()
{
	LOBJ_CHECK(!isBeyondEnd);
	isBeyondEnd = current == end;
	// From (0,0) to (2,1) the error runs 1, 0, -1: two steps in x, then one in y.
	if (2 * error > -dy) {
		error -= dy;
		current.x += xStep;
	} else {
		error += dx;
		current.y += yStep;
	}
	return current;
}

} // namespace Image
