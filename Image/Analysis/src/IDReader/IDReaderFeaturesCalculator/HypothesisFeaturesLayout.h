#pragma once
// Which features a trained hypotheses classifier sees, as its data keeps it beside the model: the
// quality feature ids (0 to 5) and the geometry feature ids (0 to 8), each list in vector order, and
// the total of additional features that the generators supplied in training. The classifier data
// derives from it; the features calculator checks the ids and the total when it is built from one.

#include <LObj/Array.h>
#include <LObj/Errors.h>

namespace Image::IDReader {

class CHypothesisFeaturesLayout
{
public:
	int QualityFeaturesCount() const { return qualityFeatures.Size(); }
	// Id `index` of [0, QualityFeaturesCount()).
	int QualityFeature(int index) const
	{
		LOBJ_CHECK(index >= 0 && index < qualityFeatures.Size());
		return qualityFeatures[index];
	}
	int GeometryFeaturesCount() const { return geometryFeatures.Size(); }
	// Id `index` of [0, GeometryFeaturesCount()).
	int GeometryFeature(int index) const
	{
		LOBJ_CHECK(index >= 0 && index < geometryFeatures.Size());
		return geometryFeatures[index];
	}
	void AddQualityFeature(int id) { qualityFeatures.Add(id); }
	void AddGeometryFeature(int id) { geometryFeatures.Add(id); }
	// Empties both id lists; the total stays.
	void CleanFeatures()
	{
		qualityFeatures.DeleteAll();
		geometryFeatures.DeleteAll();
	}

	// -1 when no total was set, which fits any generators.
	int GetAdditionalFeaturesTotal() const { return additionalFeaturesTotal; }
	void SetAdditionalFeaturesTotal(int total) { additionalFeaturesTotal = total; }

protected:
	// The archive of the data that derives from this reads and writes them as they stand.
	LObj::CArray<int> qualityFeatures;
	LObj::CArray<int> geometryFeatures;
	int additionalFeaturesTotal = -1;
};

} // namespace Image::IDReader
