#pragma once
// Shared-files folders: named lists of folders where shared data lies ("Image.Patterns"), searched
// in priority order. The list of a name is the setting of that name in the section
// "LObj\SharedFiles": folders separated by ";", the first searched first.

#include <LObj/Array.h>
#include <LObj/Strings.h>

#include <string_view>

namespace LObj {

constexpr const wchar_t* SharedFilesSetupSection = L"LObj\\SharedFiles";

// The folders of the name, each joined with the subfolder (when not empty), in priority order.
void GetSharedFilesFolders(CArray<CUnicodeString>& folders, std::wstring_view name,
                           std::wstring_view subfolder);
// The first of them; empty when the name has none.
CUnicodeString GetSharedFilesFolder(std::wstring_view name, std::wstring_view subfolder);
// The path of the file in the first folder that holds it; when none does, its path in the first
// folder (or the file name itself when there is no folder), so that opening it reports it missing.
CUnicodeString GetSharedFilePath(std::wstring_view fileName, std::wstring_view name,
                                 std::wstring_view subfolder);

} // namespace LObj
