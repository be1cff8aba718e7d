/*
 * Finds where the text lines of a page image converge and warps the page so that they run level.
 * RemovePerspectiveFromImage runs the steps in order: preprocessImage makes the Hough image,
 * non-maximum suppression lists its maxima, selectBestPoints keeps those whose image lines fit
 * together, CHoughSpaceTools reads a vanishing point or direction off them, and
 * estimateRemovePerspectiveParams turns that into a source quadrangle. The Hough image serves for
 * measuring; the removal itself runs on the input image.
 */
#include "ImagePerspectiveRemover.h"

#include "HoughSpaceTools.h"

#include <ImageServicesFacades.h>
#include <LinesGeometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace Image {

namespace {

constexpr int maxSelectedPoints = 16;

CFPoint cornerAt(int64_t x, int64_t y)
{
	return CFPoint(static_cast<double>(x), static_cast<double>(y));
}

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return LObj::CSize(info->GetWidth(), info->GetHeight());
}

} // namespace

CImagePerspectiveRemoverParams::CImagePerspectiveRemoverParams()
    : UnsharpMaskParams(FacadesDetail::CreateByName<IUnsharpMaskParams>(L"Image.UnsharpMaskParams")),
      SigmaFilterParams(FacadesDetail::CreateByName<ISigmaFilterParams>(L"Image.SigmaFilterParams"))
{
	SigmaFilterParams->SetSigma(4.0);
}

TVanishPointType CImagePerspectiveRemover::RemovePerspectiveFromImage(
    const IImage* image, const CImagePerspectiveRemoverParams& newParams, LObj::CPtr<IImage>& result,
    LObj::CPoint& vanishPoint, ICompoundCoordinatesConverter* converter, double* angle)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	// Set before the steps below, since preprocessImage and selectBestPoints read the member. A
	// call therefore changes the object, and two calls on one object must not overlap.
	params = newParams;
	const LObj::CPtr<IImage> hough = preprocessImage(image);
	const LObj::CSize houghSize = sizeOf(hough.Ptr());
	const LObj::CSize imageSize = sizeOf(image);
	LObj::CArray<CPointWithWeight> maxima;
	CNonMaximumSuppressioner(params.SuppressionRadiusX, params.SuppressionRadiusY)
	    .DoNonMaximumSupression(hough.Ptr(), maxima);
	LObj::CArray<CPointWithWeight> best;
	// selectBestPoints requires two maxima; with fewer, best stays empty and the image ends up
	// copied.
	if (maxima.Size() >= 2) {
		selectBestPoints(maxima, houghSize, imageSize, best);
	}
	const LObj::CPtr<IPerspectiveRemovalParams> removal =
	    FacadesDetail::CreateByName<IPerspectiveRemovalParams>(L"Image.PerspectiveRemovalParams");
	// Too few lines, or lines of no weight, give no usable vanishing point.
	TVanishPointType kind = VPT_None;
	double direction = 0;
	// The fit treats a weight sum of 0 as the internal error, so maxima that all weigh 0 are kept
	// from it here.
	const bool weighed =
	    std::any_of(best.begin(), best.end(), [](const auto& point) { return point.weight > 0; });
	if (best.Size() >= 2 && weighed) {
		kind = CHoughSpaceTools::CalcVanishPoint(best, houghSize, imageSize, vanishPoint, direction);
	}
	// On this path the converter gets no step and angle is not written, but CalcVanishPoint may
	// already have changed vanishPoint.
	if (kind == VPT_None) {
		result = services->CreateImage(image, 0);
		LOBJ_CHECK(result != nullptr);
		return kind;
	}
	if (kind == VPT_Direction && angle != nullptr) {
		*angle = direction;
	}
	estimateRemovePerspectiveParams(kind, LObj::CRect(0, 0, imageSize.cx, imageSize.cy), direction,
	                                vanishPoint, removal.Ptr());
	const LObj::CPtr<IImage> corrected = RemovePerspectiveDistortions(image, removal.Ptr(), converter);
	LOBJ_CHECK(corrected != nullptr);
	result = services->CreateImage(corrected.Ptr(), 0);
	LOBJ_CHECK(result != nullptr);
	return kind;
}

// Turning the image makes its width the height, which CalcHoughSize cuts to a power of two, while
// the image's rows become columns and keep their scale. The last turn undoes the first, so that x
// and y of the result follow the convention of CalcLineFromHoughPoint.
LObj::CPtr<IImage> CImagePerspectiveRemover::preprocessImage(const IImage* image) const
{
	// Turned so that the page's text lines run down the columns the transform sums along.
	const LObj::CPtr<IImage> turned = RotateImage(image, LObj::rational(90), CColorValue::Black(), nullptr);
	const LObj::CPtr<IImage> gradients = CalculateGradientMagnitude(turned.Ptr(), nullptr);
	const LObj::CPtr<IImage> sharpened =
	    UnsharpMask(gradients.Ptr(), params.UnsharpMaskParams.Ptr(), nullptr);
	const IImageInfo* info = sharpened->GetImageInfo();
	const LObj::CPtr<IImage> stretched =
	    StretchImage(sharpened.Ptr(), CHoughSpaceTools::CalcHoughSize(sizeOf(sharpened.Ptr())),
	                 info->GetHorizontalResolution(), info->GetVerticalResolution(), SM_Default, nullptr);
	const LObj::CPtr<IImage> transformed = PerformFastHoughTransformation(stretched.Ptr(), nullptr);
	const LObj::CPtr<IImage> filtered =
	    ApplySigmaFilter(transformed.Ptr(), params.SigmaFilterParams.Ptr(), nullptr);
	// Lines stand out as dark dips of the inverted space against its smoothed background.
	const LObj::CPtr<IImage> inverted = InvertImage(filtered.Ptr(), nullptr, nullptr);
	const LObj::CPtr<IImage> background = SmoothByGauss(inverted.Ptr(), params.BackgroundSmoothing, nullptr);
	const LObj::CPtr<IImage> contrast = absDifference(inverted.Ptr(), background.Ptr());
	return RotateImage(contrast.Ptr(), LObj::rational(-90), CColorValue::Black(), nullptr);
}

// Sorts the caller's maxima in place and appends to best, which must come in empty: its size sets
// the threshold and the limit.
void CImagePerspectiveRemover::selectBestPoints(LObj::CArray<CPointWithWeight>& maxima,
                                                const LObj::CSize& houghSize, const LObj::CSize& imageSize,
                                                LObj::CArray<CPointWithWeight>& best) const
{
	LOBJ_CHECK(maxima.Size() >= 2);
	std::sort(maxima.begin(), maxima.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
	const double maxWeight = maxima[0].weight;
	LObj::CArray<LObj::CPoint> froms;
	LObj::CArray<LObj::CPoint> tos;
	for (const CPointWithWeight& maximum : maxima) {
		const int selected = best.Size();
		// With a strongest weight of 100 and a factor of 0.2 the threshold is about 22 after two
		// selected lines and 46 after nine. The loop can stop at the first maximum below it,
		// because later weights are no larger and the threshold does not drop.
		const double threshold = maxWeight * params.SelectionFactor * std::log(selected + 1.0);
		if ((maximum.weight < threshold && selected >= 2) || selected >= maxSelectedPoints) {
			break;
		}
		LObj::CPoint from;
		LObj::CPoint to;
		CHoughSpaceTools::CalcLineFromHoughPoint(LObj::CPoint(maximum.x, maximum.y), houghSize, imageSize,
		                                         from, to);
		// The line starts at x = 0, so run reaches the image width when the line gets to the right
		// border and falls short when it leaves through the top or bottom. The rise may be at most
		// half the run: 200 rows over 400 columns.
		const int64_t run = std::abs(int64_t{from.x} - to.x);
		const int64_t rise = std::abs(int64_t{from.y} - to.y);
		if (run < 2 * rise || run < imageSize.cx) {
			continue;
		}
		bool crosses = false;
		// froms and tos grow together with best, so i names the same chosen line in both. A pair
		// without an intersection counts as not crossing.
		for (int i = 0; i < froms.Size() && !crosses; i++) {
			LObj::CPoint meeting;
			crosses = CalculateLinesIntersection(from, to, froms[i], tos[i], meeting) && meeting.x >= 0 &&
			          meeting.x < imageSize.cx && meeting.y >= 0 && meeting.y < imageSize.cy;
		}
		if (!crosses) {
			best.Add(maximum);
			froms.Add(from);
			tos.Add(to);
		}
	}
}

// Places the corners so that the top and bottom edges of the quadrangle follow the text lines. The
// point formulas use 0 for the left and top of rect, which is what the caller passes.
void CImagePerspectiveRemover::estimateRemovePerspectiveParams(TVanishPointType kind, const LObj::CRect& rect,
                                                               double angle, const LObj::CPoint& vanishPoint,
                                                               IPerspectiveRemovalParams* p)
{
	LOBJ_CHECK(p != nullptr);
	const int64_t left = rect.left;
	const int64_t top = rect.top;
	const int64_t right = rect.right;
	const int64_t bottom = rect.bottom;
	if (kind == VPT_Direction) {
		// The rows the lines fall over the width (negative: they rise).
		const int64_t d = std::llround(static_cast<double>(right - left) * std::tan(angle));
		// Falling lines move the top left corner up and the bottom right one down. For a 400 x 300
		// image and d = 50 the left side runs from -50 to 300 and the right side from 0 to 350, so
		// the whole image lies inside. With d = 0 the other branch gives the corners of rect
		// itself.
		if (d > 0) {
			p->SetCorner(RC_TopLeft, cornerAt(left, top - d));
			p->SetCorner(RC_BottomLeft, cornerAt(left, bottom));
			p->SetCorner(RC_TopRight, cornerAt(right, top));
			p->SetCorner(RC_BottomRight, cornerAt(right, bottom + d));
		} else {
			// Rising lines: the sides follow them upwards to the right.
			p->SetCorner(RC_TopLeft, cornerAt(left, top));
			p->SetCorner(RC_BottomLeft, cornerAt(left, bottom - d));
			p->SetCorner(RC_TopRight, cornerAt(right, top + d));
			p->SetCorner(RC_BottomRight, cornerAt(right, bottom));
		}
	} else {
		LOBJ_CHECK(kind == VPT_Point);
		// In 64 bits: a distant point makes the products leave the 32-bit range.
		const int64_t x = vanishPoint.x;
		const int64_t y = vanishPoint.y;
		// Keeps the branch for a point on the left from dividing by zero.
		LOBJ_CHECK(x != 0);
		if (x > 0) {
			LOBJ_CHECK(x > right);
			p->SetCorner(RC_TopRight, cornerAt(right, top));
			p->SetCorner(RC_BottomRight, cornerAt(right, bottom));
			// The edge from the vanishing point through the right corner is carried on to x = 0.
			// For a 400 x 300 image and the point (800, 150) this gives -150 here and 450 for the
			// bottom corner.
			p->SetCorner(RC_TopLeft, cornerAt(0, -(y * right) / (x - right)));
			p->SetCorner(RC_BottomLeft, cornerAt(0, bottom + (bottom - y) * right / (x - right)));
		} else {
			p->SetCorner(RC_TopLeft, cornerAt(left, top));
			p->SetCorner(RC_BottomLeft, cornerAt(left, bottom));
			// The mirrored case: the left corners stay and the edges are carried on to the right
			// side. The point (-400, 150) gives -150 here and 450 below.
			p->SetCorner(RC_TopRight, cornerAt(right, y * right / x));
			p->SetCorner(RC_BottomRight, cornerAt(right, bottom - (bottom - y) * right / x));
		}
	}
	// The corners may lie outside the image: the removal fills from the nearest border pixels.
	p->SetReplicateBorder(true);
	// Comes last because it reads the four corners back from p.
	CHoughSpaceTools::EstimateImageProportions(p);
}

LObj::CPtr<IImage> CImagePerspectiveRemover::absDifference(const IImage* first, const IImage* second)
{
	LOBJ_CHECK(first != nullptr && second != nullptr);
	const LObj::CSize size = sizeOf(first);
	LOBJ_CHECK(size == sizeOf(second));
	LOBJ_CHECK(first->GetFormat() == IF_Gray && second->GetFormat() == IF_Gray);
	const LObj::CPtr<IImage> result = CreateImageServices()->CreateImage(first->GetImageInfo(), 0);
	LOBJ_CHECK(result != nullptr);
	const auto* firstReader = dynamic_cast<const IGrayImageReader*>(first->GetReader());
	const auto* secondReader = dynamic_cast<const IGrayImageReader*>(second->GetReader());
	auto* writer = dynamic_cast<IGrayImageWriter*>(result->GetWriter());
	LOBJ_CHECK(firstReader != nullptr && secondReader != nullptr && writer != nullptr);
	for (int y = 0; y < size.cy; y++) {
		const uint8_t* a = firstReader->GetLine(y);
		const uint8_t* b = secondReader->GetLine(y);
		uint8_t* out = writer->GetLineBuffer(y);
		for (int x = 0; x < size.cx; x++) {
			// The subtraction is done in int, so a negative difference does not wrap. A difference
			// of 63 gives 252, and 64 or more gives 255.
			out[x] = static_cast<uint8_t>(std::min(4 * std::abs(a[x] - b[x]), 255));
		}
		writer->CommitLine(y);
		firstReader->ReleaseLine(y);
		secondReader->ReleaseLine(y);
	}
	return result;
}

} // namespace Image
