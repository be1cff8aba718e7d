/*
 * Holds one detected text fragment as two stored quadrangles and a quality. The outer quadrangle
 * yields the central line on request, while the kernel is handed to the base class through
 * BaseQuadrangle. Initialize, loading and conversion end in ObjectChanged, which empties the
 * caches, the central line included, and normalises both quadrangles.
 */
#include "DetectedFASTTextObject.h"

#include "TextObjectArchive.h"
#include "TextObjectGeometry.h"

#include <Quadrangle.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

using namespace Cobalt::Geometry;
using namespace TextObjectGeometry;

LOBJ_REGISTER_CLASS(CFASTTextObject, L"Image.Analysis.FASTTextObject");

LObj::CPtr<CFASTTextObject> CreateFASTTextObject(const CFixedPolygon<4>& quadrangle,
                                                 const CFixedPolygon<4>& kernel, double quality)
{
	LObj::CPtr<CFASTTextObject> object =
	    LObj::CheckedCast<CFASTTextObject>(LObj::DoCreateObject(L"Image.Analysis.FASTTextObject"));
	LOBJ_CHECK(object != nullptr);
	object->Initialize(quadrangle, kernel, quality);
	return object;
}

CFASTTextObject::CFASTTextObject()
{
	quadrangle = CFixedPolygon<4>();
	quality = 0.0;
	// Called from a constructor, this runs the version of this class, not an override in a class
	// derived from it.
	ObjectChanged();
}

void CFASTTextObject::Initialize(const CFixedPolygon<4>& newQuadrangle, const CFixedPolygon<4>& newKernel,
                                 double newQuality)
{
	quadrangle = newQuadrangle;
	kernel = newKernel;
	quality = newQuality;
	ObjectChanged();
}

LObj::CPtr<IDetectedObject> CFASTTextObject::Duplicate() const
{
	return CreateFASTTextObject(CFixedPolygon<4>(quadrangle.Value().Duplicate()),
	                            CFixedPolygon<4>(kernel.Duplicate()), quality.Value());
}

void CFASTTextObject::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		// Value() demands a quality here, unlike the CRAFT object, which stores the optional
		// itself; the two record layouts differ.
		archive << quality.Value();
		TextObjectArchive::WritePoints(archive, quadrangle->Polygon().begin(), quadrangle->Polygon().end());
		TextObjectArchive::WritePoints(archive, kernel.Polygon().begin(), kernel.Polygon().end());
		return;
	}
	double loadedQuality = 0;
	archive >> loadedQuality;
	CFixedPolygon<4> loadedQuadrangle = TextObjectArchive::ReadQuadrangle(archive);
	CFixedPolygon<4> loadedKernel = TextObjectArchive::ReadQuadrangle(archive);
	quality = loadedQuality;
	quadrangle = loadedQuadrangle;
	kernel = loadedKernel;
	// Loaded over a used object: no cache may answer for the old geometry.
	ObjectChanged();
}

void CFASTTextObject::ObjectChanged()
{
	// The base call leaves the central line alone for classes that store it, so it is emptied
	// separately here; otherwise the old line would survive a conversion.
	CDetectedTextObjectBase::ObjectChanged();
	// Derived from the text quadrangle.
	centralPolyline.Empty();
	NormalizeQuadrangle(quadrangle.Value());
	NormalizeQuadrangle(kernel);
}

void CFASTTextObject::ApplyConverterImpl(const ICoordinatesConverter* converter, bool flag)
{
	// Both quadrangles go through the same converter; moving only one would part the base lines
	// from the text. ApplyConverter drops the caches afterwards.
	quadrangle = ConvertToTransformed(quadrangle.Value(), converter, true, flag);
	kernel = ConvertToTransformed(kernel, converter, true, flag);
}

void CFASTTextObject::UpdateCentralPolyline() const
{
	centralPolyline = CentralLine(quadrangle.Value());
}

const CFixedPolygon<4>& CFASTTextObject::BaseQuadrangle() const
{
	return kernel;
}

} // namespace Image
