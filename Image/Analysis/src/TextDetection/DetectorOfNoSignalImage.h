#pragma once
// Whether a gray photograph shows anything at all (a lens cap, a dark frame, an evenly lit surface):
// the image is cut into square cells, and a cell shows signal when the spread of its gray levels
// between the darkest and the brightest half percent is above the maximum range. The image is blank
// when no cell shows signal.

#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>

namespace Image {

class CDetectorOfNoSignalImage
{
public:
	// Both at least 1, else the internal error.
	CDetectorOfNoSignalImage(int cellSize, int maxRange);

	// Reads the gray image (another format or null is the internal error) band by band of cells and
	// stops at the first cell that shows signal. An image without rows or columns is blank.
	bool IsBlankImage(const IImage* image);
	// The clipped range of every cell of the last test, [row][column]; the cells that the test did not
	// reach are 0. Before any test the internal error.
	const LObj::CArray<LObj::CArray<int>>& GetDynamicRangesMap() const;

private:
	using CHistogram = LObj::CVector<int, 256>;

	int cellSize;
	int maxRange;
	LObj::CArray<LObj::CArray<int>> dynamicRangesMap;

	void initializeDynamicRangesMap(int columns, int rows);
	static void addLineFragmentToHistogram(const uint8_t* line, int begin, int end, CHistogram& histogram);
	// The spread between the levels past the darkest and the brightest half percent, 0 for none.
	static int getClippedDynamicRange(const CHistogram& histogram);
	void setDynamicRange(int column, int row, int value);
};

} // namespace Image
