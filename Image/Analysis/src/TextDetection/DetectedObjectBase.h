#pragma once
// The bases of the module's detected objects: every derived value is computed by a hook on its first
// request, cached, and dropped by ObjectChanged when the geometry changes. Classes may keep their
// stored data in these caches (never dropped then). The accessors fill caches inside const calls:
// one object, one thread at a time.

#include <Image/DetectedObjects.h>

namespace Image {

class CDetectedObjectBase : public virtual IDetectedObject
{
public:
	LObj::CPtr<const IRegion> Region() const override;
	LObj::CRect Rect() const override;
	Cobalt::Geometry::CFFixedPolygon<4> FQuadrangle() const override;
	Cobalt::Geometry::CFixedPolygon<4> Quadrangle() const override;
	double Quality() const override;
	// ApplyConverterImpl, then ObjectChanged.
	void ApplyConverter(const ICoordinatesConverter* converter, bool flag) override;

protected:
	mutable LObj::CPtr<const IRegion> region;
	mutable LObj::COptional<LObj::CRect> rect;
	mutable LObj::COptional<Cobalt::Geometry::CFFixedPolygon<4>> fQuadrangle;
	mutable LObj::COptional<Cobalt::Geometry::CFixedPolygon<4>> quadrangle;
	mutable LObj::COptional<double> quality{-1.0};

	// Drops the region, the rectangle and the float quadrangle.
	virtual void ObjectChanged();
	// Each fills its cache.
	virtual void UpdateRegion() const = 0;
	virtual void UpdateRect() const = 0;
	virtual void UpdateFQuad() const = 0;
	virtual void UpdateQuad() const = 0;
	virtual void UpdateQuality() const = 0;
	virtual void ApplyConverterImpl(const ICoordinatesConverter* converter, bool flag) = 0;
};

class CDetectedTextObjectBase : public IDetectedTextObject, public CDetectedObjectBase
{
public:
	Cobalt::Geometry::CFPolygon FPolygon() const override;
	Cobalt::Geometry::CPolygon Polygon() const override;
	LObj::COptional<Cobalt::Geometry::CFPolyline> LowerBaseFPolyline() const override;
	LObj::COptional<Cobalt::Geometry::CPolyline> LowerBasePolyline() const override;
	LObj::COptional<Cobalt::Geometry::CFPolyline> UpperBaseFPolyline() const override;
	LObj::COptional<Cobalt::Geometry::CPolyline> UpperBasePolyline() const override;
	LObj::COptional<Cobalt::Geometry::CFPolyline> CentralFPolyline() const override;
	LObj::COptional<Cobalt::Geometry::CPolyline> CentralPolyline() const override;
	Cobalt::Geometry::CFSegment LowerBaseFSegment() const override;
	Cobalt::Geometry::CSegment LowerBaseSegment() const override;
	Cobalt::Geometry::CFSegment UpperBaseFSegment() const override;
	Cobalt::Geometry::CSegment UpperBaseSegment() const override;
	Cobalt::Geometry::CFSegment CentralBaseFSegment() const override;
	Cobalt::Geometry::CSegment CentralBaseSegment() const override;
	LObj::COptional<bool> IsVerticalFragment() const override;

protected:
	mutable LObj::COptional<Cobalt::Geometry::CFPolygon> fPolygon;
	mutable LObj::COptional<Cobalt::Geometry::CPolygon> polygon;
	mutable LObj::COptional<Cobalt::Geometry::CFPolyline> lowerBaseFPolyline;
	mutable LObj::COptional<Cobalt::Geometry::CPolyline> lowerBasePolyline;
	mutable LObj::COptional<Cobalt::Geometry::CFPolyline> upperBaseFPolyline;
	mutable LObj::COptional<Cobalt::Geometry::CPolyline> upperBasePolyline;
	mutable LObj::COptional<Cobalt::Geometry::CFPolyline> centralFPolyline;
	mutable LObj::COptional<Cobalt::Geometry::CPolyline> centralPolyline;
	mutable LObj::COptional<Cobalt::Geometry::CFSegment> lowerBaseFSegment;
	mutable LObj::COptional<Cobalt::Geometry::CSegment> lowerBaseSegment;
	mutable LObj::COptional<Cobalt::Geometry::CFSegment> upperBaseFSegment;
	mutable LObj::COptional<Cobalt::Geometry::CSegment> upperBaseSegment;
	mutable LObj::COptional<Cobalt::Geometry::CFSegment> centralBaseFSegment;
	mutable LObj::COptional<Cobalt::Geometry::CSegment> centralBaseSegment;
	// An empty flag marked as computed is the cached answer "unknown".
	mutable LObj::COptional<bool> isVertical;
	mutable bool isVerticalComputed = false;

	// Also drops every derived text value except the central polyline (which one class stores).
	void ObjectChanged() override;
	virtual void UpdateFPolygon() const = 0;
	virtual void UpdatePolygon() const = 0;
	// The base-line polylines are left empty unless a class has them.
	virtual void UpdateLowerBaseFPolyline() const {}
	virtual void UpdateLowerBasePolyline() const {}
	virtual void UpdateUpperBaseFPolyline() const {}
	virtual void UpdateUpperBasePolyline() const {}
	virtual void UpdateCentralFPolyline() const {}
	virtual void UpdateCentralPolyline() const {}
	virtual void UpdateLowerBaseFSegment() const = 0;
	virtual void UpdateLowerBaseSegment() const = 0;
	virtual void UpdateUpperBaseFSegment() const = 0;
	virtual void UpdateUpperBaseSegment() const = 0;
	virtual void UpdateCentralBaseFSegment() const = 0;
	virtual void UpdateCentralBaseSegment() const = 0;
	// Fills isVertical and sets isVerticalComputed.
	virtual void UpdateIsVertical() const = 0;
	// IsVerticalFragment with unknown read as horizontal, as every segment rule reads it.
	bool isVerticalText() const { return IsVerticalFragment().value_or(false); }
};

} // namespace Image
