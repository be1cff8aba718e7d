#pragma once
// The stroke-width transform: for every pixel of a rectangle of a gray image, the width of the
// stroke through it. Rays cast from every edge pixel along (light strokes) or against (dark strokes)
// the local gradient stop at the first edge pixel they meet; when that pixel's gradient points back,
// the segment between the two crosses a stroke, and its length is written into the pixels it
// crosses, first as the length itself, then as the median along the segment.

#include <Image/CoordinatesConverters.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cfloat>
#include <cstdint>

namespace Image {

class CStrokeWidthTransform
{
public:
	enum TStrokesType
	{
		ST_Light = 0, // light strokes on a darker background: rays along the gradient
		ST_Dark = 1,  // dark strokes on a lighter background: rays against the gradient
		ST_Both = 2,  // both, merged by the per-pixel minimum
	};

	struct CSegmentOnImage
	{
		LObj::CPoint Start;
		LObj::CPoint End;
	};

	// The width of a pixel that no stroke crosses.
	static constexpr float NoStroke = FLT_MAX;

	CStrokeWidthTransform() = default;

	// Every pixel of the image, both stroke types, edges from the Canny detector on the image smoothed
	// by Gauss; widths gets width · height entries, row by row.
	void PerformSWT(const IImage* image, LObj::CArray<float>& widths);
	// The pixels of rect (inside the image), edges from the region (inside rect), light or dark
	// strokes; widths gets one entry per pixel of rect, row by row. The image's two resolutions must be
	// equal.
	void PerformSWT(const IImage* image, LObj::CRect rect, const IRegion* edgeRegion, bool lightStrokes,
	                LObj::CArray<float>& widths);

private:
	LObj::CPtr<const IImage> image;
	int width = 0;
	int height = 0;
	LObj::CRect rectangle;
	LObj::CPtr<const IImage> edges;
	// Of the current run: the image's reader, and the edge pixels of the rectangle (one byte each,
	// row by row), read once from the edge image so that rays test them without fetching rows.
	const IGrayImageReader* grayReader = nullptr;
	LObj::CArray<uint8_t> edgeMask;

	void prepareRun();
	void finishRun();

	void performSWT(LObj::CArray<float>& widths, TStrokesType type);
	void findSegmentsTraversingStrokes(TStrokesType type, LObj::CArray<CSegmentOnImage>& segments);
	void buildStrokesWidthMap(const LObj::CArray<CSegmentOnImage>& segments, LObj::CArray<float>& map) const;
	void mergeLightAndDarkStrokeWidthMaps(const LObj::CArray<float>& light, const LObj::CArray<float>& dark,
	                                      LObj::CArray<float>& merged) const;
	// Sobel direction on the source image, borders replaced by the pixel itself.
	double getGradientDirection(int x, int y) const;
	// Into [-pi, pi].
	static double normalizeDirection(double direction);
	static double getOppositeDirection(double direction);
	// Walks the ray up to its first edge pixel (found), which must face the start.
	bool findMatchingEdgePoint(LObj::CPoint start, double rayDirection, double startGradientDirection,
	                           TStrokesType type, LObj::CPoint& found) const;
	// The point must lie in the rectangle.
	bool isPointOnEdges(const LObj::CPoint& point) const;
	// Less than 30 degrees apart.
	bool areDirectionsSimilar(double first, double second) const;
	int mapSize() const;

	// Tests reach the direction helpers.
	friend class CStrokeWidthTransformTestAccess;
};

// The engine's Canny edge detector with the two thresholds: a black-and-white image of the edges.
LObj::CPtr<IImage> DetectEdgesOnImageByCannyDetector(const IImage* image, unsigned char firstThreshold,
                                                     unsigned char secondThreshold,
                                                     ICompoundCoordinatesConverter* converter);

} // namespace Image
