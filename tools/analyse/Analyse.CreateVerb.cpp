// analyse create CLASS…: creates each class by its registered name, as the engine does.

#include "Analyse.Verbs.h"

#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

// Checks that every name is registered before creating anything, so one unknown name stops the run
// with no output. Only then is each object created, reported as a JSON line and released at the
// end of its pass.
int create(const std::vector<std::string>& arguments)
{
	if (arguments.empty()) {
		throw CUsageError("create needs a registered class name");
	}
	for (const std::string& name : arguments) {
		if (!LObj::IsRegisteredObjectName(LObj::UnicodeFromUtf8(name))) {
			throw CUsageError("unknown class: " + name);
		}
	}
	// A null object is reported as "created": false and does not change the exit status.
	for (const std::string& name : arguments) {
		const LObj::CPtr<LObj::IObject> object = LObj::DoCreateObject(LObj::UnicodeFromUtf8(name));
		std::printf("{\"class\": %s, \"created\": %s}\n", JsonText(name).c_str(),
		            object != nullptr ? "true" : "false");
	}
	return 0;
}

const CVerbRegistrar registrar({"create", "CLASS...",
                                "create each class by its registered name and report whether it was made",
                                create});

} // namespace

} // namespace Analyse
