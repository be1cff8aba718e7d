#pragma once
// The text-line corrector: on a photographed page the text lines converge toward a few vanishing
// points. It estimates up to five of them from the centre lines of the lines, straightens each line's
// quadrangle so that its top and bottom edges point at the vanishing point of its direction, and
// merges lines that lie on one straight text line.
//
// Every operation needs an image (only its size is read); a null one is the internal error.

#include <Image/SegLinks.h>

#include <Cobalt.Geometry.HomogeneousPoint.h>
#include <Cobalt.Geometry.Line.h>

#include <LObj/Array.h>

#include <vector>

namespace Image {

class CTextLineCorrector
{
public:
	using CPoints = LObj::CArray<Cobalt::Geometry::CHomogeneousPoint>;
	using CAreas = LObj::CArray<CClassifiedTextArea>;
	using CSegments = LObj::CArray<Cobalt::Geometry::CFSegment>;

	// A line with its weight Width / Height (0 for no height): long thin lines weigh most.
	struct CWeightedTextObject
	{
		CClassifiedTextArea Area;
		double Weight = 0;

		explicit CWeightedTextObject(const CClassifiedTextArea& area);
	};

	// Appends 0 to 5 points; points must be empty and areas not.
	void FindVanishPoints(const IImage* image, const CAreas& areas, CPoints& points) const;
	// Straightens every area whose direction lies within 15 degrees of a point.
	void CorrectAngle(const IImage* image, CAreas& areas, const CPoints& points) const;
	// Joins areas that lie on one line and share a vanishing point.
	void MergeObjectsToLines(const IImage* image, CAreas& areas, const CPoints& points) const;

private:
	void findVanishPoints(const LObj::CRect& rect, const CAreas& areas, CPoints& points) const;
	void findVanishPoints(const LObj::CRect& rect, CSegments segments, CPoints& points) const;
	bool findVanishPoint(const LObj::CRect& rect, const CSegments& segments,
	                     Cobalt::Geometry::CHomogeneousPoint& point) const;
	bool calculateVanishPointByTwoSegments(const Cobalt::Geometry::CFSegment& first,
	                                       const Cobalt::Geometry::CFSegment& second,
	                                       Cobalt::Geometry::CHomogeneousPoint& point) const;
	bool isSegmentConsistentWithVanishPoint(const Cobalt::Geometry::CFSegment& segment,
	                                        const Cobalt::Geometry::CHomogeneousPoint& point) const;
	bool isReliablyConfirmedVanishingPoint(const LObj::CRect& rect, const CSegments& confirming, int others,
	                                       const Cobalt::Geometry::CHomogeneousPoint& point) const;
	// The smallest sector around the finite point that holds every segment's midpoint.
	double calculateAngleSpread(const CSegments& segments,
	                            const Cobalt::Geometry::CHomogeneousPoint& point) const;
	// The squared signed distance of the segment's start from the line.
	double endPointsSquaredDistance(const Cobalt::Geometry::CFLine& line,
	                                const Cobalt::Geometry::CFSegment& segment) const;
	// From the middle of the start edge to the middle of the end edge.
	Cobalt::Geometry::CFSegment calculateCenterLine(const CClassifiedTextArea& area) const;
	// The point seen from the area's centre closest to its centre line's direction, within 15
	// degrees; -1 otherwise.
	int findCorrespondingVanishingPoint(const CClassifiedTextArea& area, const CPoints& points) const;
	void correctTextObjectByTwoLines(CClassifiedTextArea& area,
	                                 const Cobalt::Geometry::CHomogeneousPoint& point) const;
	// Appends areas[index] joined with the first later unused area that it should merge with (marked
	// used), or alone.
	void appendJoinedWithLater(const CAreas& areas, int index, std::vector<bool>& used, const CPoints& points,
	                           CAreas& out) const;
	bool isMergeRequired(const CClassifiedTextArea& first, const CClassifiedTextArea& second,
	                     const CPoints& points) const;
	CClassifiedTextArea mergeObjects(const CClassifiedTextArea& first,
	                                 const CClassifiedTextArea& second) const;
};

} // namespace Image
