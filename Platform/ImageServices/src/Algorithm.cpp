/*
 * Keeps a paint list that owns a copy of each region beside its colour and hands both back by
 * index, in the order they were added; the list and the algorithm record are registered by name.
 */
#include "Algorithm.h"

#include <LObj/Registry.h>

namespace Image::EngineServices {

LOBJ_REGISTER_CLASS(CAlgorithm, L"Image.AlgorithmClass");
LOBJ_REGISTER_CLASS(CPaintRegions, L"Image.PaintRegions");

void CPaintRegions::AddRegion(const IRegion* region, const CColorValue& color)
{
	LOBJ_CHECK(region != nullptr);
	items.push_back({LObj::CPtr<const IRegion>(region->Duplicate().Ptr()), color});
}

const IRegion* CPaintRegions::GetRegion(int index) const
{
	LOBJ_CHECK(index >= 0 && index < GetRegionCount());
	return items[index].Region.Ptr();
}

CColorValue CPaintRegions::GetColor(int index) const
{
	LOBJ_CHECK(index >= 0 && index < GetRegionCount());
	return items[index].Color;
}

} // namespace Image::EngineServices
