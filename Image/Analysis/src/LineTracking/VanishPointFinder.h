#pragma once
// The vanishing-point finder ("Image.Analysis.VanishPointFinder"): line segments from the image
// services' line finder on a copy of the image whose longer side is 500 pixels (smoothed, with the
// identity-document preset), text quadrangles from the SegLinks identity-document network (or the
// caller's), both handed to "Image.VPFinder" for the horizontal and the vertical point.
//
// Every call makes its line finder, its parameters and, for its own text, the SegLinks detector and
// parameters afresh and keeps them until the next call: one call at a time.

#include <Image/LineAlgorithms.h>
#include <Image/VanishPointFinder.h>

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Line.h>

#include <LObj/Array.h>

namespace Image {

// Appends one quadrangle per area, its four corners in stored order.
void convertFindTextResultsToQuadrangleArray(LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>>& quadrangles,
                                             const LObj::CArray<CSegLinksTextArea>& textAreas);

class CVanishPointFinder : public IVanishPointFinder
{
public:
	CVanishPoints FindVanishPoints(const IImage* image, TVPFDocumentType documentType) override;
	CVanishPoints FindVanishPoints(const IImage* image, const LObj::CArray<CSegLinksTextArea>& textAreas,
	                               TVPFDocumentType documentType) override;

	// The longer side of the copy the lines are searched on.
	static constexpr int SearchSide = 500;

private:
	using CSegments = LObj::CArray<Cobalt::Geometry::CFSegment>;
	using CQuadrangles = LObj::CArray<Cobalt::Geometry::CFFixedPolygon<4>>;

	LObj::CPtr<ILineFinderNew> lineFinder;
	LObj::CPtr<ILineFinderNewParams> lineFinderParams;
	LObj::CPtr<ISegLinksDetectorParams> segLinksParams;
	LObj::CPtr<ISegLinks> segLinks;

	// Segments in the image's coordinates, in the line finder's order.
	void findLinesOnDocument(CSegments& segments, const IImage* image, TVPFDocumentType documentType);
	void findTextFragmentsOnDocument(CQuadrangles& quadrangles, const IImage* image,
	                                 TVPFDocumentType documentType);
	CVanishPoints findVanishPoints(const IImage* image, const CSegments& segments,
	                               const CQuadrangles& quadrangles) const;
	void setLFParamsForID();

	// The size of the copy the lines are searched on.
	static LObj::CSize searchSize(const LObj::CSize& imageSize);
	// The angle at (0, H) between the bottom edge and the line towards the point.
	static double horizontalAngle(const CFPoint& point, double width, double height);

	friend class CVanishPointFinderTestAccess;
};

} // namespace Image
