/*
 * Defines the transform library's two errors and the start-up call made before planning.
 */
#include <FFTViaIPP.h>

#include <IppInit.h>

#include <LObj/Registry.h>

namespace Image {

const LObj::CError ERR_IMAGE_MATH_IPP_NOT_INITIALIZED("ERR_IMAGE_MATH_IPP_NOT_INITIALIZED",
                                                      "the transform library refused the transform's size");
const LObj::CError ERR_IMAGE_MATH_IPP_INTERNAL_ERROR("ERR_IMAGE_MATH_IPP_INTERNAL_ERROR",
                                                     "the transform library failed");

// Creates the Image.IppInit service on each call and returns its status; the two-dimensional
// classes take a value below 0 as failure.
int ippInit()
{
	const LObj::CPtr<IIppInit> service =
	    LObj::CastOrFail<IIppInit>(LObj::DoCreateObject(L"Image.IppInit", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(service != nullptr);
	return service->Initialize();
}

} // namespace Image
