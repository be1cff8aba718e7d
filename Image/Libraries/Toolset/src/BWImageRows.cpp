/*
 * Gives checked row-level access to black-and-white images. Each accessor tests the format and
 * then the cast to the run-length interface, so callers need no test of their own, and CreateLike
 * tests that the new image is black-and-white too.
 */
#include "BWImageRows.h"

#include <ImageServicesFacades.h>

namespace Image::BWImageRows {

const IRLEImageReader& Reader(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	const IRLEImageReader* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return *reader;
}

IRLEImageWriter& Writer(IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	IRLEImageWriter* writer = dynamic_cast<IRLEImageWriter*>(image->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	return *writer;
}

LObj::CPtr<IImage> CreateLike(const IImage* image)
{
	LObj::CPtr<IImage> result = CreateImageServices()->CreateImage(image->GetImageInfo(), 4);
	LOBJ_CHECK(result != nullptr && result->GetFormat() == IF_BlackAndWhite);
	return result;
}

void CheckRegionInside(const IRegion* region, int width, int height)
{
	LOBJ_CHECK(region != nullptr);
	const LObj::CRect bounds = region->GetBoundingRect();
	// An empty region passes wherever its rectangle lies, because it has no pixels to fall
	// outside.
	if (bounds.left < bounds.right && bounds.top < bounds.bottom) {
		LOBJ_CHECK(bounds.left >= 0 && bounds.top >= 0 && bounds.right <= width && bounds.bottom <= height);
	}
}

} // namespace Image::BWImageRows
