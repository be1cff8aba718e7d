#pragma once
// Intensity gradients of a gray image at single pixels by plain central differences (no smoothing):
// gx = I(x + 1, y) - I(x - 1, y), gy = I(x, y + 1) - I(x, y - 1), a missing neighbour at the border
// replaced by the pixel itself. The three rows around the last asked row stay held, so callers walk
// their pixels row by row.

#include <Image/Image.h>
#include <LObj/Object.h>

#include <cstdint>

namespace Image {

class CGradientByPixelCalculator : public virtual LObj::IObject
{
public:
	struct CGradient
	{
		float Magnitude;
		// atan2(gy, gx) in [0, 2·pi); y grows downward, so pi/2 means brighter downward.
		float Direction;
	};

	// A gray image (its reader must be a gray reader); the calculator keeps a reference to it.
	explicit CGradientByPixelCalculator(const IImage* image);
	~CGradientByPixelCalculator() override;

	// (x, y) must lie in the image; it is not checked.
	double GetGradientMagnitude(int x, int y);
	CGradient GetGradient(int x, int y);

private:
	LObj::CPtr<const IImage> image;
	int width = 0;
	int height = 0;
	LObj::CPtr<const IGrayImageReader> reader;
	int currentRow = -1;
	const uint8_t* rowLine = nullptr;
	const uint8_t* previousLine = nullptr;
	const uint8_t* nextLine = nullptr;

	void getLines(int y);
	void releaseLines();
	void differences(int x, int y, int& gx, int& gy);
};

} // namespace Image
