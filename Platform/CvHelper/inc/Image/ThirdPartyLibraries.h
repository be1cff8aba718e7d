#pragma once
// The host's run-time libraries, as the engine hands them to the module through the object
// registered as "Image.ThirdPartyLibraries". Code of those libraries allocates from the allocator the
// host reserves for them: callers install it as the current memory manager around every call.

#include <LObj/Memory.h>
#include <LObj/Module.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::ThirdParty {

enum TLibrary : int
{
	TL_FeatureHelper = 3,
};

// Optional hooks of a run-time library, called right after loading and right before unloading.
inline constexpr char InitializeModuleName[] = "InitializeModule";
inline constexpr char DeinitializeModuleName[] = "DeinitializeModule";
using TModuleHookFunction = void (*)();

class ILibraries : public virtual LObj::IObject
{
public:
	// Whether the library has been loaded already.
	virtual bool IsLibraryLoaded(TLibrary library) const = 0;
	// The library, loaded on first request and kept loaded.
	virtual LObj::CDll* GetLibrary(TLibrary library) = 0;
	// The file the library is (or would be) loaded from.
	virtual LObj::CUnicodeString GetLibraryPath(TLibrary library) const = 0;
	// The allocator that all code of the run-time libraries allocates from.
	virtual LObj::IMemoryManager* GetMemoryManager() = 0;
};

} // namespace Image::ThirdParty
