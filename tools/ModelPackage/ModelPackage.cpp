#include "ModelPackage.h"

#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <filesystem>

namespace ModelPackage {

LObj::CUnicodeString Folder()
{
	return LObj::UnicodeFromUtf8(MODEL_PACKAGE_FOLDER);
}

void UsePatterns(const LObj::CUnicodeString& firstFolder)
{
	LObj::CUnicodeString folders;
	if (!firstFolder.IsEmpty()) {
		// The data locator takes only absolute folders as packages of their own: a relative one
		// would be passed over in silence and the package's files read instead.
		const std::filesystem::path first(LObj::Utf8FromUnicode(firstFolder).c_str());
		folders = LObj::UnicodeFromUtf8(std::filesystem::absolute(first).string());
		folders += L";";
	}
	folders += Folder();
	LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns", folders);
}

} // namespace ModelPackage
