#pragma once
// The registry of model classes by name (classification and regression models alike), and the model
// record of archives: the model's registered name as an 8-bit string (empty for no model), then the
// model's own Serialize.
//
//   KELPML_REGISTER_MODEL(CMyModel, "KelpML.MyModel");

#include <KelpML/Classic/Model.h>

#include <LObj/Archive.h>

#include <typeinfo>

namespace KelpML {

using TCreateModelFunction = LObj::IObject* (*)();

void RegisterModelName(const char* name, const std::type_info& type, TCreateModelFunction creator);
void UnregisterModelName(const char* name);
// A new model of the registered name, or null (also when it is not a classification model).
LObj::CPtr<IModel> CreateModel(const LObj::CString& name);
// A new model of any kind of the registered name, or null.
LObj::CPtr<LObj::IObject> CreateModelObject(const LObj::CString& name);
// The name the model's class is registered under; empty when it is not.
LObj::CString GetModelName(const LObj::IObject& model);

// Writes or reads the model record; an unknown name read is ERR_BAD_ARCHIVE (archive name, model
// name), and so is a model of another kind than the pointer's; writing a model of an unregistered
// class is the internal error.
void SerializeModel(LObj::CArchive& archive, LObj::CPtr<IModel>& model);
void SerializeModel(LObj::CArchive& archive, LObj::CPtr<IRegressionModel>& model);
void SerializeModel(LObj::CArchive& archive, LObj::CPtr<LObj::IObject>& model);

template <class T> class CModelRegistrar
{
public:
	explicit CModelRegistrar(const char* name) : name(name)
	{
		RegisterModelName(name, typeid(T), [] { return static_cast<LObj::IObject*>(new T()); });
	}
	~CModelRegistrar() { UnregisterModelName(name); }
	CModelRegistrar(const CModelRegistrar&) = delete;
	CModelRegistrar& operator=(const CModelRegistrar&) = delete;

private:
	const char* name;
};

} // namespace KelpML

#define KELPML_REGISTER_MODEL_CONCAT_INNER(a, b) a##b
#define KELPML_REGISTER_MODEL_CONCAT(a, b) KELPML_REGISTER_MODEL_CONCAT_INNER(a, b)
#define KELPML_REGISTER_MODEL(Class, name)                                                                   \
	static const ::KelpML::CModelRegistrar<Class> KELPML_REGISTER_MODEL_CONCAT(modelRegistrar,               \
	                                                                           __COUNTER__)(name)
