#pragma once
// The engine's side of the run-time libraries: the helper library is loaded from the setting
// "FeatureHelperLibrary" of section "Image\ThirdParty" (by default libCvHelper.so in the modules
// folder) on the first request, its "InitializeModule" runs under the reserved allocator, and it
// stays loaded. The object registered as "Image.ThirdPartyLibraries" answers from one such set for
// the whole process, which is never unloaded (unloading at exit would run OpenCV code during static
// destruction).

#include <Image/ThirdPartyLibraries.h>

#include <memory>
#include <mutex>

namespace Image::ThirdParty {

// The allocator reserved for code of the run-time libraries (over malloc).
LObj::IMemoryManager* ReservedAllocator();

class CRunTimeLibraries
{
public:
	CRunTimeLibraries() = default;
	CRunTimeLibraries(const CRunTimeLibraries&) = delete;
	CRunTimeLibraries& operator=(const CRunTimeLibraries&) = delete;

	bool IsLoaded(TLibrary library) const;
	// Another library, or a file that cannot be loaded, raises LObj::ERR_LOAD_MODULE (path, reason).
	LObj::CDll* Get(TLibrary library);
	LObj::CUnicodeString GetPath(TLibrary library) const;

	// The set the registered host object answers from.
	static CRunTimeLibraries& OfProcess();

private:
	mutable std::mutex lock;
	std::unique_ptr<LObj::CDll> helper;
};

} // namespace Image::ThirdParty
