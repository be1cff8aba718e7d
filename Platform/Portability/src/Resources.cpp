/*
 * Serves the Win32 resource calls from tables of entries that modules register in a process-wide
 * list guarded by one lock. A registrar object adds its module's table when constructed and takes
 * it out when destroyed. A find returns a pointer to the table entry, and that same pointer serves
 * as the resource and as the loaded handle; load, lock and size check it against the registered
 * tables before using it.
 */
#include <Portability/LastError.h>
#include <Portability/Resources.h>
#include <Portability/Strings.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct CTable
{
	HMODULE Module;
	const RESOURCE_TABLE_ENTRY* Entries;
	size_t Count;
};

// The maximal count leaves the terminators as the only end of the comparison, so both texts must
// be non-null and terminated.
bool sameText(LPCWSTR first, LPCWSTR second)
{
	return WcCompareNoCase(first, second, static_cast<size_t>(-1)) == 0;
}

// The tables of every loaded module, in order of registration.
class CResourceRegistry
{
public:
	void Add(const CTable& table)
	{
		std::lock_guard lock(guard);
		tables.push_back(table);
	}
	void Remove(HMODULE module, const RESOURCE_TABLE_ENTRY* entries)
	{
		std::lock_guard lock(guard);
		// Both fields must match, so other tables of the same module stay registered.
		std::erase_if(
		    tables, [&](const CTable& table) { return table.Module == module && table.Entries == entries; });
	}
	// The entry of the module (any module when null) with the name and type; the last error says
	// what is missing when there is none.
	const RESOURCE_TABLE_ENTRY* Find(HMODULE module, LPCWSTR name, LPCWSTR type, HMODULE* holder)
	{
		std::lock_guard lock(guard);
		bool hasType = false;
		for (const CTable& table : tables) {
			if (module != nullptr && table.Module != module) {
				continue;
			}
			for (size_t i = 0; i < table.Count; i++) {
				const RESOURCE_TABLE_ENTRY& entry = table.Entries[i];
				if (sameText(entry.Type, type)) {
					hasType = true;
					if (sameText(entry.Name, name)) {
						*holder = table.Module;
						return &entry;
					}
				}
			}
		}
		// A type seen only under other names gives the name error, e.g. PNG entries exist but none
		// is called LOGO; a search of all modules gives the name error in either case.
		SetLastError(hasType || module == nullptr ? ERROR_RESOURCE_NAME_NOT_FOUND
		                                          : ERROR_RESOURCE_TYPE_NOT_FOUND);
		return nullptr;
	}
	// Whether the handle was given out by Find and its module is still registered.
	bool IsKnown(const RESOURCE_TABLE_ENTRY* entry)
	{
		std::lock_guard lock(guard);
		return std::any_of(tables.begin(), tables.end(), [entry](const CTable& table) {
			// Only addresses are compared: with 3 entries, Entries + 3 is already refused, and a
			// pointer into a removed table is not dereferenced.
			return entry >= table.Entries && entry < table.Entries + table.Count;
		});
	}

private:
	std::mutex guard;
	std::vector<CTable> tables;
};

CResourceRegistry& registry()
{
	// Created on first use, so registrars running during static initialisation find it ready, and
	// it outlives static registrars that used it in their constructor.
	static CResourceRegistry instance;
	return instance;
}

const RESOURCE_TABLE_ENTRY* entryOf(const void* handle)
{
	const auto* entry = static_cast<const RESOURCE_TABLE_ENTRY*>(handle);
	if (entry == nullptr || !registry().IsKnown(entry)) {
		SetLastError(ERROR_INVALID_HANDLE);
		return nullptr;
	}
	return entry;
}

} // namespace

void RegisterModuleResources(HMODULE module, const RESOURCE_TABLE_ENTRY* entries, size_t count)
{
	registry().Add(CTable{module, entries, count});
}

void UnregisterModuleResources(HMODULE module, const RESOURCE_TABLE_ENTRY* entries)
{
	registry().Remove(module, entries);
}

CModuleResourcesRegistrar::CModuleResourcesRegistrar(const RESOURCE_TABLE_ENTRY* entries, size_t count)
    : module(nullptr), entries(entries)
{
	// The address of the table identifies the module that contains it.
	GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
	                   reinterpret_cast<LPCWSTR>(entries), &module);
	RegisterModuleResources(module, entries, count);
}

CModuleResourcesRegistrar::~CModuleResourcesRegistrar()
{
	UnregisterModuleResources(module, entries);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
	if (name == nullptr || type == nullptr) {
		SetLastError(ERROR_INVALID_PARAMETER);
		return nullptr;
	}
	HMODULE holder = nullptr;
	// A null module means the executable here, while in the registry's Find it would mean a search
	// of all modules.
	const HMODULE searched = module != nullptr ? module : GetModuleHandleW(nullptr);
	const RESOURCE_TABLE_ENTRY* entry = registry().Find(searched, name, type, &holder);
	return reinterpret_cast<HRSRC>(const_cast<RESOURCE_TABLE_ENTRY*>(entry));
}

HGLOBAL LoadResourceW(HMODULE, HRSRC resource)
{
	return const_cast<RESOURCE_TABLE_ENTRY*>(entryOf(resource));
}

void* LockResource(HGLOBAL loaded)
{
	const RESOURCE_TABLE_ENTRY* entry = entryOf(loaded);
	return entry != nullptr ? const_cast<unsigned char*>(entry->Data) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
	const RESOURCE_TABLE_ENTRY* entry = entryOf(resource);
	// 0 stands for an unknown handle or an empty resource; only the former sets the last error.
	return entry != nullptr ? entry->Size : 0;
}

BOOL FreeResource(HGLOBAL)
{
	// Nothing was allocated, and 0 is the Win32 result for success of this call.
	return 0;
}

HMODULE FindResourceModuleW(LPCWSTR name, LPCWSTR type)
{
	if (name == nullptr || type == nullptr) {
		SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
		return nullptr;
	}
	HMODULE holder = nullptr;
	return registry().Find(nullptr, name, type, &holder) != nullptr ? holder : nullptr;
}
