#pragma once
// Paths and folders. Paths may use "\" or "/" between parts (data names such as "IDReader\x.pat"
// carry backslashes); the paths these functions make use "/" only, so that they open as they are.

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>
#include <LObj/Strings.h>

#include <functional>
#include <string_view>

namespace LObj {
namespace FileSystem {

inline bool IsSeparator(wchar_t c)
{
	return c == L'/' || c == L'\\';
}

// File-name order: case-insensitive (upper-cased characters), "/" equal to "\", trailing separators
// ignored. 0 when both name the same file, else negative or positive like a string comparison.
int CmpNames(std::wstring_view first, std::wstring_view second);

// The hash class of name-keyed CMap and CHashTable: equal names by CmpNames give equal hashes
// (hash = upper-cased character + hash * 33, from 0, with "/" read as "\").
struct CFileNameHash
{
	static size_t HashKey(std::wstring_view name);
	// Names are mostly asked for as they were stored: the plain comparison settles those.
	static bool IsEqual(std::wstring_view first, std::wstring_view second)
	{
		return first == second || CmpNames(first, second) == 0;
	}
};

// "\" turned into "/", runs of separators made one, "." parts dropped and ".." parts applied to what
// precedes them, made absolute against the current folder. Links are not followed.
CUnicodeString CanonicalizePath(std::wstring_view path);
// `path` when it is absolute, else `path` below `base`; separators turned into "/".
CUnicodeString MergePath(std::wstring_view base, std::wstring_view path);
// The same as MergePath: a relative name is taken relative to the folder.
CUnicodeString CombinePath(std::wstring_view folder, std::wstring_view name);
// Folder, name and extension (without its dot; empty for none): "IDReader", "x", "pat" give
// "IDReader/x.pat".
CUnicodeString Merge(std::wstring_view folder, std::wstring_view name, std::wstring_view extension);
// The folder part of a path with its trailing "/" ("a/b/c.txt" gives "a/b/"; "c.txt" gives "").
CUnicodeString GetDrivePath(std::wstring_view path);
// The last part of a path: name and extension ("a\b\c.txt" gives "c.txt").
CUnicodeString GetNameExt(std::wstring_view path);

// Whether a file (not a folder) exists. The access mode is accepted for every caller's value and
// asks for existence only.
bool AccessFile(std::wstring_view path, unsigned int accessMode = 0xFF00FF00);
bool AccessDir(std::wstring_view path);
// Deletes a file: type 2 when there is none, 5 when it cannot be deleted.
void Remove(std::wstring_view path);
// Renames a file, replacing an existing target in one step (POSIX rename): 2 when the source or the
// target's folder is missing, 5 when access is denied, 15 when the disk is full, 10 otherwise; the
// exception names the source.
void Rename(std::wstring_view from, std::wstring_view to);
// Creates a folder and the missing folders above it; the file exception when that fails.
void CreateDirs(std::wstring_view path);

// Listing flags of GetFilesInDirEx.
enum TListFlags
{
	LF_Files = 0x1,
	LF_Folders = 0x2,
	LF_FullPaths = 0x4,
	LF_Recursive = 0x8,
};
// Called for every item found; returning false stops the listing.
using TListCallback = std::function<bool(const CUnicodeString& path)>;
// Appends the names in the folder that match the mask ("*" any run, "?" one character,
// case-insensitive) to `found`, sorted by name; with LF_FullPaths as paths that open directly (5 =
// files as full paths). A folder that does not exist is the file exception of type 2.
void GetFilesInDirEx(std::wstring_view folder, std::wstring_view mask, CArray<CUnicodeString>& found,
                     int flags, const TListCallback& callback = nullptr);
// Whether a name matches a listing mask.
bool MatchesMask(std::wstring_view name, std::wstring_view mask);

// The file of a loaded module (null: the program); empty when unknown.
CUnicodeString GetModuleFileNameW(TModuleHandle module);
// The path of the module file of that name: "lib<name>.so" in the modules folder, which is the
// folder of the object library's own file unless SetModulesFolder chose another.
CUnicodeString BuildModulePath(std::wstring_view moduleName);
void SetModulesFolder(std::wstring_view folder);

} // namespace FileSystem

// The whole file as text. A byte-order mark (UTF-8, UTF-16 either way) decides the encoding, else
// the code page does (0: the default, UTF-8). Text that does not decode is ERR_INVALID_TEXT_FILE
// with the file name; file failures are the file exceptions.
CUnicodeString ReadText(const CUnicodeString& fileName, int codePage = 0);
extern const CError ERR_INVALID_TEXT_FILE;

} // namespace LObj
