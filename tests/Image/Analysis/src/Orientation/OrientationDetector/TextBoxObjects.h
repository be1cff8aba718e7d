#pragma once
// Detected objects for the tests of the text-objects manager and its users: CRAFT text objects on
// rectangles, with a central line along the rectangle, down its middle, or none.

#include <DetectedCRAFTTextObject.h>
#include <Quadrangle.h>

#include <Image/DetectedObjects.h>

#include <optional>
#include <vector>

namespace OrientationTest {

using Cobalt::Geometry::CFixedPolygon;
using LObj::CPoint;
using LObj::CPtr;
using LObj::CRect;

inline CFixedPolygon<4> box(const CRect& rect)
{
	return Image::CreateQuadrangle({CPoint(rect.left, rect.top), CPoint(rect.right, rect.top),
	                                CPoint(rect.right, rect.bottom), CPoint(rect.left, rect.bottom)},
	                               true);
}

// A text object on the rectangle whose central line runs along it (vertical: down the middle),
// or, with no direction, has no central line.
struct CTextBox
{
	CRect Rect;
	std::optional<bool> Vertical = false;
};

inline CPtr<Image::IDetectedObjects> objectsOf(const std::vector<CTextBox>& boxes)
{
	const CPtr<Image::IDetectedObjects> objects = Image::CreateDetectedObjects();
	for (const CTextBox& item : boxes) {
		const CRect& r = item.Rect;
		Cobalt::Geometry::CPolyline centre;
		if (item.Vertical.has_value()) {
			centre =
			    *item.Vertical
			        ? Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
			              {CPoint((r.left + r.right) / 2, r.top), CPoint((r.left + r.right) / 2, r.bottom)})
			        : Cobalt::Geometry::CPolyline::ConstructFromPointsArray(
			              {CPoint(r.left, (r.top + r.bottom) / 2), CPoint(r.right, (r.top + r.bottom) / 2)});
		}
		objects->Add(Image::CreateCRAFTTextObject(box(r), centre, 0.9).Ptr());
	}
	return objects;
}

} // namespace OrientationTest
