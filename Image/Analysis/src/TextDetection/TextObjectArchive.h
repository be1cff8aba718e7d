#pragma once
// The point lists of the text objects' archives: an int32 count, then x and y of each point as
// int32.

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Polyline.h>

#include <LObj/Archive.h>

namespace Image::TextObjectArchive {

void WritePoints(LObj::CArchive& archive, const LObj::CPoint* begin, const LObj::CPoint* end);
// A stored count other than 4 is ERR_BAD_ARCHIVE.
Cobalt::Geometry::CFixedPolygon<4> ReadQuadrangle(LObj::CArchive& archive);
Cobalt::Geometry::CPolyline ReadPolyline(LObj::CArchive& archive);

} // namespace Image::TextObjectArchive
