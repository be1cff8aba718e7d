#pragma once
// Local maxima of a gray image within a neighbourhood of (2 radiusX + 1) x (2 radiusY + 1) pixels,
// clipped to the image. The image is cut into blocks of (radiusX + 1) x (radiusY + 1) pixels; only
// the largest pixel of a block is a candidate, tested against the rest of its neighbourhood, and
// rows are held from the reader only while some block row needs them.
//
// Pixels are ordered totally: by value, then by x + y, then by x. The strong suppression keeps a
// candidate that comes last in this order within its neighbourhood (so of a plateau only the pixel
// with the largest x + y survives); the weak one keeps it unless a strictly larger value lies in its
// neighbourhood. Zero pixels are never maxima. Maxima are listed by block rows from the top, and
// from left to right within a block row.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>
#include <vector>

namespace Image {

struct CPointWithWeight
{
	int32_t x = 0;
	int32_t y = 0;
	uint8_t weight = 0;

	bool operator==(const CPointWithWeight&) const = default;
};

class CNonMaximumSuppressioner
{
public:
	CNonMaximumSuppressioner() = default;
	// Negative radii are the internal error.
	CNonMaximumSuppressioner(int radiusX, int radiusY);
	void SetRadius(int radiusX, int radiusY);

	// The image must be gray and the array empty (the internal error otherwise).
	void DoNonMaximumSupression(const IImage* image, LObj::CArray<CPointWithWeight>& maxima);
	void DoWeakNonMaximumSupression(const IImage* image, LObj::CArray<CPointWithWeight>& maxima);
	// The strong maxima as a new image of the source's size ("Image.ImageServices") in which each
	// maximum's pixel holds its weight; the other pixels keep what the image services put there.
	LObj::CPtr<IImage> DoNonMaximumSupression(const IImage* image);

private:
	LObj::CArray<const uint8_t*> rows;
	int height = 0;
	int width = 0;
	int radiusX = 1;
	int radiusY = 1;
	// The row maxima of the last ringRows rows (row y at y % ringRows), computed up to rowMaximaEnd.
	std::vector<uint8_t> rowMaximaRing;
	int ringRows = 1;
	int rowMaximaEnd = 0;
	// The neighbourhood maxima of the rows of the block row being examined, and its columns that hold a
	// local maximum.
	std::vector<uint8_t> neighbourhoodMaxima;
	std::vector<uint8_t> marks;

	template <bool IsStrong> void suppress(const IImage* image, LObj::CArray<CPointWithWeight>& maxima);
	void getRows(const IGrayImageReader* reader, int from, int to);
	void releaseRows(const IGrayImageReader* reader, int from, int to);
	uint8_t* rowMaximaOf(int y);
	template <bool IsStrong> void findMaxInRows(int top, int bottom, LObj::CArray<CPointWithWeight>& maxima);
	// The block's largest pixel, the last in the pixel order of those equal to it.
	CPointWithWeight findMaxInBlock(int left, int right, int top, int bottom) const;
	// Whether an equal pixel of the point's neighbourhood comes later in the pixel order.
	bool isBeatenByEqual(const CPointWithWeight& point) const;
	// Whether the pixel beats the candidate: by the total order, or by value alone.
	template <bool IsStrong> static bool beats(int value, int x, int y, const CPointWithWeight& candidate);
};

} // namespace Image
