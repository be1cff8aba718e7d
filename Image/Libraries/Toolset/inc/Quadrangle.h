#pragma once
// Quadrangles of document corners, text boxes and crop hypotheses: one canonical corner order,
// convexity, area, construction from other shapes and mapping between image coordinate systems.
//
// Canonical order (image axes, y downward): corner 0 has the smallest x + y (the smaller y on equal
// sums), the others follow clockwise on the screen: top-left, top-right, bottom-right, bottom-left.

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Line.h>
#include <Image/CoordinatesConverters.h>
#include <Image/DocumentCrop.h>

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Values.h>

#include <initializer_list>

namespace Image {

// The sides of a normalised quadrangle, each from one corner to the next clockwise.
enum TQuadrangleSide : int
{
	QS_Left = 0,   // corner 3 -> corner 0
	QS_Top = 1,    // corner 0 -> corner 1
	QS_Right = 2,  // corner 1 -> corner 2
	QS_Bottom = 3, // corner 2 -> corner 3
};

// Reorders the corners into the canonical order and answers whether the result is convex. A corner
// at the centre (the mean of the corners) leaves the quadrangle as it is and answers false.
bool NormalizeQuadrangle(Cobalt::Geometry::CFixedPolygon<4>& quad);
bool NormalizeQuadrangle(Cobalt::Geometry::CFFixedPolygon<4>& quad);
// Normalising would succeed and move no corner.
bool IsNormalized(const Cobalt::Geometry::CFixedPolygon<4>& quad);

// Convex with the corners in the canonical winding: each diagonal strictly separates the two other
// corners. A convex quadrangle wound the other way answers false.
bool IsConvex(const Cobalt::Geometry::CFixedPolygon<4>& quad);
bool IsConvex(const Cobalt::Geometry::CFFixedPolygon<4>& quad);

// The shoelace area (exact products, so any int32 corners).
double GetArea(const Cobalt::Geometry::CFixedPolygon<4>& quad);

// The four corners of an array (Size() and operator[] giving LObj::CPoint) in their order, normalised
// when asked (the convexity answer is dropped). Another corner count is the internal error.
template <class TArray>
Cobalt::Geometry::CFixedPolygon<4> CreateQuadrangle(const TArray& corners, bool normalize)
{
	LOBJ_CHECK(corners.Size() == 4);
	const LObj::CPoint points[4] = {corners[0], corners[1], corners[2], corners[3]};
	Cobalt::Geometry::CFixedPolygon<4> quad(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(points, 4));
	if (normalize) {
		NormalizeQuadrangle(quad);
	}
	return quad;
}
Cobalt::Geometry::CFixedPolygon<4> CreateQuadrangle(std::initializer_list<LObj::CPoint> corners,
                                                    bool normalize);
// The polygon must have four vertices.
Cobalt::Geometry::CFixedPolygon<4> CreateQuadrangle(const Cobalt::Geometry::CPolygon& polygon,
                                                    bool normalize);
// (left, top), (right, top), (right, bottom), (left, bottom), with right and bottom as stored.
Cobalt::Geometry::CFixedPolygon<4> CreateQuadrangle(const LObj::CRect& rect);
// The hypothesis's corners 0..3 in its order; null is the internal error.
Cobalt::Geometry::CFixedPolygon<4> CreateQuadrangle(const ICropHypothesis* hypothesis);

// The side from its first corner to its second (see TQuadrangleSide); another value is the internal
// error.
Cobalt::Geometry::CSegment GetQuadrangleSide(const Cobalt::Geometry::CFixedPolygon<4>& quad,
                                             TQuadrangleSide side);

// Copies of the quadrangle with every corner mapped into the transformed image (ConvertToTransformed)
// or back into the original one (ConvertToOriginal), corners 0..3 in turn, then normalised when asked.
// A corner is a pixel position: the pixel's centre is mapped and the pixel under the result taken.
// A null converter gives an unchanged copy. The flag is the engine converters' per-call option; this
// build's converters take none, so it is accepted and not used.
Cobalt::Geometry::CFixedPolygon<4> ConvertToTransformed(const Cobalt::Geometry::CFixedPolygon<4>& quad,
                                                        const ICoordinatesConverter* converter,
                                                        bool normalize, bool flag);
// One pixel position mapped so, unchanged by a null converter.
LObj::CPoint ConvertToTransformed(const LObj::CPoint& point, const ICoordinatesConverter* converter,
                                  bool flag);
Cobalt::Geometry::CFixedPolygon<4> ConvertToOriginal(const Cobalt::Geometry::CFixedPolygon<4>& quad,
                                                     const ICoordinatesConverter* converter, bool normalize,
                                                     bool flag);

} // namespace Image
