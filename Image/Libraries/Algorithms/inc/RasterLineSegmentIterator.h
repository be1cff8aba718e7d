#pragma once
// A 4-connected walk over the integer pixels of a segment: every step changes exactly one coordinate
// by one, so a walk from (x0, y0) to (x1, y1) visits |x1 − x0| + |y1 − y0| + 1 points, both ends
// included. To visit every point, take GetCurrentPt() and then the points of Next() until IsBeyondEnd();
// to stop on the end point, loop while IsAtTheEnd() is false.

#include <LObj/Values.h>

namespace Image {

class CRasterLineSegmentIterator
{
public:
	CRasterLineSegmentIterator(LObj::CPoint from, LObj::CPoint to);

	// Back to the start point, to walk again.
	void ResetToStart();

	LObj::CPoint GetCurrentPt() const { return current; }
	bool IsAtTheEnd() const { return current == end; }
	// Set by the call of Next made on the end point.
	bool IsBeyondEnd() const { return isBeyondEnd; }
	// One step; returns the new current point. Calling it once the walk is beyond its end is an
	// internal error.
	LObj::CPoint Next();

private:
	LObj::CPoint start;
	LObj::CPoint end;
	LObj::CPoint current;
	int error = 0;
	bool isBeyondEnd = false;
	int dx = 0;
	int dy = 0;
	// +1 towards a larger end coordinate, −1 otherwise (also when the two are equal).
	int xStep = 0;
	int yStep = 0;
};

} // namespace Image
