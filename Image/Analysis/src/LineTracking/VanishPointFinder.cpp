/*
 * Estimates the horizontal and vertical vanishing points of a document image from two kinds of
 * evidence: straight lines and text quadrangles. Lines are searched on a resized, smoothed copy
 * and scaled back, so that both kinds reach the estimator in the coordinates of the original
 * image. Text areas are either detected here or supplied by the caller; the rest of the path is
 * the same. The line finder, the text detector and their parameters are members recreated by the
 * steps that use them, so one object should not serve two calls at once.
 */
#include "VanishPointFinder.h"

#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CVanishPointFinder, L"Image.Analysis.VanishPointFinder");

using FacadesDetail::CreateByName;

// Appends one quadrangle per text area and leaves the coordinates as they are, so the areas must
// already be in the image's own frame.
void convertFindTextResultsToQuadrangleArray(LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>>& quadrangles,
                                             const LObj::CArray<CSegLinksTextArea>& textAreas)
{
	for (const CSegLinksTextArea& area : textAreas) {
		Cobalt::Geometry::CFPolygon polygon;
		for (int i = 0; i < area.Quadrangle.Size(); i++) {
			polygon.Add(area.Quadrangle[i]);
		}
		quadrangles.Add(Cobalt::Geometry::CFFixedPolygon<4>(polygon));
	}
}

CVanishPoints CVanishPointFinder::FindVanishPoints(const IImage* image, TVPFDocumentType documentType)
{
	CSegments segments;
	findLinesOnDocument(segments, image, documentType);
	CQuadrangles quadrangles;
	findTextFragmentsOnDocument(quadrangles, image, documentType);
	return findVanishPoints(image, segments, quadrangles);
}

// This overload runs no text detection. The caller's areas must refer to this image at its full
// size, because they are combined with segments scaled back to that size.
CVanishPoints CVanishPointFinder::FindVanishPoints(const IImage* image,
                                                   const LObj::CArray<CSegLinksTextArea>& textAreas,
                                                   TVPFDocumentType documentType)
{
	CSegments segments;
	findLinesOnDocument(segments, image, documentType);
	CQuadrangles quadrangles;
	convertFindTextResultsToQuadrangleArray(quadrangles, textAreas);
	return findVanishPoints(image, segments, quadrangles);
}

void CVanishPointFinder::findLinesOnDocument(CSegments& segments, const IImage* image,
                                             TVPFDocumentType documentType)
{
	// Both objects must exist before setLFParamsForID, which writes into the parameters and then
	// hands them to the finder.
	lineFinder = CreateByName<ILineFinderNew>(L"Image.LineFinderNew");
	lineFinderParams = CreateByName<ILineFinderNewParams>(L"Image.LineFinderNewParams");
	LOBJ_CHECK(documentType == VPFDT_IDDocument);
	setLFParamsForID();

	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const int width = info->GetWidth();
	const int height = info->GetHeight();
	// Both sides are divisors below, in the resolutions and in searchSize.
	LOBJ_CHECK(width >= 1 && height >= 1);
	const LObj::CSize size = searchSize(LObj::CSize(width, height));
	// The resolution shrinks or grows with the side, so the copy keeps its physical size: 300 at a
	// third of the width becomes 100. Multiplying in 64 bits before dividing avoids overflow and
	// keeps the precision until the final truncation.
	const int horizontalResolution =
	    static_cast<int>(int64_t{info->GetHorizontalResolution()} * size.cx / width);
	const int verticalResolution =
	    static_cast<int>(int64_t{info->GetVerticalResolution()} * size.cy / height);
	const LObj::CPtr<IImage> stretched =
	    StretchImage(image, size, horizontalResolution, verticalResolution, SM_Default, nullptr);
	const LObj::CPtr<IImage> smoothed = SmoothByGauss(stretched.Ptr(), 1.0, nullptr);

	// The mode is read back from the parameters, so the search follows whatever setLFParamsForID
	// has set.
	int mode = lineFinderParams->GetMode();
	lineFinder->FindLines(smoothed.Ptr(), mode, nullptr);
	LObj::CArray<LObj::CPtr<const IImageCurve>> curves;
	lineFinder->GetLines(curves);

	// The factors come from the real size of the searched copy and are kept apart for x and y,
	// because rounding the shorter side makes them differ slightly: 3000 x 2000 searched at 1000 x
	// 667 gives 3 and about 2.9985.
	const float scaleX = static_cast<float>(width) / static_cast<float>(smoothed->GetImageInfo()->GetWidth());
	const float scaleY =
	    static_cast<float>(height) / static_cast<float>(smoothed->GetImageInfo()->GetHeight());
	LOBJ_CHECK(scaleX != 0 && scaleY != 0);
	for (const LObj::CPtr<const IImageCurve>& curve : curves) {
		LOBJ_CHECK(curve != nullptr && curve->GetPointCount() >= 1);
		const LObj::CPoint& first = curve->GetPoints()[0];
		const LObj::CPoint& last = curve->GetPoints()[curve->GetPointCount() - 1];
		segments.Add(Cobalt::Geometry::CFSegment(CFPoint(first.x * double{scaleX}, first.y * double{scaleY}),
		                                         CFPoint(last.x * double{scaleX}, last.y * double{scaleY})));
	}
}

void CVanishPointFinder::findTextFragmentsOnDocument(CQuadrangles& quadrangles, const IImage* image,
                                                     TVPFDocumentType documentType)
{
	segLinksParams = CreateByName<ISegLinksDetectorParams>(L"Image.Analysis.SegLinksDetectorParams");
	segLinks = CreateByName<ISegLinks>(L"Image.Analysis.SegLinks");
	LOBJ_CHECK(documentType == VPFDT_IDDocument);
	segLinksParams->SetNetType(ISegLinksDetectorParams::NT_IDsMnv2);
	segLinksParams->SetPostProcessorOptions(ISegLinksDetectorParams::PPO_MergeWords);
	LObj::CArray<CSegLinksTextArea> areas;
	// Detection gets the original image, not the resized copy used for lines, so its areas need no
	// scaling.
	segLinks->FindText(image, segLinksParams.Ptr(), areas);
	convertFindTextResultsToQuadrangleArray(quadrangles, areas);
}

CVanishPoints CVanishPointFinder::findVanishPoints(const IImage* image, const CSegments& segments,
                                                   const CQuadrangles& quadrangles) const
{
	const LObj::CPtr<IVPFinder> estimator = CreateByName<IVPFinder>(L"Image.VPFinder");
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CRect rect(0, 0, info->GetWidth(), info->GetHeight());
	CVanishPoints result;
	// The last argument selects the direction, 0 for horizontal and 1 for vertical; the evidence
	// passed is the same both times.
	const CVanishPointEstimate horizontal = estimator->Estimate(segments, quadrangles, rect, 0);
	// The cast carries the number over unchanged, so the estimator's kinds and TVanishPointType
	// must keep matching values.
	result.HorizontalType = static_cast<TVanishPointType>(horizontal.Kind);
	result.HorizontalPoint = horizontal.Point;
	result.HorizontalValue = horizontal.Value;
	const CVanishPointEstimate vertical = estimator->Estimate(segments, quadrangles, rect, 1);
	result.VerticalType = static_cast<TVanishPointType>(vertical.Kind);
	result.VerticalPoint = vertical.Point;
	result.VerticalValue = vertical.Value;
	// For other types the angle keeps the value it has in a fresh CVanishPoints, so the type has
	// to be looked at before the angle is used.
	if (result.HorizontalType == VPT_PointWithAngle) {
		result.HorizontalAngle = horizontalAngle(result.HorizontalPoint, info->GetWidth(), info->GetHeight());
	}
	return result;
}

void CVanishPointFinder::setLFParamsForID()
{
	// The interface's operations by position: 5 SetMaxGap, 3 SetBorderBand, 1 SetMode, 7 SetLineWidth,
	// 9 SetBackgroundComplement, 11 SetAngleTolerance, 13 SetDensity, 15 SetQuantization,
	// 17 SetRefinement, 19 SetMinLength, 21 SetScale, 23 SetLogEpsilon, 25 SetMaxLines,
	// 27 SetGradientAngleTolerance, 29 SetMinContrast, 30 SetSigmaScale, 33 SetJoinShift,
	// 34 SetSortByLength; in this order.
	ILineFinderNewParams& params = *lineFinderParams;
	params.SetMaxGap(5.0);
	params.SetBorderBand(22);
	params.SetMode(2);
	params.SetLineWidth(1);
	params.SetBackgroundComplement(2);
	params.SetAngleTolerance(4.52);
	params.SetDensity(0.4);
	params.SetQuantization(2.0);
	params.SetRefinement(1);
	params.SetMinLength(35);
	params.SetScale(0.5);
	params.SetLogEpsilon(0);
	params.SetMaxLines(54);
	params.SetGradientAngleTolerance(31);
	const double minContrast = 40.0;
	params.SetMinContrast(minContrast);
	const double sigmaScale = 1.0;
	params.SetSigmaScale(sigmaScale);
	params.SetJoinShift(1.0);
	params.SetSortByLength(1);
	// The parameters are handed over last, so the finder gets the complete set whether it copies
	// them or keeps the pointer.
	lineFinder->SetParams(lineFinderParams.Ptr());
}

LObj::CSize CVanishPointFinder::searchSize(const LObj::CSize& imageSize)
{
	// Rounding up keeps the shorter side at 1 or more even for a very long, thin image. If
	// SearchSide were 1000, 3000 x 2000 would become 1000 x 667. A square image takes the second
	// branch and gets SearchSide on both sides.
	const auto shorter = [](int side, int longer) {
		return static_cast<int>(std::ceil(static_cast<double>(side) * SearchSide / longer));
	};
	if (imageSize.cx > imageSize.cy) {
		return LObj::CSize(SearchSide, shorter(imageSize.cy, imageSize.cx));
	}
	return LObj::CSize(shorter(imageSize.cx, imageSize.cy), SearchSide);
}

// Measures, in radians, the slope of the line from the bottom left corner towards the vanishing
// point, using the place where it meets the right edge. The width is the adjacent side and the
// distance from the corner to that place the hypotenuse. For a 1000 x 500 image and the point
// (2000,-500) the line meets the edge at (1000,0), so the angle is acos(1000 / 1118.03), about
// 0.46.
double CVanishPointFinder::horizontalAngle(const CFPoint& point, double width, double height)
{
	const CFPoint corner(0, height);
	// A point on the corner itself would define no line.
	LOBJ_CHECK(point != corner);
	const Cobalt::Geometry::CFLine rightEdge(CFPoint(width, 0), CFPoint(width, height));
	const Cobalt::Geometry::CFLine towardsPoint(corner, point);
	const Cobalt::Geometry::CHomogeneousPoint meeting = Cobalt::Geometry::Intersect(rightEdge, towardsPoint);
	// A point straight above or below the corner gives a line parallel to the right edge; the two
	// then have no finite meeting point, and w is 0.
	LOBJ_CHECK(meeting.w > 1e-8);
	const CFPoint q = meeting.GetPoint();
	const double a = width;
	const double b = std::hypot(q.x - corner.x, q.y - corner.y);
	// Rounding could push the quotient just above 1 for a level line, where acos would return NaN.
	const double angle = std::acos(std::min(1.0, a / b));
	// As y grows downwards, a meeting place below the bottom edge means the line falls to the
	// right, which counts as negative. The point (2000,1500) in the same 1000 x 500 image meets
	// the edge at y = 1000 and gives about -0.46.
	return q.y > height ? -angle : angle;
}

} // namespace Image
