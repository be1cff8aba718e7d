#pragma once
// The module's black-and-white raster: run-length rows (RLELine.h) in one reference-counted body that
// copies share and that is duplicated only when a shared copy is about to change.

#include <Image/RleStroke.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

#include <cstddef>
#include <cstdint>

// The word after the last stroke slot of every body.
inline constexpr uint32_t AFTER_IMAGE_STROKE = 0x3C8A5BF3;

// One allocation: the sizes, then the stroke area: a leading terminator word, capacity slots in
// which the rows lie back to back, and the trailing guard AFTER_IMAGE_STROKE. Slots after the last
// row hold unspecified values.
class CRLEImageData : public LObj::IObject
{
public:
	// A body with its guards written and its rows left for the caller to fill; reference count 0
	// until the returned pointer takes it. Sizes and capacity below 0 are the internal error. Rows
	// from outside pass RLELine::Check before they are copied in: the body does not grow.
	static LObj::CPtr<CRLEImageData> Create(int width, int height, int capacity);
	// A body of the same sizes and capacity holding the same rows.
	LObj::CPtr<CRLEImageData> Duplicate() const;
	CRLEImageData(const CRLEImageData&) = delete;
	CRLEImageData& operator=(const CRLEImageData&) = delete;

	int Capacity() const { return capacity; }
	int Height() const { return height; }
	int Width() const { return width; }
	const Image::CRleStroke* Lines() const { return area() + 1; }
	Image::CRleStroke* Lines() { return area() + 1; }
	uint32_t LeadingGuard() const { return area()[0].Word(); }
	uint32_t TrailingGuard() const { return area()[capacity + 1].Word(); }

	static void operator delete(void* memory);

private:
	int capacity;
	int height;
	int width;

	CRLEImageData(int width, int height, int capacity);
	static void* operator new(std::size_t size, int capacity);
	static void operator delete(void* memory, int capacity);

	const Image::CRleStroke* area() const;
	Image::CRleStroke* area();
	void setSize(int newWidth, int newHeight)
	{
		width = newWidth;
		height = newHeight;
	}

	friend class CRLEImage;
};

class CRLEImage
{
public:
	// The null image: no body.
	CRLEImage() = default;
	// Takes a body whose rows the caller filled; they must form a valid image (the internal error
	// otherwise).
	explicit CRLEImage(LObj::CPtr<CRLEImageData> body);
	// From packed 1-bit rows padded to alignment bytes (see RLELine::BMP2RLE).
	CRLEImage(const uint8_t* bits, const LObj::CSize& size, int alignment, bool oneIsBlack);
	// Platform bitmap handles do not exist here: both raise the internal error.
	explicit CRLEImage(void* bitmap);
	void* ToBitmap() const;

	static CRLEImage CreateWhiteImage(const LObj::CSize& size);
	static CRLEImage CreateBlackImage(const LObj::CSize& size);

	bool IsNull() const { return !body; }
	// The body (null for the null image).
	const CRLEImageData* Data() const { return body.Ptr(); }
	const Image::CRleStroke* Lines() const { return body->Lines(); }
	int Height() const { return body->Height(); }
	int Width() const { return body->Width(); }
	// Used slots: strokes plus one terminator per row; 0 for the null image.
	int NumberOfStrokes() const;

	int BlackInImage() const;
	// rect within the image; an empty one gives 0.
	int BlackInRect(const LObj::CRect& rect) const;
	bool IsBlackPresent() const;
	// Strokes no longer than maxWidth: their number and total length; used = the used slots.
	void CalcStrokeWidth(int maxWidth, int& count, int& length, int& used) const;
	// Corners of the black pixels' outline and its length in unit edges; (convex - concave) / 4 is
	// the 8-connected Euler number.
	void GetContourInfo(int& convexCorners, int& concaveCorners, int& perimeter) const;
	uint32_t HashValue() const;
	// Structural check that never raises; the null image is valid.
	bool IsValidImage() const;

	// A copy whose capacity is just the used slots.
	CRLEImage Compact() const;

	// Transforms returning a new image (or sharing this body, or null, as each states).
	CRLEImage Transpose() const;
	CRLEImage Resize(int newWidth, int newHeight) const;
	CRLEImage Stretch2() const;
	CRLEImage Zoom2() const;
	CRLEImage ScaleByPowerOf2(int n) const;
	CRLEImage Invert() const;
	CRLEImage ExtractRect(const LObj::CRect& rect) const;
	CRLEImage Shift(const LObj::CPoint& offset) const;
	CRLEImage StitchVertical(const CRLEImage& other) const;
	// Row k = union of rows k - n .. k; height grows by n.
	CRLEImage VerticalExpandStrokes(int n) const;
	// Row k = intersection of rows k .. k + n, cropped on the left to its black columns.
	CRLEImage VerticalContractStrokes(int n, int& top, int& left) const;

	// Transforms in place.
	void Mirror();
	void RemoveWhiteFields(int& top, int& left);
	void HorizontalResize(int newWidth);
	void VerticalResize(int newHeight);
	// Removes the shear of slope (columns per row), counting rows from firstRow; shifts, when not
	// null, receives the shift of every row.
	void CorrectSkew(LObj::rational slope, int& left, int* shifts, int firstRow);
	void ExpandStrokes(int n);
	void ExpandStrokesPreserveWhite(int n);
	void ContractStrokes(int n, int& top, int& left);
	void ContractStrokesPreserveBlack(int n);
	void FilterBlackStrokes(int n);
	void FilterWhiteStrokes(int n);

private:
	LObj::CCopyOnWritePtr<CRLEImageData> body;

	// A body built by this class, valid by construction.
	static CRLEImage adopt(const LObj::CPtr<CRLEImageData>& data);
	const CRLEImageData& data() const { return *body; }
	// The body, duplicated first when it is shared.
	CRLEImageData& exclusive();
	void becomeNull() { body.Release(); }

	friend class CRLEImageAccess;
};

// Same width, height and rows; two null images are equal.
bool operator==(const CRLEImage& a, const CRLEImage& b);

// Row by row combination of two images of one size (both null gives null).
CRLEImage And(const CRLEImage& a, const CRLEImage& b);
CRLEImage Or(const CRLEImage& a, const CRLEImage& b);
CRLEImage Xor(const CRLEImage& a, const CRLEImage& b);
// The same for any sizes: the result has the larger width and height; missing rows are empty and a
// null image takes part as an image without rows.
CRLEImage OmniAnd(const CRLEImage& a, const CRLEImage& b);
CRLEImage OmniOr(const CRLEImage& a, const CRLEImage& b);
CRLEImage OmniXor(const CRLEImage& a, const CRLEImage& b);
