/*
 * Fills the stored forms of a text object's geometry, each from a simpler form of it. Several
 * methods read their source through an accessor of the object and not from the field, so one form
 * builds on another. The lower and upper base segments are made first as integer segments and then
 * converted to float, while the central one is made as float and then rounded.
 */
#include "QuadrangleTextObjectBase.h"

#include "TextObjectGeometry.h"

#include <Quadrangle.h>

namespace Image {

using namespace Cobalt::Geometry;
using namespace TextObjectGeometry;

void CQuadrangleTextObjectBase::UpdateRegion() const
{
	region = CreateQuadrangleRegion(quadrangle.Value());
}

void CQuadrangleTextObjectBase::UpdateRect() const
{
	rect = quadrangle.Value().GetRect();
}

void CQuadrangleTextObjectBase::UpdateFQuad() const
{
	fQuadrangle = ToFloat(quadrangle.Value());
}

void CQuadrangleTextObjectBase::UpdateQuad() const
{
	// The quadrangle is the source of the other forms and cannot be derived from them, so a
	// request to compute it is an error in the program.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CQuadrangleTextObjectBase::UpdateQuality() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CQuadrangleTextObjectBase::UpdateFPolygon() const
{
	fPolygon = CFPolygon(Polygon());
}

void CQuadrangleTextObjectBase::UpdatePolygon() const
{
	polygon = quadrangle.Value().Polygon();
}

void CQuadrangleTextObjectBase::UpdateCentralFPolyline() const
{
	centralFPolyline = CFPolyline(CentralPolyline().Value());
}

void CQuadrangleTextObjectBase::UpdateLowerBaseFSegment() const
{
	lowerBaseFSegment = ToFloat(LowerBaseSegment());
}

void CQuadrangleTextObjectBase::UpdateLowerBaseSegment() const
{
	// The vertical flag takes part in choosing which side of the base quadrangle is the lower one,
	// and likewise for the upper and central segments.
	lowerBaseSegment = LowerBase(BaseQuadrangle(), isVerticalText());
}

void CQuadrangleTextObjectBase::UpdateUpperBaseFSegment() const
{
	upperBaseFSegment = ToFloat(UpperBaseSegment());
}

void CQuadrangleTextObjectBase::UpdateUpperBaseSegment() const
{
	upperBaseSegment = UpperBase(BaseQuadrangle(), isVerticalText());
}

void CQuadrangleTextObjectBase::UpdateCentralBaseFSegment() const
{
	centralBaseFSegment = CentralBase(BaseQuadrangle(), isVerticalText());
}

void CQuadrangleTextObjectBase::UpdateCentralBaseSegment() const
{
	centralBaseSegment = Round(CentralBaseFSegment());
}

void CQuadrangleTextObjectBase::UpdateIsVertical() const
{
	isVertical = IsVerticalLine(CentralPolyline().Value());
	// A bool has no value that means "not computed yet", so a separate flag records it.
	isVerticalComputed = true;
}

} // namespace Image
