#pragma once
// The legacy thumbnail family's trained pattern ("Image.ThumbnailImageTrainingResultClassName"): per
// class its id and cluster images, gray squares of side 50, 100, 150 or 200.

#include <Image/LegacyThumbnailImageClassifier.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CThumbnailImageTrainingResultForClass
{
public:
	struct CClusterImage
	{
		LObj::CPtr<const IImage> Image;
	};

	CThumbnailImageTrainingResultForClass() = default;
	CThumbnailImageTrainingResultForClass(int classId, LObj::CArray<CClusterImage> images)
	    : classId(classId), clusterImages(std::move(images))
	{
	}

	int GetClassId() const { return classId; }
	const LObj::CArray<CClusterImage>& GetClusterImages() const { return clusterImages; }

private:
	int classId = -1;
	LObj::CArray<CClusterImage> clusterImages;
};

class CThumbnailImageTrainingResult : public ILegacyThumbnailImageClassifierPattern
{
public:
	using CClassResults = LObj::CPointerArray<CThumbnailImageTrainingResultForClass>;

	const CClassResults& GetClassResults() const { return classResults; }
	CClassResults& GetClassResultsRW() { return classResults; }

	// Version 0: the slot count, per slot its index, class id, image count and images in the image
	// services' archive form, then the slot count again. A load that fails leaves the pattern as it
	// was; a skipped slot or a class id of −1 is a bad archive.
	void Serialize(LObj::CArchive& archive) override;
	// The older form without version or class ids (slot i is class i); the regions stored beside the
	// images are read and dropped.
	void LoadNoVersion(LObj::CArchive& archive) override;

private:
	CClassResults classResults;
};

} // namespace Image
