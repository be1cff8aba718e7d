#pragma once
// The module's exports: its entry, its delay-load profile and (through CAllocatedOn) its allocation
// operators.

#include "ImageAnalysis.Export.h"

#include <LObj/Module.h>

extern "C" {
// Reason 1 attaches, 0 detaches; other reasons go to the object library's per-module entry.
// Nonzero for success.
IMAGE_ANALYSIS_EXPORT int DllMain(LObj::TModuleHandle moduleHandle, unsigned int reason, void* reserved);
// The module's delay-load profile: a constant UTF-8 XML text that lives as long as the module.
IMAGE_ANALYSIS_EXPORT const char* __Image_Analysis__get_DelayLoad_xml();
}

namespace Image::Analysis {

// The callbacks registered with the module.
void InitializeModule();
void DeinitializeModule();

// The registered name of the patterns-manager singleton that the de-initialisation lets go.
inline constexpr const wchar_t* PatternsManagerName = L"Image.AnalysisPatternsManager";

} // namespace Image::Analysis
