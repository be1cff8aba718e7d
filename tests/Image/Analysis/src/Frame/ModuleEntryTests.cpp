/*
 * Drives the module's entry point directly with a made-up handle and checks what it leaves behind
 * in the object library: the registration, the static-part state and the trace output. Further
 * tests cover the release of the patterns manager, the delay-load profile, the stored settings and
 * the architecture names. Registration and static-part state outlive a single test, so a test that
 * attaches or begins a static part has to undo it before it ends.
 */
#include "ImageAnalysis.CnnArchitectures.h"
#include "ImageAnalysis.ImageRegistry.h"
#include "ImageAnalysis.ModuleEntry.h"

#include <LObj/Registry.h>
#include <LObj/Setup.h>
#include <LObj/Trace.h>

#include <gtest/gtest.h>

using namespace LObj;
using Image::Analysis::CImageRegistry;

namespace {

// Stands in for the patterns manager that the de-initialisation lets go.
class CFakePatternsManager : public IObject
{
};

// Only the address matters: it gives a handle that is not null and that no other module shares.
int fakeHandleTarget = 0;
TModuleHandle const fakeHandle = &fakeHandleTarget;

} // namespace

TEST(ModuleEntryTests, AttachRegistersAndDetachUnregisters)
{
	EXPECT_NE(DllMain(fakeHandle, DllProcessAttach, nullptr), 0);
	EXPECT_TRUE(IsModuleRegistered(fakeHandle));
	EXPECT_FALSE(IsInsideStaticPart());
	// Thread notifications go to the per-module entry.
	EXPECT_NE(DllMain(fakeHandle, 2, nullptr), 0);
	EXPECT_NE(DllMain(fakeHandle, DllProcessDetach, nullptr), 0);
	EXPECT_FALSE(IsModuleRegistered(fakeHandle));
}

// The entry must leave the caller's static part as it found it, on success and on failure alike.
TEST(ModuleEntryTests, StaticPartIsEndedForTheEntryAndRestored)
{
	BeginStaticPart();
	EXPECT_NE(DllMain(fakeHandle, DllProcessAttach, nullptr), 0);
	EXPECT_TRUE(IsInsideStaticPart());
	EXPECT_NE(DllMain(fakeHandle, DllProcessDetach, nullptr), 0);
	EXPECT_TRUE(IsInsideStaticPart());

	// A static-part error fails the attach after the module was registered.
	SetStaticPartError();
	EXPECT_EQ(DllMain(fakeHandle, DllProcessAttach, nullptr), 0);
	EXPECT_TRUE(IsModuleRegistered(fakeHandle));
	EXPECT_TRUE(IsInsideStaticPart());
	// The failed attach left the module registered, so a detach is still needed. Clearing the
	// error and ending the static part keeps both from reaching later tests, one of which expects
	// to be outside a static part.
	ClearStaticPartError();
	EndStaticPart();
	DllMain(fakeHandle, DllProcessDetach, nullptr);
	EXPECT_FALSE(IsModuleRegistered(fakeHandle));
}

TEST(ModuleEntryTests, ExceptionInsideTheEntryIsReportedAsFailure)
{
	CArray<CUnicodeString> traces;
	const TTraceSink previous = SetTraceSink([&](const CUnicodeString& line) { traces.Add(line); });
	// The object library refuses a null module handle with its internal error.
	EXPECT_EQ(DllMain(nullptr, DllProcessAttach, nullptr), 0);
	// The sink writes into the local traces, so the previous one is put back before the assertion
	// below can leave the test early.
	SetTraceSink(previous);
	ASSERT_EQ(traces.Size(), 1);
	EXPECT_EQ(traces[0].Find(L"Warning: internal error"), 0);
	EXPECT_FALSE(IsInsideStaticPart());
}

TEST(ModuleEntryTests, DeinitializationReleasesThePatternsManager)
{
	// Declared before held, so it is destroyed after it.
	const CSingletonClassRegistrar<CFakePatternsManager> registrar(Image::Analysis::PatternsManagerName);
	const CPtr<IObject> held = DoCreateObject(Image::Analysis::PatternsManagerName);
	EXPECT_EQ(DoCreateObject(Image::Analysis::PatternsManagerName), held);
	Image::Analysis::InitializeModule();
	Image::Analysis::DeinitializeModule();
	// The count of 1 is held itself, so the library has dropped its own reference. Because held
	// keeps the old object alive, its address cannot be reused, and the next creation has to yield
	// a different one.
	EXPECT_EQ(held->RefCount(), 1);
	EXPECT_NE(DoCreateObject(Image::Analysis::PatternsManagerName), held);
}

TEST(ModuleEntryTests, DelayLoadProfile)
{
	const char* profile = __Image_Analysis__get_DelayLoad_xml();
	EXPECT_EQ(__Image_Analysis__get_DelayLoad_xml(), profile);
	const std::string text = profile;
	// Searching backwards from position 0 can match only at the start, so this is a prefix test.
	EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Profiles xmlns=\"", 0), 0u);
	EXPECT_TRUE(text.ends_with("\t</Profile>\n</Profiles>\n\n"));
	size_t modules = 0;
	for (size_t at = text.find("\t\t<Module Name=\""); at != std::string::npos;
	     at = text.find("\t\t<Module Name=\"", at + 1)) {
		modules++;
	}
	EXPECT_EQ(modules, 6u);
	EXPECT_NE(text.find("Flavor=\"C=Debug; C=Release\" />\n\t</Profile>"), std::string::npos);
}

TEST(ModuleEntryTests, SettingsConvertStoredTextOrFallBackToDefaults)
{
	// The getters read the store once; set it up before the first read.
	SetSetupValue(CImageRegistry::section, L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs", L"12");
	// Text that is not a number falls back to the default of -1. The switches below are given no
	// value here and must read as false.
	SetSetupValue(CImageRegistry::section, L"Duplicates.StopListSizeBlobPtWhileMatchingTarfs", L"many");
	EXPECT_EQ(CImageRegistry::StopListSizeCornerPtWhileMatchingTarfs(), 12);
	EXPECT_EQ(CImageRegistry::StopListSizeBlobPtWhileMatchingTarfs(), -1);
	EXPECT_FALSE(CImageRegistry::EnableHashTableVerification());
	EXPECT_FALSE(CImageRegistry::DisableStopListWhileBuildingTarfIndex());
	EXPECT_FALSE(CImageRegistry::DisableGeometricVerification());
	EXPECT_FALSE(CImageRegistry::AreLogsEnabled());
	EXPECT_STREQ(CImageRegistry::section, L"Image\\Analysis");
}

TEST(ModuleEntryTests, CnnArchitectureNames)
{
	EXPECT_EQ(Image::FastConvolutionalNet, L"Fast ConvNet");
	EXPECT_EQ(Image::ResNet50Compressed, L"ResNet 50 compressed");
	EXPECT_EQ(Image::ResNet18, L"ResNet 18");
	EXPECT_EQ(Image::MobileNetV3ImageNet, L"MobileNetV3 ImageNet");
	EXPECT_EQ(Image::MobileNetV3Docs, L"MobileNetV3 Docs");
}
