/*
 * Combines, filters, converts and measures black-and-white images held as rows of strokes, each
 * row closed by a sentinel record. Code that writes an image goes row by row: the writer lends a
 * buffer, the end of the row is set, and only then is the row committed. Conversions to and from
 * run-length images and regions copy rows whole, sentinel included, because the length of a row is
 * known only by scanning to it. Formats and sizes are checked before the rows are touched, and a
 * failed check ends the call.
 */
#include <BWImageHelper.h>

#include "BWImageRows.h"

#include <ImageServicesFacades.h>

#include <RLELine.h>

#include <cstring>
#include <memory>

namespace Image {

using BWImageRows::CRowLease;

namespace {

struct CImageSize
{
	int Width;
	int Height;
};

CImageSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return {info->GetWidth(), info->GetHeight()};
}

// Two images of one size, each black-and-white.
CImageSize checkPair(const IImage* a, const IImage* b)
{
	// Called only for its checks: a null image, or one that is not black-and-white, fails here
	// before its size is read.
	BWImageRows::Reader(a);
	BWImageRows::Reader(b);
	const CImageSize sizeA = sizeOf(a);
	const CImageSize sizeB = sizeOf(b);
	LOBJ_CHECK(sizeA.Width == sizeB.Width && sizeA.Height == sizeB.Height);
	return sizeA;
}

LObj::CPtr<IImage> createImage(int width, int height, int resolution)
{
	LObj::CPtr<IImage> result = CreateImageServices()->CreateBWImage(width, height, resolution);
	LOBJ_CHECK(result != nullptr);
	return result;
}

// Writes a copy of the row as row y of the image.
void writeRow(IRLEImageWriter& writer, int y, const CRleStroke* row)
{
	// The count includes the sentinel, so the buffer has room for the whole copy; a white row
	// still asks for one record.
	const int records = BWImageRows::RecordCount(row);
	CRleStroke* buffer = writer.GetLineBuffer(y, records);
	writer.SetLineEnd(y, RLELine::CopyLine(row, buffer, 1));
	writer.CommitLine(y);
}

// End is exclusive: the strokes {2, 5} and {7, 8} give 3 + 1 = 4, and a row with only its sentinel
// gives 0.
int blackInRow(const CRleStroke* row)
{
	int black = 0;
	for (; !row->IsSentinel(); row++) {
		black += row->End - row->Start;
	}
	return black;
}

// White unless black pixels are more than half of the area.
int prevalentColor(int64_t black, int64_t area)
{
	// Doubling avoids a fraction and lets a tie go to white: with area 10, 5 black pixels give 10
	// <= 10, white, while 6 give 12, black. A zero area gives white.
	return 2 * black <= area ? CBWImageHelper::WhiteColor : CBWImageHelper::BlackColor;
}

// Appends one row, terminator included, to run-length data of fixed capacity.
class CRleDataWriter
{
public:
	explicit CRleDataWriter(CRLEImageData& data) : next(data.Lines()), end(data.Lines() + data.Capacity()) {}

	void Append(const CRleStroke* row)
	{
		const int records = BWImageRows::RecordCount(row);
		// The room is checked before the copy, so a row that is too long fails without writing
		// past the end; filling the capacity exactly is allowed.
		LOBJ_CHECK(end - next >= records);
		std::memcpy(next, row, records * sizeof(CRleStroke));
		next += records;
	}

private:
	CRleStroke* next;
	CRleStroke* end;
};

// The step along rows, then, through the transposed image, along columns; each intermediate image
// goes as soon as the next one exists.
template <class TStep> LObj::CPtr<IImage> inBothDirections(const IImage* image, TStep step)
{
	LObj::CPtr<IImage> result = step(image);
	result = TransposeBWImage(result.Ptr(), nullptr);
	result = step(result.Ptr());
	return TransposeBWImage(result.Ptr(), nullptr);
}

} // namespace

// Or and And of two rows: the result never needs more room than any row of the width.
static LObj::CPtr<IImage> makeOp(const IImage* a, const IImage* b,
                                 CRleStroke* (*op)(const CRleStroke* rowA, const CRleStroke* rowB,
                                                   CRleStroke* out))
{
	const CImageSize size = checkPair(a, b);
	LObj::CPtr<IImage> result = BWImageRows::CreateLike(a);
	const IRLEImageReader& readerA = BWImageRows::Reader(a);
	const IRLEImageReader& readerB = BWImageRows::Reader(b);
	IRLEImageWriter& writer = BWImageRows::Writer(result.Ptr());
	for (int y = 0; y < size.Height; y++) {
		const CRowLease rowA(readerA, y);
		const CRowLease rowB(readerB, y);
		// Room for the worst case is asked for because the length of the result is known only
		// after op: width 5 can hold {0, 1}, {2, 3}, {4, 5} and the sentinel, 4 records, and (5 +
		// 3) / 2 is 4.
		CRleStroke* buffer = writer.GetLineBuffer(y, BWImageRows::RowRoom(size.Width));
		writer.SetLineEnd(y, op(rowA.Row(), rowB.Row(), buffer));
		writer.CommitLine(y);
	}
	return result;
}

LObj::CPtr<IImage> CBWImageHelper::AddBWImages(const IImage* a, const IImage* b)
{
	return makeOp(a, b, RLELine::Or);
}

LObj::CPtr<IImage> CBWImageHelper::MultiplyBWImages(const IImage* a, const IImage* b)
{
	return makeOp(a, b, RLELine::And);
}

LObj::CPtr<IImage> CBWImageHelper::SubtractBWImages(const IImage* a, const IImage* b)
{
	const CImageSize size = checkPair(a, b);
	LObj::CPtr<IImage> result = BWImageRows::CreateLike(a);
	const IRLEImageReader& readerA = BWImageRows::Reader(a);
	const IRLEImageReader& readerB = BWImageRows::Reader(b);
	IRLEImageWriter& writer = BWImageRows::Writer(result.Ptr());
	const int room = BWImageRows::RowRoom(size.Width);
	// One scratch row serves the whole image, since each Invert overwrites it; an inverted row is
	// again a row of this width and fits the same room.
	const std::unique_ptr<CRleStroke[]> inverted = std::make_unique<CRleStroke[]>(room);
	for (int y = 0; y < size.Height; y++) {
		const CRowLease rowA(readerA, y);
		const CRowLease rowB(readerB, y);
		// Subtracting b is And with its inverse. With width 10, a {2, 8} and b {4, 6}, the
		// inverted row is {0, 4}, {6, 10} and the result {2, 4}, {6, 8}.
		RLELine::Invert(rowB.Row(), inverted.get(), size.Width, 1);
		CRleStroke* buffer = writer.GetLineBuffer(y, room);
		writer.SetLineEnd(y, RLELine::And(rowA.Row(), inverted.get(), buffer));
		writer.CommitLine(y);
	}
	return result;
}

LObj::CPtr<IImage> CBWImageHelper::FilterLines(const IImage* image, int size)
{
	BWImageRows::Reader(image);
	LOBJ_CHECK(size >= 1);
	return inBothDirections(
	    image, [size](const IImage* step) { return FilterBWImageBlackStrokes(step, size, nullptr); });
}

LObj::CPtr<IImage> CBWImageHelper::ExpandBlack(const IImage* image, int width)
{
	BWImageRows::Reader(image);
	LOBJ_CHECK(width >= 1);
	return inBothDirections(
	    image, [width](const IImage* step) { return ExpandBWImageStrokes(step, width, false, nullptr); });
}

// Counts the sentinel of each row along with its strokes, so a white image of height 5 gives 5,
// not 0. FromImageToRLE relies on this sum as its exact capacity.
int CBWImageHelper::CalculateNumberOfStrokes(const IImage* image)
{
	const IRLEImageReader& reader = BWImageRows::Reader(image);
	const int height = sizeOf(image).Height;
	int records = 0;
	for (int y = 0; y < height; y++) {
		const CRowLease row(reader, y);
		records += BWImageRows::RecordCount(row.Row());
	}
	return records;
}

const IRLEImageReader& CBWImageHelper::rowReader(const IImage* image)
{
	return BWImageRows::Reader(image);
}

CRLEImage CBWImageHelper::FromImageToRLE(const IImage* image)
{
	const IRLEImageReader& reader = BWImageRows::Reader(image);
	const CImageSize size = sizeOf(image);
	LObj::CPtr<CRLEImageData> data =
	    CRLEImageData::Create(size.Width, size.Height, CalculateNumberOfStrokes(image));
	CRleDataWriter rows(*data);
	for (int y = 0; y < size.Height; y++) {
		const CRowLease row(reader, y);
		rows.Append(row.Row());
	}
	// The constructor requires a valid run-length image.
	return CRLEImage(data);
}

LObj::CPtr<IImage> CBWImageHelper::FromRLEToImage(CRLEImage rleImage, int resolution)
{
	LOBJ_CHECK(!rleImage.IsNull());
	LObj::CPtr<IImage> result = createImage(rleImage.Width(), rleImage.Height(), resolution);
	IRLEImageWriter& writer = BWImageRows::Writer(result.Ptr());
	const CRleStroke* row = rleImage.Lines();
	for (int y = 0; y < rleImage.Height(); y++) {
		writeRow(writer, y, row);
		// Rows lie one after another without an index, so the next one is found by stepping past
		// the sentinel of this one; the order from top to bottom cannot change.
		row += BWImageRows::RecordCount(row);
	}
	return result;
}

CRLEImage CBWImageHelper::FromRegionToRLE(const IRegion* region, const LObj::CSize& size)
{
	// Beyond these sizes no run-length image is valid, and the capacity would overflow.
	constexpr int maxSide = 32766;
	LOBJ_CHECK(region != nullptr && size.cx >= 0 && size.cx <= maxSide && size.cy >= 0 && size.cy <= maxSide);
	// At the largest sides this is 16384 * 32766 = 536838144 records, which an int still holds.
	LObj::CPtr<CRLEImageData> data =
	    CRLEImageData::Create(size.cx, size.cy, BWImageRows::RowRoom(size.cx) * size.cy);
	CRleDataWriter rows(*data);
	for (int y = 0; y < size.cy; y++) {
		rows.Append(region->GetLine(y));
	}
	return CRLEImage(data);
}

LObj::CPtr<IImage> CBWImageHelper::FromRegionToImage(const IRegion* region, const LObj::CSize& size,
                                                     int resolution)
{
	BWImageRows::CheckRegionInside(region, size.cx, size.cy);
	const LObj::CRect bounds = region->GetBoundingRect();
	LObj::CPtr<IImage> result = createImage(size.cx, size.cy, resolution);
	IRLEImageWriter& writer = BWImageRows::Writer(result.Ptr());
	for (int y = 0; y < size.cy; y++) {
		// Only rows within the vertical bounds of the region are asked of it; the rows above and
		// below are written as a lone sentinel, which is white.
		writeRow(writer, y, y >= bounds.top && y < bounds.bottom ? region->GetLine(y) : &SENTINEL_STROKE);
	}
	return result;
}

LObj::CPtr<IRegion> CBWImageHelper::FromImageToRegion(const IImage* image)
{
	const IRLEImageReader& reader = BWImageRows::Reader(image);
	const int height = sizeOf(image).Height;
	LObj::CArray<CRleStroke> rows;
	for (int y = 0; y < height; y++) {
		const CRowLease row(reader, y);
		const CRleStroke* stroke = row.Row();
		// Sentinels are copied too, as they are what separates the rows in the joined array.
		rows.Vector().insert(rows.Vector().end(), stroke, stroke + BWImageRows::RecordCount(stroke));
	}
	LObj::CPtr<IRegion> region = CreateRegion();
	region->FromRLELines(rows.IsEmpty() ? nullptr : rows.GetPtr(), height, LObj::CPoint(0, 0));
	return region;
}

int CBWImageHelper::CalculateBlackCount(const IImage* image)
{
	const IRLEImageReader& reader = BWImageRows::Reader(image);
	const int height = sizeOf(image).Height;
	int black = 0;
	for (int y = 0; y < height; y++) {
		const CRowLease row(reader, y);
		black += blackInRow(row.Row());
	}
	return black;
}

int CBWImageHelper::CalculateBlackCount(const IImage* image, const IRegion* region)
{
	const IRLEImageReader& reader = BWImageRows::Reader(image);
	const CImageSize size = sizeOf(image);
	BWImageRows::CheckRegionInside(region, size.Width, size.Height);
	const std::unique_ptr<CRleStroke[]> shared =
	    std::make_unique<CRleStroke[]>(BWImageRows::RowRoom(size.Width));
	int black = 0;
	for (int y = 0; y < size.Height; y++) {
		const CRowLease row(reader, y);
		RLELine::And(row.Row(), region->GetLine(y), shared.get());
		black += blackInRow(shared.get());
	}
	return black;
}

int CBWImageHelper::GetPrevalentColor(const IImage* image)
{
	const int black = CalculateBlackCount(image);
	const CImageSize size = sizeOf(image);
	return prevalentColor(black, int64_t{size.Width} * size.Height);
}

int CBWImageHelper::GetPrevalentColor(const IImage* image, const IRegion* region)
{
	const int black = CalculateBlackCount(image, region);
	// The count above has already checked that the region lies inside the image, so its area is
	// the right base for the half.
	return prevalentColor(black, region->GetArea());
}

} // namespace Image
