#pragma once
// The junctions of a form's ruling lines as feature points: straight segments are found on a gray
// working copy of the page, split into near-vertical and near-horizontal ones, too skewed ones are
// dropped, touching or nearby segments are grouped into separators, vertical separators are crossed
// with horizontal ones and close crossings are merged into junctions.

#include <Cobalt.Geometry.Line.h>
#include <Image/CoordinatesConverters.h>
#include <Image/FeaturePoint.h>
#include <Image/Image.h>
#include <LObj/Array.h>

namespace Image::FixedForms {

struct CSeparatorsIntersectionsParams
{
	// Crossing points closer than or equal to this (working-image pixels) make one junction.
	int JunctionMergeDistance = 10;
	// Segments closer than or equal to this join one separator.
	double SegmentJoinDistance = 5.0;
	// Every found segment is lengthened by this at each end; twice it is the reach of a separator's
	// ends. Must not be 0.
	int SegmentExtension = 5;
};

// One call at a time: the threshold and the converter of the last call stay in the object.
class CSeparatorsIntersectionsExtractor
{
public:
	void SetParams(const CSeparatorsIntersectionsParams& newParams) { params = newParams; }
	// Appends the junctions of the image (in its coordinates, whole numbers) to the points.
	void DetectFeaturePoints(const IImage* image, LObj::CArray<CFeaturePoint>& points);

private:
	CSeparatorsIntersectionsParams params;
	// The binarisation threshold the line search of the last call used.
	int threshold = 0;
	// From the caller's image to the working image of the last call.
	LObj::CPtr<ICompoundCoordinatesConverter> converter;

	void findLines(const IImage* image, LObj::CArray<Cobalt::Geometry::CFSegment>& vertical,
	               LObj::CArray<Cobalt::Geometry::CFSegment>& horizontal);
};

} // namespace Image::FixedForms
