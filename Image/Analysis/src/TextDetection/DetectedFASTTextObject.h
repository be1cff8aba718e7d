#pragma once
// The FAST detector's text object ("Image.Analysis.FASTTextObject"): a text quadrangle, the kernel
// quadrangle (the shrunk core of the text, on which the base lines lie) and a quality. Its central
// line is derived from the text quadrangle.

#include "DetectedObjectBase.h"

namespace Image {

class CFASTTextObject : public CDetectedTextObjectBase
{
public:
	// Four (0, 0) corners in both quadrangles, quality 0.
	CFASTTextObject();

	// Stores the values and normalises both quadrangles.
	void Initialize(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                const Cobalt::Geometry::CFixedPolygon<4>& kernel, double quality);

	LObj::CPtr<IDetectedObject> Duplicate() const override;
	// A small version (0), the quality as a double, the text quadrangle's points, the kernel's.
	void Serialize(LObj::CArchive& archive) override;

protected:
	void ObjectChanged() override;
	void UpdateRegion() const override;
	void UpdateRect() const override;
	void UpdateFQuad() const override;
	void UpdateQuad() const override;
	void UpdateQuality() const override;
	void ApplyConverterImpl(const ICoordinatesConverter* converter, bool flag) override;

	void UpdateFPolygon() const override;
	void UpdatePolygon() const override;
	void UpdateCentralFPolyline() const override;
	void UpdateCentralPolyline() const override;
	void UpdateLowerBaseFSegment() const override;
	void UpdateLowerBaseSegment() const override;
	void UpdateUpperBaseFSegment() const override;
	void UpdateUpperBaseSegment() const override;
	void UpdateCentralBaseFSegment() const override;
	void UpdateCentralBaseSegment() const override;
	void UpdateIsVertical() const override;

private:
	Cobalt::Geometry::CFixedPolygon<4> kernel;
};

LObj::CPtr<CFASTTextObject> CreateFASTTextObject(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
                                                 const Cobalt::Geometry::CFixedPolygon<4>& kernel,
                                                 double quality);

} // namespace Image
