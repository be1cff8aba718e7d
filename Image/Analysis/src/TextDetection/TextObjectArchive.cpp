/*
 * Stores lists of integer points as a count followed by the points and reads them back in the same
 * order, one reader accepting exactly four points and the other whatever count was stored, zero
 * included.
 */
#include "TextObjectArchive.h"

namespace Image::TextObjectArchive {

using namespace Cobalt::Geometry;

namespace {

constexpr int storedPointSize = 2 * sizeof(int32_t);

} // namespace

void WritePoints(LObj::CArchive& archive, const LObj::CPoint* begin, const LObj::CPoint* end)
{
	archive.WriteCount(static_cast<int>(end - begin));
	for (const LObj::CPoint* point = begin; point != end; point++) {
		archive << *point;
	}
}

CFixedPolygon<4> ReadQuadrangle(LObj::CArchive& archive)
{
	// The count is checked before the first corner is read, so the fixed array of four can neither
	// overrun nor stay partly filled.
	if (archive.ReadCount(storedPointSize) != 4) {
		archive.ThrowBadArchive();
	}
	LObj::CPoint corners[4];
	for (LObj::CPoint& corner : corners) {
		archive >> corner;
	}
	return CFixedPolygon<4>(CPolygon::ConstructFromPointsArray(corners, 4));
}

CPolyline ReadPolyline(LObj::CArchive& archive)
{
	const int count = archive.ReadCount(storedPointSize);
	CPolyline polyline;
	for (int i = 0; i < count; i++) {
		LObj::CPoint point;
		archive >> point;
		polyline.Add(point);
	}
	return polyline;
}

} // namespace Image::TextObjectArchive
