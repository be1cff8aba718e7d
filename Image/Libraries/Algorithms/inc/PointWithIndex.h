#pragma once
// A point's rounded position and its index in the caller's point array: the element of the point
// trees that find neighbours of described points.

namespace Image {

struct CPointWithIndex
{
	int x;
	int y;
	int index;
};

} // namespace Image
