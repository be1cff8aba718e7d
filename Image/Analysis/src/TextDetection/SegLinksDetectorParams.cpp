/*
 * Maps network types to model names and file names, and stores or loads the detector's thresholds
 * and omit flag.
 */
#include "SegLinksDetectorParams.h"

#include <LObj/Archive.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CSegLinksDetectorParams, L"Image.Analysis.SegLinksDetectorParams");

namespace {

// Indexed by network type, so the order must follow the enumeration. A missing entry would still
// compile and leave a null pointer at the end.
const wchar_t* const netNames[NetNameEnum::Count] = {
    L"SegLinksBasicMnv2",
    L"SegLinksFastMnv2",
    L"SegLinksAccurateMnv2",
    L"SegLinksVgg",
    L"SegLinksVoxMnv2",
    L"SegLinksPassportRuMnv2",
    L"SegLinksPassportRuClassificationMnv2",
    L"SegLinksIDsMnv2",
    L"SegLinksIDsMnv2Small",
    L"SegLinksDA",
    L"SegLinksDAHW",
};

} // namespace

LObj::CUnicodeString NetNameEnum::GetName(int netType)
{
	LOBJ_CHECK(netType >= 0 && netType < Count);
	return LObj::CUnicodeString(netNames[netType]);
}

LObj::CUnicodeString NetNameEnum::GetFileName(int netType)
{
	// Type 1, for example, gives "SegLinksFastMnv2.cnnmodel".
	LObj::CUnicodeString name = GetName(netType);
	name += L".cnnmodel";
	return name;
}

void CSegLinksDetectorParams::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		archive << segmentScoreThreshold << linksScoreThreshold << omitImages;
		return;
	}
	// Values are read into locals in the order they were stored and assigned only after the last
	// read, so a failed read leaves the object unchanged.
	double segment = 0;
	double links = 0;
	bool omit = false;
	archive >> segment >> links;
	if (version >= 1) {
		archive >> omit;
	}
	segmentScoreThreshold = segment;
	linksScoreThreshold = links;
	omitImages = omit;
}

} // namespace Image
