#pragma once
// The orientation detector's view of the detected text: the text objects that look like text lines,
// as quadrangles in a vertical and a horizontal list, overlong lines cut into overlapping pieces of
// the list's typical proportions, every box grown across its line, and each list ordered so that
// long, large boxes near the centre of the text come first.

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Image/DetectedObjects.h>
#include <Image/Image.h>

#include <LObj/Array.h>
#include <LObj/Strings.h>

namespace Image {

using CQuadrangles = LObj::CArray<Cobalt::Geometry::CFixedPolygon<4>>;

// Of a normalised quadrangle: the mean length of its upper and lower sides, and of its left and
// right sides.
double CalcQuadrangleWidth(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle);
double CalcQuadrangleHeight(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle);

// The quadrangle's content made upright (the perspective removed, the border replicated, the
// resolution kept), or null when the quadrangle is unusable. The one cutter of the fragments the
// manager's quadrangles stand for.
LObj::CPtr<IImage> CutTextFragment(const IImage* image, const Cobalt::Geometry::CFixedPolygon<4>& quadrangle);

class CTextObjectsManager
{
public:
	CTextObjectsManager(const IDetectedObjects* objects, const IImage* image);

	// The objects whose central line runs vertically.
	const CQuadrangles& VerticalObjects() const { return vertical; }
	// All others, the objects of unknown direction among them.
	const CQuadrangles& HorizontalObjects() const { return horizontal; }

private:
	friend class CTextObjectsManagerTestAccess;

	LObj::CPtr<const IImage> image;
	CQuadrangles vertical;
	CQuadrangles horizontal;

	// Copies of the text objects that normalise and look like text lines.
	LObj::CPtr<IDetectedObjects> filterObjects(const IDetectedObjects* objects) const;
	void fillVertAndHorzObjects(const IDetectedObjects* objects);
	// The boxes of elongation up to 15 as they are, then the pieces of the longer ones.
	CQuadrangles splitLongObjects(const CQuadrangles& list) const;
	// Pieces targetElongation thicknesses long, each overlapping the next by a tenth.
	CQuadrangles splitLongObject(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	                             double targetElongation) const;
	void inflateObjects();
	void sortObjects();
	void logObjects(const LObj::CUnicodeString&) const {}
};

} // namespace Image
