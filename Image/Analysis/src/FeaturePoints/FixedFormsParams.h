/*
 * Settings objects that a caller fills in and an extractor reads back through the interface
 * getters. Setters store their argument without a range check, except that SetTextRegions refuses
 * null.
 */
#pragma once
// The parameter holders of the fixed-form extractors. None has an archive form.

#include <Image/DetectedObjects.h>
#include <Image/FeaturesExtractor.h>
#include <Image/Region.h>

namespace Image {

// "Image.Analysis.FixedFormsSRIFParams".
class CFixedFormsSRIFParams : public ISRIFDescriptorParams
{
public:
	int GetPointsCount() const override { return pointsCount; }
	void SetPointsCount(int count) override { pointsCount = count; }
	int GetCombinationsSize() const override { return combinationsSize; }
	void SetCombinationsSize(int size) override { combinationsSize = size; }
	TSRIFNeighboursType GetPointsType() const override { return pointsType; }
	void SetPointsType(const TSRIFNeighboursType& type) override { pointsType = type; }

private:
	// Together these two defaults give 24 floats in ComputeSRIFDescriptor: 4 neighbours taken 3 at
	// a time make 4 combinations, each with 3 pairs, each pair with an angle and a ratio.
	int pointsCount = 4;
	int combinationsSize = 3;
	TSRIFNeighboursType pointsType = SNT_FeaturePoints;
};

// "Image.Analysis.FixedFormsFeaturesDetectorParams".
class CFixedFormsFeaturesDetectorParams : public IFixedFormsFeaturesDetectorParams
{
public:
	int GetFeaturePointCount() const override { return featurePointCount; }
	void SetFeaturePointCount(int count) override { featurePointCount = count; }
	void GetFieldsRegions(LObj::CArray<LObj::CPtr<const IRegion>>& regions) const override;
	void SetFieldsRegions(const LObj::CArray<LObj::CPtr<const IRegion>>& regions) override;
	LObj::CPtr<const LObj::IObject> GetSRIFParams() const override { return srifParams; }
	void SetSRIFParams(const LObj::IObject* params) override { srifParams = params; }
	void SetTextRegions(const IDetectedObjects* regions) override;
	LObj::CPtr<IDetectedObjects> GetTextRegions() const override { return textRegions; }

private:
	LObj::CPtr<const LObj::IObject> srifParams;
	LObj::CArray<LObj::CPtr<const IRegion>> fieldsRegions;
	int featurePointCount = 25;
	// Null until SetTextRegions, which shares the caller's list and does not copy it. As that
	// setter refuses null, the regions can later be replaced but not unset.
	LObj::CPtr<IDetectedObjects> textRegions;
};

} // namespace Image
