#pragma once
// Modules and their resources.
//
// A module handle is the load address of a shared object (or of the executable). Resources are not
// stored in the binary's own format here: each module links a table of named, typed resources,
// generated at build time from files of the source tree, which registers itself with the layer when
// the module is loaded and unregisters when it is unloaded. Resource names and types are texts,
// compared without regard to case as on Win32.

#include <Portability/Types.h>

#include <cstddef>

// One resource of a module's table.
struct RESOURCE_TABLE_ENTRY
{
	LPCWSTR Type;
	LPCWSTR Name;
	const unsigned char* Data;
	DWORD Size;
};

// Adds a table of resources to the module (several tables per module are allowed); the entries must
// stay valid until UnregisterModuleResources is called with the same table.
void RegisterModuleResources(HMODULE module, const RESOURCE_TABLE_ENTRY* entries, size_t count);
void UnregisterModuleResources(HMODULE module, const RESOURCE_TABLE_ENTRY* entries);

// Registers a table for the module that holds the object itself, for the lifetime of the object.
class CModuleResourcesRegistrar
{
public:
	CModuleResourcesRegistrar(const RESOURCE_TABLE_ENTRY* entries, size_t count);
	~CModuleResourcesRegistrar();
	CModuleResourcesRegistrar(const CModuleResourcesRegistrar&) = delete;
	CModuleResourcesRegistrar& operator=(const CModuleResourcesRegistrar&) = delete;

private:
	HMODULE module;
	const RESOURCE_TABLE_ENTRY* entries;
};

// GetModuleHandleExW flags.
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// The executable's handle for a null name; other names are not supported (126).
HMODULE GetModuleHandleW(LPCWSTR name);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `name` is an address inside the wanted module.
// Handles are never reference counted here.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);
// The module's file path; the Win32 result convention (the length copied, or `size` with error 122
// when the path was cut to fit). A null module is the executable.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

// Resource calls. A null module is the executable. FindResourceW fails with 1813 when the module has
// no resource of the type, 1814 when it has the type but not the name.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResourceW(HMODULE module, HRSRC resource);
// A pointer to the resource's bytes, valid while the module is loaded.
void* LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
// Obsolete as on Win32: does nothing and returns FALSE.
BOOL FreeResource(HGLOBAL loaded);

// The module search behind the object library's FindResourceW(name, type): the first module (in
// order of registration) that holds such a resource, or null with the last error 1814.
HMODULE FindResourceModuleW(LPCWSTR name, LPCWSTR type);
