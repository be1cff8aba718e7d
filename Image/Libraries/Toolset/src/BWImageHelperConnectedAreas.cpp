/*
 * Splits a black-and-white image into connected areas and builds one region for each. The
 * connectivity type selects the checker that is passed on to another overload, while buildRegions
 * cuts one shared stroke pool into the consecutive parts of the areas.
 */
#include <BWImageHelper.h>

#include "BWImageRows.h"

#include <ImageServicesFacades.h>

namespace Image {

void CBWImageHelper::ExtractConnectedAreas(const IImage* image,
                                           LObj::CArray<LObj::CPtr<const IRegion>>& regions,
                                           TConnectivityType type)
{
	BWImageRows::Reader(image);
	switch (type) {
	case CT_EightConnected:
		ExtractConnectedAreas(image, regions, CStandardConnectivityChecker());
		return;
	case CT_FourConnected:
		ExtractConnectedAreas(image, regions, CFourConnectivityChecker());
		return;
	}
	LOBJ_CHECK(false);
}

void CBWImageHelper::buildRegions(const LObj::CArray<CRegionData>& data, const LObj::CArray<CRleStroke>& pool,
                                  LObj::CArray<LObj::CPtr<const IRegion>>& regions)
{
	regions.DeleteAll();
	regions.SetBufferSize(data.Size());
	for (int i = 0; i < data.Size(); i++) {
		// The strokes and row ends of each area filled exactly its part of the pool.
		const CRegionData& area = data[i];
		// The part of an area ends where the next begins, or at the end of the pool for the last.
		const int end = i + 1 < data.Size() ? data[i + 1].Begin : pool.Size();
		LOBJ_CHECK(area.FirstRow >= 0 && area.Next == end);
		regions.Add(area.BuildRegion(pool.GetPtr()));
	}
}

LObj::CPtr<const IRegion> CBWImageHelper::CRegionData::BuildRegion(const CRleStroke* pool) const
{
	LObj::CPtr<IRegion> region = CreateRegion();
	// With FirstRow 4 and EndRow 7, 3 rows are passed and placed from y = 4.
	region->FromRLELines(Next > Begin ? pool + Begin : nullptr, EndRow - FirstRow, LObj::CPoint(0, FirstRow));
	return region;
}

} // namespace Image
