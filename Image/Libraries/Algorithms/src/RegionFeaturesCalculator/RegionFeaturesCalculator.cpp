// The region features calculator: the identifier lists, the auxiliary regions around the region and
// the request flow that runs the families whose identifiers are asked for.

#include "RegionFeatureIds.h"

#include <RegionConvexHull.h>
#include <RegionFeaturesCalculator.h>

#include <LObj/Errors.h>
#include <LObj/Sort.h>

#include <initializer_list>

namespace Image {

namespace {

// Appends every identifier of the table row that starts at first.
void appendRow(LObj::CArray<int>& ids, int first)
{
	for (const RegionFeatures::CIdRow& row : RegionFeatures::IdTable) {
		if (row.First == first) {
			for (int id = row.First; id < row.First + row.Count; id++) {
				ids.Add(id);
			}
			return;
		}
	}
	// Only the first identifier of a row is accepted. A later bin such as 1203 matches no row and
	// fails here instead of being dropped in silence.
	LOBJ_CHECK(false);
}

// Keeps the order of the list and writes each histogram out as its six bins.
void appendIds(LObj::CArray<int>& ids, std::initializer_list<int> list)
{
	for (const int id : list) {
		appendRow(ids, id);
	}
}

// Inflate, CropToRect and Subtract change a region in place, so each auxiliary region starts from
// a duplicate and the caller's region stays as it was.
LObj::CPtr<IRegion> copyOf(const IRegion* region)
{
	LObj::CPtr<IRegion> copy = region->Duplicate();
	LOBJ_CHECK(copy != nullptr);
	return copy;
}

} // namespace

CRegionFeaturesCalculator::~CRegionFeaturesCalculator() = default;

// Has to be called before CalcFeatures, which fails without an image. The size, the rectangle that
// crops the auxiliary regions and the gradient calculator all belong to the image and are replaced
// together with it.
void CRegionFeaturesCalculator::SetImage(const IImage* newImage)
{
	LOBJ_CHECK(newImage != nullptr);
	LOBJ_CHECK(newImage->GetFormat() == IF_Gray);
	image = newImage;
	width = newImage->GetImageInfo()->GetWidth();
	height = newImage->GetImageInfo()->GetHeight();
	imageRect = LObj::CRect(0, 0, width, height);
	gradientCalculator = new CGradientByPixelCalculator(newImage);
}

// Runs only the families that own a requested identifier, collects their features in whatever
// order they come, and then places each value where its identifier stands in featureIds.
void CRegionFeaturesCalculator::CalcFeatures(const IRegion* region, const LObj::CArray<int>& featureIds,
                                             LObj::CArray<double>& values)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(region != nullptr);
	const LObj::CRect bounds = region->GetBoundingRect();
	LOBJ_CHECK(bounds.left < bounds.right && bounds.top < bounds.bottom);

	CRequested requested;
	// An identifier may be asked for more than once: with 1001, 1002, 1001 the area is kept under
	// positions 0 and 2 and written to both.
	LObj::CMap<int, int> positions;
	for (int i = 0; i < featureIds.Size(); i++) {
		requested.Add(featureIds[i]);
		positions.Add(featureIds[i], i);
	}
	// Rebuilds the auxiliary regions for this region before any family runs, so none is left over
	// from an earlier call.
	buildAuxiliaryRegions(region);

	using RegionFeatures::IsFamilyRequested;
	using RegionFeatures::TFamily;
	CFeatures features;
	if (IsFamilyRequested(requested, TFamily::Simple)) {
		calcSimpleRegionFeatures(region, requested, features);
	}
	if (IsFamilyRequested(requested, TFamily::Morphological)) {
		calcMorphologicalFeatures(region, requested, features);
	}
	if (IsFamilyRequested(requested, TFamily::Statistical)) {
		calcStatisticalRegionFeatures(region, requested, features);
	}
	const bool strokeWidths = IsFamilyRequested(requested, TFamily::StrokeWidths);
	// The gray-level step also tells whether the region is lighter, which the stroke widths need,
	// so it runs for either family.
	if (IsFamilyRequested(requested, TFamily::GrayLevels) || strokeWidths) {
		const bool isLighter = calcGrayImageRegionFeatures(image.Ptr(), requested, features);
		if (strokeWidths) {
			calcSwtFeatures(region, isLighter, requested, features);
		}
	}
	if (IsFamilyRequested(requested, TFamily::Gradients)) {
		calcGradientRegionFeatures(requested, features);
	}
	if (IsFamilyRequested(requested, TFamily::Curvature)) {
		calcCurvatureHistogram(region, requested, features);
	}

	values.SetSize(featureIds.Size());
	int written = 0;
	LObj::CArray<int> at;
	for (const CFeatureForClassifier& feature : features) {
		at.DeleteAll();
		// A feature nobody asked for has no position and is dropped here.
		positions.GetAll(feature.FeatureID, at);
		for (const int position : at) {
			values[position] = feature.Value;
			written++;
		}
	}
	// A requested identifier that no family produced leaves the count short and fails here, rather
	// than handing back a value that was never set.
	LOBJ_CHECK(written == featureIds.Size());
}

// Goes through the identifier list and the overload above, then sorts by identifier. The lists are
// not ascending, as Full puts 1003 before 1002, so the result's order differs from that of
// GetListOfFeatures.
void CRegionFeaturesCalculator::CalcFeatures(const IRegion* region, TRegionFeaturesSubset subset,
                                             LObj::CArray<CFeatureForClassifier>& features)
{
	LObj::CArray<int> ids;
	GetListOfFeatures(subset, ids);
	LObj::CArray<double> values;
	CalcFeatures(region, ids, values);
	LOBJ_CHECK(values.Size() == ids.Size());
	features.DeleteAll();
	for (int i = 0; i < ids.Size(); i++) {
		features.Add({ids[i], values[i]});
	}
	features.QuickSort(
	    LObj::AscendingByMember<CFeatureForClassifier, int, &CFeatureForClassifier::FeatureID>());
}

void CRegionFeaturesCalculator::GetListOfFeatures(TRegionFeaturesSubset subset, LObj::CArray<int>& ids)
{
	using namespace RegionFeatures;
	ids.DeleteAll();
	switch (subset) {
	case RFS_Full:
		// Despite its name this subset leaves out the profile features and the run histograms,
		// which only the Profiles subset holds.
		appendIds(ids, {Area,
		                ShorterSide,
		                LongerSide,
		                SidesRatio,
		                RectangleFill,
		                Perimeter,
		                HalfAreaErosionSteps,
		                ErosionSteps,
		                HalfPerimeterErosionSteps,
		                PartCount,
		                PartsArea,
		                HullArea,
		                HullFill,
		                PartsHullFill,
		                HullGapPerHullPerimeter,
		                PerimeterToHullPerimeter,
		                StrokeCoverage,
		                StrokeWidthMean,
		                StrokeWidthDeviation,
		                RowRuns,
		                RowRunMean,
		                ColumnRuns,
		                ColumnRunMean,
		                RowRunsPerRow,
		                ColumnRunsPerColumn,
		                MinorAxis,
		                MajorAxis,
		                AxesRatio,
		                MeanContrast,
		                InnerDeviation,
		                SurroundDeviation,
		                InnerMean,
		                InnerGradient,
		                SurroundGradient,
		                BoundaryGradient,
		                OrientationAutocovariance9,
		                OrientationAutocovariance18,
		                OrientationDeviation,
		                OrientationThirdMoment,
		                OrientationFourthMoment,
		                OrientationEntropy,
		                CurvatureMean,
		                CurvatureDeviation,
		                CurvatureThirdMoment,
		                CurvatureFourthMoment,
		                CurvatureEntropy});
		break;
	case RFS_Profiles:
		// The 23 names give 33 identifiers, because each of the two histograms expands to six.
		appendIds(ids, {PartCount,
		                HullFill,
		                PartsHullFill,
		                HullGapPerHullPerimeter,
		                PerimeterToHullPerimeter,
		                RowRunsPerRow,
		                ColumnRunsPerColumn,
		                AxesRatio,
		                HorizontalProfileSpread,
		                HorizontalProfileSkew,
		                VerticalProfileSpread,
		                VerticalProfileSkew,
		                RowRunHistogram,
		                ColumnRunHistogram,
		                MeanContrast,
		                InnerDeviation,
		                SurroundDeviation,
		                InnerGradient,
		                SurroundGradient,
		                BoundaryGradient,
		                OrientationAutocovariance9,
		                OrientationAutocovariance18,
		                OrientationDeviation});
		break;
	case RFS_Letters:
		// The Profiles list without its profile and histogram features, but with the plain run
		// counts added. It needs no simple, stroke-width or curvature calculation.
		appendIds(ids, {PartCount, HullFill, PartsHullFill, HullGapPerHullPerimeter, PerimeterToHullPerimeter,
		                RowRuns, ColumnRuns, RowRunsPerRow, ColumnRunsPerColumn, AxesRatio, MeanContrast,
		                InnerDeviation, SurroundDeviation, InnerGradient, SurroundGradient, BoundaryGradient,
		                OrientationAutocovariance9, OrientationAutocovariance18, OrientationDeviation});
		break;
	default:
		LOBJ_CHECK(false);
	}
}

// Derives all regions from one shrunk and one grown copy, the hull and the region itself. The
// region must lie inside the image.
void CRegionFeaturesCalculator::buildAuxiliaryRegions(const IRegion* region)
{
	const LObj::CRect bounds = region->GetBoundingRect();
	if (!bounds.IsRectEmpty()) {
		LOBJ_CHECK(bounds.left >= imageRect.left && bounds.top >= imageRect.top &&
		           bounds.right <= imageRect.right && bounds.bottom <= imageRect.bottom);
	}
	LObj::CPtr<IRegion> shrunk;
	LObj::CPtr<IRegion> grown;
	expandedBoundary = buildExpandedBoundaryRegion(region, shrunk, grown);

	innerBoundary = copyOf(region);
	innerBoundary->Subtract(shrunk.Ptr());
	LOBJ_CHECK(innerBoundary->GetArea() >= 1);

	// A region too thin to survive the shrinking stands in whole for its inner part, so that later
	// averages have at least one pixel. Otherwise innerPart shares the shrunk object, which is not
	// changed after this point.
	innerPart = shrunk->GetArea() >= 1 ? shrunk : copyOf(region);
	LOBJ_CHECK(innerPart->GetArea() >= 1);

	convexHull = BuildRegionConvexHull(region);
	LOBJ_CHECK(convexHull->GetArea() >= 1);

	// The copy matters twice: convexHull must keep its shape, and it may be the caller's own
	// region.
	hullSurround = copyOf(convexHull.Ptr());
	hullSurround->Inflate(4, 4);
	hullSurround->CropToRect(imageRect);
	// Taking away the grown region also leaves out the pixels right next to the region, whereas
	// outerRing below subtracts only the region and so touches it.
	hullSurround->Subtract(grown.Ptr());

	outerRing = copyOf(region);
	outerRing->Inflate(4, 4);
	outerRing->CropToRect(imageRect);
	outerRing->Subtract(region);
}

// Returns the band on both sides of the outline: a pixel outward, cut at the image edge, and a
// pixel inward. The shrunk and grown copies are handed back because the caller needs them again,
// which is why the subtraction works on a further copy.
LObj::CPtr<IRegion> CRegionFeaturesCalculator::buildExpandedBoundaryRegion(const IRegion* region,
                                                                           LObj::CPtr<IRegion>& shrunk,
                                                                           LObj::CPtr<IRegion>& grown) const
{
	grown = copyOf(region);
	grown->Inflate(1, 1);
	grown->CropToRect(imageRect);
	shrunk = copyOf(region);
	shrunk->Inflate(-1, -1);
	LObj::CPtr<IRegion> boundary = copyOf(grown.Ptr());
	boundary->Subtract(shrunk.Ptr());
	return boundary;
}

// Lets a calculation offer every value it has; those not requested are discarded here.
void CRegionFeaturesCalculator::addFeatureIfNeeded(const CRequested& requested, CFeatures& features, int id,
                                                   double value) const
{
	if (requested.Has(id)) {
		features.Add({id, value});
	}
}

} // namespace Image
