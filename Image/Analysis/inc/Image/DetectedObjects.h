#pragma once
// What the text detectors find: detected objects (a quadrangle with a quality), detected text
// objects (with polygons, base lines, a central line and a reading direction) and the list that
// every detector returns ("Image.Analysis.DetectedObjects").
//
// Quadrangles are normalised: corner 0 has the smallest x + y (the smaller y on a tie), the others
// follow clockwise on the image (top-left, top-right, bottom-right, bottom-left for an upright box).
// The upper base runs from corner 0 to corner 1 and the lower base from corner 2 to corner 3 (for
// vertical text the next edges: 1 to 2 and 3 to 0).
//
// The accessors are const but fill caches: one object is read by one thread at a time.

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Polygon.h>
#include <Cobalt.Geometry.Polyline.h>
#include <Image/CoordinatesConverters.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Optional.h>
#include <LObj/Values.h>

// A read-only array of objects.
template <class T> class IArray : public virtual LObj::IObject
{
public:
	virtual int Count() const = 0;
	// The entry at the index, without a reference of its own; may be null.
	virtual T* Item(int index) = 0;
};

namespace Image {

class IDetectedObject : public virtual LObj::IObject
{
public:
	// The object's pixels; the same region until the geometry changes (callers do not modify it).
	virtual LObj::CPtr<const IRegion> Region() const = 0;
	// The quadrangle's bounds: right and bottom one past the greatest x and y.
	virtual LObj::CRect Rect() const = 0;
	virtual Cobalt::Geometry::CFFixedPolygon<4> FQuadrangle() const = 0;
	virtual Cobalt::Geometry::CFixedPolygon<4> Quadrangle() const = 0;
	// The detector's confidence.
	virtual double Quality() const = 0;
	// Maps the geometry from original to transformed coordinates; a null converter changes nothing.
	// The flag is passed on to the converter.
	virtual void ApplyConverter(const ICoordinatesConverter* converter, bool flag) = 0;
	// A new object of the same class with the same stored data.
	virtual LObj::CPtr<IDetectedObject> Duplicate() const = 0;
};

class IDetectedTextObject : public virtual IDetectedObject
{
public:
	virtual Cobalt::Geometry::CFPolygon FPolygon() const = 0;
	virtual Cobalt::Geometry::CPolygon Polygon() const = 0;
	virtual LObj::COptional<Cobalt::Geometry::CFPolyline> LowerBaseFPolyline() const = 0;
	virtual LObj::COptional<Cobalt::Geometry::CPolyline> LowerBasePolyline() const = 0;
	virtual LObj::COptional<Cobalt::Geometry::CFPolyline> UpperBaseFPolyline() const = 0;
	virtual LObj::COptional<Cobalt::Geometry::CPolyline> UpperBasePolyline() const = 0;
	virtual LObj::COptional<Cobalt::Geometry::CFPolyline> CentralFPolyline() const = 0;
	virtual LObj::COptional<Cobalt::Geometry::CPolyline> CentralPolyline() const = 0;
	virtual Cobalt::Geometry::CFSegment LowerBaseFSegment() const = 0;
	virtual Cobalt::Geometry::CSegment LowerBaseSegment() const = 0;
	virtual Cobalt::Geometry::CFSegment UpperBaseFSegment() const = 0;
	virtual Cobalt::Geometry::CSegment UpperBaseSegment() const = 0;
	virtual Cobalt::Geometry::CFSegment CentralBaseFSegment() const = 0;
	virtual Cobalt::Geometry::CSegment CentralBaseSegment() const = 0;
	// Empty when the direction is unknown.
	virtual LObj::COptional<bool> IsVerticalFragment() const = 0;
};

class IDetectedObjects;

// A new empty list, made by its registered name.
LObj::CPtr<IDetectedObjects> CreateDetectedObjects();

// The entries in insertion order; entries may be null. A list holds one reference to each entry and
// an entry may be held by several lists.
class IDetectedObjects : public IArray<IDetectedObject>
{
public:
	// Null is stored as a null entry.
	virtual void Add(IDetectedObject* object) = 0;
	// Later entries move down by one.
	virtual void DeleteAt(int index) = 0;
	// Converts every non-null entry in index order.
	virtual void ApplyConverter(const ICoordinatesConverter* converter, bool flag) = 0;
	// A new list of deep copies, null entries kept at their indices.
	virtual LObj::CPtr<IDetectedObjects> Duplicate() const = 0;
	// The list's own array: changes made through it change the list.
	virtual LObj::CArray<LObj::CPtr<IDetectedObject>>& AsArray() = 0;
	virtual const LObj::CArray<LObj::CPtr<IDetectedObject>>& AsArray() const = 0;

	// A new list of deep copies of the entries that are T, in index order (possibly empty).
	template <class T> LObj::CPtr<IDetectedObjects> Filter() const;
};

template <class T> LObj::CPtr<IDetectedObjects> IDetectedObjects::Filter() const
{
	LObj::CPtr<IDetectedObjects> result = CreateDetectedObjects();
	for (const LObj::CPtr<IDetectedObject>& entry : AsArray()) {
		if (dynamic_cast<const T*>(entry.Ptr()) != nullptr) {
			result->Add(entry->Duplicate().Ptr());
		}
	}
	return result;
}

} // namespace Image
