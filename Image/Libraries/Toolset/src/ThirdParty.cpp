/*
 * Reaches the third-party libraries and their memory manager through a host object requested anew
 * on each call, and wraps a DLL so that its optional initialize and deinitialize hooks run, under
 * the reserved allocator, after loading and before the base class is destroyed.
 */
#include <ThirdParty.h>

#include <LObj/Registry.h>

namespace Image::ThirdParty {

namespace {

LObj::CPtr<ILibraries> host()
{
	const LObj::CPtr<ILibraries> libraries = LObj::CheckedCast<ILibraries>(
	    LObj::DoCreateObject(L"Image.ThirdPartyLibraries", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(libraries != nullptr);
	return libraries;
}

} // namespace

LObj::CDll* GetLibrary(TLibrary library)
{
	return host()->GetLibrary(library);
}

LObj::IMemoryManager* GetForbiddenHeap()
{
	return host()->GetMemoryManager();
}

LObj::IMemoryManager* GetMemoryManager()
{
	return GetForbiddenHeap();
}

CLibrary::CLibrary(const LObj::CUnicodeString& path) : LObj::CDll(path, 2)
{
	if (const auto initialize = GetFunction<TModuleHookFunction>(InitializeModuleName)) {
		CallWithReservedAllocator(initialize);
	}
}

CLibrary::~CLibrary()
{
	// An exception leaving a destructor would terminate the process, so failures are only
	// reported.
	try {
		if (const auto deinitialize = GetFunction<TModuleHookFunction>(DeinitializeModuleName)) {
			CallWithReservedAllocator(deinitialize);
		}
	} catch (const std::exception& exception) {
		LObj::Warning(exception);
	} catch (...) {
		LObj::Trace(L"Warning: DeinitializeModule failed\n");
	}
}

} // namespace Image::ThirdParty
