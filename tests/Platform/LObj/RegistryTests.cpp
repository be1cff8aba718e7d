/*
 * Covers the table that creates objects from class names. One class is registered for the whole
 * run by a macro; the tests add further registrations through scoped registrar objects, whose
 * destruction takes them out again. Later registrations hide earlier ones of the same name,
 * singletons are made once and shared, and bad registrations either raise or are recorded,
 * depending on whether a static part is open.
 */
#include <LObj/Module.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

using namespace LObj;

namespace {

class CPlugin : public IObject
{
public:
	virtual int Kind() const { return 1; }
};
// Registered at program start and never removed here, so the tests below can rely on the name in
// whatever order they run.
LOBJ_REGISTER_CLASS(CPlugin, L"Test.Registry.Plugin");

// Derives from the plugin class so that kindOf can cast to it and tell the two apart by number.
class CReplacement : public CPlugin
{
public:
	int Kind() const override { return 2; }
};

class CSingleton : public IObject
{
};

// Gives 0 for a null object, 1 for the original class and 2 for the replacement.
int kindOf(const CPtr<IObject>& object)
{
	const CPtr<CPlugin> plugin = CheckedCast<CPlugin>(object);
	return plugin == nullptr ? 0 : plugin->Kind();
}

} // namespace

TEST(RegistryTests, CreatesRegisteredClassesByName)
{
	const CPtr<IObject> first = DoCreateObject(L"Test.Registry.Plugin", GetCurrentModuleHandle());
	const CPtr<IObject> second = DoCreateObject(L"Test.Registry.Plugin");
	EXPECT_EQ(kindOf(first), 1);
	EXPECT_NE(first, second);
	// The caller holds the only reference; the registry keeps none to ordinary objects.
	EXPECT_EQ(first->RefCount(), 1);
	EXPECT_EQ(DoCreateObject(L"Test.Registry.Unknown"), nullptr);
	EXPECT_EQ(DoCreateObject(L"test.registry.plugin"), nullptr); // names are exact
	EXPECT_EQ(GetRegisteredObjectName(typeid(CPlugin)), L"Test.Registry.Plugin");
	// A type without a registration gives an empty name and no error.
	EXPECT_EQ(GetRegisteredObjectName(typeid(CSingleton)), L"");

	CArray<CUnicodeString> names;
	GetRegisteredObjectNames(names);
	EXPECT_TRUE(names.Has(L"Test.Registry.Plugin"));
	EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
	GetRegisteredObjectNames(names, GetCurrentModuleHandle());
	EXPECT_TRUE(names.Has(L"Test.Registry.Plugin"));
	// A null handle matches no module. The names from the call before must be gone, so the array
	// is replaced and not extended.
	GetRegisteredObjectNames(names, nullptr);
	EXPECT_TRUE(names.IsEmpty());
}

TEST(RegistryTests, LaterRegistrationShadowsUntilRemoved)
{
	{
		const CObjectRegistrar<CReplacement> replacement(L"Test.Registry.Plugin");
		EXPECT_EQ(kindOf(DoCreateObject(L"Test.Registry.Plugin")), 2);
		CArray<CUnicodeString> names;
		GetRegisteredObjectNames(names);
		// Two registrations share the name at this point, yet it is listed once.
		EXPECT_EQ(std::count(names.begin(), names.end(), CUnicodeString(L"Test.Registry.Plugin")), 1);
	}
	// The replacement's registrar is gone, so the earlier registration is in force again.
	EXPECT_EQ(kindOf(DoCreateObject(L"Test.Registry.Plugin")), 1);
	{
		const CObjectRegistrar<CReplacement> other(L"Test.Registry.Other");
		EXPECT_TRUE(IsRegisteredObjectName(L"Test.Registry.Other"));
	}
	EXPECT_FALSE(IsRegisteredObjectName(L"Test.Registry.Other"));
}

TEST(RegistryTests, SingletonIsMadeOnceUntilReleased)
{
	using CRegistrar = CSingletonClassRegistrar<CSingleton>;
	const CRegistrar registrar(L"Test.Registry.Singleton");
	// Raw pointers stay usable here because the registry itself keeps the singleton alive. Each
	// thread writes only its own element, so the vector needs no lock.
	std::vector<IObject*> seen(8);
	std::vector<std::thread> threads;
	for (size_t i = 0; i < seen.size(); i++) {
		threads.emplace_back([&seen, i] { seen[i] = DoCreateObject(L"Test.Registry.Singleton").Ptr(); });
	}
	for (std::thread& thread : threads) {
		thread.join();
	}
	EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](IObject* object) { return object == seen[0]; }));

	CPtr<IObject> held = DoCreateObject(L"Test.Registry.Singleton");
	EXPECT_EQ(held.Ptr(), seen[0]);
	ReleaseSingletonObject(L"Test.Registry.Singleton"); // as CRegistrar::ReleaseObject()
	ReleaseSingletonObject(L"Test.Registry.Plugin");    // no singleton: nothing happens
	// A holder keeps the old instance; the next creation makes a new one.
	EXPECT_EQ(held->RefCount(), 1);
	// The old instance is still held while the new one is made, so the two addresses cannot
	// coincide.
	const CPtr<IObject> fresh = DoCreateObject(L"Test.Registry.Singleton");
	EXPECT_NE(fresh, held);
}

TEST(RegistryTests, BadRegistrationFailsTheModuleLoadOrRaises)
{
	// Outside a static part a null function and an empty name are raised at once.
	EXPECT_THROW(RegisterCreateObjectFunction(nullptr, typeid(CPlugin), L"Test.Registry.Null"),
	             CInternalError);
	EXPECT_THROW(RegisterCreateObjectFunction(&CreateObjectOf<CPlugin>, typeid(CPlugin), L""),
	             CInternalError);
	// Inside a module's static initialisers a fault marks the load as failed.
	BeginStaticPart();
	EXPECT_FALSE(HasStaticPartError());
	// The same call as above, but now it returns normally and leaves only the error mark.
	RegisterCreateObjectFunction(&CreateObjectOf<CPlugin>, typeid(CPlugin), L"");
	EXPECT_TRUE(HasStaticPartError());
	// Must follow BeginStaticPart, or faults in later tests would be recorded instead of raised.
	EndStaticPart();
}
