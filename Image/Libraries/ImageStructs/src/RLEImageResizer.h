#pragma once
// Scaling of a run-length image to any size in one pass over its rows: an output pixel is black when
// at least half of the source block it covers is black (shrinking), source pixels are repeated
// (enlarging). A working object of CRLEImage::Resize.

#include <RLEImage.h>

#include <LObj/Array.h>

class CRleImageResizer
{
public:
	// source must not be null.
	CRleImageResizer(const CRLEImage& source, int newWidth, int newHeight);

	CRLEImage Resize();

private:
	using CDivision = LObj::CFastArray<int, 128>;

	const CRLEImage& source;
	int newWidth;
	int newHeight;
	int oldWidth;
	int oldHeight;
	// Black pixels per source column over the current row group (as differences while counting);
	// used when only the height shrinks.
	CDivision columnCounts;
	// When the width shrinks: black pixels per output column over the current row group, and the
	// output column of every source column.
	CDivision blockCounts;
	CDivision columnBlocks;
	// The columns (blocks) that the current group touched: [touchedFrom, touchedTo).
	int touchedFrom = 0;
	int touchedTo = 0;
	// Split points over the smaller side: when shrinking, entry k is the first source row (column)
	// of output row (column) k; when enlarging, entry i is the first output row (column) of source
	// row (column) i.
	CDivision rowDivision;
	CDivision columnDivision;
	int rowsPerGroupDown = 0;
	int rowsPerGroupUp = 0;
	// Per output column: the black count that makes its pixel black for groups of the rounded-down
	// and of the rounded-up number of rows.
	CDivision shortThresholds;
	CDivision longThresholds;
	LObj::CPtr<CRLEImageData> result;

	int newSize(int capacity) const;
	static void createDivision(CDivision& array, int a, int b);
	void createThresholds();
	void shrinkVertical();
	void zoomVertical();
	void countRow(const Image::CRleStroke* row);
	void countColumns(const Image::CRleStroke* row);
	void countBlocks(const Image::CRleStroke* row);
	void resetTouched();
	Image::CRleStroke* writeBlocks(Image::CRleStroke* out, const CDivision& thresholds);
	Image::CRleStroke* writeColumns(Image::CRleStroke* out, int threshold);
};
