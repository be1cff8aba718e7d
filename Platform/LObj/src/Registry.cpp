/*
 * Keeps a process-wide table from names to creator functions and uses it to make objects by name,
 * release singletons, list names and find the name of a type. Each name holds a stack of
 * registrations, and the newest one answers for it. A registration is undone by unregistering the
 * same creator under the same name. The table stores plain function pointers, so this has to
 * happen before the module that holds them is unloaded. Every access locks the one mutex, but
 * creators and release functions run after it is freed.
 */
#include <LObj/Module.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <typeindex>
#include <vector>

namespace LObj {

namespace {

struct CRegistration
{
	TCreateObjectFunction Creator;
	std::type_index Type;
	// Null when there is nothing to release; ReleaseSingletonObject then does nothing.
	TReleaseObjectFunction Release;
	// The module that holds the creator.
	TModuleHandle Module;
};

struct CRegistry
{
	// Not recursive: code that may call back into these functions must not run while it is held.
	std::mutex Mutex;
	// Later registrations of a name shadow earlier ones: the last of each list is in force.
	std::map<CUnicodeString, std::vector<CRegistration>, std::less<>> Names;
};

// Never destroyed: modules may unregister from their own static destructors after ours have run.
CRegistry& registry()
{
	static CRegistry* const instance = new CRegistry;
	return *instance;
}

// The load address of the shared object that contains the creator's code, or null when the loader
// knows none for that address.
TModuleHandle moduleOf(TCreateObjectFunction creator)
{
	Dl_info info{};
	return dladdr(reinterpret_cast<void*>(creator), &info) != 0 ? info.dli_fbase : nullptr;
}

// A registration fault found while a module's static initialisers run fails that load; elsewhere it
// is the caller's broken contract.
void reportBadRegistration(const char* file, int line)
{
	if (IsInsideStaticPart()) {
		SetStaticPartError();
		return;
	}
	GenerateInternalError(file, line);
}

} // namespace

// Registering the same creator twice under a name adds two entries, and each needs its own
// unregistration.
void RegisterCreateObjectFunction(TCreateObjectFunction creator, const std::type_info& type,
                                  std::wstring_view name, TReleaseObjectFunction release)
{
	if (creator == nullptr || name.empty()) {
		reportBadRegistration(__FILE__, __LINE__);
		return;
	}
	CRegistry& table = registry();
	std::lock_guard lock(table.Mutex);
	auto found = table.Names.find(name);
	if (found == table.Names.end()) {
		found = table.Names.emplace(CUnicodeString(name), std::vector<CRegistration>()).first;
	}
	found->second.push_back(CRegistration{creator, std::type_index(type), release, moduleOf(creator)});
}

// Removes the newest entry of this creator, wherever it stands in the list: from A, B, A it leaves
// A, B, so B comes into force. An unknown name or creator is ignored.
void UnregisterCreateObjectFunction(TCreateObjectFunction creator, std::wstring_view name)
{
	CRegistry& table = registry();
	std::lock_guard lock(table.Mutex);
	const auto found = table.Names.find(name);
	if (found == table.Names.end()) {
		return;
	}
	auto& list = found->second;
	for (auto i = list.rbegin(); i != list.rend(); ++i) {
		if (i->Creator == creator) {
			// A reverse iterator's base() is one element further on, hence the step before
			// converting.
			list.erase(std::next(i).base());
			break;
		}
	}
	// A name must not stay with an empty list: lookups call back() unchecked, and
	// IsRegisteredObjectName tests only that the name is there.
	if (list.empty()) {
		table.Names.erase(found);
	}
}

// Returns null for an unknown name. The module argument has no effect on the search.
CPtr<IObject> DoCreateObject(std::wstring_view name, TModuleHandle /*module*/)
{
	TCreateObjectFunction creator = nullptr;
	{
		CRegistry& table = registry();
		std::lock_guard lock(table.Mutex);
		const auto found = table.Names.find(name);
		if (found == table.Names.end()) {
			return nullptr;
		}
		creator = found->second.back().Creator;
	}
	// Outside the lock: a constructor may create further objects by name.
	return CPtr<IObject>(creator());
}

void ReleaseSingletonObject(std::wstring_view name)
{
	TReleaseObjectFunction release = nullptr;
	{
		CRegistry& table = registry();
		std::lock_guard lock(table.Mutex);
		const auto found = table.Names.find(name);
		if (found != table.Names.end()) {
			release = found->second.back().Release;
		}
	}
	// Called without the lock, so that a release function can use the registry itself.
	if (release != nullptr) {
		release();
	}
}

bool IsRegisteredObjectName(std::wstring_view name)
{
	CRegistry& table = registry();
	std::lock_guard lock(table.Mutex);
	return table.Names.find(name) != table.Names.end();
}

void GetRegisteredObjectNames(CArray<CUnicodeString>& names)
{
	names.DeleteAll();
	CRegistry& table = registry();
	std::lock_guard lock(table.Mutex);
	for (const auto& entry : table.Names) {
		names.Add(entry.first);
	}
}

// Shadowed registrations count too: a name is listed for a module even when another module's
// creator is in force for it.
void GetRegisteredObjectNames(CArray<CUnicodeString>& names, TModuleHandle module)
{
	names.DeleteAll();
	CRegistry& table = registry();
	std::lock_guard lock(table.Mutex);
	for (const auto& [name, list] : table.Names) {
		if (std::any_of(list.begin(), list.end(),
		                [&](const CRegistration& item) { return item.Module == module; })) {
			names.Add(name);
		}
	}
}

// Looks only at the registration in force for each name, so a type that is shadowed everywhere
// gives an empty string. Of several names for one type, the first in the map's order is returned.
CUnicodeString GetRegisteredObjectName(const std::type_info& type)
{
	const std::type_index wanted(type);
	CRegistry& table = registry();
	std::lock_guard lock(table.Mutex);
	for (const auto& [name, list] : table.Names) {
		if (list.back().Type == wanted) {
			return name;
		}
	}
	return CUnicodeString();
}

} // namespace LObj
