#pragma once
// The lines tracker's view of detected text: each text object becomes a fragment (quadrangle,
// central polyline, size and direction); the page's two basic directions are estimated from the
// fragments; fragments and extra lines are split into one tracking context per direction, each
// normalised into its own frame; and the line segments that angle maps are drawn from are chosen
// (long quadrangle sides, central-polyline edges, links between neighbours of lines found).
//
// A vector is degenerate when x² + y² < Precision². Output arrays must be empty on entry.

#include <Cobalt.Geometry.FixedPolygon.h>
#include <Cobalt.Geometry.Line.h>
#include <Cobalt.Geometry.Polyline.h>
#include <Cobalt.Geometry.Vector.h>
#include <Image/DetectedObjects.h>

#include <LObj/Array.h>
#include <LObj/Values.h>

namespace Image::LineTrackerTextFragment {

class CTextFragment
{
public:
	// With the quadrangle's corners Q0..Q3, the mean lengths of the sides Q0Q1, Q2Q3 and of Q3Q0,
	// Q1Q2 give the height (the smaller) and the length. The polyline must hold a point.
	CTextFragment(const Cobalt::Geometry::CFixedPolygon<4>& quadrangle,
	              const Cobalt::Geometry::CPolyline& polyline, int objectIndex);

	double Height() const { return height; }
	double Length() const { return length; }
	// length / height >= 2 (false for a fragment of no size).
	bool IsElongated() const { return length / height >= 2; }
	const Cobalt::Geometry::CPolyline& CentralPolyline() const { return centralPolyline; }
	const Cobalt::Geometry::CFixedPolygon<4>& Quadrangle() const { return quadrangle; }
	// The polyline's last point minus its first (not normalised).
	const Cobalt::Geometry::CFVector& Direction() const { return direction; }
	int ObjectIndex() const { return objectIndex; }

	// Reverses the polyline and the direction.
	void Reverse();
	void Offset(int dx, int dy);

private:
	double height;
	double length;
	Cobalt::Geometry::CPolyline centralPolyline;
	Cobalt::Geometry::CFixedPolygon<4> quadrangle;
	Cobalt::Geometry::CFVector direction;
	int objectIndex;
};

struct CLinesTrackingContext
{
	LObj::CArray<CTextFragment> Fragments;
	LObj::CArray<Cobalt::Geometry::CPolyline> ExtraLines;
	// Set by NormalizeAndCalculateContext.
	double MeanHeight = 0;
	// The context's basic direction, of unit length.
	Cobalt::Geometry::CFVector Direction;
	// The normalised frame's width and height; set by NormalizeAndCalculateContext.
	LObj::CSize Size;

	// Turns fragments against the direction around, moves fragments and extra lines so that their
	// common bounding rectangle starts at the origin, and sets the mean height and the frame size.
	// A degenerate direction or no fragment is the internal error.
	void NormalizeAndCalculateContext();
};

// A direction belongs to an anchor when |cos| of the angle between them exceeds cos(pi/4).
extern const double BorderCos;

// One fragment per text object, in the list's order: the normalised quadrangle (the bounding
// rectangle's corners when it is degenerate) and the central polyline. An object that is not a
// text object or has no central polyline is the internal error.
LObj::CArray<CTextFragment> CRAFTAreasToTextFragments(const IDetectedObjects* objects);

// The heaviest window of three of twenty direction bins (weights are direction lengths), its
// directions summed into `first` (unit length, x + y >= 0) and `second` across it. False, with
// `second` untouched, when the sum is degenerate.
bool EstimateBasicDirections(const LObj::CArray<CTextFragment>& fragments, Cobalt::Geometry::CFVector& first,
                             Cobalt::Geometry::CFVector& second);

// Degenerate directions go to both outputs.
void SplitFragmentsByAnchorDirection(const Cobalt::Geometry::CFVector& anchor,
                                     LObj::CArray<CTextFragment>&& fragments,
                                     LObj::CArray<CTextFragment>& along, LObj::CArray<CTextFragment>& across);
void SplitAdditionalLinesByAnchorDirection(const Cobalt::Geometry::CFVector& anchor,
                                           const LObj::CArray<Cobalt::Geometry::CPolyline>& lines,
                                           LObj::CArray<Cobalt::Geometry::CPolyline>& along,
                                           LObj::CArray<Cobalt::Geometry::CPolyline>& across);

// Of every elongated fragment: the two long quadrangle sides, and the central polyline's edges but
// the first.
void SelectSegmentsForMap(const LObj::CArray<CTextFragment>& fragments,
                          LObj::CArray<Cobalt::Geometry::CSegment>& sides,
                          LObj::CArray<Cobalt::Geometry::CSegment>& centralEdges);

// For each line (fragment indexes) of two or more fragments, sorted along the direction: links
// between the facing short sides of neighbours, longer than one pixel, into both outputs. A
// fragment that is not elongated links to neither neighbour.
void SelectLinkSegmentsForMap(const LObj::CArray<CTextFragment>& fragments,
                              const LObj::CArray<LObj::CArray<int>>& lines,
                              const Cobalt::Geometry::CFVector& direction,
                              LObj::CArray<Cobalt::Geometry::CSegment>& forSides,
                              LObj::CArray<Cobalt::Geometry::CSegment>& forCentral);

} // namespace Image::LineTrackerTextFragment
