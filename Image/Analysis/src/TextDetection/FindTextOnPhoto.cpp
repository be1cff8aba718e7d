/*
 * Finds words on a photograph and describes them in the caller's pixel coordinates. The search
 * runs on a gray copy reduced by an integer factor, with parameters adjusted to that copy, and a
 * blank copy ends it before the finder is created. Each word box found becomes one record: its
 * geometry is read in reduced coordinates, scaled up by the factor, and only then used to invert
 * the matrix and cut the normalized image out of the caller's picture. The plain yes-or-no
 * detection skips these steps and gives the image straight to a finder.
 */
#include "FindTextOnPhoto.h"

#include "DetectorOfNoSignalImage.h"

#include <ImageServicesFacades.h>
#include <LinearAlgebra.h>
#include <ZoomOut.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CFindTextOnPhoto, L"Image.Analysis.FindTextOnPhoto");

namespace {

// Cells and the spread of gray levels within them below which a photograph shows nothing.
constexpr int BlankTestCellSize = 64;
constexpr int BlankTestMaxRange = 50;

// The null test comes first, so the format is asked only of an existing image; formats other than
// gray and color are refused.
void checkImage(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && (image->GetFormat() == IF_Gray || image->GetFormat() == IF_Color));
}

} // namespace

void CFindTextOnPhoto::FindTextAreasOnNaturalScenes(const IImage* image,
                                                    const ITextOnNaturalScenesFinderParams* params,
                                                    LObj::CArray<CTextAreaOnPhoto>& areas,
                                                    TTextSizeEstimate& estimate) const
{
	checkImage(image);
	LOBJ_CHECK(params != nullptr);
	// Cleared before the blank test, so a blank photograph yields an empty list and not the
	// records of an earlier call.
	areas.DeleteAll();
	const LObj::CPtr<IImage> working = preprocessImage(image, params);
	// The cells are measured on the reduced image: with factor 2 a cell of 64 pixels covers 128
	// pixels of the caller's photograph.
	if (CDetectorOfNoSignalImage(BlankTestCellSize, BlankTestMaxRange).IsBlankImage(working.Ptr())) {
		return;
	}
	const LObj::CPtr<ITextOnNaturalScenesFinderParams> adjusted = adjustParams(params);
	CTextOnNaturalScenesFinder finder;
	finder.ProcessImage(working.Ptr(), adjusted.Ptr(), nullptr, nullptr);
	estimate = makeTextSizeEstimate(finder.GetLettersQualityAnalysisResult());
	LObj::CArray<LObj::CPtr<const CTextWordBoundingBox>> boxes;
	finder.GetTextRegions(boxes);
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		CTextAreaOnPhoto area;
		// The record gets the caller's image and original factor, not the reduced image and the
		// adjusted factor of 1, because its coordinates must be scaled back.
		fillTextAreaParameters(box.Ptr(), image, params->GetDownscaleFactor(),
		                       params->GetOmitNormalizedImages(), area);
		areas.Add(area);
	}
}

bool CFindTextOnPhoto::DetectTextOnNaturalScenesImage(const IImage* image, double seedCoef) const
{
	checkImage(image);
	CTextOnNaturalScenesFinder finder;
	// The finder answers with a rectangle, and an empty one means that no text was found.
	return !finder.IsThereTextOnImage(image, seedCoef).IsRectEmpty();
}

LObj::CPtr<IImage> CFindTextOnPhoto::preprocessImage(const IImage* image,
                                                     const ITextOnNaturalScenesFinderParams* params)
{
	const int factor = params->GetDownscaleFactor();
	const IImageInfo* info = image->GetImageInfo();
	// The upper bound leaves at least one pixel along the shorter side after the reduction; a
	// factor of 5 on an image 4 pixels high is refused.
	LOBJ_CHECK(factor >= 1 && factor <= std::min(info->GetWidth(), info->GetHeight()));
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	if (factor == 1) {
		return gray;
	}
	const LObj::CPtr<CZoomOutImpl> zoom(new CZoomOutImpl(gray.Ptr(), factor));
	const IImageInfo* reduced = zoom->GetReducedImageInfo();
	return CreateImageServices()->CreateImage(zoom.Ptr(), reduced->GetWidth(), reduced->GetHeight(),
	                                          reduced->GetHorizontalResolution());
}

LObj::CPtr<ITextOnNaturalScenesFinderParams>
CFindTextOnPhoto::adjustParams(const ITextOnNaturalScenesFinderParams* params)
{
	const LObj::CPtr<ITextOnNaturalScenesFinderParams> adjusted =
	    LObj::CheckedCast<ITextOnNaturalScenesFinderParams>(LObj::DuplicateObject(params));
	LOBJ_CHECK(adjusted != nullptr);
	// The image given to the finder is already reduced, so a factor left at 4 would describe a
	// reduction still to be done.
	adjusted->SetDownscaleFactor(1);
	const int factor = params->GetDownscaleFactor();
	const LObj::CPtr<const IRegion> clip = params->GetClipRegion();
	if (clip != nullptr && factor >= 2) {
		// Scaling works in place, so it is done on a duplicate and the caller's region stays as it
		// was. With factor 4 a clip from 400 to 800 becomes 100 to 200.
		const LObj::CPtr<IRegion> reduced = clip->Duplicate();
		reduced->Scale(LObj::rational(1, factor), LObj::rational(1, factor));
		adjusted->SetClipRegion(reduced.Ptr());
	}
	return adjusted;
}

IFindTextOnPhoto::TTextSizeEstimate CFindTextOnPhoto::makeTextSizeEstimate(
    const CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult& result)
{
	const int size = result.LetterSize;
	if (size == -1) {
		return TSE_Unknown;
	}
	// Stuck letters or a much larger word letter size raise the limit for small text: size 10 is
	// then small, but medium otherwise. Sizes from 36 up are large.
	const int smallLimit = result.HasStuckTogetherLetters || result.IsWordsLetterSizeMuchLarger ? 12 : 9;
	if (size <= smallLimit) {
		return TSE_Small;
	}
	return size < 36 ? TSE_Medium : TSE_Large;
}

void CFindTextOnPhoto::fillTextAreaParameters(const CTextWordBoundingBox* box, const IImage* image,
                                              int factor, bool omit, CTextAreaOnPhoto& area)
{
	const Cobalt::GeometryOld::CQuadrangle& quadrangle = box->Quadrangle;
	LOBJ_CHECK(quadrangle.Size() == 4);
	Cobalt::GeometryOld::CFLineSegment lower;
	Cobalt::GeometryOld::CFLineSegment upper;
	// The base lines have no ends of their own; cutting them by the quadrangle gives the segments
	// that the record stores.
	LOBJ_CHECK(Cobalt::GeometryOld::FindIntersectionsWithPolygon(box->LowerBaseLine, quadrangle, lower));
	LOBJ_CHECK(Cobalt::GeometryOld::FindIntersectionsWithPolygon(box->UpperBaseLine, quadrangle, upper));
	for (int i = 0; i < 4; i++) {
		area.Quadrangle[i] = quadrangle[i];
	}
	area.LowerBaseSegment[0] = lower.start;
	area.LowerBaseSegment[1] = lower.end;
	area.UpperBaseSegment[0] = upper.start;
	area.UpperBaseSegment[1] = upper.end;
	area.IsLightText = box->IsInverted;
	area.LetterHeight = box->MeanLetterHeight;
	// The line midway between the base lines gives the text direction. For a line ax + by + c = 0
	// the vector (b, -a) runs along it, and normalizing first makes its length 1. Uniform scaling
	// does not turn it, so the upscaling leaves it alone.
	Cobalt::GeometryOld::CTwoDimensionalLine bisector =
	    Cobalt::GeometryOld::GetBisector(box->LowerBaseLine, box->UpperBaseLine, true);
	bisector.Normalize(true);
	area.DirectionX = bisector.b;
	area.DirectionY = -bisector.a;
	const LObj::CPtr<IProjectiveTransformationParams> normalization =
	    CTextOnNaturalScenesFinder::GetNormalizationProjectiveTransform(box, area.IsVertical);
	normalization->GetMatrix(area.Transformation.GetPtr());
	area.NormalizedSize = normalization->GetOutputSize();
	if (factor >= 2) {
		upscaleTextArea(factor, area);
	}
	// Inverted only after the upscaling, so that the two matrices stay inverse to each other in
	// the caller's coordinates.
	area.InverseTransformation = CLinearAlgebraMethods::Invert3by3Matrix(area.Transformation);
	if (omit) {
		area.NormalizedImage = nullptr;
		return;
	}
	// A new parameter object is needed because the one from the finder still holds the matrix and
	// size for the reduced image. With the scaled ones the caller's image is sampled at its full
	// resolution.
	const LObj::CPtr<IProjectiveTransformationParams> params =
	    LObj::CheckedCast<IProjectiveTransformationParams>(
	        LObj::DoCreateObject(L"Image.ProjectiveTransformationParams", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(params != nullptr);
	params->SetMatrix(area.Transformation.GetPtr());
	params->SetOutputSize(area.NormalizedSize);
	area.NormalizedImage = PerformProjectiveTransformation(image, params.Ptr(), nullptr);
}

void CFindTextOnPhoto::upscaleTextArea(int factor, CTextAreaOnPhoto& area)
{
	for (CFPoint& corner : area.Quadrangle) {
		upscalePoint(factor, corner);
	}
	upscaleLine(factor, area.LowerBaseSegment);
	upscaleLine(factor, area.UpperBaseSegment);
	area.LetterHeight *= factor;
	upscaleProjectionMatrix(factor, area.Transformation);
	upscaleSize(factor, area.NormalizedSize);
}

void CFindTextOnPhoto::upscalePoint(int factor, CFPoint& point)
{
	point.x *= factor;
	point.y *= factor;
}

void CFindTextOnPhoto::upscaleLine(int factor, CFPoint line[2])
{
	upscalePoint(factor, line[0]);
	upscalePoint(factor, line[1]);
}

void CFindTextOnPhoto::upscaleProjectionMatrix(int factor, LObj::CMatrix<double, 3, 3>& matrix)
{
	// Both the source and the normalized coordinates grow by the factor, so the linear part keeps
	// its values, offsets are multiplied and perspective terms divided. With factor 2 an offset of
	// 10 becomes 20: point 5 went to 15, and now point 10 goes to 30.
	matrix(0, 2) *= factor;
	matrix(1, 2) *= factor;
	matrix(2, 0) /= factor;
	matrix(2, 1) /= factor;
}

void CFindTextOnPhoto::upscaleSize(int factor, LObj::CSize& size)
{
	size.cx *= factor;
	size.cy *= factor;
}

} // namespace Image
