#pragma once
// Brightness gradients of a gray or colour image from 3 x 3 Sobel differences, written into three
// gray images of the source's size. The source is streamed row by row: three source rows and one
// row of each output are held at a time. Rows outside the image repeat the border rows.
//
// Directed gradients: the horizontal output holds 127 + q(Dx) with Dx the left minus the right
// neighbours, the vertical one 127 + q(Dy) with Dy the upper minus the lower neighbours, where q
// maps -1020..1020 to -127..127 rounding half away from zero (127: no gradient); the third output is
// a magnitude (gray: (|Dx/4| + |Dy/4|) / 2; colour: the strongest channel's sqrt(Dx² + Dy²) / 8).
// The border columns copy their inner neighbours.
//
// Oriented gradients measure brightness changes relative to the image centre. Which output holds
// which sense depends on the source format: for a gray source the first output holds brightness
// falling from the border towards the centre and the second brightness rising towards it; for a
// colour source the first holds the rising response and the second the falling one. The third
// output is a magnitude.

#include <Image/Image.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

class COrientedGradientCalculator
{
public:
	// Sources must be gray or colour, outputs gray, non-null and of the source's size, and the image
	// at least 3 x 3 (the internal error otherwise, before anything is written).
	void CalculateDirectedGradients(const IImage* source, IImage* horizontal, IImage* vertical,
	                                IImage* magnitude);
	void CalculateOrientedGradients(const IImage* source, IImage* first, IImage* second, IImage* third);

private:
	LObj::CSize size;

	// One output row of each output from the three source rows around it.
	struct COutputRows
	{
		uint8_t* First;
		uint8_t* Second;
		uint8_t* Third;
	};

	void checkImages(const IImage* source, IImage* first, IImage* second, IImage* third);
	template <class TPixel, class TRowFunction>
	void processImage(const IImage* source, IImage* first, IImage* second, IImage* third,
	                  const TRowFunction& rowFunction);

	void directedGrayRow(const uint8_t* previous, const uint8_t* current, const uint8_t* next,
	                     const COutputRows& out) const;
	void directedColorRow(const CRGBColor* previous, const CRGBColor* current, const CRGBColor* next,
	                      const COutputRows& out) const;
	void orientedGrayRow(const uint8_t* previous, const uint8_t* current, const uint8_t* next,
	                     const COutputRows& out, bool isUpper) const;
	void orientedColorRow(const CRGBColor* previous, const CRGBColor* current, const CRGBColor* next,
	                      const COutputRows& out, bool isUpper) const;
	void copyBorderColumns(const COutputRows& out) const;
};

} // namespace Image
