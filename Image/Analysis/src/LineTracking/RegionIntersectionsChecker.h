#pragma once
// Splits a run-length region into its 8-connected components once and then answers, for any other
// region, which component it overlaps most and by how many pixels. Read-only after construction:
// queries may run on several threads at once.

#include <ConnectedAreasCalculator.h>

#include <Image/Region.h>
#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

struct CConnectedComponentIntersectionArea
{
	// The pixels the component shares with the other region.
	int IntersectionArea = 0;
	// The component as a region of its own (a copy the caller may change); null with no overlap.
	LObj::CPtr<IRegion> ComponentRegion;
};

class CRegionIntersectionsChecker
{
public:
	// A null region is the internal error.
	explicit CRegionIntersectionsChecker(const IRegion* region);

	// The component with the largest overlap (of equal ones, the one whose first pixel comes first);
	// {0, null} when no component shares a pixel with `other`. A null region is the internal error.
	CConnectedComponentIntersectionArea GetMaxIntersectionArea(const IRegion* other) const;

private:
	// A connected area numbered in the order of the area list.
	class CComponentArea final : public CConnectedAreaBase<CComponentArea>
	{
	public:
		int Index = -1;
	};
	using CCalculator = CConnectedAreasCalculator<CComponentArea, CStandardConnectivityChecker>;
	using CStroke = CCalculator::CRLEStrokeExt;

	LObj::CPtr<const IRegion> region;
	LObj::CRect bounds;
	CCalculator::CAreaList areas;
	// The region's runs row after row, each with its area, each row closed by a terminator.
	LObj::CArray<CStroke> strokes;
	// For every row of the bounds, where its runs start in `strokes`.
	LObj::CArray<int> rowStarts;
	// The component of every area, by its index.
	LObj::CArray<LObj::CPtr<IRegion>> componentRegions;

	void buildConnectedAreas();
	void buildConnectedAreasRegions();
};

} // namespace Image
