#pragma once
// The base of the text objects stored as a text quadrangle and a quality (the CRAFT and FAST
// detectors' objects): the region, rectangle, polygons and float quadrangle come from the text
// quadrangle, the base segments from the quadrangle the base lines lie on, the vertical flag from the
// central polyline.

#include "DetectedObjectBase.h"

namespace Image {

class CQuadrangleTextObjectBase : public CDetectedTextObjectBase
{
protected:
	// The quadrangle of the base lines: the text quadrangle itself or a core of it.
	virtual const Cobalt::Geometry::CFixedPolygon<4>& BaseQuadrangle() const = 0;

	void UpdateRegion() const override;
	void UpdateRect() const override;
	void UpdateFQuad() const override;
	// The quadrangle and the quality are stored data, never derived: asking is the internal error.
	void UpdateQuad() const override;
	void UpdateQuality() const override;

	void UpdateFPolygon() const override;
	void UpdatePolygon() const override;
	void UpdateCentralFPolyline() const override;
	void UpdateLowerBaseFSegment() const override;
	void UpdateLowerBaseSegment() const override;
	void UpdateUpperBaseFSegment() const override;
	void UpdateUpperBaseSegment() const override;
	void UpdateCentralBaseFSegment() const override;
	void UpdateCentralBaseSegment() const override;
	void UpdateIsVertical() const override;
};

} // namespace Image
