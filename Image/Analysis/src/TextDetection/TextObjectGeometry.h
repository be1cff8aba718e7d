#pragma once
// The geometric rules by which the text objects derive their values from a text quadrangle T, a
// segment quadrangle K (the one the base lines lie on) and a central polyline L. Quadrangles are
// normalised; unknown directions are read as horizontal.

#include <Image/DetectedObjects.h>

namespace Image::TextObjectGeometry {

// A new region of the pixels inside the quadrangle, edges included.
LObj::CPtr<const IRegion> CreateQuadrangleRegion(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle);
Cobalt::Geometry::CFFixedPolygon<4> ToFloat(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle);
Cobalt::Geometry::CFSegment ToFloat(const Cobalt::Geometry::CSegment& segment);
// Vertical when the line's end points are further apart in y than in x; unknown below two points.
LObj::COptional<bool> IsVerticalLine(const Cobalt::Geometry::CPolyline& line);
// K0 -> K1 (vertical: K1 -> K2).
Cobalt::Geometry::CSegment UpperBase(const Cobalt::Geometry::CFixedPolygon<4>& k, bool vertical);
// K2 -> K3 (vertical: K3 -> K0): right to left for upright text.
Cobalt::Geometry::CSegment LowerBase(const Cobalt::Geometry::CFixedPolygon<4>& k, bool vertical);
// From the middle of the left side to the middle of the right side (vertical: top to bottom).
Cobalt::Geometry::CFSegment CentralBase(const Cobalt::Geometry::CFixedPolygon<4>& k, bool vertical);
// Each coordinate rounded half away from zero.
Cobalt::Geometry::CSegment Round(const Cobalt::Geometry::CFSegment& segment);
// The two-point central line of the quadrangle: between the middles of the left and right sides
// when they are at least as far apart as the middles of the top and bottom, else top to bottom.
Cobalt::Geometry::CPolyline CentralLine(const Cobalt::Geometry::CFixedPolygon<4>& t);

} // namespace Image::TextObjectGeometry
