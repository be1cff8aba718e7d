/*
 * Chooses a network input size for an image and stretches the image to it. SetParams must come
 * first, because calculateNewSize takes the maximal side and the step from the metaparameters.
 * Where the size changes, StretchImage gets the converter; otherwise an identity step is appended
 * here.
 */
#include "SemanticSegmentationPreprocessor.h"

#include <ImageServicesFacades.h>

#include <algorithm>
#include <cmath>

namespace Image::Cnn {

namespace {

// A positive multiple of the step nearest to the length (halves away from zero).
int alignToStep(double length, int step)
{
	// With a step of 32, a length of 48 gives 1.5, rounded to 2, so 64; a length of 10 rounds to 0
	// and is raised to one step, 32.
	return std::max(1, static_cast<int>(std::round(length / step))) * step;
}

} // namespace

void CSemanticSegmentationPreprocessor::SetParams(const LObj::IObject* params)
{
	metaparams = nullptr;
	const auto* typed = dynamic_cast<const ISegmentationMetaParameters*>(params);
	LOBJ_CHECK(typed != nullptr);
	metaparams = typed;
}

LObj::CSize CSemanticSegmentationPreprocessor::calculateNewSize(const LObj::CSize& size) const
{
	LOBJ_CHECK(metaparams != nullptr);
	const int maxSide = metaparams->GetMaxImageSide();
	const int step = metaparams->GetImageSideStep();
	LOBJ_CHECK(maxSide > 0 && step > 0);
	const int width = size.cx;
	const int height = size.cy;
	const int longer = std::max(width, height);
	if (longer > maxSide) {
		// For 3000 x 1000 with a maximal side of 1024 and a step of 32, the height scales to
		// 341.3, which is 10.67 steps, so the result is 1024 x 352.
		const double scale = static_cast<double>(maxSide) / longer;
		if (width < height) {
			return {alignToStep(width * scale, step), maxSide};
		}
		return {maxSide, alignToStep(height * scale, step)};
	}
	return {alignToStep(width, step), alignToStep(height, step)};
}

LObj::CPtr<const IImage>
CSemanticSegmentationPreprocessor::PreprocessImage(const IImage* image,
                                                   ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const IImageInfo* info = image->GetImageInfo();
	const LObj::CSize size(info->GetWidth(), info->GetHeight());
	const LObj::CSize newSize = calculateNewSize(size);
	if (newSize == size) {
		// The identity step is still recorded, so a caller's converter gets one entry from this
		// call whether or not the size changes.
		if (converter != nullptr) {
			const LObj::CPtr<ICoordinatesConvertersCreator> creator = CreateConvertersCreator();
			converter->Append(creator->CreateIdentityConverter(size).Ptr());
		}
		return LObj::CPtr<const IImage>(image);
	}
	// The resolutions scale with the sides, truncated.
	const int horizontalResolution = newSize.cx * info->GetHorizontalResolution() / size.cx;
	const int verticalResolution = newSize.cy * info->GetVerticalResolution() / size.cy;
	return StretchImage(image, newSize, horizontalResolution, verticalResolution, SM_Default, converter);
}

} // namespace Image::Cnn
