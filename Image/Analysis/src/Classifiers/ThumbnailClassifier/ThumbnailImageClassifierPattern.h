#pragma once
// The trained thumbnail pattern ("Image.ThumbnailImageClassifierPattern"): the parameters that made
// its thumbnails, and for every class its id and representative thumbnails.

#include "ThumbnailImageProcessor.h"

#include <Image/ThumbnailImageClassifier.h>
#include <Image/ThumbnailsCreateParams.h>

#include <LObj/Array.h>
#include <LObj/Object.h>

namespace Image {

class CThumbnailImageClassifierSingleClassPattern
{
public:
	CThumbnailImageClassifierSingleClassPattern() = default;
	explicit CThumbnailImageClassifierSingleClassPattern(int classId) : classId(classId) {}

	int GetClassId() const { return classId; }
	// The largest clusters first.
	const LObj::CArray<LObj::CPtr<const CThumbnailImage>>& Thumbnails() const { return thumbnails; }
	LObj::CArray<LObj::CPtr<const CThumbnailImage>>& ThumbnailsRW() { return thumbnails; }

	// Version 1: the class id and the thumbnail count as int32, then the thumbnail records.
	void Serialize(LObj::CArchive& archive);

private:
	int classId = -1;
	LObj::CArray<LObj::CPtr<const CThumbnailImage>> thumbnails;
};

class CThumbnailImageClassifierPattern : public IThumbnailImageClassifierPattern
{
public:
	using CClassPatterns = LObj::CPointerArray<CThumbnailImageClassifierSingleClassPattern>;

	// Mode 0, 90 × 90 thumbnails, resolution 8.
	CThumbnailImageClassifierPattern() = default;
	explicit CThumbnailImageClassifierPattern(const CThumbnailsCreateParams& params) : params(params) {}

	CThumbnailsCreateParams GetThumbnailsCreateParams() const { return params; }
	const CClassPatterns& ResultsByClass() const { return classes; }
	CClassPatterns& ResultsByClassRW() { return classes; }

	// Version 1: the mode as a small value, the thumbnail size and the resolution as int32, then the
	// classes in the pointer-array form. Parameters no processor accepts, sides above 4096 and a
	// resolution above 1200 are a bad archive. A load that fails leaves the pattern as it was.
	void Serialize(LObj::CArchive& archive) override;

private:
	CThumbnailsCreateParams params;
	CClassPatterns classes;
};

} // namespace Image
