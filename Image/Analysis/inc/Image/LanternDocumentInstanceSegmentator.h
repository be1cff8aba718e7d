#pragma once
// The Lantern document instance segmentator ("Image.Analysis.LanternDocumentInstanceSegmentator"):
// every document on an image as a separate instance, found by the SOLO network
// "LanternDocumentSegmentation.cnnmodel" of the patterns folders.

#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

// One document: its mask in the coordinates of the image it was found on, the mask's bounding box
// and its rotated rectangle as the region computes it.
class ILanternDocumentInstance : public virtual LObj::IObject
{
public:
	virtual CRotatedRect GetInstanceRotatedRect() const = 0;
	// Left, top, right, bottom; right and bottom exclusive.
	virtual LObj::CRect GetInstanceBoundingBox() const = 0;
	virtual LObj::CPtr<IRegion> GetInstanceMask() const = 0;
};

// Loads its network when it is created (a missing network fails the creation). Serves one request
// at a time.
class ILanternDocumentInstanceSegmentator : public virtual LObj::IObject
{
public:
	// The instances scored at least 0.34, in the order the network ranks them; empty when none is.
	// A null image is the internal error.
	virtual LObj::CArray<LObj::CPtr<ILanternDocumentInstance>>
	FindDocumentInstances(const IImage* image) const = 0;
};

} // namespace Image
