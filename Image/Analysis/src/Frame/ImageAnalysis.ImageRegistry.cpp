/*
 * Defines the cached settings behind the accessors of CImageRegistry, tying each to its name in
 * the section and to the value used when nothing is stored.
 */
#include "ImageAnalysis.ImageRegistry.h"

namespace Image::Analysis {

namespace {
// Setting type and registry view of the section's settings.
constexpr int settingType = 1;
constexpr int registryView = 0;
} // namespace

// A pointer to a literal is initialised at compile time, so it is ready before the constructors
// below read it.
const wchar_t* const CImageRegistry::section = L"Image\\Analysis";

// Constructed in this order at load, destroyed in reverse at unload.
const LObj::CCacheSetup<bool>
    CImageRegistry::enableHashTableVerification(section, L"Duplicates.EnableHashTableVerification",
                                                settingType, registryView, false);
const LObj::CCacheSetup<bool> CImageRegistry::disableStopListWhileBuildingTarfIndex(
    section, L"Duplicates.DisableStopListWhileBuildingTarfIndex", settingType, registryView, false);
// Both stop list sizes default to -1, which no real size can equal, so an unset size can be told
// from zero.
const LObj::CCacheSetup<int32_t> CImageRegistry::stopListSizeCornerPtWhileMatchingTarfs(
    section, L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs", settingType, registryView, -1);
const LObj::CCacheSetup<int32_t> CImageRegistry::stopListSizeBlobPtWhileMatchingTarfs(
    section, L"Duplicates.StopListSizeBlobPtWhileMatchingTarfs", settingType, registryView, -1);
const LObj::CCacheSetup<bool>
    CImageRegistry::disableGeometricVerification(section, L"Duplicates.DisableGeometricVerification",
                                                 settingType, registryView, false);
// The name strings are the lookup keys, so renaming one would leave values stored under the old
// name unread.
const LObj::CCacheSetup<bool> CImageRegistry::areLogsEnabled(section, L"Logs.AreLogsEnabled", settingType,
                                                             registryView, false);

} // namespace Image::Analysis
