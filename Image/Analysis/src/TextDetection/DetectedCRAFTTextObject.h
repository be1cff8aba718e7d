#pragma once
// The CRAFT detector's text object ("Image.Analysis.CRAFTTextObject"): a text quadrangle, which is
// also the quadrangle of its base lines, a central polyline of any length and a quality.

#include "QuadrangleTextObjectBase.h"

namespace Image {

class CCRAFTTextObject : public CQuadrangleTextObjectBase
{
public:
	// Four (0, 0) corners, an empty central polyline, quality 0.
	CCRAFTTextObject();

	// Stores the values (the caller's quadrangle and polyline are never changed) and normalises the
	// quadrangle.
	void Initialize(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                const Cobalt::Geometry::CPolyline& centralLine, double quality);

	// A new object from deep copies; an object loaded without a quality is the internal error.
	LObj::CPtr<IDetectedObject> Duplicate() const override;
	// A small version (0), the quality as an optional, the quadrangle's points, the central line's.
	void Serialize(LObj::CArchive& archive) override;

protected:
	void ObjectChanged() override;
	void ApplyConverterImpl(const ICoordinatesConverter* converter, bool flag) override;
	void UpdateCentralPolyline() const override;
	const Cobalt::Geometry::CFixedPolygon<4>& BaseQuadrangle() const override;
};

// A new initialised object, made by its registered name.
LObj::CPtr<CCRAFTTextObject> CreateCRAFTTextObject(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
                                                   const Cobalt::Geometry::CPolyline& centralLine,
                                                   double quality);

} // namespace Image
