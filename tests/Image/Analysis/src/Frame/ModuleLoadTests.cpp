// The built module, loaded through the object library's loader as the engine loads it.

#include <LObj/FileSystem.h>
#include <LObj/Module.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <string>

using namespace LObj;

namespace {

// The second backslash only escapes the first, so the section name holds a single one.
const wchar_t* const section = L"Image\\Analysis";

CArray<CUnicodeString> namesOf(TModuleHandle module)
{
	CArray<CUnicodeString> names;
	GetRegisteredObjectNames(names, module);
	return names;
}

CUnicodeString settingText(const wchar_t* name)
{
	const CCachedSetupBase* setup = FindCachedSetup(section, name);
	return setup == nullptr ? CUnicodeString(L"<none>") : setup->ValueText();
}

} // namespace

TEST(ModuleLoadTests, LoadsWithItsRegistrationsUnloadsAndLoadsAgain)
{
	const CUnicodeString path = UnicodeFromUtf8(IMAGE_ANALYSIS_MODULE_PATH);
	// Only the file names are compared, so the built module may lie in any directory.
	EXPECT_EQ(FileSystem::CmpNames(FileSystem::GetNameExt(path),
	                               FileSystem::GetNameExt(FileSystem::BuildModulePath(L"ImageAnalysis"))),
	          0);
	// Nothing may have registered the settings before the first load, or the later checks would
	// not show that the module brings them.
	EXPECT_EQ(settingText(L"Logs.AreLogsEnabled"), L"<none>");

	CArray<CUnicodeString> moduleNames;
	for (int round = 0; round < 2; round++) {
		const TModuleHandle module = LoadModule(path);
		EXPECT_TRUE(IsModuleRegistered(module));

		// What the module registered, the same on every load.
		const CArray<CUnicodeString> names = namesOf(module);
		if (round == 0) {
			moduleNames = names;
		} else {
			// The comparison covers the order of the names as well as their set.
			EXPECT_EQ(names, moduleNames);
		}
		for (const CUnicodeString& name : names) {
			EXPECT_TRUE(IsRegisteredObjectName(name));
		}

		// The delay-load profile: one constant text ending with an empty line.
		const auto getProfile = reinterpret_cast<const char* (*)()>(
		    GetModuleFunction(module, "__Image_Analysis__get_DelayLoad_xml"));
		// This must stop the test on null, since the next lines call through the pointer.
		ASSERT_NE(getProfile, nullptr);
		// Both sides are const char*, so this compares addresses: the two calls must return the
		// same buffer.
		EXPECT_EQ(getProfile(), getProfile());
		EXPECT_TRUE(std::string(getProfile()).ends_with("</Profiles>\n\n"));

		// The settings section: defaults on a fresh store, then stored values on the next load.
		if (round == 0) {
			for (const wchar_t* name : {L"Duplicates.EnableHashTableVerification",
			                            L"Duplicates.DisableStopListWhileBuildingTarfIndex",
			                            L"Duplicates.DisableGeometricVerification", L"Logs.AreLogsEnabled"}) {
				EXPECT_EQ(settingText(name), L"false") << name;
			}
			EXPECT_EQ(settingText(L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs"), L"-1");
			EXPECT_EQ(settingText(L"Duplicates.StopListSizeBlobPtWhileMatchingTarfs"), L"-1");
		} else {
			// These follow from the values stored at the end of round 0: "12" is taken, "twelve"
			// is no number and leaves the default -1, and "TRUE" reads back as "true".
			EXPECT_EQ(settingText(L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs"), L"12");
			EXPECT_EQ(settingText(L"Duplicates.StopListSizeBlobPtWhileMatchingTarfs"), L"-1");
			EXPECT_EQ(settingText(L"Logs.AreLogsEnabled"), L"true");
		}

		UnloadModule(module);
		EXPECT_FALSE(IsModuleRegistered(module));
		// After the unload the handle serves only as a key for the lookup.
		EXPECT_TRUE(namesOf(module).IsEmpty());
		for (const CUnicodeString& name : moduleNames) {
			EXPECT_FALSE(IsRegisteredObjectName(name)) << Utf8FromUnicode(name);
		}
		EXPECT_EQ(settingText(L"Logs.AreLogsEnabled"), L"<none>");
		// RTLD_NOLOAD maps nothing: it returns a handle only when the library is still in the
		// process. Such a handle adds a reference, hence the dlclose below.
		void* stillMapped = dlopen(IMAGE_ANALYSIS_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
		EXPECT_EQ(stillMapped, nullptr);
		if (stillMapped != nullptr) {
			dlclose(stillMapped);
		}

		// The values are stored while the module is unloaded, so the next load has to pick them up
		// when it registers its settings.
		SetSetupValue(section, L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs", L"12");
		SetSetupValue(section, L"Duplicates.StopListSizeBlobPtWhileMatchingTarfs", L"twelve");
		SetSetupValue(section, L"Logs.AreLogsEnabled", L"TRUE");
	}
}
