#pragma once
// The parameters of TARF extraction.

#include <Image/FeaturesExtractor.h>

namespace Image {

class CTARFDetectorParams : public ITARFDetectorParams
{
public:
	// The budget of corner pairs over all blobs.
	int GetFeaturePointCount() const override { return featurePointCount; }
	void SetFeaturePointCount(int count) override;
	TTarfDetectorsAndDescriptorsTypes GetDetectorsAndDescriptorsTypes() const override { return type; }
	void SetDetectorsAndDescriptorsTypes(TTarfDetectorsAndDescriptorsTypes value) override { type = value; }
	int GetNumberOfBlobPoints() const override { return blobPointCount; }
	void SetNumberOfBlobPoints(int count) override;
	int GetNumberOfTopCornerPoints() const override { return topCornerPointCount; }
	void SetNumberOfTopCornerPoints(int count) override;
	bool IsAdditionalBlurEnabled() const override { return additionalBlur; }
	void SetAdditionalBlurEnabled(bool enabled) override { additionalBlur = enabled; }
	bool IsAddMarginsEnabled() const override { return addMargins; }
	void SetAddMarginsEnabled(bool enabled) override { addMargins = enabled; }
	// Version 3. Version 1 has no type (0), versions 1 and 2 no margins flag (false). Loaded values get
	// the setters' checks and the type its range, as ERR_BAD_ARCHIVE; nothing is stored then.
	void Serialize(LObj::CArchive& archive) override;

private:
	int featurePointCount = 2500;
	TTarfDetectorsAndDescriptorsTypes type = TDDT_Sift;
	int blobPointCount = 1000;
	int topCornerPointCount = 7;
	bool additionalBlur = true;
	bool addMargins = true;
};

} // namespace Image
