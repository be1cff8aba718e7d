#pragma once
// The marked areas of one field: one polygon per connected part of every marked region, in the
// coordinates they were mapped into (normalised page coordinates, or the pixels of a cropped page).
// A hypothesis is compared with them by the intersection over union of its hull with the parts' hulls.

#include <IDDocumentModel.h>

#include <Cobalt.Geometry.ConvexPolygon.h>
#include <Cobalt.Geometry.Polygon.h>

#include <LObj/Array.h>
#include <LObj/Matrix.h>
#include <LObj/Values.h>

namespace Image::IDReader {

class CFieldLocation
{
public:
	const LObj::CArray<Cobalt::Geometry::CFPolygon>& GetPolygons() const { return polygons; }
	void Add(const Cobalt::Geometry::CFPolygon& polygon);
	// The other's polygons after these (the polygon bodies are shared).
	void Append(const CFieldLocation& other);

	// S / (area(Q) + sum of area(Hi) - S + 1e-8), with Hi the hull of part i and S the sum of the
	// areas of Q with each Hi: the parts are summed, not merged. 0 without parts. The quadrangles
	// are taken by the hull of their corners.
	double IoU(const LObj::CVector<LObj::CPoint, 4>& quadrangle) const;
	double IoU(const LObj::CVector<CFPoint, 4>& quadrangle) const;
	double IoU(const Cobalt::Geometry::CFConvexPolygon& polygon) const;

private:
	LObj::CArray<Cobalt::Geometry::CFPolygon> polygons;
	// Of each polygon, with its area, made once: every hypothesis of an image meets the same parts.
	LObj::CArray<Cobalt::Geometry::CFConvexPolygon> hulls;
	LObj::CArray<double> hullAreas;
};

// The best and the second-best IoU of a hull with the locations of the fields on one page.
struct CFieldOverlaps
{
	double Best = 0;
	double Second = 0;
	// -1 when no field overlaps.
	int BestClass = -1;
};

// Over the classes 2 and up of the model whose field lies on the page; `locations` holds one
// location per class. Ties keep the earlier class.
CFieldOverlaps FindFieldOverlaps(const LObj::CPointerArray<CFieldLocation>& locations,
                                 const CDocumentModel& model, int page,
                                 const Cobalt::Geometry::CFConvexPolygon& hull);

// The class a hypothesis is trained as: 0 "NotField" when it overlaps no field, the best field's when
// its overlap exceeds 100 times the second's, else 1 "Combined".
int LabelOf(const CFieldOverlaps& overlaps);

} // namespace Image::IDReader
