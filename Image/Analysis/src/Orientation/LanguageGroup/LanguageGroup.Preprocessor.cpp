/*
 * Prepares a page as a gray image and cuts it into overlapping patches at several scales.
 * PreprocessImage or PreprocessImageWithTextSize makes the page image, and SelectPatchesForScale
 * then fills a CScaleContext with the geometry of one scale and the patches that cover enough of
 * its selection region. Once the patches are classified, CreatePatchSelectionRegion derives from
 * them a region that can limit another scale. Patches grow with the scale while the image keeps
 * its size, so rectangles and regions share one coordinate system across scales; CutAndStretch
 * brings the pixels to the common patch size.
 */
#include "LanguageGroup.Preprocessor.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Image::LanguageGroup {

namespace {

// The longest side a prepared image may have (15 patch sides).
constexpr int maxPreparedSide = 3840;

// Rounding to the nearest integer, halves away from zero.
int roundToInt(double value)
{
	return static_cast<int>(std::lround(value));
}

// Positive values rounded up to a multiple of step; others truncated to one.
int roundUpToMultiple(int value, int step)
{
	// With step 256, 257 becomes 512 and 256 stays; with step 128, -5 becomes 0.
	return value > 0 ? (value + step - 1) / step * step : value / step * step;
}

// Positive quotients rounded up, others truncated.
int divideRoundingUp(int value, int divisor)
{
	// 3328 / 512 gives 7; -12 / 512 gives 0, which callers have to raise if they need at least
	// one.
	return value > 0 ? (value + divisor - 1) / divisor : value / divisor;
}

LObj::CSize sizeOf(const IImage* image)
{
	const IImageInfo* info = image->GetImageInfo();
	return {info->GetWidth(), info->GetHeight()};
}

LObj::CPtr<IRegion> rectRegion(const LObj::CRect& rect)
{
	const LObj::CPtr<IRegion> region = CreateRegion();
	region->SetRect(rect);
	return region;
}

LObj::CPtr<IRegion> duplicated(const LObj::CPtr<IRegion>& region)
{
	// A null region stays null, which SelectPatchesForScale later reads as the whole image.
	return region != nullptr ? region->Duplicate() : nullptr;
}

} // namespace

CScaleContext::CScaleContext() : SelectionRegion(CreateRegion())
{
	// FillTextRegions adds to these regions without a null check, so they must exist from the
	// start.
	for (LObj::CPtr<IRegion>& region : TextRegions) {
		region = CreateRegion();
	}
}

CScaleContext::CScaleContext(const CScaleContext& other)
{
	*this = other;
}

CScaleContext& CScaleContext::operator=(const CScaleContext& other)
{
	if (this == &other) {
		return *this;
	}
	ScaleIndex = other.ScaleIndex;
	ImageSize = other.ImageSize;
	PatchSize = other.PatchSize;
	PatchStep = other.PatchStep;
	for (size_t i = 0; i < TextRegions.size(); i++) {
		// Regions are changed in place by AddRect, so sharing the pointers would let a change to
		// one context show up in its copy.
		TextRegions[i] = duplicated(other.TextRegions[i]);
	}
	SelectionRegion = duplicated(other.SelectionRegion);
	Patches = other.Patches;
	return *this;
}

void CScaleContext::FillTextRegions()
{
	// Needs classified patches. The regions are not cleared first, so rectangles from an earlier
	// call remain; a class outside the array is ignored.
	for (const CClassifiedPatch& patch : Patches) {
		const int textClass = patch.Result.TextSizeClass;
		if (textClass >= 0 && textClass < static_cast<int>(TextRegions.size())) {
			TextRegions[textClass]->AddRect(patch.Rect);
		}
	}
}

void CScaleContext::Reset()
{
	// The image size is saved because the assignment below replaces all fields, including the
	// regions and patches.
	const LObj::CSize imageSize = ImageSize;
	*this = CScaleContext();
	ImageSize = imageSize;
}

void CScaleContexts::Reset()
{
	for (CScaleContext& context : *this) {
		context.Reset();
	}
}

CPreprocessor::CPreprocessor(const LObj::CSize& patchSize, const CPreprocessParams& params)
    : patchSize(patchSize), params(params)
{
	LOBJ_CHECK(patchSize.cx > 0 && patchSize.cy > 0);
	// Scale powers form the half-open range from MinScalePower up to, but not including,
	// MaxScalePower, so it must not be empty.
	LOBJ_CHECK(params.MinScalePower < params.MaxScalePower);
}

LObj::CPtr<const IImage> CPreprocessor::PreprocessImage(const IImage* image,
                                                        ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	LObj::CSize size = sizeOf(gray.Ptr());
	// The longer side decides: with 256 px patches, 7680 x 5000 has reduction 2, becomes 3840 x
	// 2500 and is then rounded up to 3840 x 2560. Smaller pages are not enlarged here, only by the
	// rounding.
	const double reduction = static_cast<double>(std::max(size.cx, size.cy)) / maxPreparedSide;
	if (reduction > 1) {
		size = {roundToInt(size.cx / reduction), roundToInt(size.cy / reduction)};
	}
	// The sides are rounded independently, so the stretch may change the aspect ratio slightly.
	size = {roundUpToMultiple(size.cx, patchSize.cx), roundUpToMultiple(size.cy, patchSize.cy)};
	return inMemory(StretchImage(gray.Ptr(), size, 300, 300, SM_Default, converter));
}

LObj::CPtr<const IImage>
CPreprocessor::PreprocessImageWithTextSize(const IImage* image, const CTextSizeDescription& textSize,
                                           ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	const LObj::CSize graySize = sizeOf(gray.Ptr());
	// A text height of 40 gives scale 0.5, so 4000 x 6000 becomes 2000 x 3000. Unlike in
	// PreprocessImage, the result is not rounded to whole patches.
	const double scale = CalculateScaleAccordingToTextSize(textSize);
	LObj::CSize size(roundToInt(graySize.cx * scale), roundToInt(graySize.cy * scale));
	if (size.cx > maxPreparedSide || size.cy > maxPreparedSide) {
		// The smaller ratio keeps both sides within the limit and the proportions intact: 8000 x
		// 12000 takes min(0.48, 0.32) and becomes 2560 x 3840. The text then ends up smaller than
		// the height aimed at.
		const double reduction = std::min(static_cast<double>(maxPreparedSide) / size.cx,
		                                  static_cast<double>(maxPreparedSide) / size.cy);
		size = {roundToInt(size.cx * reduction), roundToInt(size.cy * reduction)};
	}
	return inMemory(StretchImage(gray.Ptr(), size, 300, 300, SM_Default, converter));
}

double CPreprocessor::CalculateScaleAccordingToTextSize(const CTextSizeDescription& textSize) const
{
	// A negative height leaves the scale unchanged instead of failing.
	if (textSize.TextHeight < 0) {
		return 1.0;
	}
	// A height of 0 gives no usable scale.
	LOBJ_CHECK(textSize.TextHeight > 0);
	return 20.0 / textSize.TextHeight;
}

LObj::CSize CPreprocessor::ImageSizeForScale(int scalePower, const LObj::CSize& size) const
{
	// Power 2 divides by 4, so 3840 x 2560 becomes 960 x 640. PatchSizeForScale multiplies by the
	// same factor instead: shrinking the image or enlarging the patch gives the same view.
	const double factor = std::ldexp(1.0, scalePower);
	return {roundToInt(size.cx / factor), roundToInt(size.cy / factor)};
}

LObj::CSize CPreprocessor::PatchSizeForScale(int scalePower) const
{
	const double factor = std::ldexp(1.0, scalePower);
	return {roundToInt(patchSize.cx * factor), roundToInt(patchSize.cy * factor)};
}

LObj::CSize CPreprocessor::PatchOffsetStep(const LObj::CSize& size) const
{
	// The step is a share of the enlarged patch, so the relative overlap is the same at all scales
	// up to rounding: a ratio of 0.5 moves a 1024 px patch by 512.
	return {roundToInt(size.cx * params.StepRatio), roundToInt(size.cy * params.StepRatio)};
}

LObj::CPtr<const IImage> CPreprocessor::ScaledImageForScale(int scalePower, const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(scalePower >= params.MinScalePower && scalePower < params.MaxScalePower);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	return StretchImage(gray.Ptr(), ImageSizeForScale(scalePower, sizeOf(gray.Ptr())), 0, 0, SM_Default,
	                    nullptr);
}

void CPreprocessor::fillScaleContextFields(CScaleContext& context, int scalePower, const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	// Indices count from 0 at MinScalePower, even if that power is not 0. Regions and patches of
	// the context are left alone.
	context.ScaleIndex = scalePower - params.MinScalePower;
	context.ImageSize = sizeOf(image);
	context.PatchSize = PatchSizeForScale(scalePower);
	context.PatchStep = PatchOffsetStep(context.PatchSize);
}

void CPreprocessor::SelectPatchesForScale(int scalePower, const IImage* image, CScaleContext& context,
                                          bool fromRegionBounds) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	fillScaleContextFields(context, scalePower, image);
	const LObj::CSize& imageSize = context.ImageSize;
	// Only a null region means the whole image; the region a default context starts with is not
	// null and is used as it is.
	if (context.SelectionRegion == nullptr) {
		context.SelectionRegion = rectRegion(LObj::CRect(0, 0, imageSize.cx, imageSize.cy));
	}
	// The two coarsest scales look at the whole image, whatever the larger scales found.
	if (scalePower >= params.MaxScalePower - 2 && !fromRegionBounds) {
		const LObj::CSize& side = context.PatchSize;
		const LObj::CSize& step = context.PatchStep;
		// The number of steps needed to reach the far edge: width 3840, side 1024 and step 512
		// give 3328 / 512, rounded up to 7, and the rectangle below spans 1024 + 6 * 512 = 4096.
		// An image smaller than the patch still gets one column and one row.
		const int columns = std::max(1, divideRoundingUp(imageSize.cx - side.cx + step.cx, step.cx));
		const int rows = std::max(1, divideRoundingUp(imageSize.cy - side.cy + step.cy, step.cy));
		context.SelectionRegion->AddRect(
		    LObj::CRect(0, 0, side.cx + (columns - 1) * step.cx, side.cy + (rows - 1) * step.cy));
	}
	cutPatchesForScale(image, CPreprocessParams(params), context, fromRegionBounds);
}

void CPreprocessor::cutPatchesForScale(const IImage* image, const CPreprocessParams& cutParams,
                                       CScaleContext& context, bool fromRegionBounds) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(context.SelectionRegion != nullptr);
	const LObj::CSize imageSize = sizeOf(image);
	// Cropping works on a copy, so the context keeps its region as given, while area outside the
	// image cannot count towards a patch.
	const LObj::CPtr<IRegion> selection = context.SelectionRegion->Duplicate();
	selection->CropToRect(LObj::CRect(0, 0, imageSize.cx, imageSize.cy));

	const LObj::CSize& side = context.PatchSize;
	const LObj::CSize& step = context.PatchStep;
	LOBJ_CHECK(step.cx > 0 && step.cy > 0);
	// The extra step makes the grid run past the edge; positions with too little selected area are
	// dropped in the loop. Width 1000 with step 128 gives 1024 + 128, so x goes from 0 to 1024.
	LObj::CRect grid(0, 0, roundUpToMultiple(imageSize.cx, step.cx) + step.cx,
	                 roundUpToMultiple(imageSize.cy, step.cy) + step.cy);
	if (fromRegionBounds) {
		// The grid starts at the corner of the selection, so rows and columns count from there and
		// not from the image corner.
		const LObj::CRect bounds = selection->GetBoundingRect();
		grid = LObj::CRect(bounds.left, bounds.top,
		                   bounds.left + step.cx + roundUpToMultiple(bounds.Width(), step.cx),
		                   bounds.top + step.cy + roundUpToMultiple(bounds.Height(), step.cy));
	}
	// With a ratio of 0.5, a 256 x 256 patch needs more than 32768 selected pixels. One that
	// overruns the right edge by exactly half is dropped, and the patch one step before it already
	// ends at that edge.
	const double minimumShare = 1 - cutParams.StepRatio;
	int row = 0;
	for (int y = grid.top; y < grid.bottom; y += step.cy, row++) {
		// Column and row advance over skipped positions too, since they are grid coordinates and
		// not a count of the patches kept.
		int column = 0;
		for (int x = grid.left; x < grid.right; x += step.cx, column++) {
			const LObj::CRect rect(x, y, x + side.cx, y + side.cy);
			if (selection->GetAreaInRect(rect) <=
			    std::llround(minimumShare * static_cast<double>(rect.Area()))) {
				continue;
			}
			// Patches are appended, so cutting twice into one context without a Reset keeps the
			// earlier ones.
			CClassifiedPatch& patch = context.Patches.Append();
			patch.PatchImage = CutAndStretch(image, rect);
			// The rectangle is stored uncropped and may reach beyond the image.
			patch.Rect = rect;
			patch.Column = column;
			patch.Row = row;
			patch.ScaleIndex = context.ScaleIndex;
		}
	}
}

LObj::CPtr<const IImage> CPreprocessor::CutAndStretch(const IImage* image, const LObj::CRect& rect) const
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(image->GetFormat() == IF_Gray);
	const LObj::CSize imageSize = sizeOf(image);
	const LObj::CRect whole(0, 0, imageSize.cx, imageSize.cy);
	// A patch wholly inside the image is cut, and stretched only if its size differs from the
	// network's patch size.
	if (rect.left >= 0 && rect.top >= 0 && rect.right <= imageSize.cx && rect.bottom <= imageSize.cy) {
		const LObj::CPtr<IImage> cut = CutImage(image, rect, nullptr);
		if (rect.Size() == patchSize) {
			return cut;
		}
		return StretchImage(cut.Ptr(), patchSize, 300, 300, SM_Default, nullptr);
	}
	LObj::CRect visible;
	// A rectangle entirely outside the image is an error; callers must make sure of some overlap.
	LOBJ_CHECK(visible.IntersectRect(rect, whole));
	// The visible part keeps the scale of the whole patch.
	const double factor = static_cast<double>(patchSize.cx) / rect.Width();
	// A 1024 px patch with 600 x 1024 px visible has factor 0.25 and gives a part of 150 x 256;
	// stretching it to the full patch would distort the text.
	const LObj::CPtr<IImage> cut = CutImage(image, visible, nullptr);
	const LObj::CPtr<IImage> part = StretchImage(cut.Ptr(), factor, SM_Default, nullptr);
	const LObj::CSize partSize = sizeOf(part.Ptr());
	LOBJ_CHECK(partSize.cx <= patchSize.cx);
	LOBJ_CHECK(partSize.cy <= patchSize.cy);
	// CreateGrayImage with mode 0 is white, so the canvas beside the drawn part has a defined value;
	// mode 4 makes it a writable copy in memory, and draw mode 0 copies the pixels.
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	const LObj::CPtr<IImage> blank = services->CreateGrayImage(patchSize.cx, patchSize.cy, 0, 0);
	const LObj::CPtr<IImage> canvas = services->CreateImage(blank.Ptr(), 4);
	// The part goes to the top left corner, which fits patches overrunning on the right or at the
	// bottom; the grid of cutPatchesForScale never starts at a negative position.
	services->DrawImage(part.Ptr(), canvas.Ptr(), LObj::CPoint(0, 0), 0);
	return canvas;
}

LObj::CPtr<IRegion> CPreprocessor::CreatePatchSelectionRegion(const CScaleContext& context) const
{
	const LObj::CRect whole(0, 0, context.ImageSize.cx, context.ImageSize.cy);
	// A negative index marks a context whose scale has not been filled in, so nothing is excluded.
	if (context.ScaleIndex < 0) {
		return rectRegion(whole);
	}
	const LObj::CArray<CClassifiedPatch>& patches = context.Patches;
	int textPatches = 0;
	bool confidentNoText = false;
	for (const CClassifiedPatch& patch : patches) {
		const CPatchClassificationResult& result = patch.Result;
		textPatches += result.TextSizeClass < 3 ? 1 : 0;
		confidentNoText = confidentNoText || (result.TextSizeClass == 3 && result.TextSizeDeviation < 0.42);
	}
	// A context without patches has share 0 and so selects the whole image at index 3 and above;
	// at lower indices it ends with no patch rectangles in the region.
	const double textShare = patches.IsEmpty() ? 0 : static_cast<double>(textPatches) / patches.Size();
	// From index 3 on, 4 text patches of 10 select the whole image, as does a single patch that
	// set the flag. With 6 of 10 and no flag, the region is built from patches as at the lower
	// indices.
	if (context.ScaleIndex >= 3 && (textShare <= 0.5 || confidentNoText)) {
		return rectRegion(whole);
	}
	const LObj::CPtr<IRegion> region = CreateRegion();
	for (const CClassifiedPatch& patch : patches) {
		// Classes 1 and 2 count as text in the share above, but only class 0 adds its rectangle.
		if (patch.Result.TextSizeClass == 0) {
			region->Union(rectRegion(patch.Rect).Ptr());
		}
	}
	// Border patches may overrun the image, so the union is cut back to it.
	region->CropToRect(whole);
	return region;
}

LObj::CPtr<const IImage> CPreprocessor::inMemory(const LObj::CPtr<IImage>& image) const
{
	// IsLazyOrReadOnly: an image fetched lazily or one that cannot be written; mode 4 gives a
	// writable copy in memory.
	const LObj::CPtr<IImageServices> services = CreateImageServices();
	// An image that is already writable in memory is returned itself, without a copy.
	if (services->IsLazyOrReadOnly(image.Ptr())) {
		return services->CreateImage(image.Ptr(), 4);
	}
	return image;
}

} // namespace Image::LanguageGroup
