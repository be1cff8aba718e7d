/*
 * Keeps a black-and-white image as rows of strokes laid end to end in one shared body, with a
 * terminator closing each row. Rows have no index, so queries and combinations walk the strokes
 * from the top and step over each terminator to reach the next row. Copies of an image can share a
 * body, and code that wants to write must first go through exclusive(), which duplicates a shared
 * one. New bodies are filled row by row and then wrapped by adopt(), which skips the validity
 * check that the public constructor from a body makes.
 */
#include <RLEImage.h>

#include "RLEImageRows.h"
#include "RLELineWalk.h"

#include <RLELine.h>

#include <bit>
#include <climits>
#include <cstring>
#include <new>

using Image::CRleStroke;
using RLELine::Walk::IsTerminator;

// ---------------------------------------------------------------------------------------------------
// The body

void* CRLEImageData::operator new(std::size_t size, int capacity)
{
	// The strokes live in the same block, straight after the object. The two extra slots hold the
	// guard words written by the constructor, one on each side of the capacity.
	return ::operator new(size + (static_cast<std::size_t>(capacity) + 2) * sizeof(CRleStroke));
}

void CRLEImageData::operator delete(void* memory)
{
	::operator delete(memory);
}

// Matches the operator new that takes a capacity; the language calls this form if the constructor
// throws.
void CRLEImageData::operator delete(void* memory, int)
{
	::operator delete(memory);
}

CRLEImageData::CRLEImageData(int width, int height, int capacity)
    : capacity(capacity), height(height), width(width)
{
	// Only the guards are written here, and IsValidImage later compares both. The row slots
	// between them are left for the creator to fill.
	area()[0] = CRleStroke::Sentinel;
	RLELine::Walk::SetWord(area()[capacity + 1], AFTER_IMAGE_STROKE);
}

const CRleStroke* CRLEImageData::area() const
{
	return reinterpret_cast<const CRleStroke*>(reinterpret_cast<const std::byte*>(this) +
	                                           sizeof(CRLEImageData));
}

CRleStroke* CRLEImageData::area()
{
	return reinterpret_cast<CRleStroke*>(reinterpret_cast<std::byte*>(this) + sizeof(CRLEImageData));
}

LObj::CPtr<CRLEImageData> CRLEImageData::Create(int width, int height, int capacity)
{
	LOBJ_CHECK(width >= 0 && height >= 0 && capacity >= 0);
	return LObj::CPtr<CRLEImageData>(new (capacity) CRLEImageData(width, height, capacity));
}

LObj::CPtr<CRLEImageData> CRLEImageData::Duplicate() const
{
	// The copy keeps the full capacity, so spare room after the last row survives duplication.
	LObj::CPtr<CRLEImageData> copy = Create(width, height, capacity);
	// Slots after the last row hold nothing: the rows are all there is to copy.
	const int used = RleRows::UsedSlots(Lines(), height);
	std::memcpy(copy->Lines(), Lines(), static_cast<std::size_t>(used) * sizeof(CRleStroke));
	return copy;
}

// ---------------------------------------------------------------------------------------------------
// Construction

CRLEImage::CRLEImage(LObj::CPtr<CRLEImageData> data)
{
	LOBJ_CHECK(data != nullptr);
	body = LObj::CCopyOnWritePtr<CRLEImageData>(data.Ptr());
	// Checked only after body is set, because IsValidImage reads the image through it and also
	// expects a positive reference count.
	LOBJ_CHECK(IsValidImage());
}

CRLEImage::CRLEImage(const uint8_t* bits, const LObj::CSize& size, int alignment, bool oneIsBlack)
{
	RleRows::CheckImageSize(size.cx, size.cy);
	LOBJ_CHECK(bits != nullptr && alignment >= 1);
	// BMP2RLE is given no capacity to stop at, so the body has to be large enough for the rows
	// before the conversion starts.
	LObj::CPtr<CRLEImageData> data =
	    CRLEImageData::Create(size.cx, size.cy, RleRows::FullCapacity(size.cx, size.cy));
	RLELine::BMP2RLE(bits, size.cx, data->Lines(), oneIsBlack, alignment, size.cy);
	body = LObj::CCopyOnWritePtr<CRLEImageData>(data.Ptr());
}

CRLEImage::CRLEImage(void*)
{
	LOBJ_CHECK(false);
}

void* CRLEImage::ToBitmap() const
{
	LOBJ_CHECK(false);
	return nullptr;
}

CRLEImage CRLEImage::CreateWhiteImage(const LObj::CSize& size)
{
	RleRows::CheckImageSize(size.cx, size.cy);
	// A white row is nothing but its terminator, so one slot per row is enough: a height of 3
	// takes 3 slots.
	LObj::CPtr<CRLEImageData> data = CRLEImageData::Create(size.cx, size.cy, size.cy);
	CRleStroke* row = data->Lines();
	for (int y = 0; y < size.cy; y++) {
		row[y] = CRleStroke::Sentinel;
	}
	return adopt(data);
}

CRLEImage CRLEImage::CreateBlackImage(const LObj::CSize& size)
{
	RleRows::CheckImageSize(size.cx, size.cy);
	// A black row takes two slots, one stroke from 0 to the width and the terminator.
	LObj::CPtr<CRLEImageData> data = CRLEImageData::Create(size.cx, size.cy, 2 * size.cy);
	CRleStroke* row = data->Lines();
	for (int y = 0; y < size.cy; y++) {
		*row++ = {0, static_cast<int16_t>(size.cx)};
		*row++ = CRleStroke::Sentinel;
	}
	return adopt(data);
}

// Makes no validity check, so the caller must have written height complete rows within the
// capacity.
CRLEImage CRLEImage::adopt(const LObj::CPtr<CRLEImageData>& data)
{
	CRLEImage image;
	image.body = LObj::CCopyOnWritePtr<CRLEImageData>(data.Ptr());
	return image;
}

CRLEImageData& CRLEImage::exclusive()
{
	// A null image has no body to write to and fails here.
	LOBJ_CHECK(body);
	if (body.IsShared()) {
		body = LObj::CCopyOnWritePtr<CRLEImageData>(body->Duplicate().Ptr());
	}
	// This image alone holds the body now, so writing to it changes no other image.
	return const_cast<CRLEImageData&>(*body);
}

// ---------------------------------------------------------------------------------------------------
// Queries

int CRLEImage::NumberOfStrokes() const
{
	// Terminators count as strokes here, so an all-white image of height 3 gives 3, not 0.
	return IsNull() ? 0 : RleRows::UsedSlots(Lines(), Height());
}

int CRLEImage::BlackInImage() const
{
	const CRleStroke* stroke = Lines();
	int black = 0;
	// The inner loop stops on the terminator, and the stroke++ of the outer loop steps over it to
	// the next row.
	for (int y = 0; y < Height(); y++, stroke++) {
		for (; !IsTerminator(*stroke); stroke++) {
			black += stroke->End - stroke->Start;
		}
	}
	return black;
}

int CRLEImage::BlackInRect(const LObj::CRect& rect) const
{
	LOBJ_CHECK(0 <= rect.left && rect.left <= rect.right && rect.right <= Width());
	LOBJ_CHECK(0 <= rect.top && rect.top <= rect.bottom && rect.bottom <= Height());
	if (rect.IsRectEmpty()) {
		return 0;
	}
	return RLELine::BlackInRect(RleRows::Row(Lines(), rect.top), rect.Height(), rect.left, rect.right);
}

bool CRLEImage::IsBlackPresent() const
{
	const CRleStroke* stroke = Lines();
	for (int y = 0; y < Height(); y++) {
		// Indexing by y works because the scan goes on only while the rows so far are white, and a
		// white row takes exactly one slot. Slot y is therefore the first slot of row y, and the
		// first one that is not a terminator proves a black pixel.
		if (!IsTerminator(stroke[y])) {
			return true;
		}
	}
	return false;
}

// Counts the strokes of at most maxWidth pixels and sums their lengths. The third result, used,
// covers the slots of all rows, terminators and longer strokes included.
void CRLEImage::CalcStrokeWidth(int maxWidth, int& count, int& length, int& used) const
{
	LOBJ_CHECK(maxWidth >= 0);
	count = 0;
	length = 0;
	const CRleStroke* stroke = Lines();
	for (int y = 0; y < Height(); y++, stroke++) {
		for (; !IsTerminator(*stroke); stroke++) {
			const int strokeLength = stroke->End - stroke->Start;
			if (strokeLength <= maxWidth) {
				count++;
				length += strokeLength;
			}
		}
	}
	used = static_cast<int>(stroke - Lines());
}

// Looks at the 2 x 2 pixels around every vertex where either of two neighbouring rows changes
// colour. The number of black ones classifies the corner. A single black pixel gives two convex
// corners on each of its two vertex rows, so 4, and a perimeter of 4: one horizontal edge above,
// one below, and two vertical sides.
void CRLEImage::GetContourInfo(int& convexCorners, int& concaveCorners, int& perimeter) const
{
	convexCorners = 0;
	concaveCorners = 0;
	perimeter = 0;
	int strokes = 0;
	const CRleStroke* upper = &Image::SENTINEL_STROKE;
	const CRleStroke* next = Lines();
	// There is one more vertex row than pixel rows. A blank row stands in above the first row and
	// below the last, so that the outer edges are counted too.
	for (int y = 0; y <= Height(); y++) {
		const CRleStroke* lower = y < Height() ? next : &Image::SENTINEL_STROKE;
		// Colours just left of the current vertex in the upper and the lower row.
		bool upperBlack = false;
		bool lowerBlack = false;
		int differenceStart = 0;
		const RLELine::Walk::CWalkEnd end =
		    RLELine::Walk::WalkBoundaries(upper, lower, [&](int x, bool inUpper, bool inLower) {
			    // A colour boundary at x flips the colour, so the pixel right of the vertex is the
			    // left one negated when that row has a boundary there.
			    const bool upperRight = upperBlack != inUpper;
			    const bool lowerRight = lowerBlack != inLower;
			    const int black = upperBlack + upperRight + lowerBlack + lowerRight;
			    if (black == 1) {
				    convexCorners++;
			    } else if (black == 3) {
				    concaveCorners++;
			    } else if (black == 2 && upperBlack == lowerRight && upperRight == lowerBlack &&
			               upperBlack != upperRight) {
				    concaveCorners += 2; // two pixels meeting at a corner only
			    }
			    // Horizontal edges lie where the two rows differ. A span is opened when they start
			    // to differ and its length is added when they agree again.
			    const bool differedBefore = upperBlack != lowerBlack;
			    if (differedBefore != (upperRight != lowerRight)) {
				    if (differedBefore) {
					    perimeter += x - differenceStart;
				    } else {
					    differenceStart = x;
				    }
			    }
			    upperBlack = upperRight;
			    lowerBlack = lowerRight;
		    });
		// Each row is counted once, as the lower one. The subtraction of 1 leaves out its
		// terminator, and the blank row after the last is skipped.
		if (y < Height()) {
			strokes += static_cast<int>(end.B - lower) - 1;
		}
		upper = lower;
		next = end.B;
	}
	// Every stroke has a vertical edge at its left and right ends, each one pixel high.
	perimeter += 2 * strokes;
}

// Equal images give equal hashes. Neither the size nor the row breaks are mixed in, so different
// images may share a value, and any all-white image gives 0.
uint32_t CRLEImage::HashValue() const
{
	uint32_t hash = 0;
	const CRleStroke* stroke = Lines();
	for (int y = 0; y < Height(); y++, stroke++) {
		for (; !IsTerminator(*stroke); stroke++) {
			hash = std::rotl(hash ^ static_cast<uint32_t>(int32_t{stroke->Start}), 5);
			hash = std::rotl(hash ^ static_cast<uint32_t>(int32_t{stroke->End}), 5);
		}
	}
	return hash;
}

bool CRLEImage::IsValidImage() const
{
	if (IsNull()) {
		return true;
	}
	const CRLEImageData& image = data();
	// An overwritten guard means that something wrote outside the row slots.
	if (image.LeadingGuard() != Image::SentinelStrokeWord || image.TrailingGuard() != AFTER_IMAGE_STROKE) {
		return false;
	}
	const int width = image.Width();
	const int height = image.Height();
	if (width < 1 || width > RleRows::MaxSize || height < 1 || height > RleRows::MaxSize) {
		return false;
	}
	if (image.Capacity() < height || image.RefCount() <= 0) {
		return false;
	}
	const CRleStroke* stroke = image.Lines();
	const CRleStroke* const end = stroke + image.Capacity();
	for (int y = 0; y < height; y++) {
		// Starting at -1 lets the first stroke begin at column 0. Later strokes must leave a white
		// gap: after {0, 3} a start of 3 is refused and 4 is accepted.
		int previous = -1;
		for (;; stroke++) {
			// Tested before the slot is read, so rows that lack a terminator cannot lead the walk
			// beyond the capacity.
			if (stroke == end) {
				return false;
			}
			if (stroke->Start == RLELine::Walk::TerminatorStart) {
				if (stroke->End != -1) {
					return false;
				}
				break;
			}
			if (stroke->Start <= previous || stroke->End <= stroke->Start || stroke->End > width) {
				return false;
			}
			previous = stroke->End;
		}
		stroke++;
	}
	return true;
}

// Copies the rows into a body whose capacity is exactly the slots in use, dropping any spare room.
// The source keeps its own body.
CRLEImage CRLEImage::Compact() const
{
	if (IsNull()) {
		return {};
	}
	const int used = NumberOfStrokes();
	LObj::CPtr<CRLEImageData> copy = CRLEImageData::Create(Width(), Height(), used);
	std::memcpy(copy->Lines(), Lines(), static_cast<std::size_t>(used) * sizeof(CRleStroke));
	return adopt(copy);
}

bool operator==(const CRLEImage& a, const CRLEImage& b)
{
	if (a.Data() == b.Data()) {
		return true;
	}
	if (a.IsNull() || b.IsNull() || a.Width() != b.Width() || a.Height() != b.Height()) {
		return false;
	}
	// A row has one encoding only, so equal images have byte-identical rows.
	const int used = a.NumberOfStrokes();
	// The counts are compared first, so memcmp reads only slots that both images use. Spare slots
	// and differing capacities play no part.
	return used == b.NumberOfStrokes() &&
	       std::memcmp(a.Lines(), b.Lines(), static_cast<std::size_t>(used) * sizeof(CRleStroke)) == 0;
}

// ---------------------------------------------------------------------------------------------------
// Combination

namespace {

using TLineOperation = RLELine::Walk::CLineResult (*)(const CRleStroke*, const CRleStroke*, CRleStroke*);

CRLEImage combine(const CRLEImage& a, const CRLEImage& b, TLineOperation operation)
{
	if (a.IsNull() && b.IsNull()) {
		return {};
	}
	// The sum of both inputs is enough. Rows of n and m strokes bring n + m + 2 slots with their
	// terminators, while combining them yields at most n + m strokes and one terminator.
	const int64_t capacity = int64_t{a.NumberOfStrokes()} + b.NumberOfStrokes();
	LOBJ_CHECK(capacity > 0 && capacity <= INT_MAX);
	const int heightA = a.IsNull() ? 0 : a.Height();
	const int heightB = b.IsNull() ? 0 : b.Height();
	const int width = std::max(a.IsNull() ? 0 : a.Width(), b.IsNull() ? 0 : b.Width());
	const int height = std::max(heightA, heightB);
	LObj::CPtr<CRLEImageData> result = CRLEImageData::Create(width, height, static_cast<int>(capacity));
	const CRleStroke* rowA = a.IsNull() ? nullptr : a.Lines();
	const CRleStroke* rowB = b.IsNull() ? nullptr : b.Lines();
	CRleStroke* out = result->Lines();
	for (int y = 0; y < height; y++) {
		// Below the end of the shorter image a blank row stands in for the missing one. A null
		// image has height 0 and is blank throughout.
		const RLELine::Walk::CLineResult line = operation(y < heightA ? rowA : &Image::SENTINEL_STROKE,
		                                                  y < heightB ? rowB : &Image::SENTINEL_STROKE, out);
		out = line.Dst;
		// A row pointer moves on only while its own image has rows; otherwise it would take a
		// position behind the shared blank row.
		rowA = y < heightA ? line.A : rowA;
		rowB = y < heightB ? line.B : rowB;
	}
	return CRLEImageAccess::Adopt(result);
}

CRLEImage combineSameSize(const CRLEImage& a, const CRLEImage& b, TLineOperation operation)
{
	// Both images must be null or neither; two null images combine to a null one.
	LOBJ_CHECK(a.IsNull() == b.IsNull());
	if (!a.IsNull()) {
		LOBJ_CHECK(a.Width() == b.Width() && a.Height() == b.Height());
	}
	return combine(a, b, operation);
}

} // namespace

CRLEImage And(const CRLEImage& a, const CRLEImage& b)
{
	return combineSameSize(a, b, RLELine::Walk::AndLines);
}

CRLEImage Or(const CRLEImage& a, const CRLEImage& b)
{
	return combineSameSize(a, b, RLELine::Walk::OrLines);
}

CRLEImage Xor(const CRLEImage& a, const CRLEImage& b)
{
	return combineSameSize(a, b, RLELine::Walk::XorLines);
}

// The Omni forms accept different sizes and null images. The result takes the larger width and the
// larger height, with the images aligned at the top left, so pixels outside the smaller one count
// as white.
CRLEImage OmniAnd(const CRLEImage& a, const CRLEImage& b)
{
	return combine(a, b, RLELine::Walk::AndLines);
}

CRLEImage OmniOr(const CRLEImage& a, const CRLEImage& b)
{
	return combine(a, b, RLELine::Walk::OrLines);
}

CRLEImage OmniXor(const CRLEImage& a, const CRLEImage& b)
{
	return combine(a, b, RLELine::Walk::XorLines);
}
