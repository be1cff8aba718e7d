/*
 * Stores the word centroid detector's settings in an archive, with the method as text instead of
 * its enum value, so the stored form does not depend on how the enum is numbered.
 */
#include "WordCentroidFeaturesExtractor.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CWordCentroidDetectorParams, L"Image.Analysis.WordCentroidDetectorParams");

namespace {

// Serialize picks these by literal index, 0 and 1, so their order matters, and archives hold the
// texts themselves.
const wchar_t* const MethodNames[] = {L"GaussianBlur", L"MorphoFilters"};

} // namespace

int CWordCentroidDetectorParams::GetFeaturePointCount() const
{
	// The count is whatever the page yields.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CWordCentroidDetectorParams::SetFeaturePointCount(int /*count*/)
{
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

void CWordCentroidDetectorParams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	int32_t size = textSize;
	if (archive.IsStoring()) {
		const bool known = method == MT_GaussianBlur || method == MT_MorphoFilters;
		LObj::CUnicodeString name(MethodNames[method == MT_MorphoFilters ? 1 : 0]);
		archive << name;
		LOBJ_CHECK(known);
		archive << size;
		return;
	}
	LObj::CUnicodeString name;
	archive >> name;
	archive >> size;
	TMethodType read = MT_GaussianBlur;
	if (name.CompareNoCase(MethodNames[1]) == 0) {
		read = MT_MorphoFilters;
	} else if (name.CompareNoCase(MethodNames[0]) != 0) {
		archive.ThrowBadArchive();
	}
	// Both members change only here, after the name has matched, so a bad name leaves the object
	// as it was.
	method = read;
	textSize = size;
}

} // namespace Image
