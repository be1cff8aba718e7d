#include "BWImageRows.h"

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

void CheckRegionInside(const IRegion* region, int width, int height)
{
	LOBJ_CHECK(region != nullptr);
	const LObj::CRect bounds = region->GetBoundingRect();
	if (bounds.left < bounds.right && bounds.top < bounds.bottom) {
		LOBJ_CHECK(bounds.left >= 0 && bounds.top >= 0 && bounds.right <= width && bounds.bottom <= height);
	}
}

} // namespace Image::BWImageRows
