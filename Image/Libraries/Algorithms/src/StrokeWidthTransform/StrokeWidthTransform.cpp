// The stroke-width transform over a rectangle of a gray image: segments across strokes between edge
// pixels whose gradients face each other, and the width maps made of them.

#include <RasterLineSegmentIterator.h>
#include <StrokeWidthTransform.h>

#include <BWImageHelper.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace Image {

namespace {

constexpr double Pi = std::numbers::pi;
// The side rays leave the gradient by 7.5 degrees.
constexpr double SideRayAngle = Pi / 24;
// Thirty degrees, compared strictly, so a side ray 7.5 degrees off the gradient still counts as
// similar to it.
constexpr double SimilarityLimit = Pi / 6;
// Ends of rays lie about this many pixels from the start, so a wider stroke yields no segment.
constexpr int RayLength = 200;

// Halves away from zero (zero itself goes down).
int roundAway(double value)
{
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

const IGrayImageReader* grayReaderOf(const IImage* image)
{
	const auto* reader = dynamic_cast<const IGrayImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return reader;
}

const IRLEImageReader* runReaderOf(const IImage* image)
{
	const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return reader;
}

} // namespace

void CStrokeWidthTransform::PerformSWT(const IImage* sourceImage, LObj::CArray<float>& widths)
{
	LOBJ_CHECK(sourceImage != nullptr);
	image = sourceImage;
	width = sourceImage->GetImageInfo()->GetWidth();
	height = sourceImage->GetImageInfo()->GetHeight();
	rectangle = LObj::CRect(0, 0, width, height);
	// Smoothing serves the edge detector only: image still refers to the source, so
	// getGradientDirection measures unsmoothed pixels.
	const LObj::CPtr<IImage> smoothed = SmoothByGauss(sourceImage, 1.0, nullptr);
	edges = DetectEdgesOnImageByCannyDetector(smoothed.Ptr(), 20, 100, nullptr);
	performSWT(widths, ST_Both);
	finishRun();
}

// Here the caller supplies the edge pixels as a region and names one polarity, so no detector runs
// and no merge follows.
void CStrokeWidthTransform::PerformSWT(const IImage* sourceImage, LObj::CRect rect, const IRegion* edgeRegion,
                                       bool lightStrokes, LObj::CArray<float>& widths)
{
	LOBJ_CHECK(sourceImage != nullptr);
	image = sourceImage;
	rectangle = rect;
	const IImageInfo* info = sourceImage->GetImageInfo();
	width = info->GetWidth();
	height = info->GetHeight();
	if (!rect.IsRectEmpty()) {
		LOBJ_CHECK(rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height);
	}
	LOBJ_CHECK(edgeRegion != nullptr && !edgeRegion->IsEmpty());
	const LObj::CRect edgeBounds = edgeRegion->GetBoundingRect();
	if (!edgeBounds.IsRectEmpty()) {
		// findSegmentsTraversingStrokes walks the edge runs without clipping them, and the width
		// map is indexed relative to the rectangle. An edge pixel outside it would lead to writes
		// outside the map.
		LOBJ_CHECK(edgeBounds.left >= rect.left && edgeBounds.top >= rect.top &&
		           edgeBounds.right <= rect.right && edgeBounds.bottom <= rect.bottom);
	}
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	// The edge image gets the full image size, not that of the rectangle, so its rows and columns
	// are image coordinates. It takes a single resolution, hence the equality check before it.
	edges = CBWImageHelper::FromRegionToImage(edgeRegion, LObj::CSize(width, height),
	                                          info->GetHorizontalResolution());
	performSWT(widths, lightStrokes ? ST_Light : ST_Dark);
	finishRun();
}

// One element per pixel of the rectangle, row after row: 40 by 30 pixels need 1200. The edge mask
// and both width maps share this layout.
int CStrokeWidthTransform::mapSize() const
{
	return std::abs(rectangle.Width() * rectangle.Height());
}

// Needs image, edges and rectangle to be set. It spreads the edge runs into a byte per pixel, so
// that a ray can test each pixel by index instead of searching a row's runs.
void CStrokeWidthTransform::prepareRun()
{
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	width = image->GetImageInfo()->GetWidth();
	height = image->GetImageInfo()->GetHeight();
	grayReader = grayReaderOf(image.Ptr());
	const IRLEImageReader* reader = runReaderOf(edges.Ptr());
	edgeMask.DeleteAll();
	edgeMask.Add(0, mapSize());
	uint8_t* mask = edgeMask.GetPtr();
	const int maskWidth = rectangle.Width();
	for (int y = rectangle.top; y < rectangle.bottom; y++) {
		uint8_t* row = mask + maskWidth * (y - rectangle.top);
		for (const CRleStroke* run = reader->GetLine(y); !run->IsSentinel(); run++) {
			// With rectangle columns 10 to 50, a run 5 to 12 marks columns 10 and 11, which are
			// mask columns 0 and 1. A run wholly outside gives from >= to and marks nothing.
			const int from = std::max<int>(run->Start, rectangle.left);
			const int to = std::min<int>(run->End, rectangle.right);
			for (int x = from; x < to; x++) {
				row[x - rectangle.left] = 1;
			}
		}
		reader->ReleaseLine(y);
	}
}

// Drops what belongs to one run. The gray reader was obtained from the image, so it is cleared
// along with it, and the next run has to go through prepareRun again.
void CStrokeWidthTransform::finishRun()
{
	image.Release();
	edges.Release();
	grayReader = nullptr;
	edgeMask.FreeBuffer();
}

// Each polarity gets its own segments and its own map, so the medians of light strokes are not
// affected by dark ones. The two meet only in the final merge.
void CStrokeWidthTransform::performSWT(LObj::CArray<float>& widths, TStrokesType type)
{
	prepareRun();
	LOBJ_CHECK(type == ST_Light || type == ST_Dark || type == ST_Both);
	LObj::CArray<float> light;
	LObj::CArray<float> dark;
	LObj::CArray<CSegmentOnImage> segments;
	if (type == ST_Light || type == ST_Both) {
		findSegmentsTraversingStrokes(ST_Light, segments);
		buildStrokesWidthMap(segments, light);
	}
	if (type == ST_Dark || type == ST_Both) {
		// Light segments left in the list would be drawn into the dark map too.
		segments.DeleteAll();
		findSegmentsTraversingStrokes(ST_Dark, segments);
		buildStrokesWidthMap(segments, dark);
	}
	switch (type) {
	case ST_Light:
		light.MoveTo(widths);
		break;
	case ST_Dark:
		dark.MoveTo(widths);
		break;
	case ST_Both:
		mergeLightAndDarkStrokeWidthMaps(light, dark, widths);
		break;
	}
}

void CStrokeWidthTransform::findSegmentsTraversingStrokes(TStrokesType type,
                                                          LObj::CArray<CSegmentOnImage>& segments)
{
	LOBJ_CHECK(type == ST_Light || type == ST_Dark);
	const IRLEImageReader* reader = runReaderOf(edges.Ptr());
	for (int y = rectangle.top; y < rectangle.bottom; y++) {
		for (const CRleStroke* run = reader->GetLine(y); !run->IsSentinel(); run++) {
			for (int x = run->Start; x < run->End; x++) {
				const LObj::CPoint start(x, y);
				// The gradient points towards brighter pixels. From the edge of a light stroke it
				// therefore leads into the stroke, and from the edge of a dark one it leads out.
				const double gradient = getGradientDirection(x, y);
				double rays[] = {gradient, normalizeDirection(gradient + SideRayAngle),
				                 normalizeDirection(gradient - SideRayAngle)};
				for (double& ray : rays) {
					if (type == ST_Dark) {
						// Only the ray is turned round for a dark stroke; the start gradient is
						// passed on as measured, and findMatchingEdgePoint allows for the
						// difference.
						ray = getOppositeDirection(ray);
					}
					LObj::CPoint found;
					if (findMatchingEdgePoint(start, ray, gradient, type, found)) {
						segments.Add({start, found});
					}
				}
			}
		}
		reader->ReleaseLine(y);
	}
}

// Use found only when the result is true: it is also written when the first edge pixel met does
// not face the start.
bool CStrokeWidthTransform::findMatchingEdgePoint(LObj::CPoint start, double rayDirection,
                                                  double startGradientDirection, TStrokesType type,
                                                  LObj::CPoint& found) const
{
	LOBJ_CHECK(type == ST_Light || type == ST_Dark);
	// Direction 0 from (50, 20) gives the end (250, 20). The end may lie outside the image, since
	// the walk stops at the rectangle.
	const LObj::CPoint end(start.x + roundAway(RayLength * std::cos(rayDirection)),
	                       start.y + roundAway(RayLength * std::sin(rayDirection)));
	CRasterLineSegmentIterator walk(start, end);
	for (;;) {
		// The walk steps off the start before the first test, because the start is itself an edge
		// pixel and would end the ray at once.
		const LObj::CPoint point = walk.Next();
		// This test must precede isPointOnEdges, which indexes the mask without checking the
		// point.
		if (walk.IsBeyondEnd() || !rectangle.PtInRect(point)) {
			return false;
		}
		if (!isPointOnEdges(point)) {
			continue;
		}
		// The first edge pixel ends the ray, whether it faces the start or not.
		found = point;
		const double foundGradient = getGradientDirection(point.x, point.y);
		// For a light vertical stroke the left edge has gradient 0 and the right one 180 degrees,
		// so a ray at 0 passes all three tests. The last is not implied by the others: with start
		// gradient 0, ray 7.5 and found gradient 215 degrees, the first two are off by 27.5 and
		// 7.5, but the edges are 35 degrees from facing each other.
		return areDirectionsSimilar(type == ST_Light ? rayDirection + Pi : rayDirection, foundGradient) &&
		       areDirectionsSimilar(type == ST_Dark ? rayDirection + Pi : rayDirection,
		                            startGradientDirection) &&
		       areDirectionsSimilar(startGradientDirection, foundGradient + Pi);
	}
}

bool CStrokeWidthTransform::isPointOnEdges(const LObj::CPoint& point) const
{
	return edgeMask.GetPtr()[(point.x - rectangle.left) + rectangle.Width() * (point.y - rectangle.top)] != 0;
}

// Sobel differences, right minus left and bottom minus top, with y growing downwards. Columns of 0
// on the left and 100 on the right give sx = 400, sy = 0 and direction 0. A flat neighbourhood
// also gives 0.
double CStrokeWidthTransform::getGradientDirection(int x, int y) const
{
	const IGrayImageReader* reader = grayReader;
	// Neighbours are clamped to the image, not to the rectangle: pixels just outside the rectangle
	// still count, and at the image border the border pixel stands in for the missing one.
	const int above = std::max(y - 1, 0);
	const int below = std::min(y + 1, height - 1);
	const int left = std::max(x - 1, 0);
	const int right = std::min(x + 1, width - 1);
	const uint8_t* top = reader->GetLine(above);
	const uint8_t* middle = reader->GetLine(y);
	const uint8_t* bottom = reader->GetLine(below);
	const int sx =
	    (top[right] + 2 * middle[right] + bottom[right]) - (top[left] + 2 * middle[left] + bottom[left]);
	const int sy = (bottom[left] + 2 * bottom[x] + bottom[right]) - (top[left] + 2 * top[x] + top[right]);
	// At the top or bottom row two of the three line numbers coincide; that line was requested
	// twice and is released twice.
	reader->ReleaseLine(above);
	reader->ReleaseLine(y);
	reader->ReleaseLine(below);
	return std::atan2(static_cast<double>(sy), static_cast<double>(sx));
}

// Brings an angle into [-Pi, Pi]. Both ends are kept, so one direction can appear as either value,
// which areDirectionsSimilar has to allow for.
double CStrokeWidthTransform::normalizeDirection(double direction)
{
	while (direction > Pi) {
		direction -= 2 * Pi;
	}
	while (direction < -Pi) {
		direction += 2 * Pi;
	}
	return direction;
}

double CStrokeWidthTransform::getOppositeDirection(double direction)
{
	return normalizeDirection(direction + Pi);
}

bool CStrokeWidthTransform::areDirectionsSimilar(double first, double second) const
{
	const double a = normalizeDirection(first);
	const double b = normalizeDirection(second);
	// The shifted differences handle the wrap at 180 degrees: 170 and -170 differ by 340 directly,
	// but by 20 after subtracting a full turn.
	const double distance = std::min({std::abs(a - b), std::abs(a + 2 * Pi - b), std::abs(a - 2 * Pi - b)});
	return distance < SimilarityLimit;
}

void CStrokeWidthTransform::buildStrokesWidthMap(const LObj::CArray<CSegmentOnImage>& segments,
                                                 LObj::CArray<float>& map) const
{
	const int first = map.Size();
	// Both passes and the merge keep the smaller value, so NoStroke must exceed any segment
	// length.
	map.Add(NoStroke, mapSize());
	float* widths = map.GetPtr() + first;
	const int mapWidth = rectangle.Width();
	const auto at = [&](const LObj::CPoint& point) -> float& {
		return widths[(point.x - rectangle.left) + mapWidth * (point.y - rectangle.top)];
	};
	for (const CSegmentOnImage& segment : segments) {
		const int dx = segment.End.x - segment.Start.x;
		const int dy = segment.End.y - segment.Start.y;
		// Distance between the end pixels' centres: from (3, 5) to (9, 13) it is 10.
		const float length = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
		CRasterLineSegmentIterator walk(segment.Start, segment.End);
		for (LObj::CPoint point = walk.GetCurrentPt(); !walk.IsBeyondEnd(); point = walk.Next()) {
			at(point) = std::min(at(point), length);
		}
	}
	// The median along each segment (element n / 2 of the sorted values: the upper one for even n),
	// as the map stands when the segment's turn comes.
	std::vector<float> values;
	// Runs after all lengths are drawn. Where strokes cross or bend, long segments leave large
	// values, and the median pulls these down: 4, 4, 5, 9, 12 becomes 4, 4, 5, 5, 5.
	for (const CSegmentOnImage& segment : segments) {
		values.clear();
		CRasterLineSegmentIterator walk(segment.Start, segment.End);
		for (LObj::CPoint point = walk.GetCurrentPt(); !walk.IsBeyondEnd(); point = walk.Next()) {
			values.push_back(at(point));
		}
		LOBJ_CHECK(!values.empty());
		const auto middle = values.begin() + values.size() / 2;
		// Reorders only the copied values; the map is changed by the walk below.
		std::nth_element(values.begin(), middle, values.end());
		const float median = *middle;
		walk.ResetToStart();
		for (LObj::CPoint point = walk.GetCurrentPt(); !walk.IsBeyondEnd(); point = walk.Next()) {
			at(point) = std::min(at(point), median);
		}
	}
}

// A pixel covered in one map takes that width, one covered in both takes the smaller, and one
// covered in neither stays NoStroke.
void CStrokeWidthTransform::mergeLightAndDarkStrokeWidthMaps(const LObj::CArray<float>& light,
                                                             const LObj::CArray<float>& dark,
                                                             LObj::CArray<float>& merged) const
{
	LOBJ_CHECK(dark.Size() == mapSize());
	LOBJ_CHECK(light.Size() == dark.Size());
	merged.SetSize(dark.Size());
	for (int i = 0; i < dark.Size(); i++) {
		merged[i] = std::min(dark[i], light[i]);
	}
}

// The thresholds travel in a parameter object created by name and handed to the algorithm factory;
// the converter is passed through to the transformer.
LObj::CPtr<IImage> DetectEdgesOnImageByCannyDetector(const IImage* image, unsigned char firstThreshold,
                                                     unsigned char secondThreshold,
                                                     ICompoundCoordinatesConverter* converter)
{
	const LObj::CPtr<ICannyEdgeDetectionParams> params =
	    FacadesDetail::CreateByName<ICannyEdgeDetectionParams>(L"Image.CannyEdgeDetectionParams");
	params->SetThresholds(firstThreshold, secondThreshold);
	const LObj::CPtr<IAlgorithm> algorithm = CreateAlgorithm(LObj::CUnicodeString(L"Image.CannyEdgeDetector"),
	                                                         static_cast<const LObj::IObject*>(params.Ptr()));
	return IImageTransformer::TransformImage(image, algorithm.Ptr(), converter);
}

} // namespace Image
