/*
 * Stores one found document's values for its getters and refuses a null mask at construction, so
 * GetInstanceMask has a region to return.
 */
#include "LanternDocumentInstance.h"

#include <LObj/Errors.h>

namespace Image {

CLanternDocumentInstance::CLanternDocumentInstance(const CRotatedRect& rotatedRect,
                                                   const LObj::CRect& boundingBox,
                                                   const LObj::CPtr<IRegion>& mask)
    : rotatedRect(rotatedRect), boundingBox(boundingBox), mask(mask)
{
	LOBJ_CHECK(mask != nullptr);
}

} // namespace Image
