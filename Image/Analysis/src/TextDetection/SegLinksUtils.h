#pragma once
// The geometry of SegLinks words: a word's direction, quadrangle and size fitted from its segments.
// Shared by the segment decoding, the word merger and the text-line corrector.
//
// Functions that take a segment list require at least one segment (the internal error otherwise),
// except isWordLongEnough, which answers false below three.

#include <Image/SegLinks.h>

#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image::SegLinkUtils {

using CQuadrangle = LObj::CVector<CFPoint, 4>;

// Rotation by `angle` about `centre`, y downward: x' = cx + (x - cx) cos a - (y - cy) sin a,
// y' = cy + (x - cx) sin a + (y - cy) cos a.
CFPoint Rotate(const CFPoint& point, double angle, CFPoint centre);
Cobalt::Geometry::CFPolygon Rotate(const Cobalt::Geometry::CFPolygon& polygon, double angle, CFPoint centre);
// The corners (left, top), (right, top), (right, bottom), (left, bottom), rotated.
CQuadrangle Rotate(const CFRect& rect, double angle, CFPoint centre);

// Angle, SegmentHeight, Quadrangle, Width and Height of the word made of the segments, in the
// direction computeWordDirection gives, or in the given one.
void FillSegLinksTextArea(CSegLinksTextArea& area, const LObj::CArray<CSegmentPolygon>& segments);
void FillSegLinksTextArea(CSegLinksTextArea& area, const LObj::CArray<CSegmentPolygon>& segments,
                          double angle);

// The regression angle of the centres for a long enough word, else the mean segment angle.
double computeWordDirection(const LObj::CArray<CSegmentPolygon>& segments);
double getAverageHeight(const LObj::CArray<CSegmentPolygon>& segments);
// The circular mean: atan2(mean sin, mean cos).
double getAverageAngle(const LObj::CArray<CSegmentPolygon>& segments);
// The direction of the orthogonal-regression line through the centres, in [-pi/2, pi/2]; -pi/2 when
// three or more centres show no direction. At least two segments.
double getRegressionAngle(const LObj::CArray<CSegmentPolygon>& segments);
CFPoint getSegmentsCenterPoint(const LObj::CArray<CSegmentPolygon>& segments);
// At least three segments, and a centre farther from the mean centre than the mean height.
bool isWordLongEnough(const LObj::CArray<CSegmentPolygon>& segments);
// The box of the segments in the word's frame, the highest and lowest fifth of their tops and
// bottoms ignored as outliers, turned back into the image.
CQuadrangle getWordQuadrangle(const LObj::CArray<CSegmentPolygon>& segments, double angle);
// The extents of the quadrangle along (cx) and across (cy) the angle.
CFSize getWordSize(const CQuadrangle& quadrangle, double angle);

} // namespace Image::SegLinkUtils
