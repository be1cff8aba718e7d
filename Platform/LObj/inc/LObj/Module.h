#pragma once
// Modules: shared libraries that the object library loads at run time, and the protocol between the
// loader and a module.
//
// Loading a module (LoadModule):
//   1. the static part begins, and the library is opened (dlopen); its static initialisers run
//      inside the static part: the module's start-up code (LObjModuleStartup) reports itself with
//      LumoOnModuleLoad and checks GetLumoObjectsVersion, the registrars fill the class registry;
//      faults found there mark a static-part error instead of raising;
//   2. the module's exported `DllMain(handle, 1, nullptr)` runs, still inside the static part: it
//      registers the module (RegisterModule) and fails when a static-part error is marked;
//   3. the static part ends, and the initialisation callback of the registered module is called.
// Unloading (UnloadModule) calls the de-initialisation callback, then `DllMain(handle, 0, nullptr)`
// (which unregisters the module), then closes the library, which runs its static destructors.
//
// A module handle is the address at which the module is mapped; GetCurrentModuleHandle gives the
// same value from code inside the module.

#include <LObj/Errors.h>
#include <LObj/Registry.h>
#include <LObj/Strings.h>

namespace LObj {

// The version of this object library; a module built for another one refuses to load.
constexpr int LumoObjectsVersion = 12014;
int GetLumoObjectsVersion();

// The static part of a module load, per thread.
bool IsInsideStaticPart();
void BeginStaticPart();
void EndStaticPart();
bool HasStaticPartError();
void SetStaticPartError();
void ClearStaticPartError();

using TModuleCallback = void (*)();
void RegisterModule(TModuleHandle module, TModuleCallback initialize, TModuleCallback deinitialize);
void UnregisterModule(TModuleHandle module);
bool IsModuleRegistered(TModuleHandle module);

// Reports of the module start-up code.
void LumoOnModuleLoad(TModuleHandle module, const CUnicodeString& fileName);
void LumoOnModuleUnload(TModuleHandle module);

// The per-module entry that every module compiles in (from LObjModuleStartup); succeeds for every
// reason.
__attribute__((visibility("hidden"))) int LumoDllMain(TModuleHandle module, unsigned int reason,
                                                      void* reserved);

// The namespace of the delay-load profiles that modules hand out (schema version 1), as a literal
// that a module's profile text is put together with.
#define LOBJ_DELAY_LOAD_PROFILES_NAMESPACE "urn:lumo-objects:delay-load-profiles:1"

// The signature of a module's exported entry.
using TDllMainFunction = int (*)(TModuleHandle module, unsigned int reason, void* reserved);
constexpr unsigned int DllProcessDetach = 0;
constexpr unsigned int DllProcessAttach = 1;

// Raised when a module or library cannot be loaded: parameter 1 the file name, 2 the reason.
extern const CError ERR_LOAD_MODULE;

// Loads a module by its file path and returns its handle. Loading a module that is loaded already
// counts one more user and returns the same handle.
TModuleHandle LoadModule(const CUnicodeString& path);
// Drops one user of a loaded module; the last one unloads it. An unknown handle is an internal error.
void UnloadModule(TModuleHandle module);
// An exported function of a loaded module, or null.
void* GetModuleFunction(TModuleHandle module, const char* name);

// A library opened by path, kept open for the object's lifetime, whose exports are looked up by name.
class CDll
{
public:
	CDll() = default;
	// Loads or raises ERR_LOAD_MODULE.
	explicit CDll(const CUnicodeString& path, int loadMethod = 2) { Load(path, loadMethod); }
	virtual ~CDll() { Free(); }
	CDll(const CDll&) = delete;
	CDll& operator=(const CDll&) = delete;

	// Load method 2 (the only one): every symbol resolved now, the library's symbols kept local.
	void Load(const CUnicodeString& path, int loadMethod = 2);
	void Free();
	bool IsLoaded() const { return handle != nullptr; }
	const CUnicodeString& GetPath() const { return path; }

	// The export of that name, or null.
	void* GetFunction(const char* name) const;
	template <class F> F GetFunction(const char* name) const
	{
		return reinterpret_cast<F>(GetFunction(name));
	}

private:
	void* handle = nullptr;
	CUnicodeString path;
};

} // namespace LObj
