#pragma once
// Projections of an image's gradient magnitude (the engine's gradient-magnitude algorithm) onto the
// x axis (one sum per column) or the y axis (one sum per row) of any axis-aligned rectangle, each
// value one subtraction of two cumulative tables built in one pass. Sums fit int for images below
// 2^23 pixels in each direction.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

class CIntegralHistogramCalculator
{
public:
	// Computes the gradient magnitude of the image and both tables (the image must not be null).
	void SetImage(const IImage* image);

	// The rectangle covers [p1.x, p2.x) x [p1.y, p2.y): p1 inside the image, p2 at most its size and
	// beyond p1 in both axes (the internal error otherwise, and before SetImage).
	// One value per column: the gradient summed over the rectangle's rows.
	void CalcXHist(const LObj::CPoint& p1, const LObj::CPoint& p2, LObj::CArray<int>& histogram) const;
	// One value per row: the gradient summed over the rectangle's columns.
	void CalcYHist(const LObj::CPoint& p1, const LObj::CPoint& p2, LObj::CArray<int>& histogram) const;

private:
	bool isReady = false;
	int width = 0;
	int height = 0;
	// (y, x): the gradient summed down column x over rows 0..y.
	LObj::CArray<LObj::CArray<int>> columnSums;
	// (y, x): the gradient summed along row y over columns 0..x.
	LObj::CArray<LObj::CArray<int>> rowSums;

	static LObj::CPtr<IImage> calcGradImage(const IImage* image);
	void calcHistXMatrix(const IImage* gradient);
	void calcHistYMatrix(const IImage* gradient);
	void isValidPoints(const LObj::CPoint& p1, const LObj::CPoint& p2) const;
};

} // namespace Image
