/*
 * Supplies feature points, and for one of the two extractors descriptors, for matching forms by
 * their layout. Both rely on ExtractMarkupFeaturePoints, which reduces each field region of the
 * parameters to its centre. CSRIFFeatureExtraction detects points in the image's text regions or
 * separators and describes each by its nearest neighbours, taken from the markup or from the
 * detected points themselves. CFixedFormsMarkupFeatureExtraction returns the markup points alone.
 * Either one needs SetImage before it detects.
 */
#include "FixedFormsFeatureExtraction.h"

#include "SRIFDescriptors.h"

#include <Quadrangle.h>
#include <SeparatorsIntersectionsExtractor.h>

#include <Image/DetectedObjects.h>
#include <Image/Region.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CSRIFFeatureExtraction, L"Image.Analysis.FixedFormsFeaturesExtractor");
LOBJ_REGISTER_CLASS(CFixedFormsMarkupFeatureExtraction, L"Image.Analysis.FixedFormsMarkupFeaturesExtractor");

namespace {

// A null argument fails the check just as an object of another type does, since dynamic_cast of
// null gives null.
const IFixedFormsFeaturesDetectorParams* fixedFormsParams(const LObj::IObject* params)
{
	const auto* typed = dynamic_cast<const IFixedFormsFeaturesDetectorParams*>(params);
	LOBJ_CHECK(typed != nullptr);
	return typed;
}

CFeaturePoint pointAt(const CFPoint& position)
{
	CFeaturePoint point;
	point.Point = position;
	return point;
}

} // namespace

// Gives one point per region, in the order of the regions, so an index into the result is also an
// index into the field regions. An empty list or a null region is an internal error.
LObj::CArray<CFeaturePoint> ExtractMarkupFeaturePoints(const IFixedFormsFeaturesDetectorParams* params)
{
	LOBJ_CHECK(params != nullptr);
	LObj::CArray<LObj::CPtr<const IRegion>> regions;
	params->GetFieldsRegions(regions);
	LOBJ_CHECK(regions.Size() > 0);
	LObj::CArray<CFeaturePoint> points;
	for (int i = 0; i < regions.Size(); i++) {
		LOBJ_CHECK(regions[i] != nullptr);
		CFPoint corners[4];
		GetRotatedRectCorners(regions[i]->GetMinAreaRect(), corners);
		LObj::CArray<LObj::CPoint> integerCorners;
		// The corners go to whole pixels before the centre is taken, so it can differ slightly
		// from the centre of the unrounded rectangle.
		for (const CFPoint& corner : corners) {
			integerCorners.Add(LObj::CPoint(Cobalt::Geometry::Detail::RoundHalfAwayFromZero(corner.x),
			                                Cobalt::Geometry::Detail::RoundHalfAwayFromZero(corner.y)));
		}
		points.Add(pointAt(Cobalt::Geometry::CFPolygon(CreateQuadrangle(integerCorners, true)).Center()));
	}
	return points;
}

void CSRIFFeatureExtraction::SetImage(const IImage* newImage, const LObj::IObject* /*params*/)
{
	LOBJ_CHECK(newImage != nullptr);
	image = newImage;
}

void CSRIFFeatureExtraction::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                 LObj::CArray<CFeaturePoint>& points)
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<IDetectedObjects> textRegions = fixedFormsParams(params)->GetTextRegions();
	// Only a missing collection leads to the separators. One that is present but empty adds no
	// points and does not fall back.
	if (textRegions == nullptr) {
		FixedForms::CSeparatorsIntersectionsExtractor().DetectFeaturePoints(image.Ptr(), points);
		return;
	}
	for (int i = 0; i < textRegions->Count(); i++) {
		const IDetectedObject* region = textRegions->Item(i);
		LOBJ_CHECK(region != nullptr);
		const Cobalt::Geometry::CFFixedPolygon<4> quadrangle = region->FQuadrangle();
		// The point is the mean of the four vertices: (0, 0), (10, 0), (10, 4) and (0, 4) give (5,
		// 2). It is appended, so points already in the list stay in front.
		CFPoint sum(0, 0);
		for (int k = 0; k < 4; k++) {
			sum.x += quadrangle[k].x;
			sum.y += quadrangle[k].y;
		}
		points.Add(pointAt(CFPoint(sum.x / 4, sum.y / 4)));
	}
}

int CSRIFFeatureExtraction::GetDescriptorSize() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

// Expects the points of an earlier detection and parameters that also carry the SRIF settings. For
// each point it collects exactly count neighbours and passes them to ComputeSRIFDescriptor with
// the combination size.
void CSRIFFeatureExtraction::ComputeDescriptors(const LObj::IObject* params,
                                                LObj::CArray<CFeaturePoint>& points,
                                                LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	LOBJ_CHECK(points.Size() > 0);
	const IFixedFormsFeaturesDetectorParams* detectorParams = fixedFormsParams(params);
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<const LObj::IObject> srifObject = detectorParams->GetSRIFParams();
	const auto* srif = dynamic_cast<const ISRIFDescriptorParams*>(srifObject.Ptr());
	LOBJ_CHECK(srif != nullptr);
	const int count = srif->GetPointsCount();
	const int combinationSize = srif->GetCombinationsSize();
	const TSRIFNeighboursType type = srif->GetPointsType();

	// Extracted for either neighbour type, so the parameters must hold at least one field region
	// even when the neighbours come from the detected points.
	const LObj::CArray<CFeaturePoint> markup = ExtractMarkupFeaturePoints(detectorParams);
	LOBJ_CHECK(type != SNT_MarkupPoints || markup.Size() >= count);
	// A combination cannot have more members than the neighbours it is drawn from.
	LOBJ_CHECK(count >= combinationSize);
	LOBJ_CHECK(type == SNT_MarkupPoints || type == SNT_FeaturePoints);
	// Stays empty for markup neighbours, which are searched in the markup list directly.
	C2DTree<CPointWithIndex> tree;
	if (type == SNT_FeaturePoints) {
		LObj::CArray<CPointWithIndex> positions;
		for (int i = 0; i < points.Size(); i++) {
			const LObj::CPoint position = RoundedPosition(points[i]);
			// The index travels with the rounded position, so that a hit in the tree leads back to
			// its entry in points.
			positions.Add({position.x, position.y, i});
		}
		tree.Build(positions);
	}
	// Whole before anything is appended: a failure leaves the caller's descriptors as they were.
	LObj::CArray<LObj::CPtr<const IPointDescriptor>> computed;
	for (int i = 0; i < points.Size(); i++) {
		const LObj::CArray<CFeaturePoint> neighbours =
		    type == SNT_FeaturePoints ? FindNNearestNeighbours(tree, points, count, i)
		                              : FindNearestNeighbours(markup, count, RoundedPosition(points[i]));
		// Too few candidates, such as 5 detected points for a count of 8, end here in an internal
		// error instead of a descriptor built from fewer neighbours.
		LOBJ_CHECK(neighbours.Size() == count);
		computed.Add(ComputeSRIFDescriptor(points[i], neighbours, combinationSize));
	}
	// Appended in the order of points, so descriptor i of this call belongs to points[i].
	for (int i = 0; i < computed.Size(); i++) {
		descriptors.Add(computed[i]);
	}
}

double CSRIFFeatureExtraction::GetScaleNormalizationFactor() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CFixedFormsMarkupFeatureExtraction::SetImage(const IImage* newImage, const LObj::IObject* /*params*/)
{
	LOBJ_CHECK(newImage != nullptr);
	image = newImage;
}

// The image must be set but is not read: the points depend on the parameters alone. Unlike the
// text region branch of the other extractor, this replaces what the list held.
void CFixedFormsMarkupFeatureExtraction::DetectFeaturePoints(const IFeaturesDetectorParams* params,
                                                             LObj::CArray<CFeaturePoint>& points)
{
	LOBJ_CHECK(image != nullptr);
	points = ExtractMarkupFeaturePoints(fixedFormsParams(params));
}

int CFixedFormsMarkupFeatureExtraction::GetDescriptorSize() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

// This extractor only detects; asking it for descriptors, their size or a scale factor is an
// internal error.
void CFixedFormsMarkupFeatureExtraction::ComputeDescriptors(
    const LObj::IObject* /*params*/, LObj::CArray<CFeaturePoint>& /*points*/,
    LObj::CArray<LObj::CPtr<const IPointDescriptor>>& /*descriptors*/)
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

double CFixedFormsMarkupFeatureExtraction::GetScaleNormalizationFactor() const
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

} // namespace Image
