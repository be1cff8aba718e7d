#pragma once
// The engine's region: a set of pixels, kept as sorted run-length rows. Created empty
// ("Image.Region"). Rectangles are exclusive (right and bottom past the last pixel).

#include <Image/ImageTypes.h>
#include <Image/RleStroke.h>
#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

#include <cmath>
#include <cstdint>

namespace Image {

// Connectivity of connected parts.
enum TRegionConnectivity
{
	RC_EightConnected = 0,
	RC_FourConnected = 1,
};

// Relation of a region to another (TestRegion).
enum TRegionRelation
{
	RR_Disjoint = 0, // no shared pixel
	RR_Overlaps = 1, // some shared pixels, neither contains the other
	RR_Contains = 2, // the other lies entirely within this one
	RR_IsInside = 3, // this one lies entirely within the other
	RR_Equal = 4,    // the same pixels (two empty regions included)
};

// A rotated rectangle: centre, side lengths and the angle of the first side in degrees.
struct CRotatedRect
{
	CFPoint Center;
	CFSize Size;
	double Angle = 0;
};

// The four corners in order around the rectangle (each next to the one before), as
// cv::RotatedRect::points gives them: with a = sin(angle) / 2 and b = cos(angle) / 2,
// c0 = centre + (-a·height - b·width, b·height - a·width), c1 = centre + (a·height - b·width,
// -b·height - a·width), c2 and c3 the mirror images of c0 and c1 through the centre. Sides c0c1 and
// c2c3 are `Size.cy` long, sides c1c2 and c3c0 `Size.cx`.
inline void GetRotatedRectCorners(const CRotatedRect& rect, CFPoint corners[4])
{
	const double radians = rect.Angle * 3.14159265358979323846 / 180;
	const double a = std::sin(radians) / 2;
	const double b = std::cos(radians) / 2;
	const double width = rect.Size.cx;
	const double height = rect.Size.cy;
	const CFPoint& c = rect.Center;
	corners[0] = CFPoint(c.x - a * height - b * width, c.y + b * height - a * width);
	corners[1] = CFPoint(c.x + a * height - b * width, c.y - b * height - a * width);
	corners[2] = CFPoint(2 * c.x - corners[0].x, 2 * c.y - corners[0].y);
	corners[3] = CFPoint(2 * c.x - corners[1].x, 2 * c.y - corners[1].y);
}

class IRegion : public virtual LObj::IObject
{
public:
	// Building. Every building call replaces the region's pixels.
	virtual void SetRect(const LObj::CRect& rect) = 0;
	// The rows row 0 .. rowCount - 1 (each closed by its terminator, back to back) placed with
	// row 0 at origin.y and column 0 at origin.x; null rows give the empty region.
	virtual void FromRLELines(const CRleStroke* rows, int rowCount, const LObj::CPoint& origin) = 0;
	// Bit i of row j set: pixel (origin.x + i, origin.y + j).
	virtual void FromBitRows(const LObj::CArray<LObj::CDynamicBitSet<>>& rows,
	                         const LObj::CPoint& origin) = 0;
	// The pixels whose centres lie inside the polygon or on its edges (edges included).
	virtual void FromPolygon(const LObj::CPoint* points, int count) = 0;
	// The union of the rectangles.
	virtual void FromRects(const LObj::CRect* rects, int count) = 0;
	virtual void CopyFrom(const IRegion* other) = 0;
	virtual LObj::CPtr<IRegion> Duplicate() const = 0;

	// Combining and transforming in place.
	virtual void AddRect(const LObj::CRect& rect) = 0;
	virtual void Union(const IRegion* other) = 0;
	virtual void Subtract(const IRegion* other) = 0;
	virtual void RemoveRect(const LObj::CRect& rect) = 0;
	virtual void Intersect(const IRegion* other) = 0;
	virtual void CropToRect(const LObj::CRect& rect) = 0;
	// dx, dy >= 0: dilation by a (2dx + 1) x (2dy + 1) box; negative: erosion by the box of -dx,
	// -dy ((-1, -1) removes one pixel on every side). Mixed signs apply the two steps in turn.
	virtual void Inflate(int dx, int dy) = 0;
	virtual void Offset(int dx, int dy) = 0;
	// Swaps x and y.
	virtual void Transpose() = 0;
	// Every run [a, b) of row y becomes [floor(a·sx), floor(b·sx)) on rows
	// [floor(y·sy), floor((y + 1)·sy)) (rectangle edges rounded down); factors must be positive.
	virtual void Scale(const LObj::rational& scaleX, const LObj::rational& scaleY) = 0;
	// For a region drawn in doubled coordinates: halves them, a pixel being kept when any of its
	// 2 x 2 doubled pixels is set.
	virtual void HalveDoubledCoordinates() = 0;

	// Components: one new region per connected part, ordered by their first pixel (top row first).
	virtual void SplitToConnectedParts(TRegionConnectivity connectivity,
	                                   LObj::CArray<LObj::CPtr<IRegion>>& parts) const = 0;
	// The 8-connected parts (mode 0 is the one mode).
	virtual void GetSubRegions(int mode, LObj::CArray<LObj::CPtr<IRegion>>& parts) const = 0;

	// Queries.
	virtual bool IsEmpty() const = 0;
	// The empty rect when the region is empty.
	virtual LObj::CRect GetBoundingRect() const = 0;
	virtual int64_t GetArea() const = 0;
	// The runs of row y closed by the terminator; the terminator alone outside the region's rows.
	virtual const CRleStroke* GetLine(int y) const = 0;
	// The outer pixels (those with a 4-neighbour outside the region), row by row.
	virtual void GetOutlinePoints(LObj::CArray<LObj::CPoint>& points) const = 0;
	// The outer boundary of the 8-connected part holding the region's first pixel, as the positions
	// of its corner pixels (where the boundary turns); empty for the empty region.
	virtual void GetPolygon(LObj::CArray<LObj::CPoint>& vertices) const = 0;
	// The convex hull of the pixel positions, clockwise as displayed (y downward).
	virtual void GetConvexHull(LObj::CArray<LObj::CPoint>& vertices) const = 0;
	virtual CRotatedRect GetMinAreaRect() const = 0;
	virtual bool ContainsPoint(const LObj::CPoint& point) const = 0;
	// True when every pixel lies within the rectangle (the empty region lies in any rectangle).
	virtual bool LiesInRect(const LObj::CRect& rect) const = 0;
	virtual int64_t GetAreaInRect(const LObj::CRect& rect) const = 0;
	// True when every pixel of the other lies in this one.
	virtual bool Contains(const IRegion* other) const = 0;
	virtual bool Overlaps(const IRegion* other) const = 0;
	virtual int64_t GetSharedArea(const IRegion* other) const = 0;
	virtual TRegionRelation TestRegion(const IRegion* other) const = 0;
	virtual bool IsEqual(const IRegion* other) const = 0;
	// True when the region is one full non-empty rectangle.
	virtual bool IsRect() const = 0;
};

// Regions to paint, each with its colour ("Image.PaintRegions"); later ones paint over earlier.
class IPaintRegions : public virtual LObj::IObject
{
public:
	virtual void AddRegion(const IRegion* region, const CColorValue& color) = 0;
	virtual int GetRegionCount() const = 0;
	virtual const IRegion* GetRegion(int index) const = 0;
	virtual CColorValue GetColor(int index) const = 0;
};

} // namespace Image
