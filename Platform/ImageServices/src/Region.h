#pragma once
// The region: sorted run-length rows from `top` down. Rows at both ends are never empty, so the
// bounding rectangle follows from the rows; rows in between may be.

#include "RunRows.h"

#include <Image/Region.h>

#include <vector>

namespace Image::EngineServices {

class CRegion : public IRegion
{
public:
	CRegion() = default;

	void SetRect(const LObj::CRect& rect) override;
	void FromRLELines(const CRleStroke* rows, int rowCount, const LObj::CPoint& origin) override;
	void FromBitRows(const LObj::CArray<LObj::CDynamicBitSet<>>& rows, const LObj::CPoint& origin) override;
	void FromPolygon(const LObj::CPoint* points, int count) override;
	void FromRects(const LObj::CRect* rects, int count) override;
	void CopyFrom(const IRegion* other) override;
	LObj::CPtr<IRegion> Duplicate() const override;

	void AddRect(const LObj::CRect& rect) override;
	void Union(const IRegion* other) override;
	void Subtract(const IRegion* other) override;
	void RemoveRect(const LObj::CRect& rect) override;
	void Intersect(const IRegion* other) override;
	void CropToRect(const LObj::CRect& rect) override;
	void Inflate(int dx, int dy) override;
	void Offset(int dx, int dy) override;
	void Transpose() override;
	void Scale(const LObj::rational& scaleX, const LObj::rational& scaleY) override;
	void HalveDoubledCoordinates() override;

	void SplitToConnectedParts(TRegionConnectivity connectivity,
	                           LObj::CArray<LObj::CPtr<IRegion>>& parts) const override;
	void GetSubRegions(int mode, LObj::CArray<LObj::CPtr<IRegion>>& parts) const override;

	bool IsEmpty() const override { return rows.empty(); }
	LObj::CRect GetBoundingRect() const override;
	int64_t GetArea() const override;
	const CRleStroke* GetLine(int y) const override;
	void GetOutlinePoints(LObj::CArray<LObj::CPoint>& points) const override;
	void GetPolygon(LObj::CArray<LObj::CPoint>& vertices) const override;
	void GetConvexHull(LObj::CArray<LObj::CPoint>& vertices) const override;
	CRotatedRect GetMinAreaRect() const override;
	bool ContainsPoint(const LObj::CPoint& point) const override;
	bool LiesInRect(const LObj::CRect& rect) const override;
	int64_t GetAreaInRect(const LObj::CRect& rect) const override;
	bool Contains(const IRegion* other) const override;
	bool Overlaps(const IRegion* other) const override;
	int64_t GetSharedArea(const IRegion* other) const override;
	TRegionRelation TestRegion(const IRegion* other) const override;
	bool IsEqual(const IRegion* other) const override;
	bool IsRect() const override;

	// The archive form that the image services also read and write: a small version, the int32 top
	// row, the row count and each row's runs. Malformed rows are a bad archive.
	void Serialize(LObj::CArchive& archive) override;
	static void Write(LObj::CArchive& archive, const IRegion* region);
	// Replaces the pixels; a bad archive leaves them as they were.
	void Read(LObj::CArchive& archive);

	int Top() const { return top; }
	int Bottom() const { return top + static_cast<int>(rows.size()); }
	// Replaces the pixels with the rows (y from `firstRow`), dropping empty rows at both ends.
	void Assign(int firstRow, std::vector<CRuns>&& newRows);

private:
	int top = 0;
	// Each row closed by its terminator, so that GetLine can hand it out.
	std::vector<CRuns> rows;

	enum TOperation
	{
		O_Union,
		O_Intersection,
		O_Difference
	};
	void combine(const IRegion* other, TOperation operation);
	void inflateHorizontally(int dx);
	void inflateVertically(int dy);
	// The region's pixels as a mask over its bounding rectangle (255 set).
	void toMask(std::vector<uint8_t>& mask, LObj::CRect& bounds) const;
	void outlinePoints(std::vector<LObj::CPoint>& points) const;
};

} // namespace Image::EngineServices
