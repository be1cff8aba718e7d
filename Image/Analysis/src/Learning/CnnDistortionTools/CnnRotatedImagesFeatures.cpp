/*
 * Feeds three quarter turns of an image to a feature extractor and collects the resulting vectors.
 */
#include "CnnRotatedImagesFeatures.h"

#include <ImageServicesFacades.h>

namespace Image {

void CCnnRotatedImagesFeatures::GetRotatedImagesFeatures(
    const IImage* image, const CCnnFeaturesExtractor* extractor,
    LObj::CArray<KelpML::CSparseFloatVector>& vectors) const
{
	LOBJ_CHECK(extractor != nullptr);
	const LObj::CPtr<IImageRotationParams> params =
	    FacadesDetail::CreateByName<IImageRotationParams>(L"Image.RotationParams");
	// Each turn starts from the given image, not from the previous turn. Vectors already in the
	// array stay, and the new ones follow them.
	for (const int angle : {90, 180, 270}) {
		params->SetAngle(LObj::rational(angle, 1));
		const LObj::CPtr<IImage> rotated = RotateImage(image, params.Ptr(), nullptr);
		vectors.Add(extractor->ExtractFeatures(rotated.Ptr()));
	}
}

} // namespace Image
