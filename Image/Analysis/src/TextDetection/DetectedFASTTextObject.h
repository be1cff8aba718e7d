#pragma once
// The FAST detector's text object ("Image.Analysis.FASTTextObject"): a text quadrangle, the kernel
// quadrangle (the shrunk core of the text, on which the base lines lie) and a quality. Its central
// line is derived from the text quadrangle.

#include "QuadrangleTextObjectBase.h"

namespace Image {

class CFASTTextObject : public CQuadrangleTextObjectBase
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
	void ApplyConverterImpl(const ICoordinatesConverter* converter, bool flag) override;
	void UpdateCentralPolyline() const override;
	const Cobalt::Geometry::CFixedPolygon<4>& BaseQuadrangle() const override;

private:
	Cobalt::Geometry::CFixedPolygon<4> kernel;
};

LObj::CPtr<CFASTTextObject> CreateFASTTextObject(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
                                                 const Cobalt::Geometry::CFixedPolygon<4>& kernel,
                                                 double quality);

} // namespace Image
