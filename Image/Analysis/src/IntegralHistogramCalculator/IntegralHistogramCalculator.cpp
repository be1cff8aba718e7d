// Cumulative tables of the gradient magnitude and the projections read from them.

#include "IntegralHistogramCalculator.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

namespace Image {

namespace {

// The cast gives null when the image's reader is not a gray one, and the check then stops before a
// pixel is read.
const IGrayImageReader* grayReader(const IImage* image)
{
	const IGrayImageReader* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return reader;
}

} // namespace

void CIntegralHistogramCalculator::SetImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	// Cleared before the rebuild, so a check failing half way leaves the projections refusing to
	// run instead of mixing tables of two images. A null image is refused earlier and leaves the
	// previous tables in use.
	isReady = false;
	const LObj::CPtr<IImage> gradient = calcGradImage(image);
	// Both table builders take their dimensions from these members, so they are set first; the
	// gradient must have the same size because its rows are read up to them.
	width = image->GetImageInfo()->GetWidth();
	height = image->GetImageInfo()->GetHeight();
	LOBJ_CHECK(gradient->GetImageInfo()->GetWidth() == width &&
	           gradient->GetImageInfo()->GetHeight() == height);
	calcHistXMatrix(gradient.Ptr());
	calcHistYMatrix(gradient.Ptr());
	isReady = true;
}

LObj::CPtr<IImage> CIntegralHistogramCalculator::calcGradImage(const IImage* image)
{
	LObj::CPtr<IImage> gradient = CalculateGradientMagnitude(image, nullptr);
	LOBJ_CHECK(gradient != nullptr && gradient->GetFormat() == IF_Gray);
	return gradient;
}

void CIntegralHistogramCalculator::calcHistXMatrix(const IImage* gradient)
{
	const IGrayImageReader* reader = grayReader(gradient);
	rowSums.DeleteAll();
	rowSums.SetSize(height);
	for (int y = 0; y < height; y++) {
		const uint8_t* row = reader->GetLine(y);
		LObj::CArray<int>& sums = rowSums[y];
		sums.SetSize(width);
		int* out = sums.GetPtr();
		// Restarts on each row: gradient values 3, 5, 2 are stored as 3, 8, 10.
		int sum = 0;
		for (int x = 0; x < width; x++) {
			sum += row[x];
			out[x] = sum;
		}
		reader->ReleaseLine(y);
	}
}

void CIntegralHistogramCalculator::calcHistYMatrix(const IImage* gradient)
{
	const IGrayImageReader* reader = grayReader(gradient);
	columnSums.DeleteAll();
	columnSums.SetSize(height);
	for (int y = 0; y < height; y++) {
		const uint8_t* row = reader->GetLine(y);
		LObj::CArray<int>& sums = columnSums[y];
		sums.SetSize(width);
		int* out = sums.GetPtr();
		// Rows must be filled from top to bottom, as each builds on the finished one above; row 0
		// has none. Values 4, 1, 6 down a column are stored as 4, 5, 11.
		const int* above = y > 0 ? columnSums[y - 1].GetPtr() : nullptr;
		for (int x = 0; x < width; x++) {
			out[x] = row[x] + (above != nullptr ? above[x] : 0);
		}
		reader->ReleaseLine(y);
	}
}

void CIntegralHistogramCalculator::isValidPoints(const LObj::CPoint& p1, const LObj::CPoint& p2) const
{
	// p2 is exclusive and may equal the image size, because the tables are read at p2 - 1: with a
	// width of 10, p2.x = 10 reads index 9.
	LOBJ_CHECK(p1.x >= 0 && p1.x < width && p2.x >= 0 && p2.x <= width);
	LOBJ_CHECK(p1.y >= 0 && p1.y < height && p2.y >= 0 && p2.y <= height);
	LOBJ_CHECK(p1.x < p2.x && p1.y < p2.y);
}

void CIntegralHistogramCalculator::CalcXHist(const LObj::CPoint& p1, const LObj::CPoint& p2,
                                             LObj::CArray<int>& histogram) const
{
	LOBJ_CHECK(isReady);
	isValidPoints(p1, p2);
	histogram.SetSize(p2.x - p1.x);
	// The sums down to the last row included, less those above the rectangle. With a column stored
	// as 4, 5, 11, rows 1 to 2 give 11 - 4 = 7, which is 1 + 6.
	const int* bottom = columnSums[p2.y - 1].GetPtr() + p1.x;
	// A rectangle starting at row 0 has nothing above it to subtract, and index -1 must not be
	// read.
	const int* top = p1.y > 0 ? columnSums[p1.y - 1].GetPtr() + p1.x : nullptr;
	int* out = histogram.GetPtr();
	for (int i = 0; i < histogram.Size(); i++) {
		out[i] = bottom[i] - (top != nullptr ? top[i] : 0);
	}
}

void CIntegralHistogramCalculator::CalcYHist(const LObj::CPoint& p1, const LObj::CPoint& p2,
                                             LObj::CArray<int>& histogram) const
{
	LOBJ_CHECK(isReady);
	isValidPoints(p1, p2);
	histogram.SetSize(p2.y - p1.y);
	int* out = histogram.GetPtr();
	for (int i = 0; i < histogram.Size(); i++) {
		const int* sums = rowSums[p1.y + i].GetPtr();
		// With a row stored as 3, 8, 10, columns 1 to 2 give 10 - 3 = 7, which is 5 + 2; a
		// rectangle starting at column 0 subtracts nothing.
		out[i] = sums[p2.x - 1] - (p1.x > 0 ? sums[p1.x - 1] : 0);
	}
}

} // namespace Image
