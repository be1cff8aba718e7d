/*
 * Keeps the trainer's settings and stores the strategy by name rather than by number. Saving and
 * loading walk the same table, one by value and the other by name, up to its nameless last row.
 */
#include "ImageClassifierWithCnnFeaturesTrainerParams.h"

#include <LObj/Registry.h>

namespace Image {

LOBJ_REGISTER_CLASS(CImageClassifierModelWithCnnFeaturesTrainerParams,
                    L"Image.ImageClassifierWithCnnFeaturesTrainerParams");

// A new strategy needs a row here before the last one, or storing it fails.
const CTrainerStrategyName trainerStrategyTable[] = {
    {IImageClassifierWithCnnFeaturesTrainerParams::TS_CompressedMobile, L"CompressedMobile"},
    {IImageClassifierWithCnnFeaturesTrainerParams::TS_FastScans, L"FastScans"},
    {IImageClassifierWithCnnFeaturesTrainerParams::TS_PreciseScans, L"PreciseScans"},
    {0, nullptr},
};

void CImageClassifierModelWithCnnFeaturesTrainerParams::SetMinimalClassSizeForPreciseMode(int size)
{
	LOBJ_CHECK(size >= 0);
	minimalClassSize = size;
}

void CImageClassifierModelWithCnnFeaturesTrainerParams::Serialize(LObj::CArchive& archive)
{
	const int version = archive.SerializeVersion(1);
	if (archive.IsStoring()) {
		const CTrainerStrategyName* entry = trainerStrategyTable;
		// The name is tested first, so the 0 in the last row is never taken for a strategy.
		while (entry->Name != nullptr && entry->Value != strategy) {
			entry++;
		}
		LOBJ_CHECK(entry->Name != nullptr);
		archive << LObj::CUnicodeString(entry->Name) << rotations << minimalClassSize;
		return;
	}
	// Read into locals and assigned at the end, so an unknown strategy name leaves the object as
	// it was.
	LObj::CUnicodeString name;
	bool loadedRotations = false;
	int32_t loadedMinimalClassSize = defaultMinimalClassSize;
	archive >> name >> loadedRotations;
	// The archive holds no size in version 0, and reading one would eat the bytes that follow.
	if (version >= 1) {
		archive >> loadedMinimalClassSize;
	}
	const CTrainerStrategyName* entry = trainerStrategyTable;
	while (entry->Name != nullptr && !name.EqualsNoCase(entry->Name)) {
		entry++;
	}
	if (entry->Name == nullptr) {
		archive.ThrowBadArchive();
	}
	strategy = static_cast<TTrainerStrategy>(entry->Value);
	rotations = loadedRotations;
	minimalClassSize = loadedMinimalClassSize;
}

} // namespace Image
