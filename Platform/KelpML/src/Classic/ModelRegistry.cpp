/*
 * Maps names to model types and creator functions, so that a model can be stored and restored
 * without the caller knowing its class. Storing finds the name by the object's dynamic type and
 * writes it before the object's own data; loading reads the name, creates an object and lets it
 * read itself. An empty name stands for a null model. One mutex guards the map for registration
 * and lookup alike.
 */
#include <KelpML/Classic/ModelRegistry.h>

#include <map>
#include <mutex>
#include <string>
#include <typeindex>

namespace KelpML {

namespace {

struct CModelClass
{
	std::type_index Type;
	TCreateModelFunction Creator;
};

struct CModelRegistry
{
	std::mutex Lock;
	std::map<std::string, CModelClass> ByName;
};

// The function-local static is built on the first call, so registrars running during static
// initialization find the map ready whatever their order.
CModelRegistry& registry()
{
	// Never destroyed: registrars of other libraries may unregister after this file's statics are gone.
	static CModelRegistry* const theRegistry = new CModelRegistry;
	return *theRegistry;
}

} // namespace

void RegisterModelName(const char* name, const std::type_info& type, TCreateModelFunction creator)
{
	LOBJ_CHECK(name != nullptr && *name != '\0' && creator != nullptr);
	std::lock_guard lock(registry().Lock);
	const bool added = registry().ByName.emplace(name, CModelClass{type, creator}).second;
	// emplace leaves an existing entry alone, so a second registration of a name fails here
	// instead of replacing the first.
	LOBJ_CHECK(added);
}

void UnregisterModelName(const char* name)
{
	std::lock_guard lock(registry().Lock);
	registry().ByName.erase(name);
}

LObj::CPtr<IModel> CreateModel(const LObj::CString& name)
{
	return LObj::CheckedCast<IModel>(CreateModelObject(name));
}

LObj::CPtr<LObj::IObject> CreateModelObject(const LObj::CString& name)
{
	TCreateModelFunction creator = nullptr;
	{
		std::lock_guard lock(registry().Lock);
		const auto found = registry().ByName.find(name);
		if (found != registry().ByName.end()) {
			// The creator is copied out and called after the lock is released; a constructor that
			// used the registry under this non-recursive mutex would deadlock.
			creator = found->second.Creator;
		}
	}
	return creator != nullptr ? LObj::CPtr<LObj::IObject>(creator()) : nullptr;
}

LObj::CString GetModelName(const LObj::IObject& model)
{
	const std::type_index type(typeid(model));
	std::lock_guard lock(registry().Lock);
	for (const auto& [name, modelClass] : registry().ByName) {
		// The match is on the exact type, so a class derived from a registered one is not found
		// under its base's name.
		if (modelClass.Type == type) {
			return LObj::CString(name);
		}
	}
	return {};
}

void SerializeModel(LObj::CArchive& archive, LObj::CPtr<LObj::IObject>& model)
{
	if (archive.IsStoring()) {
		const LObj::CString name = model != nullptr ? GetModelName(*model) : LObj::CString();
		// An unregistered type must not be stored: its empty name would be read back as a null
		// model.
		LOBJ_CHECK(model == nullptr || !name.IsEmpty());
		archive << name;
		if (model != nullptr) {
			model->Serialize(archive);
		}
		return;
	}
	LObj::CString name;
	archive >> name;
	if (name.IsEmpty()) {
		model = nullptr;
		return;
	}
	LObj::CPtr<LObj::IObject> created = CreateModelObject(name);
	if (created == nullptr) {
		LObj::GenerateCheck(LObj::ERR_BAD_ARCHIVE, archive.GetFileName(), LObj::UnicodeFromUtf8(name));
	}
	created->Serialize(archive);
	// Assigned only after the whole record is read, so an exception on the way leaves the caller's
	// pointer as it was.
	model = created;
}

namespace {

template <class T> void serializeModelOf(LObj::CArchive& archive, LObj::CPtr<T>& model)
{
	LObj::CPtr<LObj::IObject> object(model.Ptr());
	SerializeModel(archive, object);
	if (archive.IsLoading()) {
		model = dynamic_cast<T*>(object.Ptr());
		// A model of the wrong kind makes the archive bad, while a stored null remains a valid
		// null.
		if (object != nullptr && model == nullptr) {
			archive.ThrowBadArchive();
		}
	}
}

} // namespace

void SerializeModel(LObj::CArchive& archive, LObj::CPtr<IModel>& model)
{
	serializeModelOf(archive, model);
}

void SerializeModel(LObj::CArchive& archive, LObj::CPtr<IRegressionModel>& model)
{
	serializeModelOf(archive, model);
}

} // namespace KelpML
