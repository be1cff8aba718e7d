/*
 * Reads a setting that lists folders separated by semicolons and resolves folders and files
 * against it. The setting is read anew on each call, and its order is the search order.
 */
#include <LObj/FileSystem.h>
#include <LObj/Format.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

namespace LObj {

void GetSharedFilesFolders(CArray<CUnicodeString>& folders, std::wstring_view name,
                           std::wstring_view subfolder)
{
	folders.DeleteAll();
	CUnicodeString setting;
	// Without the setting the list stays empty, which both other functions handle.
	if (!GetSetupValue(SharedFilesSetupSection, name, setting)) {
		return;
	}
	CArray<CUnicodeString> parts;
	SplitStringsByDelimiter(setting, L";", parts);
	for (const CUnicodeString& part : parts) {
		const CUnicodeString folder = part.Trimmed();
		// Blank parts are skipped: "a; ;b;" gives a and b.
		if (!folder.IsEmpty()) {
			folders.Add(subfolder.empty() ? FileSystem::MergePath(folder, L"")
			                              : FileSystem::MergePath(folder, subfolder));
		}
	}
}

CUnicodeString GetSharedFilesFolder(std::wstring_view name, std::wstring_view subfolder)
{
	CArray<CUnicodeString> folders;
	GetSharedFilesFolders(folders, name, subfolder);
	return folders.IsEmpty() ? CUnicodeString() : folders[0];
}

CUnicodeString GetSharedFilePath(std::wstring_view fileName, std::wstring_view name,
                                 std::wstring_view subfolder)
{
	CArray<CUnicodeString> folders;
	GetSharedFilesFolders(folders, name, subfolder);
	for (const CUnicodeString& folder : folders) {
		const CUnicodeString path = FileSystem::MergePath(folder, fileName);
		if (FileSystem::AccessFile(path)) {
			return path;
		}
	}
	// When no folder has the file, the path in the first folder is still returned, so a result
	// does not prove that the file exists.
	return folders.IsEmpty() ? FileSystem::MergePath(L"", fileName)
	                         : FileSystem::MergePath(folders[0], fileName);
}

} // namespace LObj
