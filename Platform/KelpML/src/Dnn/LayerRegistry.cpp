/*
 * Keeps one table for the whole process that links layer class names to creator functions and C++
 * types to names. A class may have two names: either one creates it, but GetLayerClass reports the
 * main one. One mutex guards all the maps, and each function here that uses them takes it.
 */
#include <KelpML/Dnn/LayerRegistry.h>

#include <map>
#include <mutex>
#include <string>
#include <typeindex>

namespace KelpML {

namespace {

struct CRegistry
{
	std::mutex Lock;
	std::map<std::string, TCreateLayerFunction> CreatorByName;
	// The main name of each class, and every name it is known by.
	std::map<std::type_index, std::string> NameByType;
	std::multimap<std::type_index, std::string> AllNamesByType;
};

// Built on first use, so that registrars of any library may run in any order.
CRegistry& registry()
{
	static CRegistry instance;
	return instance;
}

} // namespace

void RegisterLayerClass(const char* name, const char* secondName, const std::type_info& type,
                        TCreateLayerFunction creator)
{
	LOBJ_CHECK(name != nullptr && *name != 0 && creator != nullptr);
	CRegistry& r = registry();
	std::lock_guard<std::mutex> guard(r.Lock);
	const std::type_index key(type);
	LOBJ_CHECK(r.NameByType.find(key) == r.NameByType.end());
	for (const char* each : {name, secondName}) {
		if (each == nullptr) {
			continue;
		}
		LOBJ_CHECK(r.CreatorByName.find(each) == r.CreatorByName.end());
		r.CreatorByName.emplace(each, creator);
		r.AllNamesByType.emplace(key, each);
	}
	r.NameByType.emplace(key, name);
}

void UnregisterLayerClass(const std::type_info& type)
{
	CRegistry& r = registry();
	std::lock_guard<std::mutex> guard(r.Lock);
	const std::type_index key(type);
	// NameByType knows only the main name, so the names to remove from CreatorByName come from
	// this range. It must be walked before the erase below, which invalidates its iterators.
	const auto range = r.AllNamesByType.equal_range(key);
	for (auto i = range.first; i != range.second; ++i) {
		r.CreatorByName.erase(i->second);
	}
	r.AllNamesByType.erase(key);
	r.NameByType.erase(key);
}

LObj::CPtr<CBaseLayer> CreateLayer(const char* name, IMathEngine& engine)
{
	LOBJ_CHECK(name != nullptr);
	TCreateLayerFunction creator = nullptr;
	{
		CRegistry& r = registry();
		std::lock_guard<std::mutex> guard(r.Lock);
		const auto found = r.CreatorByName.find(name);
		if (found == r.CreatorByName.end()) {
			return nullptr;
		}
		// The creator is copied out and called after the lock is released: std::mutex is not
		// recursive, so a creator that used the registry itself would otherwise deadlock.
		creator = found->second;
	}
	return creator(engine);
}

const char* GetLayerClass(const CBaseLayer& layer)
{
	CRegistry& r = registry();
	std::lock_guard<std::mutex> guard(r.Lock);
	// Looks up the dynamic type of the object, so an unregistered class derived from a registered
	// one yields null, not the name of its base.
	const auto found = r.NameByType.find(std::type_index(typeid(layer)));
	// The text belongs to the map entry, so the pointer is good only until the class is
	// unregistered.
	return found == r.NameByType.end() ? nullptr : found->second.c_str();
}

} // namespace KelpML
