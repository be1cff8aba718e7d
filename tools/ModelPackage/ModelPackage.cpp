#include "ModelPackage.h"

#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

namespace ModelPackage {

LObj::CUnicodeString Folder()
{
	return LObj::UnicodeFromUtf8(MODEL_PACKAGE_FOLDER);
}

void UsePatterns(const LObj::CUnicodeString& firstFolder)
{
	LObj::CUnicodeString folders = firstFolder;
	if (!folders.IsEmpty()) {
		folders += L";";
	}
	folders += Folder();
	LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Image.Patterns", folders);
}

} // namespace ModelPackage
