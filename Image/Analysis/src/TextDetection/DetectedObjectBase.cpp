/*
 * Gives detected objects their lazy accessors: an accessor looks at its cache member, calls the
 * matching Update hook when nothing is there yet, and returns the result by value. ObjectChanged
 * is the other half: it must run after a change of geometry, or the accessors keep returning
 * values of the old one. Quadrangle, quality and central polyline survive it here, so a derived
 * class may store them in these members or empty them in its own override.
 */
#include "DetectedObjectBase.h"

namespace Image {

using namespace Cobalt::Geometry;

namespace {

// The cached value, filled by the hook when missing; a hook that fills nothing is the internal error.
template <class T, class Hook> T required(const LObj::COptional<T>& cache, const Hook& hook)
{
	if (!cache.IsValid()) {
		hook();
	}
	// cache refers to the member itself, so what the hook stores there is seen here.
	return cache.Value();
}

// The cached value or, when the hook fills nothing, an empty one (asked again on the next call).
template <class T, class Hook> LObj::COptional<T> optional(const LObj::COptional<T>& cache, const Hook& hook)
{
	if (!cache.IsValid()) {
		hook();
	}
	return cache;
}

} // namespace

LObj::CPtr<const IRegion> CDetectedObjectBase::Region() const
{
	// A null pointer marks the region as not computed. If the hook leaves it null, the caller gets
	// null and the next call tries again.
	if (region == nullptr) {
		UpdateRegion();
	}
	return region;
}

LObj::CRect CDetectedObjectBase::Rect() const
{
	return required(rect, [this] { UpdateRect(); });
}

CFFixedPolygon<4> CDetectedObjectBase::FQuadrangle() const
{
	return required(fQuadrangle, [this] { UpdateFQuad(); });
}

CFixedPolygon<4> CDetectedObjectBase::Quadrangle() const
{
	return required(quadrangle, [this] { UpdateQuad(); });
}

double CDetectedObjectBase::Quality() const
{
	// quality starts at -1.0, which counts as filled, so the hook is called only if a class has
	// emptied it.
	return required(quality, [this] { UpdateQuality(); });
}

void CDetectedObjectBase::ApplyConverter(const ICoordinatesConverter* converter, bool flag)
{
	// The geometry changes first and the caches are dropped second. In the opposite order, a value
	// cached during the conversion would outlive it. ObjectChanged is virtual, so a class's own
	// override runs here.
	ApplyConverterImpl(converter, flag);
	ObjectChanged();
}

void CDetectedObjectBase::ObjectChanged()
{
	region.Release();
	rect.Empty();
	fQuadrangle.Empty();
}

CFPolygon CDetectedTextObjectBase::FPolygon() const
{
	return required(fPolygon, [this] { UpdateFPolygon(); });
}

CPolygon CDetectedTextObjectBase::Polygon() const
{
	return required(polygon, [this] { UpdatePolygon(); });
}

LObj::COptional<CFPolyline> CDetectedTextObjectBase::LowerBaseFPolyline() const
{
	return optional(lowerBaseFPolyline, [this] { UpdateLowerBaseFPolyline(); });
}

LObj::COptional<CPolyline> CDetectedTextObjectBase::LowerBasePolyline() const
{
	return optional(lowerBasePolyline, [this] { UpdateLowerBasePolyline(); });
}

LObj::COptional<CFPolyline> CDetectedTextObjectBase::UpperBaseFPolyline() const
{
	return optional(upperBaseFPolyline, [this] { UpdateUpperBaseFPolyline(); });
}

LObj::COptional<CPolyline> CDetectedTextObjectBase::UpperBasePolyline() const
{
	return optional(upperBasePolyline, [this] { UpdateUpperBasePolyline(); });
}

LObj::COptional<CFPolyline> CDetectedTextObjectBase::CentralFPolyline() const
{
	return optional(centralFPolyline, [this] { UpdateCentralFPolyline(); });
}

LObj::COptional<CPolyline> CDetectedTextObjectBase::CentralPolyline() const
{
	return optional(centralPolyline, [this] { UpdateCentralPolyline(); });
}

CFSegment CDetectedTextObjectBase::LowerBaseFSegment() const
{
	return required(lowerBaseFSegment, [this] { UpdateLowerBaseFSegment(); });
}

CSegment CDetectedTextObjectBase::LowerBaseSegment() const
{
	return required(lowerBaseSegment, [this] { UpdateLowerBaseSegment(); });
}

CFSegment CDetectedTextObjectBase::UpperBaseFSegment() const
{
	return required(upperBaseFSegment, [this] { UpdateUpperBaseFSegment(); });
}

CSegment CDetectedTextObjectBase::UpperBaseSegment() const
{
	return required(upperBaseSegment, [this] { UpdateUpperBaseSegment(); });
}

CFSegment CDetectedTextObjectBase::CentralBaseFSegment() const
{
	return required(centralBaseFSegment, [this] { UpdateCentralBaseFSegment(); });
}

CSegment CDetectedTextObjectBase::CentralBaseSegment() const
{
	return required(centralBaseSegment, [this] { UpdateCentralBaseSegment(); });
}

LObj::COptional<bool> CDetectedTextObjectBase::IsVerticalFragment() const
{
	// isVertical alone cannot tell "not asked yet" from "unknown", as both are empty; the separate
	// flag keeps an unknown answer from being computed again.
	if (!isVerticalComputed) {
		UpdateIsVertical();
	}
	return isVertical;
}

void CDetectedTextObjectBase::ObjectChanged()
{
	CDetectedObjectBase::ObjectChanged();
	fPolygon.Empty();
	polygon.Empty();
	lowerBaseFPolyline.Empty();
	lowerBasePolyline.Empty();
	upperBaseFPolyline.Empty();
	upperBasePolyline.Empty();
	centralFPolyline.Empty();
	lowerBaseFSegment.Empty();
	lowerBaseSegment.Empty();
	upperBaseFSegment.Empty();
	upperBaseSegment.Empty();
	centralBaseFSegment.Empty();
	centralBaseSegment.Empty();
	// The value and its flag are reset together: with the flag left set, the empty value would be
	// read as a computed unknown.
	isVertical.Empty();
	isVerticalComputed = false;
}

} // namespace Image
