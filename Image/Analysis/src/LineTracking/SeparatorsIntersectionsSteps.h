#pragma once
// The steps of the separators intersections extractor, each on its own so that each can be checked:
// lengthening and splitting the found segments, the skew filter, grouping into separators, placing
// the crossings on the separators and merging them into junctions.

#include "SeparatorsIntersectionsExtractor.h"

#include <Cobalt.Geometry.h>
#include <LObj/Array.h>

namespace Image::FixedForms {

// Touching or nearby segments of one direction; the span runs over all their end points.
struct CSeparator
{
	LObj::CArray<Cobalt::Geometry::CFSegment> Segments;
	Cobalt::Geometry::CFSegment Span;
	double Length = 0;
};

// A crossing point on a separator: the segment it lies on, and whether it is near the span's ends.
struct CIntersection
{
	CFPoint Point;
	bool IsAtEnd = false;
	Cobalt::Geometry::CFSegment Segment;
};

using CSegments = LObj::CArray<Cobalt::Geometry::CFSegment>;

// The segment lengthened by `extension` at each end along its direction (internal error for 0).
Cobalt::Geometry::CFSegment ExtendLineSegment(const Cobalt::Geometry::CFSegment& segment, int extension);
// |dy| >= |dx| is vertical, the others horizontal; order is kept.
void SplitLines(const CSegments& segments, CSegments& vertical, CSegments& horizontal);
// Drops, in place, the segments turned from their axis by more than twice the mean turn.
void FilterBySkew(CSegments& segments, bool vertical);
// Groups the segments into separators, each seed with the segments near it.
void FindSeparators(const CSegments& segments, double joinDistance, bool vertical,
                    LObj::CArray<CSeparator>& separators);
// The crossings lying on the separators, short separators without an inner crossing left out.
void GetPointLocationOnSeparator(const LObj::CArray<CSeparator>& separators,
                                 const LObj::CArray<CFPoint>& crossings, int extension,
                                 LObj::CArray<CIntersection>& located);
// Crossings of both lists near each seed of the first become one junction at their rounded mean,
// mapped back by the converter; a lone crossing gives none.
void MergeIntersections(const LObj::CArray<CIntersection>& first, const LObj::CArray<CIntersection>& second,
                        int mergeDistance, const ICompoundCoordinatesConverter* converter,
                        LObj::CArray<CFeaturePoint>& points);

} // namespace Image::FixedForms
