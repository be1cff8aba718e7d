#pragma once
// Text fragments on axis-parallel boxes for the line-tracking tests: the central polyline runs
// along the box's middle from left to right.

#include <LinesTrackerTextFragment.h>

#include <Cobalt.Geometry.Polygon.h>

namespace LineTrackingTests {

inline Image::LineTrackerTextFragment::CTextFragment BoxFragment(int left, int top, int width, int height)
{
	const LObj::CPoint corners[] = {
	    {left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}};
	const int y = top + height / 2;
	return Image::LineTrackerTextFragment::CTextFragment(
	    Cobalt::Geometry::CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(corners, 4)),
	    Cobalt::Geometry::CPolyline::ConstructFromPointsArray({{left, y}, {left + width, y}}), 0);
}

} // namespace LineTrackingTests
