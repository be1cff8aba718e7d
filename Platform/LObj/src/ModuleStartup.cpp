// The object library's start-up code that every module compiles in (target LObjModuleStartup): it
// runs before the module's other static initialisers, reports the module to the object library and
// checks that the library is the version the module was built for. A fault marks the static part as
// failed, so that the load fails cleanly instead of ending the process from a static initialiser.

#include <LObj/FileSystem.h>
#include <LObj/Module.h>
#include <LObj/Trace.h>

namespace LObj {

namespace {

class CModuleStartup
{
public:
	CModuleStartup() : module(GetCurrentModuleHandle())
	{
		const CUnicodeString fileName =
		    module != nullptr ? FileSystem::GetModuleFileNameW(module) : CUnicodeString();
		if (fileName.IsEmpty()) {
			Trace(L"Module start-up: cannot determine the module and its file");
			SetStaticPartError();
			return;
		}
		if (GetLumoObjectsVersion() != LumoObjectsVersion) {
			Trace(L"Module start-up: %ls needs object library version %d, found %d", fileName.c_str(),
			      LumoObjectsVersion, GetLumoObjectsVersion());
			SetStaticPartError();
			return;
		}
		LumoOnModuleLoad(module, fileName);
		reported = true;
	}
	~CModuleStartup()
	{
		if (reported) {
			LumoOnModuleUnload(module);
		}
	}

private:
	TModuleHandle module;
	bool reported = false;
};

__attribute__((init_priority(101))) CModuleStartup moduleStartup;

} // namespace

int LumoDllMain(TModuleHandle /*module*/, unsigned int /*reason*/, void* /*reserved*/)
{
	return 1;
}

} // namespace LObj
