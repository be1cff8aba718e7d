// A small module that the loader tests load: it follows the module protocol and registers a class
// and a cached setting. Built in three kinds (TEST_MODULE_KIND): 0 a sound module, 1 one without
// an entry, 2 one whose static initialisers make a bad registration. Unloading it must leave
// nothing on the heap.

#include <LObj/Module.h>
#include <LObj/Registry.h>
#include <LObj/Setup.h>

namespace {

class CPlugin : public LObj::IObject
{
};
LOBJ_REGISTER_CLASS(CPlugin, L"Test.Module.Plugin");

class CShared : public LObj::IObject
{
};
const LObj::CSingletonClassRegistrar<CShared> sharedRegistrar(L"Test.Module.Shared");

const LObj::CCacheSetup<int32_t> number(L"Test\\Module", L"Number", 1, 0, -1);

#if TEST_MODULE_KIND == 2
const struct CBadRegistration
{
	CBadRegistration()
	{
		LObj::RegisterCreateObjectFunction(&LObj::CreateObjectOf<CPlugin>, typeid(CPlugin), L"");
	}
} badRegistration;
#endif

[[maybe_unused]] void initializeModule()
{
	LObj::SetSetupValue(L"Test\\Module", L"Initialized", L"yes");
}

[[maybe_unused]] void deinitializeModule()
{
	LObj::ReleaseSingletonObject(L"Test.Module.Shared");
	LObj::SetSetupValue(L"Test\\Module", L"Initialized", L"no");
}

} // namespace

#if TEST_MODULE_KIND != 1
extern "C" __attribute__((visibility("default"))) int DllMain(LObj::TModuleHandle module, unsigned int reason,
                                                              void* reserved)
{
	const bool wasInside = LObj::IsInsideStaticPart();
	LObj::EndStaticPart();
	int result = 0;
	if (reason == LObj::DllProcessAttach) {
		LObj::RegisterModule(module, initializeModule, deinitializeModule);
		result = LObj::HasStaticPartError() ? 0 : LObj::LumoDllMain(module, reason, reserved);
	} else {
		result = LObj::LumoDllMain(module, reason, reserved);
		LObj::UnregisterModule(module);
	}
	if (wasInside) {
		LObj::BeginStaticPart();
	}
	return result;
}
#endif
