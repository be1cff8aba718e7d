#pragma once
// The stamp cleaner ("Image.Analysis.StampCleaner"): removes stamps from a colour document image, or
// from a region of it, with the network "StampCleaner.cnnmodel". The cleaned area comes out in gray.
// A cleaner keeps the network copy of the thread that created it and serves one call at a time.

#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Object.h>

namespace Image {

class IStampCleaner : public virtual LObj::IObject
{
public:
	// A colour image of the input's size. Without a region the whole image is cleaned (its gray values
	// in all three channels); with one, the pixels of the region get their cleaned gray values and the
	// others keep the input's colours. A region must lie inside the image.
	virtual LObj::CPtr<IImage> Clean(const IImage* image, const IRegion* region) = 0;
};

} // namespace Image
