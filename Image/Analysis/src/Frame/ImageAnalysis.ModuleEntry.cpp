#include "ImageAnalysis.ModuleEntry.h"

#include <LObj/Errors.h>
#include <LObj/Memory.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

// Objects of the module take their memory from the object library's current manager through these
// operators, which the module exports (see ImageAnalysis.map).
template class LObj::CAllocatedOn<LObj::CurrentMemoryManager>;

namespace {

// The sibling modules loaded on first use: image-services core, image-format converters, CNN
// services core, image transforms, ZIP codec, experimental image services.
constexpr char delayLoadProfile[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Profiles xmlns=\"" LOBJ_DELAY_LOAD_PROFILES_NAMESPACE "\">\n"
    "\t<Profile>\n"
    "\t\t<Module Name=\"libImageServices.so\" />\n"
    "\t\t<Module Name=\"libImageServices.Converters.so\" />\n"
    "\t\t<Module Name=\"libCnnServices.so\" />\n"
    "\t\t<Module Name=\"libImageServices.Transforms.so\" />\n"
    "\t\t<Module Name=\"libImageServices.ZipCodec.so\" />\n"
    "\t\t<Module Name=\"libImageServices.Experimental.so\" Flavor=\"C=Debug; C=Release\" />\n"
    "\t</Profile>\n"
    "</Profiles>\n"
    "\n";

// Ends the static part for the entry's work and restores the caller's state afterwards.
class CStaticPartPause
{
public:
	CStaticPartPause() : wasInside(LObj::IsInsideStaticPart()) { LObj::EndStaticPart(); }
	~CStaticPartPause()
	{
		if (wasInside) {
			LObj::BeginStaticPart();
		} else {
			LObj::EndStaticPart();
		}
	}
	CStaticPartPause(const CStaticPartPause&) = delete;
	CStaticPartPause& operator=(const CStaticPartPause&) = delete;

private:
	const bool wasInside;
};

int attach(LObj::TModuleHandle moduleHandle, void* reserved)
{
	const CStaticPartPause pause;
	try {
		LObj::RegisterModule(moduleHandle, Image::Analysis::InitializeModule,
		                     Image::Analysis::DeinitializeModule);
		if (LObj::HasStaticPartError()) {
			return 0;
		}
		return LObj::LumoDllMain(moduleHandle, LObj::DllProcessAttach, reserved);
	} catch (const LObj::CException& exception) {
		LObj::Warning(exception);
		return 0;
	}
}

int detach(LObj::TModuleHandle moduleHandle, void* reserved)
{
	int result = 0;
	{
		const CStaticPartPause pause;
		try {
			result = LObj::LumoDllMain(moduleHandle, LObj::DllProcessDetach, reserved);
		} catch (const LObj::CException& exception) {
			LObj::Warning(exception);
			result = 0;
		}
	}
	LObj::UnregisterModule(moduleHandle);
	return result;
}

} // namespace

extern "C" int DllMain(LObj::TModuleHandle moduleHandle, unsigned int reason, void* reserved)
{
	switch (reason) {
	case LObj::DllProcessAttach:
		return attach(moduleHandle, reserved);
	case LObj::DllProcessDetach:
		return detach(moduleHandle, reserved);
	default:
		return LObj::LumoDllMain(moduleHandle, reason, reserved);
	}
}

extern "C" const char* __Image_Analysis__get_DelayLoad_xml()
{
	return delayLoadProfile;
}

namespace Image::Analysis {

void InitializeModule() {}

void DeinitializeModule()
{
	// Cached trained data goes when the last other holder of the manager lets it go.
	LObj::ReleaseSingletonObject(PatternsManagerName);
}

} // namespace Image::Analysis
