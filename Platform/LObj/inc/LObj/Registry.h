#pragma once
// The class registry: one process-wide table from registered names ("Image.Region") to creator
// functions, filled by static initialisers of every library and module (and by tests that register
// fake plug-ins). A name registered again shadows the earlier registration until it is removed.
//
//   LOBJ_REGISTER_CLASS(CMyObject, L"Image.Analysis.MyObject");
//   CPtr<IObject> object = DoCreateObject(L"Image.Analysis.MyObject", GetCurrentModuleHandle());

#include <LObj/Array.h>
#include <LObj/CriticalSection.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <mutex>
#include <type_traits>

#include <dlfcn.h>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace LObj {

// A loaded module, as the module loader and GetCurrentModuleHandle name it: the address at which
// the shared object is mapped.
using TModuleHandle = void*;

// Creates a new object (reference count 0), or hands out a shared one.
using TCreateObjectFunction = IObject* (*)();

// Adds a creator under a name; `type` is the class the creator makes, so that archives can write an
// object under its name. An empty name or a null creator is an internal error (inside the static
// part of a module load it marks the load as failed instead).
// Drops a registrar's own reference to the singleton it hands out.
using TReleaseObjectFunction = void (*)();

void RegisterCreateObjectFunction(TCreateObjectFunction creator, const std::type_info& type,
                                  std::wstring_view name, TReleaseObjectFunction release = nullptr);
// Removes that registration (the matching call of a registrar's destructor).
void UnregisterCreateObjectFunction(TCreateObjectFunction creator, std::wstring_view name);

// The object made by the creator registered under the name, or null when none is. The module
// handle names the caller; every caller sees the one process-wide table.
CPtr<IObject> DoCreateObject(std::wstring_view name, TModuleHandle module = nullptr);
bool IsRegisteredObjectName(std::wstring_view name);
// Every registered name once, sorted.
void GetRegisteredObjectNames(CArray<CUnicodeString>& names);
// The names that code of this module registered, sorted.
void GetRegisteredObjectNames(CArray<CUnicodeString>& names, TModuleHandle module);
// Lets the singleton registered under the name go (its holders keep their references; the next
// creation makes a new one); nothing when the name is no singleton.
void ReleaseSingletonObject(std::wstring_view name);
// The name under which objects of exactly this class are registered, or empty.
CUnicodeString GetRegisteredObjectName(const std::type_info& type);

// The module that holds the calling code: each shared object has its own hidden copy of this function.
__attribute__((visibility("hidden"))) inline TModuleHandle GetCurrentModuleHandle()
{
	Dl_info info{};
	if (dladdr(reinterpret_cast<void*>(&GetCurrentModuleHandle), &info) == 0) {
		return nullptr;
	}
	return info.dli_fbase;
}

template <class T> IObject* CreateObjectOf()
{
	return new T();
}

// Registers T under a name for the registrar's lifetime.
template <class T> class CObjectRegistrar
{
public:
	explicit CObjectRegistrar(const wchar_t* name) : name(name)
	{
		RegisterCreateObjectFunction(&CreateObjectOf<T>, typeid(T), name);
	}
	~CObjectRegistrar() { UnregisterCreateObjectFunction(&CreateObjectOf<T>, name); }
	CObjectRegistrar(const CObjectRegistrar&) = delete;
	CObjectRegistrar& operator=(const CObjectRegistrar&) = delete;

private:
	const wchar_t* name;
};

// Registers T as a singleton: creation by name makes the one instance on first use (under the
// registrar's lock) and hands it out afterwards, until ReleaseObject drops the registrar's reference.
template <class T> class CSingletonClassRegistrar
{
public:
	explicit CSingletonClassRegistrar(const wchar_t* name) : name(name)
	{
		RegisterCreateObjectFunction(&getObject, typeid(T), name, &ReleaseObject);
	}
	~CSingletonClassRegistrar()
	{
		UnregisterCreateObjectFunction(&getObject, name);
		ReleaseObject();
	}
	CSingletonClassRegistrar(const CSingletonClassRegistrar&) = delete;
	CSingletonClassRegistrar& operator=(const CSingletonClassRegistrar&) = delete;

	static void ReleaseObject()
	{
		T* released = nullptr;
		{
			CCriticalSectionLock lock(singletonLock);
			released = std::exchange(theObject, nullptr);
		}
		if (released != nullptr) {
			released->Release();
		}
	}

private:
	const wchar_t* name;
	// Both trivially destructible (the mutex too, on this platform), so that the registrar's
	// destructor may run after any other static; nothing is left on the heap when a module unloads.
	static inline T* theObject = nullptr;
	static inline CCriticalSection singletonLock;
	static_assert(std::is_trivially_destructible_v<std::recursive_mutex>);

	static IObject* getObject()
	{
		CCriticalSectionLock lock(singletonLock);
		if (theObject == nullptr) {
			T* created = new T();
			created->AddRef();
			theObject = created;
		}
		return theObject;
	}
};

} // namespace LObj

#define LOBJ_REGISTRAR_CONCAT_INNER(a, b) a##b
#define LOBJ_REGISTRAR_CONCAT(a, b) LOBJ_REGISTRAR_CONCAT_INNER(a, b)
// Registers a class under a name from a static initialiser of the source file.
#define LOBJ_REGISTER_CLASS(Class, name)                                                                     \
	static const ::LObj::CObjectRegistrar<Class> LOBJ_REGISTRAR_CONCAT(classRegistrar, __COUNTER__)(name)
