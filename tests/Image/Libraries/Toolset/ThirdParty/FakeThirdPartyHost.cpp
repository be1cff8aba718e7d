/*
 * Hosts the fake helper library for the tests and carries its call log back to them. The host
 * class is registered under the name the code under test looks up; it hands out the library, its
 * path and a counting allocator. The library is loaded on first use and then shared, so the log
 * functions read the same module that the host gives out.
 */
#include "FakeThirdPartyHost.h"

#include <Image/ThirdPartyLibraries.h>
#include <LObj/Module.h>
#include <LObj/Registry.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace FakeHelper {

namespace {

class CCountingAllocator : public LObj::IMemoryManager
{
public:
	std::atomic<int> InUse{0};

	void* Alloc(size_t size) override
	{
		// malloc(0) may return null, which would be mistaken for running out of memory, so an
		// empty request takes one byte.
		void* block = std::malloc(size == 0 ? 1 : size);
		if (block == nullptr) {
			LObj::ThrowMemoryException();
		}
		InUse++;
		return block;
	}
	void Free(void* block) override
	{
		// Null was never counted by Alloc, so it must not lower the count.
		if (block != nullptr) {
			InUse--;
			std::free(block);
		}
	}
};

CCountingAllocator reservedAllocator;

LObj::CDll& library()
{
	static const std::unique_ptr<LObj::CDll> loaded = std::make_unique<LObj::CDll>(LibraryPath());
	return *loaded;
}

class CFakeThirdPartyLibraries : public Image::ThirdParty::ILibraries
{
public:
	bool IsLibraryLoaded(Image::ThirdParty::TLibrary which) const override
	{
		return which == Image::ThirdParty::TL_FeatureHelper;
	}
	LObj::CDll* GetLibrary(Image::ThirdParty::TLibrary which) override
	{
		return which == Image::ThirdParty::TL_FeatureHelper ? &library() : nullptr;
	}
	LObj::CUnicodeString GetLibraryPath(Image::ThirdParty::TLibrary) const override { return LibraryPath(); }
	LObj::IMemoryManager* GetMemoryManager() override { return &reservedAllocator; }
};

LOBJ_REGISTER_CLASS(CFakeThirdPartyLibraries, L"Image.ThirdPartyLibraries");

template <class F> F function(const char* name)
{
	// A missing export fails the check here instead of being called through a null pointer.
	const auto found = library().GetFunction<F>(name);
	LOBJ_CHECK(found != nullptr);
	return found;
}

} // namespace

LObj::IMemoryManager* ReservedAllocator()
{
	return &reservedAllocator;
}

int ReservedBlocksInUse()
{
	return reservedAllocator.InUse;
}

const LObj::CUnicodeString& LibraryPath()
{
	static const LObj::CUnicodeString path = LObj::UnicodeFromUtf8(FAKE_CV_HELPER_PATH);
	return path;
}

std::vector<CFakeCall> Calls()
{
	std::vector<CFakeCall> result;
	const int count = function<TFakeCallCount>("FakeCallCount")();
	for (int i = 0; i < count; i++) {
		result.push_back(function<TFakeCall>("FakeCall")(i));
	}
	return result;
}

void ClearCalls()
{
	function<TFakeClearCalls>("FakeClearCalls")();
}

void ThrowOnDeinitialize(bool enabled)
{
	function<TFakeThrowOnDeinitialize>("FakeThrowOnDeinitialize")(enabled);
}

} // namespace FakeHelper
