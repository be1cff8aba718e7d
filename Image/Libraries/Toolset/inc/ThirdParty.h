#pragma once
// Access to the run-time libraries that the host loads and keeps loaded (the object registered as
// "Image.ThirdPartyLibraries"). Nothing is cached here: every call asks the host anew.
//
// Code of those libraries allocates from the host's reserved allocator: every call into it runs
// with that allocator installed as the current memory manager (CallWithReservedAllocator).

#include <Image/ThirdPartyLibraries.h>
#include <LObj/Errors.h>
#include <LObj/Memory.h>
#include <LObj/Module.h>
#include <LObj/Strings.h>
#include <LObj/Trace.h>

#include <functional>

namespace Image::ThirdParty {

// The loaded library; a missing host object is the internal error.
LObj::CDll* GetLibrary(TLibrary library);
// The reserved allocator of the run-time libraries.
LObj::IMemoryManager* GetForbiddenHeap();
LObj::IMemoryManager* GetMemoryManager();

// Runs one call into run-time library code under the reserved allocator.
template <class F> decltype(auto) CallWithReservedAllocator(F&& call)
{
	LObj::CMemoryManagerSwitcher switcher(GetMemoryManager());
	return call();
}

// One object of a run-time library, released by its release function when this goes.
template <class I> class CObject
{
public:
	CObject(const CObject&) = delete;
	CObject& operator=(const CObject&) = delete;
	virtual ~CObject()
	{
		// The holder that filled the object made sure of a release function.
		if (object != nullptr && release) {
			try {
				release(object);
			} catch (const std::exception& exception) {
				LObj::Warning(exception);
			}
			object = nullptr;
		}
	}

	// The held object: an empty holder is the internal error.
	I* Get() const
	{
		LOBJ_CHECK(object != nullptr);
		return object;
	}
	I* operator->() const { return Get(); }
	// One call of an operation of the held object, under the reserved allocator.
	template <class F> decltype(auto) Call(F&& call) const
	{
		I* held = Get();
		LObj::CMemoryManagerSwitcher switcher(allocator);
		return call(*held);
	}

protected:
	CObject() = default;

	I* object = nullptr;
	std::function<void(I*)> release;
	// The host's reserved allocator, asked for once when the object is made (the host keeps it for
	// the process), so that the many small calls of a detection do not each go to the registry.
	LObj::IMemoryManager* allocator = nullptr;
};

// A run-time library loaded by the host: its "InitializeModule" runs after loading and its
// "DeinitializeModule" before unloading, both under the reserved allocator, when it exports them.
class CLibrary : public LObj::CDll
{
public:
	explicit CLibrary(const LObj::CUnicodeString& path);
	// A failure of "DeinitializeModule" is traced and goes no further.
	~CLibrary() override;
};

} // namespace Image::ThirdParty
