/*
 * Rotates an image by the angle held in its parameters, building a fresh rotation parameter object
 * for each call.
 */
#include "RotationPreprocessor.h"

#include <ImageServicesFacades.h>

namespace Image::Cnn {

void CImageRotationPreprocessor::SetParams(const LObj::IObject* newParams)
{
	// Dropped before the check, so that after a failed call the earlier angle is no longer in
	// force.
	params = nullptr;
	const auto* typed = dynamic_cast<const CRotationPreprocessorParams*>(newParams);
	LOBJ_CHECK(typed != nullptr);
	params = typed;
}

LObj::CPtr<const IImage>
CImageRotationPreprocessor::PreprocessImage(const IImage* image,
                                            ICompoundCoordinatesConverter* converter) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IImageRotationParams> rotation =
	    FacadesDetail::CreateByName<IImageRotationParams>(L"Image.RotationParams");
	LOBJ_CHECK(params != nullptr);
	rotation->SetAngle(params->GetAngle());
	return RotateImage(image, rotation.Ptr(), converter);
}

} // namespace Image::Cnn
