// The region features calculator: the identifier lists, the auxiliary regions around the region and
// the request flow that runs the families whose identifiers are asked for.

#include <RegionConvexHull.h>
#include <RegionFeaturesCalculator.h>

#include <LObj/Errors.h>
#include <LObj/Sort.h>

#include <initializer_list>

namespace Image {

namespace {

bool hasAnyIn(const LObj::CHashTable<int>& requested, int first, int last)
{
	for (int id = first; id <= last; id++) {
		if (requested.Has(id)) {
			return true;
		}
	}
	return false;
}

void appendIds(LObj::CArray<int>& ids, std::initializer_list<int> list)
{
	for (const int id : list) {
		ids.Add(id);
	}
}

void appendIdRange(LObj::CArray<int>& ids, int first, int last)
{
	for (int id = first; id <= last; id++) {
		ids.Add(id);
	}
}

LObj::CPtr<IRegion> copyOf(const IRegion* region)
{
	LObj::CPtr<IRegion> copy = region->Duplicate();
	LOBJ_CHECK(copy != nullptr);
	return copy;
}

} // namespace

CRegionFeaturesCalculator::~CRegionFeaturesCalculator() = default;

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

void CRegionFeaturesCalculator::CalcFeatures(const IRegion* region, const LObj::CArray<int>& featureIds,
                                             LObj::CArray<double>& values)
{
	LOBJ_CHECK(image != nullptr);
	LOBJ_CHECK(region != nullptr);
	const LObj::CRect bounds = region->GetBoundingRect();
	LOBJ_CHECK(bounds.left < bounds.right && bounds.top < bounds.bottom);

	CRequested requested;
	LObj::CMap<int, int> positions;
	for (int i = 0; i < featureIds.Size(); i++) {
		requested.Add(featureIds[i]);
		positions.Add(featureIds[i], i);
	}
	buildAuxiliaryRegions(region);

	CFeatures features;
	if (hasSimpleFeatures(requested)) {
		calcSimpleRegionFeatures(region, requested, features);
	}
	if (hasMorphologicalFeatures(requested)) {
		calcMorphologicalFeatures(region, requested, features);
	}
	if (hasStatisticalRegionFeatures(requested)) {
		calcStatisticalRegionFeatures(region, requested, features);
	}
	if (hasGrayImageRegionFeatures(requested) || hasSwtFeatures(requested)) {
		const bool isLighter = calcGrayImageRegionFeatures(image.Ptr(), requested, features);
		if (hasSwtFeatures(requested)) {
			calcSwtFeatures(region, isLighter, requested, features);
		}
	}
	if (hasGradientRegionFeatures(requested)) {
		calcGradientRegionFeatures(requested, features);
	}
	if (hasCurvatureHistogramFeatures(requested)) {
		calcCurvatureHistogram(region, requested, features);
	}

	values.SetSize(featureIds.Size());
	int written = 0;
	LObj::CArray<int> at;
	for (const CFeatureForClassifier& feature : features) {
		at.DeleteAll();
		positions.GetAll(feature.FeatureID, at);
		for (const int position : at) {
			values[position] = feature.Value;
			written++;
		}
	}
	LOBJ_CHECK(written == featureIds.Size());
}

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
	ids.DeleteAll();
	switch (subset) {
	case RFS_Full:
		appendIds(ids, {1001, 1003, 1004, 1005, 1006, 1002, 1030, 1031, 1032, 1010, 1011, 1012,
		                1013, 1014, 1015, 1016, 1070, 1071, 1072, 1040, 1042, 1041, 1043, 1044,
		                1045, 1020, 1021, 1022, 1050, 1051, 1052, 1053, 1060, 1061, 1062, 1100,
		                1101, 1102, 1103, 1104, 1105, 1110, 1111, 1112, 1113, 1114});
		break;
	case RFS_Profiles:
		appendIds(ids, {1010, 1013, 1014, 1015, 1016, 1044, 1045, 1022, 1120, 1121, 1125, 1126});
		appendIdRange(ids, 1200, 1205);
		appendIdRange(ids, 1220, 1225);
		appendIds(ids, {1050, 1051, 1052, 1060, 1061, 1062, 1100, 1101, 1102});
		break;
	case RFS_Letters:
		appendIds(ids, {1010, 1013, 1014, 1015, 1016, 1040, 1041, 1044, 1045, 1022, 1050, 1051, 1052, 1060,
		                1061, 1062, 1100, 1101, 1102});
		break;
	default:
		LOBJ_CHECK(false);
	}
}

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

	innerPart = shrunk->GetArea() >= 1 ? shrunk : copyOf(region);
	LOBJ_CHECK(innerPart->GetArea() >= 1);

	convexHull = BuildRegionConvexHull(region);
	LOBJ_CHECK(convexHull->GetArea() >= 1);

	hullSurround = copyOf(convexHull.Ptr());
	hullSurround->Inflate(4, 4);
	hullSurround->CropToRect(imageRect);
	hullSurround->Subtract(grown.Ptr());

	outerRing = copyOf(region);
	outerRing->Inflate(4, 4);
	outerRing->CropToRect(imageRect);
	outerRing->Subtract(region);
}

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

void CRegionFeaturesCalculator::addFeatureIfNeeded(const CRequested& requested, CFeatures& features, int id,
                                                   double value) const
{
	if (requested.Has(id)) {
		features.Add({id, value});
	}
}

bool CRegionFeaturesCalculator::hasSimpleFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1001, 1006);
}

bool CRegionFeaturesCalculator::hasMorphologicalFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1010, 1016) || hasAnyIn(requested, 1030, 1032);
}

bool CRegionFeaturesCalculator::hasStatisticalRegionFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1020, 1022) || hasAnyIn(requested, 1040, 1045) ||
	       hasAnyIn(requested, 1120, 1121) || hasAnyIn(requested, 1125, 1126) ||
	       hasAnyIn(requested, 1200, 1205) || hasAnyIn(requested, 1220, 1225);
}

bool CRegionFeaturesCalculator::hasGrayImageRegionFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1050, 1053);
}

bool CRegionFeaturesCalculator::hasSwtFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1070, 1072);
}

bool CRegionFeaturesCalculator::hasGradientRegionFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1060, 1062) || hasAnyIn(requested, 1100, 1105);
}

bool CRegionFeaturesCalculator::hasCurvatureHistogramFeatures(const CRequested& requested) const
{
	return hasAnyIn(requested, 1110, 1114);
}

} // namespace Image
