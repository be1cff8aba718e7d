#pragma once
// Row access to black-and-white engine images and the engine objects the helper creates by name.

#include <Image/Image.h>
#include <Image/ImageServices.h>
#include <Image/Region.h>
#include <Image/RleStroke.h>
#include <LObj/Errors.h>
#include <LObj/Object.h>

namespace Image::BWImageRows {

// Records of a row: its strokes and its terminator.
inline int RecordCount(const CRleStroke* row)
{
	const CRleStroke* end = row;
	while (!end->IsSentinel()) {
		end++;
	}
	return static_cast<int>(end - row) + 1;
}

// Room for the longest row of a width and its terminator.
inline int RowRoom(int width)
{
	return (width + 3) / 2;
}

// The run-length reader of a black-and-white image (the internal error for any other image).
const IRLEImageReader& Reader(const IImage* image);
IRLEImageWriter& Writer(IImage* image);
// A new white image with the description of a black-and-white image.
LObj::CPtr<IImage> CreateLike(const IImage* image);

// One row of an image, released when the lease ends (also when an exception passes).
class CRowLease
{
public:
	CRowLease(const IRLEImageReader& reader, int y) : reader(reader), y(y), row(reader.GetLine(y)) {}
	~CRowLease() { reader.ReleaseLine(y); }
	CRowLease(const CRowLease&) = delete;
	CRowLease& operator=(const CRowLease&) = delete;

	const CRleStroke* Row() const { return row; }

private:
	const IRLEImageReader& reader;
	int y;
	const CRleStroke* row;
};

// A region's bounding rectangle, when not empty, lies within [0, width] x [0, height].
void CheckRegionInside(const IRegion* region, int width, int height);

} // namespace Image::BWImageRows
