/*
 * Holds the checked setters of the extraction parameters and their archive form. One serialization
 * routine works in both directions through local copies, and the fields change after the loaded
 * values have passed their checks.
 */
#include "TARFDetectorParams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CTARFDetectorParams, L"Image.Analysis.TARFDetectorParams");

void CTARFDetectorParams::SetFeaturePointCount(int count)
{
	LOBJ_CHECK(count >= 1);
	featurePointCount = count;
}

void CTARFDetectorParams::SetNumberOfBlobPoints(int count)
{
	LOBJ_CHECK(count >= 1);
	blobPointCount = count;
}

void CTARFDetectorParams::SetNumberOfTopCornerPoints(int count)
{
	// A triplet needs a pair of corners, and one corner makes none.
	LOBJ_CHECK(count >= 2);
	topCornerPointCount = count;
}

void CTARFDetectorParams::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(3);
	// On storing the locals carry the fields out; on loading they are overwritten, so a refused
	// archive leaves the object as it was.
	int32_t count = featurePointCount;
	int storedType = type;
	int32_t blobs = blobPointCount;
	int32_t topCorners = topCornerPointCount;
	bool blur = additionalBlur;
	bool margins = addMargins;
	archive.Serialize(count);
	if (archive.IsStoring()) {
		archive.WriteSmallValue(storedType);
	} else {
		// The type stands between the two counts, so a version 1 archive must not be read for it,
		// or the later values would shift.
		storedType = version >= 2 ? archive.ReadSmallValue() : 0;
	}
	archive.Serialize(blobs);
	archive.Serialize(topCorners);
	archive.Serialize(blur);
	if (archive.IsStoring() || version >= 3) {
		archive.Serialize(margins);
	} else {
		margins = false;
	}
	// What the setters refuse, and a type that names no combination, is no archive of them: an index
	// folder's file is outside input.
	if (archive.IsLoading() && (count < 1 || blobs < 1 || topCorners < 2 || storedType < TDDT_Sift ||
	                            storedType > TDDT_SurfWithBrisk)) {
		archive.ThrowBadArchive();
	}
	featurePointCount = count;
	type = static_cast<TTarfDetectorsAndDescriptorsTypes>(storedType);
	blobPointCount = blobs;
	topCornerPointCount = topCorners;
	additionalBlur = blur;
	addMargins = margins;
}

} // namespace Image
