// Applying an algorithm: the transformer it names, created by name, with its parameters.

#include <ImageServicesFacades.h>

namespace Image {

LObj::CPtr<IImage> IImageTransformer::TransformImage(const IImage* image, const IAlgorithm* algorithm,
                                                     ICompoundCoordinatesConverter* converter)
{
	LOBJ_CHECK(algorithm != nullptr);
	const LObj::CPtr<IImageTransformer> transformer =
	    FacadesDetail::CreateByName<IImageTransformer>(algorithm->GetTransformerClassName());
	const LObj::CPtr<const LObj::IObject> params = algorithm->GetParams();
	return FacadesDetail::Use(transformer)->TransformImage(image, params.Ptr(), converter);
}

} // namespace Image
