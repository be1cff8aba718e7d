/*
 * Finds the quadrangle of an identity document on an image and the size to flatten it to, then
 * performs the flattening. Preprocess crops, searches for text, turns the image if most text runs
 * vertically, looks for vanishing points and finally chooses between the crop's corners, the
 * perspective corners and the whole image. The steps hand over their work in members, above all
 * currentImage, currentConverter and textAreas, so their order matters. Result corners are on the
 * source image, which is why currentConverter follows each change of the current image. Transform
 * uses only its arguments.
 */
#include "IdentityDocumentPreprocessor.h"

#include <ImageServicesFacades.h>

#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>
#include <LObj/Rational.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace Image::IDReader {

LOBJ_REGISTER_CLASS(CIdentityDocumentPreprocessor, L"Image.Analysis.IdentityDocumentPreprocessor");

using FacadesDetail::CreateByName;

namespace {

// The crop's settings for an ID-1 card: the tolerance of the outline's polygon, in percent of its
// length, and the card's aspect, long side over short side.
constexpr int CropToleranceSetting = 18;
constexpr double CropTolerance = 3;
constexpr int CropAspectSetting = 13;
// About 1.586.
constexpr double CropAspect = 85.6 / 53.98;
// Fewer areas than this on the crop mean that the crop missed the card.
constexpr int MinTextAreas = 5;
constexpr int MarginDivisor = 15;

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return LObj::CSize(info->GetWidth(), info->GetHeight());
}

LObj::CVector<LObj::CPoint, 4> imageRectangle(const LObj::CSize& size)
{
	// Clockwise from the top left, the order used for corners throughout. The far corners lie at
	// the full width and height, one past the last pixel.
	return {LObj::CPoint(0, 0), LObj::CPoint(size.cx, 0), LObj::CPoint(size.cx, size.cy),
	        LObj::CPoint(0, size.cy)};
}

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(static_cast<int32_t>(std::lround(point.x)),
	                    static_cast<int32_t>(std::lround(point.y)));
}

// The line through both points; none when they coincide, where the line construction would fail.
std::optional<Cobalt::Geometry::CFLine> lineThrough(const CFPoint& from, const CFPoint& to)
{
	constexpr double coincidence = 1e-8;
	if (std::abs(from.y - to.y) + std::abs(to.x - from.x) <= coincidence) {
		return std::nullopt;
	}
	return Cobalt::Geometry::CFLine(from, to);
}

// Only a finite point gives lines to run towards. The finder answers too little evidence with the
// point (0, 0), through which the four lines would all meet in that one corner.
bool isUsable(TVanishPointType kind)
{
	return kind == VPT_Point;
}

} // namespace

CIDPreprocessingResult CIdentityDocumentPreprocessor::Preprocess(const IImage* image, bool usePerspective)
{
	LOBJ_CHECK(image != nullptr);
	sourceImage = image;
	crop();

	// Asked only about a found crop; a rejected one keeps its status.
	if (cropStatus == CS_CropUsed && !checkNeedCrop(cropHypothesis.Ptr())) {
		cropStatus = CS_CropNotNeeded;
	}
	if (cropStatus == CS_CropNotNeeded) {
		currentImage = sourceImage;
		currentConverter = CreateConverter();
	} else {
		// A rejected hypothesis comes here too: text is still searched on the image Crop returned,
		// while the status remains CS_CropRejected.
		currentImage = croppedImage;
		// Duplicated because later steps append to currentConverter, and those steps do not belong
		// to the crop's own mapping.
		currentConverter = cropConverter->Duplicate();
		LOBJ_CHECK(currentConverter != nullptr);
	}

	findText();
	// Four areas or fewer send the search back to the source. With CS_CropNotNeeded the source has
	// already been searched, so a second run would gain nothing.
	if (textAreas.Size() < MinTextAreas && cropStatus != CS_CropNotNeeded) {
		LObj::Trace(L"ID preprocessing: find text failed\n");
		currentImage = sourceImage;
		currentConverter = CreateConverter();
		cropStatus = CS_CropRejected;
		// The areas have to be found anew, as the earlier ones are in the crop's coordinates.
		findText();
	}
	// Must precede the perspective step, which takes the turned image and the turned areas.
	correctOrientation();
	const CCorners perspectiveCorners = removePerspective();

	switch (selectPreproccesingResult(usePerspective)) {
	case A_CropCorners:
		// The size is that of the current image, possibly turned, while the corners are on the
		// source; correctOrientation has renumbered them to fit the turn.
		return buildResult(currentSize(), cropCorners);
	case A_PerspectiveCorners: {
		const LObj::CSize size = currentSize();
		// For an unturned source nothing has been appended to the converter so far; the identity
		// step gives it one in that case too.
		currentConverter->Append(CreateConvertersCreator()->CreateIdentityConverter(size).Ptr());
		CCorners corners;
		for (int i = 0; i < 4; i++) {
			CFPoint corner(perspectiveCorners[i]);
			// Backwards, from the current image through any turn and crop to the source.
			currentConverter->ConvertPoint(corner, true);
			corners[i] = rounded(corner);
		}
		return buildResult(size, corners);
	}
	case A_WholeImage: {
		// Size and corners are both the source's, so neither the crop nor a turn affects this
		// answer.
		const LObj::CSize size = sizeOf(sourceImage.Ptr());
		return buildResult(size, imageRectangle(size));
	}
	}
	LOBJ_CHECK(false);
	return {};
}

LObj::CPtr<IImage> CIdentityDocumentPreprocessor::Transform(const IImage* image,
                                                            const CIDPreprocessingResult& result,
                                                            ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IProjectiveTransformationParamsFactory> factory =
	    CreateByName<IProjectiveTransformationParamsFactory>(L"Image.ProjectiveTransformationParamsFactory");
	// The factory takes the target size before it builds the algorithm. The corners refer to the
	// image given to Preprocess, so the image here must have the same coordinates.
	factory->SetTargetSize(result.Size);
	const LObj::CPtr<IAlgorithm> algorithm =
	    factory->CreateAlgorithm(sizeOf(image), result.Corners.GetPtr(), false);
	LOBJ_CHECK(algorithm != nullptr);
	return IImageTransformer::TransformImage(image, algorithm.Ptr(), converter);
}

LObj::CPtr<IImage>
CIdentityDocumentPreprocessor::PreprocessAndTransform(const IImage* image, bool usePerspective,
                                                      ICompoundCoordinatesConverter* converter)
{
	IIdentityDocumentPreprocessor& self = *this;
	// Preprocess is an argument, so it finishes before Transform starts; both get the same image,
	// on which the corners lie.
	return self.Transform(image, self.Preprocess(image, usePerspective), converter);
}

void CIdentityDocumentPreprocessor::crop()
{
	const LObj::CPtr<ICropParams> params = CreateByName<ICropParams>(L"Image.CropParams");
	params->SetSetting(CropToleranceSetting, CropTolerance);
	params->SetSetting(CropAspectSetting, CropAspect);
	const LObj::CPtr<ICrop> documentCrop = CreateByName<ICrop>(L"Image.Crop");
	cropHypothesis = documentCrop->FindHypothesis(sourceImage.Ptr(), params.Ptr());
	LOBJ_CHECK(cropHypothesis != nullptr);
	cropConverter = CreateConverter();
	// Runs even when no document was found, because Preprocess also searches this image for text
	// after a rejected hypothesis.
	croppedImage = documentCrop->Crop(sourceImage.Ptr(), cropHypothesis.Ptr(), cropConverter.Ptr());
	cropStatus = cropHypothesis->IsFound() ? CS_CropUsed : CS_CropRejected;
	for (int i = 0; i < 4; i++) {
		// Copied whatever the status; after CS_CropRejected, selectPreproccesingResult does not
		// choose these corners.
		cropCorners[i] = cropHypothesis->GetCorner(i);
	}
}

bool CIdentityDocumentPreprocessor::checkNeedCrop(const ICropHypothesis* hypothesis) const
{
	LOBJ_CHECK(hypothesis != nullptr);
	const LObj::CSize size = sizeOf(sourceImage.Ptr());
	const int w = size.cx;
	const int h = size.cy;
	// One fifteenth of the side plus a pixel, so that even a side below 15 pixels has some margin.
	// A 1500 x 900 image gets margins of 101 and 61.
	const int mx = w / MarginDivisor + 1;
	const int my = h / MarginDivisor + 1;
	const LObj::CPoint topLeft = hypothesis->GetCorner(0);
	const LObj::CPoint topRight = hypothesis->GetCorner(1);
	const LObj::CPoint bottomRight = hypothesis->GetCorner(2);
	const LObj::CPoint bottomLeft = hypothesis->GetCorner(3);
	// All four corners must lie near their own image corners, or beyond them. In a 1500 x 900
	// image the bottom right one needs x >= 1399 and y >= 839; a single corner further in makes
	// the crop needed.
	if (topLeft.x <= mx && topLeft.y <= my && topRight.x >= w - mx && topRight.y <= my &&
	    bottomLeft.x <= mx && bottomLeft.y >= h - my && bottomRight.x >= w - mx && bottomRight.y >= h - my) {
		LObj::Trace(L"ID preprocessing: crop not need\n");
		return false;
	}
	return true;
}

void CIdentityDocumentPreprocessor::findText()
{
	// Preprocess may call this twice, and areas from the crop must not mix with those from the
	// source.
	textAreas.DeleteAll();
	const LObj::CPtr<ISegLinksDetectorParams> params =
	    CreateByName<ISegLinksDetectorParams>(L"Image.Analysis.SegLinksDetectorParams");
	params->SetNetType(ISegLinksDetectorParams::NT_IDsMnv2);
	params->SetSearchMode(ISegLinksDetectorParams::SM_AsStored);
	const LObj::CPtr<ISegLinks> detector = CreateByName<ISegLinks>(L"Image.Analysis.SegLinks");
	detector->FindText(currentImage.Ptr(), params.Ptr(), textAreas);
}

void CIdentityDocumentPreprocessor::correctOrientation()
{
	int horizontal = 0;
	int vertical = 0;
	for (const CSegLinksTextArea& area : textAreas) {
		const CFPoint& q0 = area.Quadrangle[0];
		const CFPoint& q1 = area.Quadrangle[1];
		// The edge from corner 0 to corner 1 is taken as the text's direction. Absolute values
		// make upside-down text count as horizontal, and an exact diagonal counts as vertical.
		if (std::abs(q1.x - q0.x) > std::abs(q1.y - q0.y)) {
			horizontal++;
		} else {
			vertical++;
		}
	}
	LOBJ_CHECK(horizontal + vertical == textAreas.Size());
	// A tie, or no text at all, leaves the image as it is.
	if (vertical <= horizontal) {
		return;
	}
	const LObj::CPtr<ICompoundCoordinatesConverter> rotation = CreateConverter();
	currentImage = RotateImage(currentImage.Ptr(), LObj::rational(-90, 1), BackgroundColor, rotation.Ptr());
	for (CSegLinksTextArea& area : textAreas) {
		for (int i = 0; i < area.Quadrangle.Size(); i++) {
			// The areas are already on the current image, so they go through the turn alone, not
			// through the whole chain.
			rotation->ConvertPoint(area.Quadrangle[i], false);
		}
	}
	currentConverter->Append(rotation.Ptr());
	// The corners stay where they are on the source and only change numbers: the former top right
	// becomes corner 0. The copy is needed because the last step reads old corner 0, which the
	// first has overwritten.
	const CCorners old = cropCorners;
	for (int k = 0; k < 4; k++) {
		cropCorners[k] = old[(k + 1) % 4];
	}
}

CIdentityDocumentPreprocessor::CCorners CIdentityDocumentPreprocessor::removePerspective()
{
	const LObj::CPtr<IVanishPointFinder> finder =
	    CreateByName<IVanishPointFinder>(L"Image.Analysis.VanishPointFinder");
	const CVanishPoints points = finder->FindVanishPoints(currentImage.Ptr(), textAreas, VPFDT_IDDocument);
	// Set before the corners are calculated, since that step may replace the verdict with
	// PV_Invalid.
	perspectiveVerdict = determineVPFinderResult(points);
	return calcImageWithPerspectiveCorners(points);
}

CIdentityDocumentPreprocessor::CCorners
CIdentityDocumentPreprocessor::calcImageWithPerspectiveCorners(const CVanishPoints& points)
{
	using Cobalt::Geometry::CFLine;
	const LObj::CSize size = currentSize();
	const double w = size.cx;
	const double h = size.cy;
	// The image's borders are the starting lines. A usable vanishing point replaces two opposite
	// borders with lines from their midpoints to the point; the other pair stays.
	std::optional<CFLine> top = CFLine(CFPoint(0, 0), CFPoint(w, 0));
	std::optional<CFLine> bottom = CFLine(CFPoint(0, h), CFPoint(w, h));
	std::optional<CFLine> left = CFLine(CFPoint(0, 0), CFPoint(0, h));
	std::optional<CFLine> right = CFLine(CFPoint(w, 0), CFPoint(w, h));
	if (isUsable(points.HorizontalType)) {
		// With a 1000 x 600 image, a horizontal point at (5000, 300) and vertical borders kept,
		// the top line rises and falls by 33 pixels about its middle. The corners become (0, -33),
		// (1000, 33), (1000, 567) and (0, 633).
		top = lineThrough(CFPoint(w / 2, 0), points.HorizontalPoint);
		bottom = lineThrough(CFPoint(w / 2, h), points.HorizontalPoint);
	}
	if (isUsable(points.VerticalType)) {
		left = lineThrough(CFPoint(0, h / 2), points.VerticalPoint);
		right = lineThrough(CFPoint(w, h / 2), points.VerticalPoint);
	}
	CCorners corners;
	// A line is missing when the vanishing point coincides with the midpoint of a border; the
	// optionals may be dereferenced only after this test.
	bool valid = top && bottom && left && right;
	if (valid) {
		const std::pair<const CFLine*, const CFLine*> meetings[] = {
		    {&*left, &*top}, {&*right, &*top}, {&*right, &*bottom}, {&*left, &*bottom}};
		for (int i = 0; i < 4 && valid; i++) {
			CFPoint corner;
			// One failed intersection ends the loop, and the corners found so far are dropped in
			// favour of the image's rectangle.
			valid = Cobalt::Geometry::TryIntersect(*meetings[i].first, *meetings[i].second, corner);
			corners[i] = rounded(corner);
		}
	}
	if (!valid) {
		LObj::Trace(L"ID preprocessing: invalid perspective\n");
		// Replaces the verdict from the finder, so the choice falls on the crop's corners or the
		// whole image.
		perspectiveVerdict = PV_Invalid;
		return imageRectangle(size);
	}
	return corners;
}

int CIdentityDocumentPreprocessor::determineVPFinderResult(const CVanishPoints& points)
{
	// Only the horizontal type decides the verdict; the vertical point still shapes the corners.
	switch (points.HorizontalType) {
	case VPT_Direction:
		return PV_Invalid;
	case VPT_None:
		return PV_NoEvidence;
	case VPT_Unused:
		return PV_NoPerspective;
	default:
		return PV_FinitePoint;
	}
}

CIdentityDocumentPreprocessor::TAnswer
CIdentityDocumentPreprocessor::selectPreproccesingResult(bool usePerspective) const
{
	// Both checks rely on the numeric order of the enums and exclude PV_NotSet and CS_NotSet,
	// which come last.
	LOBJ_CHECK(perspectiveVerdict >= PV_NoPerspective && perspectiveVerdict <= PV_Invalid);
	LOBJ_CHECK(cropStatus >= CS_CropUsed && cropStatus <= CS_CropRejected);
	switch (perspectiveVerdict) {
	case PV_NoPerspective:
	case PV_Invalid:
		return cropStatus == CS_CropRejected ? A_WholeImage : A_CropCorners;
	case PV_FinitePoint:
		if (cropStatus == CS_CropRejected) {
			return A_PerspectiveCorners;
		}
		// The one place where the caller's wish counts: a finite point together with a crop that
		// was not rejected.
		return usePerspective ? A_PerspectiveCorners : A_CropCorners;
	default:
		if (cropStatus == CS_CropUsed) {
			return A_CropCorners;
		}
		// Only PV_NoEvidence arrives here. The top and bottom lines are then the image's borders,
		// and the perspective corners differ from its rectangle only through a vertical point.
		return cropStatus == CS_CropNotNeeded ? A_PerspectiveCorners : A_WholeImage;
	}
}

CIDPreprocessingResult CIdentityDocumentPreprocessor::buildResult(LObj::CSize size, CCorners corners)
{
	// The card's longer side is matched to the image's longer side; a square image counts as
	// portrait.
	const bool landscape = size.cx > size.cy;
	CIDPreprocessingResult result;
	result.Size = size;
	result.Corners = corners;
	result.PixelsPerInchX = size.cx / (landscape ? IDWidthInch : IDHeightInch);
	result.PixelsPerInchY = size.cy / (landscape ? IDHeightInch : IDWidthInch);
	return result;
}

LObj::CSize CIdentityDocumentPreprocessor::currentSize() const
{
	return sizeOf(currentImage.Ptr());
}

} // namespace Image::IDReader
