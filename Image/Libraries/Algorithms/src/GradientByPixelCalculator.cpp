// Per-pixel central differences over the rows held for the last asked row.

#include <GradientByPixelCalculator.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Image {

CGradientByPixelCalculator::CGradientByPixelCalculator(const IImage* sourceImage) : image(sourceImage)
{
	LOBJ_CHECK(sourceImage != nullptr);
	reader =
	    LObj::CastOrFail<const IGrayImageReader>(LObj::CPtr<const IImageReader>(sourceImage->GetReader()));
	LOBJ_CHECK(reader != nullptr);
	width = sourceImage->GetImageInfo()->GetWidth();
	height = sourceImage->GetImageInfo()->GetHeight();
}

CGradientByPixelCalculator::~CGradientByPixelCalculator()
{
	releaseLines();
}

// The differences are not halved: row neighbours 10 and 40 with equal column neighbours give 30.
double CGradientByPixelCalculator::GetGradientMagnitude(int x, int y)
{
	int gx = 0;
	int gy = 0;
	differences(x, y, gx, gy);
	return std::sqrt(static_cast<double>(gx * gx + gy * gy));
}

CGradientByPixelCalculator::CGradient CGradientByPixelCalculator::GetGradient(int x, int y)
{
	int gx = 0;
	int gy = 0;
	differences(x, y, gx, gy);
	double direction = std::atan2(static_cast<double>(gy), static_cast<double>(gx));
	// atan2 answers in −π..π; negative angles move up a full turn, so −π/2 becomes 3π/2.
	if (direction < 0) {
		direction += 2 * std::numbers::pi;
	}
	return {static_cast<float>(std::sqrt(static_cast<double>(gx * gx + gy * gy))),
	        static_cast<float>(direction)};
}

// At a border the pixel itself replaces the absent neighbour, leaving a one-sided difference. The
// point must lie in the image.
void CGradientByPixelCalculator::differences(int x, int y, int& gx, int& gy)
{
	getLines(y);
	gx = int{rowLine[std::min(x + 1, width - 1)]} - int{rowLine[std::max(x - 1, 0)]};
	gy = int{nextLine[x]} - int{previousLine[x]};
}

// Rows stay held until another y is asked for, so walking an image row by row fetches far less
// than walking it by columns.
void CGradientByPixelCalculator::getLines(int y)
{
	if (y == currentRow) {
		return;
	}
	releaseLines();
	rowLine = reader->GetLine(y);
	previousLine = y > 0 ? reader->GetLine(y - 1) : rowLine;
	nextLine = y < height - 1 ? reader->GetLine(y + 1) : rowLine;
	currentRow = y;
}

// Repeats the border conditions of getLines, so each fetched row is released once and a border row
// standing in for its neighbour is not released twice.
void CGradientByPixelCalculator::releaseLines()
{
	if (currentRow == -1) {
		return;
	}
	reader->ReleaseLine(currentRow);
	if (currentRow > 0) {
		reader->ReleaseLine(currentRow - 1);
	}
	if (currentRow < height - 1) {
		reader->ReleaseLine(currentRow + 1);
	}
	// Marks that nothing is held, which makes a repeated call harmless.
	currentRow = -1;
	rowLine = nullptr;
	previousLine = nullptr;
	nextLine = nullptr;
}

} // namespace Image
