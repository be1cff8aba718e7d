/*
 * Holds one detected text fragment whose quadrangle, central polyline and quality are all stored,
 * none derived. They sit in the inherited cache members, which the base's ObjectChanged leaves
 * alone. Initialize, loading and coordinate conversion each end in ObjectChanged, which drops the
 * derived values and normalises the quadrangle again.
 */
#include "DetectedCRAFTTextObject.h"

#include "TextObjectArchive.h"

#include <Quadrangle.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

using namespace Cobalt::Geometry;

// CreateCRAFTTextObject asks for the class by this name, so both strings have to change together.
LOBJ_REGISTER_CLASS(CCRAFTTextObject, L"Image.Analysis.CRAFTTextObject");

LObj::CPtr<CCRAFTTextObject> CreateCRAFTTextObject(const CFixedPolygon<4>& quadrangle,
                                                   const CPolyline& centralLine, double quality)
{
	LObj::CPtr<CCRAFTTextObject> object =
	    LObj::CheckedCast<CCRAFTTextObject>(LObj::DoCreateObject(L"Image.Analysis.CRAFTTextObject"));
	LOBJ_CHECK(object != nullptr);
	object->Initialize(quadrangle, centralLine, quality);
	return object;
}

CCRAFTTextObject::CCRAFTTextObject()
{
	quadrangle = CFixedPolygon<4>();
	centralPolyline = CPolyline();
	quality = 0.0;
}

void CCRAFTTextObject::Initialize(const CFixedPolygon<4>& newQuadrangle, const CPolyline& centralLine,
                                  double newQuality)
{
	quadrangle = newQuadrangle;
	centralPolyline = centralLine;
	quality = newQuality;
	ObjectChanged();
}

LObj::CPtr<IDetectedObject> CCRAFTTextObject::Duplicate() const
{
	return CreateCRAFTTextObject(CFixedPolygon<4>(quadrangle.Value().Duplicate()),
	                             centralPolyline.Value().Duplicate(), quality.Value());
}

void CCRAFTTextObject::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << quality;
		TextObjectArchive::WritePoints(archive, quadrangle->Polygon().begin(), quadrangle->Polygon().end());
		TextObjectArchive::WritePoints(archive, centralPolyline->begin(), centralPolyline->end());
	} else {
		// Everything is read into locals first, in the order it was written, so a read that throws
		// leaves the stored values as they were.
		LObj::COptional<double> loadedQuality;
		archive >> loadedQuality;
		CFixedPolygon<4> loadedQuadrangle = TextObjectArchive::ReadQuadrangle(archive);
		CPolyline loadedLine = TextObjectArchive::ReadPolyline(archive);
		quality = loadedQuality;
		quadrangle = loadedQuadrangle;
		centralPolyline = loadedLine;
	}
	ObjectChanged();
}

void CCRAFTTextObject::ObjectChanged()
{
	// The base call empties the derived caches but not the quadrangle, which the next step needs.
	CDetectedTextObjectBase::ObjectChanged();
	NormalizeQuadrangle(quadrangle.Value());
}

void CCRAFTTextObject::ApplyConverterImpl(const ICoordinatesConverter* converter, bool flag)
{
	quadrangle = ConvertToTransformed(quadrangle.Value(), converter, true, flag);
	CPolyline converted;
	// Points are converted one by one and keep their number and order. Distinct points may land on
	// the same pixel, which is why the detector cleans the lines after conversion.
	for (const LObj::CPoint& point : centralPolyline.Value()) {
		converted.Add(ConvertToTransformed(point, converter, flag));
	}
	centralPolyline = converted;
}

void CCRAFTTextObject::UpdateCentralPolyline() const
{
	// Stored data: never derived.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

const CFixedPolygon<4>& CCRAFTTextObject::BaseQuadrangle() const
{
	return quadrangle.Value();
}

} // namespace Image
