/*
 * Writes polygons and polylines as points separated by semicolons and reads them back, relying on
 * the text form of a single point in both directions.
 */
#include <Cobalt.Geometry.TextForm.h>

namespace LObj {

namespace {

template <class TShape> CUnicodeString shapeText(const TShape& shape)
{
	CArray<CUnicodeString> parts;
	for (const CPoint& point : shape) {
		parts.Add(UnicodeStr(point));
	}
	return JoinStrings(parts, L";");
}

template <class TShape> bool readShape(const CUnicodeString& text, TShape& shape)
{
	CArray<CUnicodeString> parts;
	SplitStringsByDelimiter(text, L";", parts);
	CArray<CPoint> points;
	for (const CUnicodeString& part : parts) {
		// Empty pieces are skipped, so a trailing semicolon is accepted and an empty text means no
		// points.
		if (part.IsEmpty()) {
			continue;
		}
		CPoint point;
		if (!Value(part, point)) {
			return false;
		}
		points.Add(point);
	}
	// The shape is assigned after the last point has parsed, so a failed read leaves it unchanged.
	shape = TShape::ConstructFromPointsArray(points.GetPtr(), points.Size());
	return true;
}

} // namespace

CUnicodeString UnicodeStr(const Cobalt::Geometry::CPolygon& polygon)
{
	return shapeText(polygon);
}
CUnicodeString UnicodeStr(const Cobalt::Geometry::CPolyline& polyline)
{
	return shapeText(polyline);
}
bool Value(const CUnicodeString& text, Cobalt::Geometry::CPolygon& polygon)
{
	return readShape(text, polygon);
}
bool Value(const CUnicodeString& text, Cobalt::Geometry::CPolyline& polyline)
{
	return readShape(text, polyline);
}

} // namespace LObj
