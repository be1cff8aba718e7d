#pragma once
// A set of integer pixels cut into horizontal bands of rows: every row of a band holds the same
// sorted list of runs. The plane is unbounded: a band list always starts at INT_MIN and ends with a
// sentinel band at INT_MAX, and runs may reach INT_MIN or INT_MAX, so a region can extend without
// limit in any direction.
//
// Valid form (built by every constructor and operation, checked by isValid):
// - at least two bands, the first at INT_MIN, the last the sentinel {INT_MAX, number of runs};
// - band tops strictly increase;
// - every band but the sentinel owns at least one run and its last run is the terminator; the other
//   runs are non-empty, sorted, and neither overlap nor touch;
// - two consecutive bands never hold equal runs (equal rows always share one band).
// A bounded region therefore starts with an empty band at INT_MIN and ends with an empty band one
// row past its last row.
//
// Coordinate arithmetic never overflows: coordinates that a transform would push past the integer
// limits stay at the limits, and pieces squeezed to nothing there disappear.

#include <Image/RleStroke.h>

#include <Cobalt.Geometry.ConvexPolygon.h>

#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/Memory.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

#include <climits>
#include <cstdint>

namespace LObj {
class CArchive;
}

namespace Rgn {
class CRegion;
}

namespace Image {
// The first and last pixel of every row (the region convex hull's end points).
void GetRegionOrderedEndPoints(const Rgn::CRegion& region, LObj::CArray<LObj::CPoint>& leftEnds,
                               LObj::CArray<LObj::CPoint>& rightEnds);
} // namespace Image

namespace Rgn {

// A rotated rectangle: its corners and the angle of its first side, in degrees.
struct CRotatedRect
{
	LObj::CPoint Corners[4];
	double Angle = 0;
};

class CRegion
{
public:
	// Columns Start to End - 1. The terminator closes every band's run list: it is recognised by End
	// alone, and its Start sorts after every real run, so lists can be scanned in step.
	struct CIntRLEStroke
	{
		int32_t Start;
		int32_t End;

		bool IsSentinel() const { return End == INT_MIN; }
		bool operator==(const CIntRLEStroke&) const = default;

		static const CIntRLEStroke Sentinel;
	};

	// Rows from Top up to the next band's Top; runs from FirstStroke up to the next band's FirstStroke.
	struct CVerticalInterval
	{
		int32_t Top;
		int32_t FirstStroke;

		bool operator==(const CVerticalInterval&) const = default;
	};

	// An edge of a rectangle met by the row sweep of the rectangle constructor.
	struct CEvent
	{
		int32_t Top;
		LObj::CRect Rect;
		bool IsOpening;
	};
	// Rows first, then the rectangle by left, right, top and bottom.
	struct CCmpEventTop
	{
		bool Predicate(const CEvent& first, const CEvent& second) const;
		bool IsEqual(const CEvent& first, const CEvent& second) const;
		void Swap(CEvent& first, CEvent& second) const;
	};

	using CStrokes = LObj::CFastArray<CIntRLEStroke, 2, LObj::CurrentMemoryManager>;
	using CBands = LObj::CFastArray<CVerticalInterval, 1, LObj::CurrentMemoryManager>;

	CRegion();
	explicit CRegion(const LObj::CRect& rect);
	explicit CRegion(const LObj::CArray<LObj::CRect>& rects);
	// Takes both arrays over as they are (they are left empty).
	CRegion(CStrokes& strokes, CBands& bands);
	// Platform region handles are not supported: both raise the internal error.
	explicit CRegion(void* handle);
	void* CreateGDIRegion() const;

	CRegion(const CRegion& other);
	CRegion& operator=(const CRegion& other);
	~CRegion();
	// Hands the content over; this region keeps no bands and may only be destroyed or assigned.
	void MoveTo(CRegion& dest);

	// Queries. Rows and columns are half-open; an LObj::CRect covers left..right - 1, top..bottom - 1.
	LObj::CRect SurroundingRect() const; // {0, 0, 0, 0} when empty
	int Area() const;                    // internal error for unbounded rows or a count past int
	int GetTop() const;                  // first row; INT_MAX when empty
	int GetBottom() const;               // one past the last row; INT_MIN when empty
	bool IsRectangular() const;
	bool IsPointInRegion(LObj::CPoint point) const;
	bool IsRectInRegion(const LObj::CRect& rect) const;
	bool IsInRect(const LObj::CRect& rect) const;
	bool IsRegionInRegion(const CRegion& other) const;
	bool HasIntersection(const LObj::CRect& rect) const;
	bool HasIntersection(const CRegion& other) const;
	int IntersectionArea(const LObj::CRect& rect) const;
	int IntersectionArea(const CRegion& other) const;
	bool operator==(const CRegion& other) const;

	// Rectangle lists; each empties the array first.
	void GetRects(LObj::CArray<LObj::CRect>& rects) const;       // one per run
	void GetFilledRects(LObj::CArray<LObj::CRect>& rects) const; // one per non-empty band
	// A compatible chain: consecutive rectangles touch vertically and overlap in columns.
	void GetCompatibleRects(LObj::CArray<LObj::CRect>& rects) const;

	static void FillSpacesVertically(LObj::CArray<LObj::CRect>& rects);
	static void FillSpacesHorizontally(LObj::CArray<LObj::CRect>& rects);
	static bool IsCompatibleRects(const LObj::CArray<LObj::CRect>& rects);

	// Derived geometry. The hull and the rotated rectangle are computed once per content.
	// The hull's vertices in the convex polygons' canonical order (empty for the empty region).
	void BuildConvexHull(LObj::CArray<LObj::CPoint>& hull) const;
	// The rotated rectangle of least area that holds the hull's vertices.
	CRotatedRect BuildMinimumAreaRotatedRect() const;
	// The 4-connected parts of more than minArea pixels, in the order the top-down search created
	// the component each part settled on.
	void GetConnectedRegions(LObj::CArray<CRegion>& parts, int minArea) const;
	// The 4-connected pieces of background of more than minArea pixels that the region encloses.
	void GetHolesRegions(LObj::CArray<CRegion>& holes, int minArea) const;
	// The rectangles of GetRects as the object library's array; no version number.
	void Serialize(LObj::CArchive& archive);

	// Changes.
	CRegion& operator|=(const LObj::CRect& rect);
	// Rows y to y + height - 1 become the host line (its runs sorted and apart, else the internal
	// error); rows past INT_MAX - 1 are cut off.
	void AddLine(const Image::CRleStroke* line, int y, int height);
	// Row y0 + j moves by shifts[j] columns.
	void ShiftHorizontally(const LObj::CArray<int>& shifts, int y0);
	void Offset(int dx, int dy);
	void Zoom(); // every pixel becomes a 2 x 2 block
	// Rectangle by rectangle, rounding down; positive factors only.
	void Scale(LObj::rational sx, LObj::rational sy);
	void InflateHorizontally(int d);
	void InflateVertically(int d);
	void Inflate(int dx, int dy);
	void Transpose();

private:
	friend struct CRegionTestAccess;
	friend void Image::GetRegionOrderedEndPoints(const CRegion& region, LObj::CArray<LObj::CPoint>& leftEnds,
	                                             LObj::CArray<LObj::CPoint>& rightEnds);

	// A component of the parts search: the rectangles of its runs and its area; `Merge` is the
	// component it joined (its own index once the search has settled roots), -1 while it is a root.
	struct CConnectivityComponent
	{
		int Merge = -1;
		LObj::CArray<LObj::CRect> Rects;
		int64_t Area = 0;
	};
	int rootOf(const LObj::CArray<CConnectivityComponent>& components, int index) const;

	using CRleMask = LObj::CFastArray<Image::CRleStroke, 2, LObj::RuntimeHeap>;
	// A two-list run operation: writes the result and its terminator, returns the count written.
	using TRunOp = int (*)(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out);
	// A one-list run operation of the stretch family; may work in place.
	using TColumnOp = int (*)(const CIntRLEStroke* a, CIntRLEStroke* out);

	mutable bool isBoundsValid = false;
	mutable bool isAreaValid = false;
	mutable bool isRotatedRectValid = false;
	mutable bool isHullValid = false;
	mutable LObj::CRect bounds;
	mutable int32_t area = 0;
	mutable CRotatedRect rotatedRect;
	mutable LObj::CArray<LObj::CPoint> hull; // clockwise from the topmost vertex, the leftmost of its row
	mutable bool isValidityComputed = false;
	mutable bool validity = false;
	CBands bands;
	CStrokes strokes;
	mutable int32_t maskBandIndex = -1;
	mutable CRleMask mask;

	void clearCaches();
	void takeOver(CStrokes& newStrokes, CBands& newBands);

	// Strip building: reserve room for a band's runs, write them, commit the count written (an equal
	// band just above absorbs the new one).
	static CIntRLEStroke* reserveStrip(CStrokes& strokes, CBands& bands, int top, int n);
	static void commitStrip(CStrokes& strokes, CBands& bands, int n);
	static void appendSentinelBand(CStrokes& strokes, CBands& bands);
	void addRect(const LObj::CRect& rect, int lastTop);

	void createFromRects(const LObj::CArray<LObj::CRect>& rects);
	static void buildEvents(const LObj::CArray<LObj::CRect>& rects, LObj::CArray<CEvent>& events);
	static bool isSorted(const LObj::CArray<CEvent>& events);
	static void addRects(LObj::CArray<LObj::CRect>& active, LObj::CArray<LObj::CRect>& added);
	static void delRects(LObj::CArray<LObj::CRect>& active, LObj::CArray<LObj::CRect>& removed);
	static int buildMask(const LObj::CArray<LObj::CRect>& sortedRects, CIntRLEStroke* out);
	void createFromRLE(const Image::CRleStroke* lines, int height, LObj::CPoint origin);
	void createFromBWArray(const LObj::CArray<LObj::CDynamicBitSet<1>>& rows, LObj::CPoint origin);
	static int buildStrip(CIntRLEStroke* out, const Image::CRleStroke* line);
	static bool areRLELinesIdentical(const Image::CRleStroke* a, const Image::CRleStroke* b);

	bool isValid() const;
	static bool isValid(const CBands& bands, const CStrokes& strokes);
	void buildRLEMask(int y) const;

	// The band holding row y: the last one whose Top is at most y (the sentinel for y = INT_MAX).
	int findBand(int y) const;
	bool isEmptyBand(int index) const
	{
		return strokes.GetPtr()[bands.GetPtr()[index].FirstStroke].IsSentinel();
	}
	const CIntRLEStroke* bandRuns(int index) const
	{
		return strokes.GetPtr() + bands.GetPtr()[index].FirstStroke;
	}
	int bandRunCount(int index) const
	{
		return bands.GetPtr()[index + 1].FirstStroke - bands.GetPtr()[index].FirstStroke;
	}
	int lastBand() const { return bands.Size() - 1; }
	int maxStrokesCount() const;

	static bool hasIntersection(const CIntRLEStroke* runs, const LObj::CRect& rect);
	static bool hasIntersection(const CIntRLEStroke* a, const CIntRLEStroke* b);
	static bool isInStrip(const CIntRLEStroke* runs, int x);
	static bool isInStrip(const CIntRLEStroke* runs, const LObj::CRect& rect);
	static bool isInStrip(const CIntRLEStroke* a, const CIntRLEStroke* b);
	static int64_t getIntersection(const CIntRLEStroke* runs, const LObj::CRect& rect);
	static int64_t getIntersection(const CIntRLEStroke* a, const CIntRLEStroke* b);
	static bool checkRect(const LObj::CRect& rect);
	static bool checkRects(const LObj::CArray<LObj::CRect>& rects);

	// Run-list operations (see RegionRunOps.cpp for the buffer sizes).
	static int andOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out);
	static int orOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out);
	static int xorOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out);
	static int subOp(const CIntRLEStroke* a, const CIntRLEStroke* b, CIntRLEStroke* out);
	static int invertOp(const CIntRLEStroke* a, CIntRLEStroke* out);
	static int stretch(const CIntRLEStroke* a, CIntRLEStroke* out, int startOffset, int endOffset);
	static int stretchOr(const CIntRLEStroke* a, CIntRLEStroke* out);
	static int stretchAnd(const CIntRLEStroke* a, CIntRLEStroke* out);
	static int expandLine(const CIntRLEStroke* a, CIntRLEStroke* out, int d);

	// Band merge of two regions.
	void processBinOp(const CRegion& other, TRunOp op);
	static CRegion processBinOp(const CRegion& a, const CRegion& b, TRunOp op);
	static void processBinOp(CStrokes& strokes, CBands& bands, const CRegion& a, const CRegion& b, TRunOp op);

	bool addLineToTail(const Image::CRleStroke* line, int y, int height, int runCount, int bandIndex);
	void addLine(const Image::CRleStroke* line, int y, int height, int runCount, int bandIndex);
	void copyStrips(CStrokes& toStrokes, CBands& toBands, int from, int to) const;
	// The runs of a band moved by dx, at the limits squeezed and joined as needed.
	static int writeShiftedRuns(const CIntRLEStroke* runs, CIntRLEStroke* out, int dx);
	// Rebuilds with every coordinate mapped by a non-decreasing function (the limits of the plane
	// stay where they are); used where coordinates reach the integer limits.
	template <class TMapX, class TMapY> void remap(const TMapX& mapX, const TMapY& mapY);

	void stretchOp(TRunOp rowOp, TColumnOp columnOp);
	void rebuildFromRects(const LObj::CArray<LObj::CRect>& rects);
	static void scaleRects(LObj::CArray<LObj::CRect>& rects, LObj::rational sx, LObj::rational sy,
	                       int boundBottom, int boundRight);
	static void inflateRects(LObj::CArray<LObj::CRect>& rects, int dx, int dy);
};

} // namespace Rgn
