/*
 * Loads shared libraries as counted modules and runs their entry points in a fixed order.
 * LoadModule opens the library, which runs its static initialisers, then calls DllMain to attach,
 * records the module and runs its registered initialise callback. The last UnloadModule goes back
 * through deinitialise, detach, unregistering and closing. Static initialisers report faults
 * through a per-thread flag that LoadModule tests. CDll wraps a single library without the tables
 * or DllMain.
 */
#include <LObj/Module.h>
#include <LObj/Trace.h>

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace LObj {

const CError ERR_LOAD_MODULE("ERR_LOAD_MODULE", "a library that cannot be loaded");

namespace {

// dlopen runs static initialisers on the calling thread, so per-thread flags reach the loader that
// is waiting for them and do not mix with work on other threads.
thread_local bool insideStaticPart = false;
thread_local bool staticPartError = false;

struct CRegisteredModule
{
	TModuleCallback Initialize = nullptr;
	TModuleCallback Deinitialize = nullptr;
	CUnicodeString FileName;
};

struct CLoadedModule
{
	void* Library = nullptr;
	TDllMainFunction DllMain = nullptr;
	CUnicodeString Path;
	// Counts the LoadModule calls not yet matched by UnloadModule.
	int Users = 0;
};

struct CModules
{
	// Guards the tables, never held while module code runs. Loading and unloading are serialised
	// by their own lock, taken first.
	std::mutex Mutex;
	// Recursive, because a module's DllMain or callback may itself load or unload modules on the
	// same thread.
	std::recursive_mutex LoadMutex;
	std::map<TModuleHandle, CRegisteredModule> Registered;
	std::map<TModuleHandle, CLoadedModule> Loaded;
};

CModules& modules()
{
	// Never deleted, so code that runs during static destruction at exit can still reach the
	// tables.
	static CModules* const instance = new CModules;
	return *instance;
}

[[noreturn]] void loadFailed(const CUnicodeString& path, const CUnicodeString& reason)
{
	GenerateCheck(ERR_LOAD_MODULE, path, reason);
}

CUnicodeString lastDlError()
{
	// dlerror clears the message it returns, so it is read once per failure.
	const char* text = dlerror();
	return text != nullptr ? UnicodeFromUtf8(text) : CUnicodeString(L"unknown failure");
}

TModuleCallback registeredCallback(TModuleHandle module, bool initialize)
{
	CModules& table = modules();
	std::lock_guard lock(table.Mutex);
	const auto found = table.Registered.find(module);
	if (found == table.Registered.end()) {
		return nullptr;
	}
	return initialize ? found->second.Initialize : found->second.Deinitialize;
}

// Detaches and closes a module whose attach failed or which is being unloaded.
void detachAndClose(TModuleHandle module, const CLoadedModule& loaded)
{
	// The order matters: detach needs the code still mapped, and the callbacks must leave the
	// table before dlclose, after which their addresses are no longer valid.
	loaded.DllMain(module, DllProcessDetach, nullptr);
	UnregisterModule(module);
	dlclose(loaded.Library);
}

} // namespace

int GetLumoObjectsVersion()
{
	// Compiled into the library, this gives the library's own version, which a module compares
	// with the constant it was built with.
	return LumoObjectsVersion;
}

bool IsInsideStaticPart()
{
	return insideStaticPart;
}

void BeginStaticPart()
{
	insideStaticPart = true;
}

void EndStaticPart()
{
	insideStaticPart = false;
}

bool HasStaticPartError()
{
	return staticPartError;
}

void SetStaticPartError()
{
	staticPartError = true;
}

void ClearStaticPartError()
{
	staticPartError = false;
}

void RegisterModule(TModuleHandle module, TModuleCallback initialize, TModuleCallback deinitialize)
{
	LOBJ_CHECK(module != nullptr);
	CModules& table = modules();
	std::lock_guard lock(table.Mutex);
	CRegisteredModule& entry = table.Registered[module];
	entry.Initialize = initialize;
	entry.Deinitialize = deinitialize;
}

void UnregisterModule(TModuleHandle module)
{
	CModules& table = modules();
	std::lock_guard lock(table.Mutex);
	table.Registered.erase(module);
}

bool IsModuleRegistered(TModuleHandle module)
{
	CModules& table = modules();
	std::lock_guard lock(table.Mutex);
	return table.Registered.count(module) != 0;
}

void LumoOnModuleLoad(TModuleHandle module, const CUnicodeString& fileName)
{
	Trace(L"Module loading: %ls", fileName.c_str());
	(void)module;
}

void LumoOnModuleUnload(TModuleHandle module)
{
	(void)module;
}

TModuleHandle LoadModule(const CUnicodeString& path)
{
	CModules& table = modules();
	std::lock_guard loading(table.LoadMutex);
	const CString fileName = Utf8FromUnicode(path);
	struct stat status
	{
	};
	if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
		loadFailed(path, L"no such module file");
	}

	const bool wasInside = insideStaticPart;
	const bool hadError = staticPartError;
	// Set before dlopen, because the module's static initialisers run inside that call.
	BeginStaticPart();
	staticPartError = false;
	// Restores the caller's static-part state however this ends.
	struct CRestore
	{
		bool Inside;
		bool Error;
		~CRestore()
		{
			insideStaticPart = Inside;
			staticPartError = Error;
		}
	} restore{wasInside, hadError};

	// Discards an older message so that lastDlError reports this dlopen.
	dlerror();
	void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (library == nullptr) {
		loadFailed(path, lastDlError());
	}
	const auto dllMain = reinterpret_cast<TDllMainFunction>(dlsym(library, "DllMain"));
	Dl_info info{};
	if (dllMain == nullptr || dladdr(reinterpret_cast<void*>(dllMain), &info) == 0) {
		dlclose(library);
		loadFailed(path, L"the module exports no DllMain");
	}
	// The base address serves as the handle. It is the same however often the library is opened,
	// which lets the table recognise a module that is already loaded.
	const TModuleHandle module = info.dli_fbase;
	{
		std::lock_guard lock(table.Mutex);
		const auto found = table.Loaded.find(module);
		if (found != table.Loaded.end()) {
			// A repeated load just raises the count, and DllMain does not run again. After two
			// loads Users is 2 and two unloads are needed.
			found->second.Users++;
			dlclose(library); // the table holds the library once
			return module;
		}
	}

	const CLoadedModule loaded{library, dllMain, path, 1};
	// The flag is read after DllMain, so it covers faults from the static initialisers and from
	// the attach itself. Either failure is undone with a detach.
	if (dllMain(module, DllProcessAttach, nullptr) == 0 || staticPartError) {
		detachAndClose(module, loaded);
		loadFailed(path, L"the module's attach failed");
	}
	EndStaticPart();
	{
		std::lock_guard lock(table.Mutex);
		// Recorded before the callback runs, so the module's initialisation can already call
		// GetModuleFunction on its own handle.
		table.Loaded.emplace(module, loaded);
	}
	if (const TModuleCallback initialize = registeredCallback(module, true)) {
		initialize();
	}
	return module;
}

void UnloadModule(TModuleHandle module)
{
	CModules& table = modules();
	std::lock_guard loading(table.LoadMutex);
	CLoadedModule loaded;
	{
		std::lock_guard lock(table.Mutex);
		const auto found = table.Loaded.find(module);
		LOBJ_CHECK(found != table.Loaded.end());
		if (--found->second.Users > 0) {
			return;
		}
		// The entry is copied and erased under the lock, since the module code called below must
		// run without it.
		loaded = found->second;
		table.Loaded.erase(found);
	}
	if (const TModuleCallback deinitialize = registeredCallback(module, false)) {
		try {
			deinitialize();
		} catch (const CException& exception) {
			// A library exception from the callback becomes a warning, so the module is still
			// detached and closed.
			Warning(exception);
		}
	}
	detachAndClose(module, loaded);
}

void* GetModuleFunction(TModuleHandle module, const char* name)
{
	CModules& table = modules();
	std::lock_guard lock(table.Mutex);
	const auto found = table.Loaded.find(module);
	LOBJ_CHECK(found != table.Loaded.end());
	return dlsym(found->second.Library, name);
}

// ---------------------------------------------------------------------------------------------------

void CDll::Load(const CUnicodeString& libraryPath, int loadMethod)
{
	LOBJ_CHECK(loadMethod == 2);
	// The previous library is closed before the new one is opened, so after a failed load the
	// object holds none.
	Free();
	dlerror();
	handle = dlopen(Utf8FromUnicode(libraryPath).c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		loadFailed(libraryPath, lastDlError());
	}
	path = libraryPath;
}

void CDll::Free()
{
	if (handle != nullptr) {
		dlclose(handle);
		handle = nullptr;
	}
}

void* CDll::GetFunction(const char* name) const
{
	LOBJ_CHECK(handle != nullptr && name != nullptr);
	// Gives null for a name the library does not export.
	return dlsym(handle, name);
}

} // namespace LObj
