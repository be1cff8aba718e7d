#pragma once
// One-line text form of integer polygons and polylines: the object library's point texts joined by
// ";" in vertex order ("1,2;3,4;5,6"), the empty string for no points. Reading skips empty pieces
// (a leading, trailing or doubled ";") and leaves the target untouched when any piece is no point.

#include <Cobalt.Geometry.Polygon.h>
#include <Cobalt.Geometry.Polyline.h>

#include <LObj/Format.h>

namespace LObj {

CUnicodeString UnicodeStr(const Cobalt::Geometry::CPolygon& polygon);
CUnicodeString UnicodeStr(const Cobalt::Geometry::CPolyline& polyline);
bool Value(const CUnicodeString& text, Cobalt::Geometry::CPolygon& polygon);
bool Value(const CUnicodeString& text, Cobalt::Geometry::CPolyline& polyline);

} // namespace LObj
