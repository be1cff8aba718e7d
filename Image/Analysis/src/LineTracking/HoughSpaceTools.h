#pragma once
// The Hough space of the perspective remover and what it tells about the image.
//
// A Hough point (x, y) of a space of width Wh stands for the image line that starts at (0, y) on
// the left border and whose y changes by d = Wh / 2 - x (integer division) over the image width W,
// ending at (W, y + d); a line that leaves the image earlier ends on the top or bottom border. The
// Hough row is an image row without scaling. Lines through one vanishing point lie on one line of
// the Hough space; parallel lines share one x.

#include <NonMaximumSuppression.h>

#include <Image/TransformerParams.h>
#include <Image/VPFinder.h>
#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image {

// The corners of the removal parameters' source quadrangle by their index.
enum TRemovalCorner
{
	RC_TopLeft = 0,
	RC_TopRight = 1,
	RC_BottomRight = 2,
	RC_BottomLeft = 3,
};

class CHoughSpaceTools
{
public:
	// The size of the image the Hough transform runs on: the same width, the height cut down to a
	// power of two. A height outside 2 .. 1073741822 is the internal error.
	static LObj::CSize CalcHoughSize(const LObj::CSize& size);
	// The image line of a Hough point; a zero Hough or image side is the internal error.
	static void CalcLineFromHoughPoint(const LObj::CPoint& houghPoint, const LObj::CSize& houghSize,
	                                   const LObj::CSize& imageSize, LObj::CPoint& from, LObj::CPoint& to);
	// The slope angle of the lines of Hough column x, in radians (positive: falling to the right).
	static double CalcAngleFromHoughPoint(double x, int houghWidth, int imageWidth);
	// Fits a line through the Hough maxima and reads the vanishing point of their image lines off
	// it: VPT_Point with the point outside the image, VPT_Direction with the common angle (the point
	// untouched) for parallel lines, VPT_None when the fit misses the Hough space or the lines meet
	// inside the image. Fewer than two points or a weight sum of 0 are the internal error.
	static TVanishPointType CalcVanishPoint(const LObj::CArray<CPointWithWeight>& points,
	                                        const LObj::CSize& houghSize, const LObj::CSize& imageSize,
	                                        LObj::CPoint& vanishPoint, double& angle);
	// The output size of the removal: each side from the opposite sides of the source quadrangle,
	// scaled down to at most 16256 pixels. Null parameters or a zero side are the internal error.
	static void EstimateImageProportions(IPerspectiveRemovalParams* params);
	// round(max(a, b) c / (2 min(a, b))), half away from zero: the length of sides c / 2 long on
	// average after the foreshortening a : b is undone. min(a, b) <= 0 is the internal error.
	static int calcEdgeLenWithoutPerspectiveDistortion(int a, int b, int c);
};

} // namespace Image
