/*
 * Loads small test libraries and follows their life: registration on load, use counting, full
 * removal on the last unload, and loading again. Settings written by the module's own start and
 * stop functions show that these ran. Failed loads must name the path and leave neither registered
 * classes nor a mapped library behind. Direct lookup of exported functions is tested last.
 */
#include <LObj/Module.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace LObj;

namespace {

CUnicodeString setting(const wchar_t* name)
{
	CUnicodeString text;
	GetSetupValue(L"Test\\Module", name, text);
	return text;
}

bool isMapped(const CUnicodeString& path)
{
	// RTLD_NOLOAD gives a handle only if the library is already mapped, and never maps it. A
	// handle obtained this way still adds a reference, so it is closed at once; otherwise the
	// check itself would keep the library in memory.
	void* library = dlopen(Utf8FromUnicode(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
	if (library != nullptr) {
		dlclose(library);
	}
	return library != nullptr;
}

// The error must be the load error, with the path as its first parameter and some reason text as
// its second.
void expectLoadFailure(const CUnicodeString& path)
{
	try {
		LoadModule(path);
		ADD_FAILURE() << "loaded " << Utf8FromUnicode(path);
	} catch (const CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_LOAD_MODULE));
		EXPECT_EQ(error.Param(0), path);
		EXPECT_FALSE(error.Param(1).IsEmpty());
	}
}

} // namespace

TEST(ModuleTests, LoadsUnloadsAndLoadsAgain)
{
	const CUnicodeString path = UnicodeFromUtf8(TEST_MODULE_PATH);
	ASSERT_FALSE(IsRegisteredObjectName(L"Test.Module.Plugin"));
	// Two full rounds. In the first nothing is stored and the module's setting shows its default,
	// -1; in the second "12" is stored beforehand. Seeing 12 proves that the module's static
	// objects were built afresh on the second load.
	for (const wchar_t* stored : {L"", L"12"}) {
		if (*stored != 0) {
			SetSetupValue(L"Test\\Module", L"Number", stored);
		}
		const TModuleHandle module = LoadModule(path);
		EXPECT_FALSE(IsInsideStaticPart());
		EXPECT_TRUE(IsModuleRegistered(module));
		EXPECT_EQ(setting(L"Initialized"), L"yes");
		EXPECT_NE(DoCreateObject(L"Test.Module.Plugin"), nullptr);
		CArray<CUnicodeString> names;
		GetRegisteredObjectNames(names, module);
		// The handle limits the list to this module's classes, which come sorted by name.
		EXPECT_EQ(names, (CArray<CUnicodeString>{L"Test.Module.Plugin", L"Test.Module.Shared"}));
		// The shared class is registered as a singleton, so both calls return the same object.
		EXPECT_EQ(DoCreateObject(L"Test.Module.Shared"), DoCreateObject(L"Test.Module.Shared"));
		EXPECT_NE(GetModuleFunction(module, "DllMain"), nullptr);
		EXPECT_EQ(GetModuleFunction(module, "NoSuchExport"), nullptr);
		const CCachedSetupBase* number = FindCachedSetup(L"Test\\Module", L"Number");
		ASSERT_NE(number, nullptr);
		EXPECT_EQ(number->ValueText(), *stored != 0 ? stored : L"-1");

		// A second user gets the same module; the last one unloads it.
		EXPECT_EQ(LoadModule(path), module);
		// Two loads need two unloads. The first only drops a use, so the class stays registered;
		// the second runs the module's stop function and removes its registrations.
		UnloadModule(module);
		EXPECT_TRUE(IsRegisteredObjectName(L"Test.Module.Plugin"));
		UnloadModule(module);
		EXPECT_FALSE(IsModuleRegistered(module));
		EXPECT_EQ(setting(L"Initialized"), L"no");
		EXPECT_FALSE(IsRegisteredObjectName(L"Test.Module.Plugin"));
		EXPECT_EQ(FindCachedSetup(L"Test\\Module", L"Number"), nullptr);
		EXPECT_FALSE(isMapped(path));
		EXPECT_THROW(UnloadModule(module), CInternalError);
	}
	// The store outlives the module, so the values have to be deleted here.
	DeleteSetupValue(L"Test\\Module", L"Number");
	DeleteSetupValue(L"Test\\Module", L"Initialized");
}

TEST(ModuleTests, FailuresNameTheModule)
{
	const CUnicodeString noEntry = UnicodeFromUtf8(TEST_MODULE_NO_ENTRY_PATH);
	const CUnicodeString badStatics = UnicodeFromUtf8(TEST_MODULE_BAD_STATICS_PATH);
	// Four ways to fail: no such file, no entry function, a bad registration in the static
	// initialisers, and a file that is no library.
	for (const CUnicodeString& path : {CUnicodeString(L"/no/such/module.so"), noEntry, badStatics,
	                                   UnicodeFromUtf8(TEST_NOT_A_LIBRARY_PATH)}) {
		expectLoadFailure(path);
		// A failed load must also close the static part, or later bad registrations in the test
		// program would be recorded instead of raised.
		EXPECT_FALSE(IsInsideStaticPart());
		EXPECT_FALSE(HasStaticPartError());
	}
	// Nothing of the failed modules stays behind.
	EXPECT_FALSE(IsRegisteredObjectName(L"Test.Module.Plugin"));
	EXPECT_FALSE(isMapped(noEntry));
	EXPECT_FALSE(isMapped(badStatics));
}

TEST(ModuleTests, DllLooksUpExports)
{
	{
		CDll library(UnicodeFromUtf8(TEST_MODULE_PATH));
		EXPECT_TRUE(library.IsLoaded());
		EXPECT_NE(library.GetFunction<TDllMainFunction>("DllMain"), nullptr);
		// A missing export gives null, whereas a missing library raises.
		EXPECT_EQ(library.GetFunction("NoSuchExport"), nullptr);
		library.Free();
		EXPECT_FALSE(library.IsLoaded());
	}
	CDll missing;
	try {
		missing.Load(L"/no/such/library.so");
		FAIL();
	} catch (const CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_LOAD_MODULE));
		EXPECT_EQ(error.Param(0), L"/no/such/library.so");
	}
}
