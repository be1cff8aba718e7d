#include "TextOnNaturalScenesFinderParams.h"

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CTextOnNaturalScenesFinderParams, L"Image.TextOnNaturalScenesFinderParams");

int MaxTextRegionsSize = CTextOnNaturalScenesInternalParams::GetMaxTextRegionsSize();
int MinTextRegionSize = CTextOnNaturalScenesInternalParams::GetMinTextRegionSize();

namespace {

const int currentVersion = 11;

// A small value that must fit the enumeration's 32 bits.
template <class TEnum> void serializeEnum(LObj::CArchive& archive, TEnum& value)
{
	if (archive.IsStoring()) {
		archive.WriteSmallValue(value);
	} else {
		value = static_cast<TEnum>(archive.ReadSmallValue());
	}
}

} // namespace

void CTextOnNaturalScenesFinderParams::SetSeedRectCoef(double coefficient)
{
	// Written so that NaN fails.
	LOBJ_CHECK(coefficient >= 0 && coefficient <= 1);
	seedRectCoef = coefficient;
}

void CTextOnNaturalScenesFinderParams::SetDownscaleFactor(int factor)
{
	LOBJ_CHECK(factor >= 1);
	downscaleFactor = factor;
}

void CTextOnNaturalScenesFinderParams::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(currentVersion);
	if (archive.IsStoring()) {
		serializeFields(archive, version);
		return;
	}
	// Read into a fresh object, so that a bad archive leaves these parameters as they were.
	CTextOnNaturalScenesFinderParams loaded;
	loaded.serializeFields(archive, version);
	*this = loaded;
}

void CTextOnNaturalScenesFinderParams::serializeFields(LObj::CArchive& archive, int version)
{
	// Older layouts are only ever read.
	LOBJ_CHECK(archive.IsLoading() || version == currentVersion);
	serializeEnum(archive, segmentationMethod);
	serializeEnum(archive, textSearchMode);
	if (version == 1 || version == 2) {
		archive.ReadSmallValue();
	}
	if (version >= 2 && version <= 7) {
		bool obsolete = false;
		archive >> obsolete;
	}
	// Fields a version lacks keep the fixed values below, which are not all the defaults.
	if (version >= 4) {
		archive.Serialize(cjkMode);
	}
	if (version >= 5) {
		archive.Serialize(maxLettersInCentralArea);
	}
	if (version >= 6) {
		archive.Serialize(omitNormalizedImages);
		archive.Serialize(onlyHorizontalText);
		archive.Serialize(seedRectCoef);
	} else {
		seedRectCoef = 0.6;
	}
	if (version >= 7) {
		archive.SerializeObject(clipRegion);
	}
	if (version >= 9) {
		archive.Serialize(trustModelOfSmallDistortions);
	}
	if (version >= 10) {
		archive.Serialize(downscaleFactor);
	}
	if (version >= 11) {
		archive.Serialize(useOldRegionsClassifier);
	}
	if (downscaleFactor < 1 || !(seedRectCoef >= 0 && seedRectCoef <= 1)) {
		archive.ThrowBadArchive();
	}
}

} // namespace Image
