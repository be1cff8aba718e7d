/*
 * Loads the feature helper library on first request and keeps it for the rest of the process.
 * CRunTimeLibraries holds the state under a lock, and the registered CThirdPartyLibraries object
 * only forwards to that one instance. The path comes from the setup or, failing that, from the
 * module's default place.
 */
#include <Image/RunTimeLibraries.h>

#include <LObj/FileSystem.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>

#include <cstdlib>

namespace Image::ThirdParty {

namespace {

class CMallocAllocator : public LObj::IMemoryManager
{
public:
	void* Alloc(size_t size) override
	{
		// malloc may answer a request for 0 bytes with null, which would pass for exhausted memory
		// below; asking for 1 byte avoids that.
		void* block = std::malloc(size == 0 ? 1 : size);
		if (block == nullptr) {
			LObj::ThrowMemoryException();
		}
		return block;
	}
	void Free(void* block) override { std::free(block); }
};

[[noreturn]] void unknownLibrary(TLibrary library)
{
	LObj::GenerateCheck(LObj::ERR_LOAD_MODULE,
	                    LObj::Sprintf(L"run-time library %d", static_cast<int>(library)),
	                    L"no such run-time library");
}

class CThirdPartyLibraries : public ILibraries
{
public:
	bool IsLibraryLoaded(TLibrary library) const override
	{
		return CRunTimeLibraries::OfProcess().IsLoaded(library);
	}
	LObj::CDll* GetLibrary(TLibrary library) override { return CRunTimeLibraries::OfProcess().Get(library); }
	LObj::CUnicodeString GetLibraryPath(TLibrary library) const override
	{
		return CRunTimeLibraries::OfProcess().GetPath(library);
	}
	LObj::IMemoryManager* GetMemoryManager() override { return ReservedAllocator(); }
};

LOBJ_REGISTER_CLASS(CThirdPartyLibraries, L"Image.ThirdPartyLibraries");

} // namespace

LObj::IMemoryManager* ReservedAllocator()
{
	static CMallocAllocator allocator;
	return &allocator;
}

bool CRunTimeLibraries::IsLoaded(TLibrary library) const
{
	const std::lock_guard<std::mutex> guard(lock);
	// An unknown library is simply not loaded here, whereas Get and GetPath raise an error for it.
	return library == TL_FeatureHelper && helper != nullptr;
}

LObj::CDll* CRunTimeLibraries::Get(TLibrary library)
{
	if (library != TL_FeatureHelper) {
		unknownLibrary(library);
	}
	// Held through loading and initialization, so a second thread waits and then gets the same
	// library. GetPath runs under this lock and must not take it: the mutex is not recursive.
	const std::lock_guard<std::mutex> guard(lock);
	if (helper == nullptr) {
		auto loaded = std::make_unique<LObj::CDll>(GetPath(library));
		// The hook is optional: a library without it is kept all the same.
		if (const auto initialize = loaded->GetFunction<TModuleHookFunction>(InitializeModuleName)) {
			const LObj::CMemoryManagerSwitcher switcher(ReservedAllocator());
			initialize();
		}
		// Stored only after the hook has returned. If loading or the hook throws, helper stays
		// null and the next call tries again.
		helper = std::move(loaded);
	}
	return helper.get();
}

LObj::CUnicodeString CRunTimeLibraries::GetPath(TLibrary library) const
{
	if (library != TL_FeatureHelper) {
		unknownLibrary(library);
	}
	LObj::CUnicodeString path;
	// A setting that is present but empty counts as not set.
	if (!LObj::GetSetupValue(L"Image\\ThirdParty", L"FeatureHelperLibrary", path) || path.empty()) {
		path = LObj::FileSystem::BuildModulePath(L"CvHelper");
	}
	return path;
}

CRunTimeLibraries& CRunTimeLibraries::OfProcess()
{
	// Never destroyed: the helper stays loaded until the process ends.
	static CRunTimeLibraries* const libraries = new CRunTimeLibraries;
	return *libraries;
}

} // namespace Image::ThirdParty
