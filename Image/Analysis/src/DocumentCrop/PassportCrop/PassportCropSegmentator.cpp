/*
 * Finds the pages of a passport by segmentation: a network gives each cell of a coarse map weights
 * for the page classes, and the centres of mass of these classes tell where the pages lie and how
 * they are arranged. For each page a mask is drawn, a window around its centre is cut out and
 * enlarged, and the general crop finds a quadrangle in it. The corners then go back through
 * window, map and turn to the input image, in the reverse order of the steps that led there. The
 * segmentator object is shared by the calls and set up anew in each. A resize preprocessor with
 * the same kind of parameters is defined at the end.
 */
#include "PassportCropSegmentator.h"

#include "PassportCrop.h"
#include "PassportOrientationClassifier.h"

#include <CompoundPreprocessor.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <RotationPreprocessor.h>
#include <SemanticSegmentationPreprocessor.h>

#include <Image/DocumentCrop.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

using Cobalt::Geometry::CLine;
using Cobalt::Geometry::Line::TPointSide;

constexpr double pageAspect = 1.42;
// The reach of a window from the page centre, counted in half page heights, so that an imprecise
// centre or height still leaves the page inside with a margin.
constexpr double windowHalfPages = 2.5;
// Smaller windows are enlarged to this shorter side before the crop looks at them.
constexpr int minWindowSide = 300;

int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}

// The weights of a class per cell, read straight from the layers.
class CClassWeights
{
public:
	// Keeps bare pointers into the layers of the result, so it must not outlive the result. Page 1
	// is the sum of layers 1 and 2, because the part of page 1 is a class of its own and would
	// otherwise be missing from the page.
	CClassWeights(const Cnn::ISegmentationResult& result, TPassportSegmentationClasses cls)
	    : detection(result.GetDetectionLayer().GetPtr())
	{
		switch (cls) {
		case PSC_Page0:
			first = result.GetClassificationLayer(0).GetPtr();
			return;
		case PSC_Page1:
			first = result.GetClassificationLayer(1).GetPtr();
			second = result.GetClassificationLayer(2).GetPtr();
			return;
		case PSC_PartOfPage1:
			first = result.GetClassificationLayer(2).GetPtr();
			return;
		}
		LOBJ_CHECK(false);
	}

	// For page 1 with class weights 0.5 and 0.3 and a detection of 0.9 the result is 0.8 * 0.9 =
	// 0.72.
	float operator[](int i) const
	{
		return (second != nullptr ? first[i] + second[i] : first[i]) * detection[i];
	}

private:
	const float* detection;
	const float* first = nullptr;
	const float* second = nullptr;
};

// The image kinds of the network choice: 0 two-level (one level or black and white only), 1
// neutral (gray levels), 2 colour.
int networkImageKind(TImageKind kind)
{
	switch (kind) {
	case IK_Empty:
	case IK_BlackAndWhite:
		return 0;
	case IK_Gray:
		return 1;
	case IK_Color:
		return 2;
	}
	LOBJ_CHECK(false);
	return 0;
}

double distance(const LObj::CPoint& a, const LObj::CPoint& b)
{
	return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

} // namespace

CPassportCropSegmentatorImpl::CPassportCropSegmentatorImpl()
    : segmentator(new Cnn::CImageSegmentator),
      transformationServices(
          FacadesDetail::CreateByName<IImageTransformationServices>(L"Image.ImageTransformationServices")),
      imageServices(CreateImageServices())
{
}

LObj::CPtr<IPassportCropHypothesis> CPassportCropSegmentatorImpl::Crop(const IImage* image,
                                                                       TPassportCropMode mode)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(mode >= PCM_SegmentationAuto && mode <= PCM_SegmentationScan);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CSize imageSize(info->GetWidth(), info->GetHeight());
	// The masks are created with a single resolution.
	LOBJ_CHECK(info->GetHorizontalResolution() == info->GetVerticalResolution());
	const int resolution = info->GetHorizontalResolution();

	const TPassportOrientation rotation = calculateOrientationWithClassifier(image);
	// An undetermined orientation is treated as no turn, here and in normalizeHypothesis; both
	// have to agree, or the corners would be turned back from a turn that never took place.
	const int angle = rotation == PO_Undetermined ? 0 : 90 * rotation;
	const TPassportCropMode networkMode =
	    mode == PCM_SegmentationAuto ? autoDetectSegmentatorMode(image) : mode;
	const LObj::CPtr<Cnn::IStorage> network = getSegmentatorCnn(networkMode);

	const LObj::CPtr<Cnn::CSemanticSegmentationPreprocessor> resize(
	    new Cnn::CSemanticSegmentationPreprocessor);
	resize->SetParams(network->GetMetaparamsObject());
	const LObj::CPtr<Cnn::CImageRotationPreprocessor> turn(new Cnn::CImageRotationPreprocessor);
	const LObj::CPtr<Cnn::CRotationPreprocessorParams> turnParams(
	    new Cnn::CRotationPreprocessorParams(LObj::rational(angle, 1)));
	turn->SetParams(turnParams.Ptr());
	const LObj::CPtr<Cnn::CImageCompoundPreprocessor> chain(new Cnn::CImageCompoundPreprocessor);
	// Resized first, turned second. normalizeHypothesis relies on this order when it turns the
	// corners back first and stretches them second.
	chain->AddPreprocessor(resize.Ptr());
	chain->AddPreprocessor(turn.Ptr());
	// Both are replaced in each call, so one segmentator serves the photo and the scan network in
	// turn.
	segmentator->Preprocessor = chain;
	segmentator->Storage = network;
	const LObj::CPtr<Cnn::ISegmentationResult> result = segmentator->Segment(image, false);
	const LObj::CSize mapSize = result->GetLayerSize();

	LObj::CPoint p2;
	LObj::CPoint p0;
	LObj::CPoint p1;
	// First estimate over the whole map, with no line and therefore an ignored side. A class
	// without weight has no centre, and two equal page centres give no direction for the
	// perpendiculars below; both cases end in the fallback.
	if (!calcCenterOfMassFromSegmentationMap(result.Ptr(), PSC_PartOfPage1, p2, nullptr,
	                                         Cobalt::Geometry::Line::PS_OnLine) ||
	    !calcCenterOfMassFromSegmentationMap(result.Ptr(), PSC_Page0, p0, nullptr,
	                                         Cobalt::Geometry::Line::PS_OnLine) ||
	    !calcCenterOfMassFromSegmentationMap(result.Ptr(), PSC_Page1, p1, nullptr,
	                                         Cobalt::Geometry::Line::PS_OnLine) ||
	    p0 == p1) {
		return CreateFallbackHypothesis(info);
	}
	// Each page's class counted only on its own side of the perpendicular through the other page's
	// centre: a page's spill beyond the other one is dropped.
	const CLine centres(p0, p1);
	const CLine acrossPage1 = CLine::Penpendicular(centres, p1);
	const CLine acrossPage0 = CLine::Penpendicular(centres, p0);
	// Both lines were built from the first centres, so moving p0 here doesn't shift the limit used
	// for page 1. The centre serves as output and for the choice of the side at once, which works
	// because the side is computed before the call starts.
	if (!calcCenterOfMassFromSegmentationMap(result.Ptr(), PSC_Page0, p0, &acrossPage1,
	                                         acrossPage1.GetPointSide(p0)) ||
	    !calcCenterOfMassFromSegmentationMap(result.Ptr(), PSC_Page1, p1, &acrossPage0,
	                                         acrossPage0.GetPointSide(p1))) {
		return CreateFallbackHypothesis(info);
	}
	// Uses the refined centres, in the coordinates of the turned map.
	const TPassportOrientation arrangement = calculateOrientation(p0, p1);
	const bool vertical = arrangement == PO_0 || arrangement == PO_2;
	const LObj::CPtr<IImage> mask0 = makeImageFromSegmentationMap(result.Ptr(), PSC_Page0, resolution,
	                                                              &acrossPage1, acrossPage1.GetPointSide(p0));
	const LObj::CPtr<IImage> mask1 = makeImageFromSegmentationMap(result.Ptr(), PSC_Page1, resolution,
	                                                              &acrossPage0, acrossPage0.GetPointSide(p1));
	const LObj::CPtr<ICompoundCoordinatesConverter> converter0 = CreateConverter();
	const LObj::CPtr<ICompoundCoordinatesConverter> converter1 = CreateConverter();
	// One height for both pages, so their windows have the same size.
	const double halfHeight = calcHalfPageHeight(p0, p1, p2);
	const LObj::CPtr<IImage> window0 = centerPage(mask0.Ptr(), p0, halfHeight, vertical, converter0.Ptr());
	const LObj::CPtr<IImage> window1 = centerPage(mask1.Ptr(), p1, halfHeight, vertical, converter1.Ptr());
	const LObj::CPtr<CPassportCropHypothesis> hypothesis = cropPages(window0.Ptr(), window1.Ptr());
	normalizeHypothesis(hypothesis.Ptr(), rotation, arrangement, imageSize, mapSize, converter0.Ptr(),
	                    converter1.Ptr());
	return LObj::CPtr<IPassportCropHypothesis>(hypothesis.Ptr());
}

// The larger of the two distances decides, with y growing downwards. Centres (50, 30) and (52, 80)
// differ by 2 and 50, and page 0 is above, hence PO_0; PO_2 is page 0 below, PO_1 page 0 on the
// left and PO_3 on the right. Equal distances decide nothing.
TPassportOrientation CPassportCropSegmentatorImpl::calculateOrientation(const LObj::CPoint& p0,
                                                                        const LObj::CPoint& p1)
{
	const int dx = std::abs(p0.x - p1.x);
	const int dy = std::abs(p0.y - p1.y);
	if (dy > dx) {
		return p0.y < p1.y ? PO_0 : PO_2;
	}
	if (dx > dy) {
		return p0.x > p1.x ? PO_3 : PO_1;
	}
	return PO_Undetermined;
}

// The weighted mean of the cell coordinates, rounded: weight 1 at x = 10 and weight 3 at x = 14
// give 52 / 4 = 13. With a line, only cells on the given side count, so cells exactly on it are
// left out when the side is a strict one. When false is returned the centre keeps its old value.
bool CPassportCropSegmentatorImpl::calcCenterOfMassFromSegmentationMap(const Cnn::ISegmentationResult* result,
                                                                       TPassportSegmentationClasses cls,
                                                                       LObj::CPoint& centre,
                                                                       const CLine* line, TPointSide side)
{
	LOBJ_CHECK(result != nullptr);
	const LObj::CSize size = result->GetLayerSize();
	const CClassWeights weights(*result, cls);
	double sum = 0;
	double sumX = 0;
	double sumY = 0;
	for (int y = 0; y < size.cy; y++) {
		for (int x = 0; x < size.cx; x++) {
			if (line != nullptr && line->GetPointSide(LObj::CPoint(x, y)) != side) {
				continue;
			}
			const float weight = weights[y * size.cx + x];
			sum += weight;
			sumX += static_cast<float>(x) * weight;
			sumY += static_cast<float>(y) * weight;
		}
	}
	if (sum == 0) {
		return false;
	}
	centre = LObj::CPoint(rounded(sumX / sum), rounded(sumY / sum));
	return true;
}

// Draws the class dark on white: weight 1 becomes 0, weight 0 becomes 255, and 0.72 becomes 255 -
// 184 = 71. Cells beyond the line are white like the background, matching the fill that
// cutImageAndFill puts around the map.
LObj::CPtr<IImage>
CPassportCropSegmentatorImpl::makeImageFromSegmentationMap(const Cnn::ISegmentationResult* result,
                                                           TPassportSegmentationClasses cls, int resolution,
                                                           const CLine* line, TPointSide side) const
{
	LOBJ_CHECK(result != nullptr);
	const LObj::CSize size = result->GetLayerSize();
	const LObj::CPtr<IImage> mask = imageServices->CreateGrayImage(size.cx, size.cy, resolution, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(mask->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	const CClassWeights weights(*result, cls);
	for (int y = 0; y < size.cy; y++) {
		uint8_t* row = writer->GetLineBuffer(y);
		for (int x = 0; x < size.cx; x++) {
			if (line != nullptr && line->GetPointSide(LObj::CPoint(x, y)) != side) {
				row[x] = 255;
				continue;
			}
			const float weight = weights[y * size.cx + x];
			// The clamp keeps a weight outside 0 .. 1 from wrapping around in the cast to a byte.
			row[x] = static_cast<uint8_t>(255 - std::clamp(rounded(weight * 255.f), 0, 255));
		}
		writer->CommitLine(y);
	}
	return mask;
}

// Three estimates of the same length, of which the middle one is taken, so a single badly placed
// centre can't push the result to an extreme. Distances of 40, 47 and 84 give 40, 47 / 0.94 = 50
// and 84 / 2 = 42, hence 42.
double CPassportCropSegmentatorImpl::calcHalfPageHeight(const LObj::CPoint& p0, const LObj::CPoint& p1,
                                                        const LObj::CPoint& p2)
{
	double values[3] = {distance(p0, p2), distance(p1, p2) / 0.94, distance(p0, p1) / 2};
	std::sort(values, values + 3);
	return values[1];
}

// Cuts a window around the page centre, longer along the shared edge than across it. A half height
// of 40 gives 100 across and 1.42 * 40 * 2.5 = 142 along, so pages one above the other get a
// window of 284 x 200. The converter collects the steps in the order they are made, which the way
// back depends on.
LObj::CPtr<IImage> CPassportCropSegmentatorImpl::centerPage(const IImage* mask, const LObj::CPoint& centre,
                                                            double halfHeight, bool vertical,
                                                            ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(mask != nullptr && converter != nullptr);
	LOBJ_CHECK(halfHeight > 0);
	const int across = rounded(windowHalfPages * halfHeight);
	const int along = rounded(pageAspect * halfHeight * windowHalfPages);
	const int halfWidth = vertical ? along : across;
	const int halfHeightOfWindow = vertical ? across : along;
	const LObj::CRect window(centre.x - halfWidth, centre.y - halfHeightOfWindow, centre.x + halfWidth,
	                         centre.y + halfHeightOfWindow);
	const LObj::CPtr<IImage> cut = cutImageAndFill(mask, window, converter);
	LOBJ_CHECK(cut->GetFormat() == IF_Gray);
	return preprocessForCrop(cut.Ptr(), converter);
}

LObj::CPtr<IImage>
CPassportCropSegmentatorImpl::cutImageAndFill(const IImage* image, const LObj::CRect& rect,
                                              ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr && converter != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CPtr<IImage> white = imageServices->CreateFilledGrayImage(
	    rect.Width(), rect.Height(), info->GetHorizontalResolution(), 255);
	const LObj::CPtr<IImage> canvas = imageServices->CreateImage(white.Ptr(), 4);
	LObj::CRect visible;
	// The window may reach over the border of the map, and only the common part can be cut; a
	// window wholly outside fails here.
	LOBJ_CHECK(visible.IntersectRect(rect, LObj::CRect(0, 0, info->GetWidth(), info->GetHeight())));
	const LObj::CPtr<IImage> piece = CutImage(image, visible, converter);
	// Where the visible part begins inside the window: for a window starting at x = -50 the part
	// starts at 0 and is drawn at 50. The rest stays white, so the page keeps its place in the
	// window.
	const LObj::CPoint offset(visible.left - rect.left, visible.top - rect.top);
	LOBJ_CHECK(offset.x >= 0 && offset.y >= 0);
	imageServices->DrawImage(piece.Ptr(), canvas.Ptr(), offset, 0);
	// The piece sits at the offset on the canvas (the creator's shift maps source + shift).
	converter->Append(
	    CreateConvertersCreator()->CreateShiftConverter(visible.Size(), rect.Size(), offset).Ptr());
	return canvas;
}

// Enlarges a window whose shorter side is below 300 and keeps its proportions: 284 x 200 becomes
// 426 x 300. Larger windows keep their size, and a small square one takes the second branch.
LObj::CPtr<IImage> CPassportCropSegmentatorImpl::preprocessForCrop(const IImage* image,
                                                                   ICompoundCoordinatesConverter* converter)
{
	const IImageInfo* info = image->GetImageInfo();
	const int a = info->GetWidth();
	const int b = info->GetHeight();
	LObj::CSize size(a, b);
	if (b < a && b < minWindowSide) {
		size = LObj::CSize(rounded(a * static_cast<double>(minWindowSide) / b), minWindowSide);
	} else if (a < minWindowSide && b >= a) {
		size = LObj::CSize(minWindowSide, rounded(b * static_cast<double>(minWindowSide) / a));
	}
	// Stretched even to its own size, so that the chain always holds the step.
	return StretchImage(image, size, info->GetHorizontalResolution(), info->GetVerticalResolution(),
	                    SM_Default, converter);
}

LObj::CPtr<CPassportCropHypothesis> CPassportCropSegmentatorImpl::cropPages(const IImage* page0,
                                                                            const IImage* page1)
{
	LOBJ_CHECK(page0 != nullptr && page1 != nullptr);
	const LObj::CPtr<ICrop> crop = FacadesDetail::CreateByName<ICrop>(L"Image.Crop");
	const LObj::CPtr<ICropParams> params = FacadesDetail::CreateByName<ICropParams>(L"Image.CropParams");
	// The polygon tolerance (the default one), the page aspect, no blur on a mask.
	params->SetSetting(18, 0);
	params->SetSetting(13, pageAspect);
	params->SetSetting(14, 0);
	const LObj::CPtr<IPassportCropHypothesis> created =
	    FacadesDetail::CreateByName<IPassportCropHypothesis>(L"Image.Analysis.PassportCropHypothesis");
	// The concrete class is needed because stretching, turning and shifting corners are not
	// overrides of the interface.
	LObj::CPtr<CPassportCropHypothesis> hypothesis(dynamic_cast<CPassportCropHypothesis*>(created.Ptr()));
	LOBJ_CHECK(hypothesis != nullptr);
	// Each page is searched in its own window, so the two quadrangles are in different coordinates
	// until normalizeHypothesis has converted them.
	hypothesis->SetPage(PP_First, crop->FindHypothesis(page0, params.Ptr()).Ptr());
	hypothesis->SetPage(PP_Second, crop->FindHypothesis(page1, params.Ptr()).Ptr());
	return hypothesis;
}

// Takes the corners from window to map, undoes the turn, scales to the input image and renames the
// corners. Each step expects the coordinates left by the one before, so the order can't be
// changed.
void CPassportCropSegmentatorImpl::normalizeHypothesis(
    CPassportCropHypothesis* hypothesis, TPassportOrientation rotation, TPassportOrientation arrangement,
    const LObj::CSize& imageSize, const LObj::CSize& mapSize, const ICompoundCoordinatesConverter* converter0,
    const ICompoundCoordinatesConverter* converter1)
{
	LOBJ_CHECK(hypothesis != nullptr && converter0 != nullptr && converter1 != nullptr);
	hypothesis->ConvertCoordinates(converter0, PP_First);
	hypothesis->ConvertCoordinates(converter1, PP_Second);
	LObj::CSize grid = mapSize;
	if (rotation != PO_Undetermined) {
		// Completes the full circle: after a turn of 1 three more are made, and after 0 the four
		// turns change nothing. The size is that of the turned map, in which the corners still
		// are.
		hypothesis->RotateRight(mapSize, 4 - rotation);
		// An odd number of turns swaps the sides. With rotation 1 and a map of 300 x 400 the grid
		// is 400 x 300, and an image of 2000 x 1500 gets the scale 5 in both directions.
		if (rotation % 2 == 1) {
			std::swap(grid.cx, grid.cy);
		}
	}
	hypothesis->Stretch(static_cast<double>(imageSize.cx) / grid.cx,
	                    static_cast<double>(imageSize.cy) / grid.cy);
	// The arrangement was measured in the turned map, and the indices have survived turning and
	// stretching, so it still applies. With PO_1 page 1 is to the right; for corners listed
	// clockwise from the upper left, one shift makes the old right edge the edge of corners 2 and
	// 3, the one facing page 1.
	if (arrangement != PO_0) {
		hypothesis->ShiftCorners(arrangement);
	}
}

TPassportCropMode CPassportCropSegmentatorImpl::autoDetectSegmentatorMode(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	// A format without colour settles the choice without an analysis of the content.
	if (image->GetFormat() != IF_Color) {
		return PCM_SegmentationScan;
	}
	// Indexed by networkImageKind: a colour format whose content is only two-level or gray still
	// counts as a scan.
	static constexpr TPassportCropMode modes[3] = {PCM_SegmentationScan, PCM_SegmentationScan,
	                                               PCM_SegmentationPhoto};
	return modes[networkImageKind(transformationServices->GetImageKind(image))];
}

TPassportOrientation CPassportCropSegmentatorImpl::calculateOrientationWithClassifier(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<LObj::IObject> object =
	    LObj::DoCreateObject(L"Image.Analysis.PassportOrientationClassifier");
	auto* classifier = dynamic_cast<CPassportOrientationClassifier*>(object.Ptr());
	LOBJ_CHECK(classifier != nullptr);
	return classifier->GetOrientation(image);
}

LObj::CPtr<Cnn::IStorage> CPassportCropSegmentatorImpl::getSegmentatorCnn(TPassportCropMode mode)
{
	// The automatic mode has to be resolved before this call.
	LOBJ_CHECK(mode == PCM_SegmentationPhoto || mode == PCM_SegmentationScan);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	return patterns->LoadMutableExportedCnn(mode == PCM_SegmentationPhoto
	                                            ? L"PassportPhotoSegmentation.cnnmodel"
	                                            : L"PassportScanSegmentation.cnnmodel");
}

void CPassportCropResizePreprocessor::SetParams(const LObj::IObject* value)
{
	// The cast gives null for a null value as well as for parameters of another type, so both fail
	// the check.
	const auto* metaparams = dynamic_cast<const Cnn::ISegmentationMetaParameters*>(value);
	LOBJ_CHECK(metaparams != nullptr);
	params = metaparams;
}

LObj::CPtr<const IImage>
CPassportCropResizePreprocessor::PreprocessImage(const IImage* image,
                                                 ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CSize size(info->GetWidth(), info->GetHeight());
	const LObj::CSize newSize = calculateNewSize(size);
	if (newSize == size) {
		// The caller's chain gets a step even when nothing is resized, so its length doesn't
		// depend on the image size.
		if (converter != nullptr) {
			converter->Append(CreateConvertersCreator()->CreateResizeConverter(size, size).Ptr());
		}
		return LObj::CPtr<const IImage>(image);
	}
	// The resolution follows the scale of each side: 300 at half the width becomes 150.
	// Multiplying before dividing keeps the integer division from cutting a reduction down to 0.
	return StretchImage(image, newSize, info->GetHorizontalResolution() * newSize.cx / size.cx,
	                    info->GetVerticalResolution() * newSize.cy / size.cy, SM_Default, converter);
}

// The longer side becomes the maximum, the other one follows in proportion and is rounded to the
// nearest multiple of the step. With a maximum of 512 and a step of 32, 1000 x 700 gives 358, plus
// 16 is 374, less the remainder 22 is 352, hence 512 x 352. SetParams must have been called
// before.
LObj::CSize CPassportCropResizePreprocessor::calculateNewSize(const LObj::CSize& size) const
{
	LOBJ_CHECK(params != nullptr);
	const int longest = params->GetMaxImageSide();
	const int step = params->GetImageSideStep();
	LOBJ_CHECK(step > 0);
	const auto shortSide = [&](int side, int otherSide) {
		int value = rounded(side * (static_cast<double>(longest) / otherSide));
		value += (value >= 0 ? 1 : -1) * (step / 2);
		value -= value % step;
		// An image far longer than wide keeps one step of its short side.
		return value == 0 ? step : value;
	};
	if (size.cx > size.cy) {
		return LObj::CSize(longest, shortSide(size.cy, size.cx));
	}
	return LObj::CSize(shortSide(size.cx, size.cy), longest);
}

LOBJ_REGISTER_CLASS(CPassportCropResizePreprocessor, L"Image.Analysis.PassportCropResizePreprocessor");

} // namespace Image
