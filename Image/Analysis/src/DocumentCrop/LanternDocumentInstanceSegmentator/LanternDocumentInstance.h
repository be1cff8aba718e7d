#pragma once
// One document found by the Lantern document instance segmentator: the values it was made with.

#include <Image/LanternDocumentInstanceSegmentator.h>

namespace Image {

class CLanternDocumentInstance : public ILanternDocumentInstance
{
public:
	// The mask must not be null.
	CLanternDocumentInstance(const CRotatedRect& rotatedRect, const LObj::CRect& boundingBox,
	                         const LObj::CPtr<IRegion>& mask);

	CRotatedRect GetInstanceRotatedRect() const override { return rotatedRect; }
	LObj::CRect GetInstanceBoundingBox() const override { return boundingBox; }
	LObj::CPtr<IRegion> GetInstanceMask() const override { return mask; }

private:
	CRotatedRect rotatedRect;
	LObj::CRect boundingBox;
	LObj::CPtr<IRegion> mask;
};

} // namespace Image
