/*
 * Compares, joins, resolves and lists paths and creates, renames and removes what they name, over
 * POSIX calls on wide strings that may use either separator. Before a system call a path has its
 * backslashes turned into slashes and is then encoded as UTF-8, so the system sees the spelling
 * the caller gave. Letter case is ignored just in comparing, hashing and mask matching, which
 * share one character folding. The access tests answer false on failure, while listing, removing,
 * renaming and creating throw file exceptions. The modules folder override is shared between
 * threads and guarded by its mutex. ReadText decodes a whole file, letting a byte order mark
 * overrule the caller's code page.
 */
#include <LObj/File.h>
#include <LObj/FileSystem.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace LObj {

const CError ERR_INVALID_TEXT_FILE("ERR_INVALID_TEXT_FILE", "a text file that is not in its encoding");

namespace FileSystem {

namespace {

// Names are hashed and compared on every cache hit: ASCII, the common case, needs no table.
wchar_t nameChar(wchar_t c)
{
	if (c < 0x80) {
		// Both separators fold to the backslash, so "a/b" and "A\B" are the same name. CmpNames,
		// HashKey and MatchesMask all rely on this folding, and a change here affects the three
		// together.
		return c == L'/' ? L'\\' : (c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c);
	}
	return static_cast<wchar_t>(u_toupper(static_cast<UChar32>(c)));
}

std::wstring_view withoutTrailingSeparators(std::wstring_view name)
{
	// "dir/" and "dir" become the same name, and a name made of separators alone becomes empty.
	while (!name.empty() && IsSeparator(name.back())) {
		name.remove_suffix(1);
	}
	return name;
}

CString native(std::wstring_view path)
{
	return Utf8FromUnicode(path);
}

CUnicodeString slashes(std::wstring_view path)
{
	CUnicodeString result(path);
	std::replace(result.begin(), result.end(), L'\\', L'/');
	return result;
}

bool isAbsolute(std::wstring_view path)
{
	return !path.empty() && IsSeparator(path.front());
}

bool statPath(std::wstring_view path, struct stat& status)
{
	return !path.empty() && ::stat(native(slashes(path)).c_str(), &status) == 0;
}

std::mutex& modulesFolderMutex()
{
	// Built on first use, so a static initialiser elsewhere may call in before this file's own
	// statics have run.
	static std::mutex mutex;
	return mutex;
}
CUnicodeString& modulesFolderOverride()
{
	static CUnicodeString folder;
	return folder;
}

// Lists one folder level and calls itself for subfolders. The relative argument is the path below
// the starting folder, empty at the top, and prefixes the reported names, as in "sub/x.txt". A
// folder that cannot be opened at any depth ends the whole listing with an exception.
void listFolder(const CUnicodeString& folder, const CUnicodeString& relative, std::wstring_view mask,
                int flags, std::vector<CUnicodeString>& found)
{
	const CUnicodeString path = relative.IsEmpty() ? folder : MergePath(folder, relative);
	DIR* directory = ::opendir(native(path).c_str());
	if (directory == nullptr) {
		ThrowFileException(errno == ENOENT || errno == ENOTDIR ? FET_FileNotFound : FET_AccessDenied, path);
	}
	std::vector<std::pair<CUnicodeString, bool>> entries;
	while (const dirent* entry = ::readdir(directory)) {
		const CUnicodeString name = UnicodeFromUtf8(entry->d_name);
		if (name == L"." || name == L"..") {
			continue;
		}
		struct stat status
		{
		};
		// stat follows links, so a link to a folder counts as a folder. An entry that stat cannot
		// reach, such as a dangling link, is listed as a file.
		const bool isFolder = statPath(MergePath(path, name), status) && S_ISDIR(status.st_mode);
		entries.emplace_back(name, isFolder);
	}
	::closedir(directory);
	// readdir promises no order, so sorting makes the result repeatable. All entries are read and
	// the directory closed before any recursion, which keeps one directory handle open at a time
	// however deep the tree is.
	std::sort(entries.begin(), entries.end());
	for (const auto& [name, isFolder] : entries) {
		const CUnicodeString item = relative.IsEmpty() ? name : CUnicodeString(relative + L"/" + name);
		if ((flags & (isFolder ? LF_Folders : LF_Files)) != 0 && MatchesMask(name, mask)) {
			found.push_back((flags & LF_FullPaths) != 0 ? MergePath(folder, item) : item);
		}
		// Subfolders are entered whether or not they match the mask: with "*.txt" a folder "sub"
		// is not reported, but its text files are.
		if (isFolder && (flags & LF_Recursive) != 0) {
			listFolder(folder, item, mask, flags, found);
		}
	}
}

} // namespace

int CmpNames(std::wstring_view first, std::wstring_view second)
{
	first = withoutTrailingSeparators(first);
	second = withoutTrailingSeparators(second);
	const size_t common = std::min(first.size(), second.size());
	for (size_t i = 0; i < common; i++) {
		const wchar_t a = nameChar(first[i]);
		const wchar_t b = nameChar(second[i]);
		if (a != b) {
			// The order is that of the folded characters, so a separator counts as a backslash and
			// sorts after the letters A to Z.
			return a < b ? -1 : 1;
		}
	}
	return first.size() == second.size() ? 0 : (first.size() < second.size() ? -1 : 1);
}

// Must give equal hashes for names that CmpNames calls equal, hence the same trimming and folding.
// For example "ab" and "AB/" both hash as 65 · 33 + 66 = 2211.
size_t CFileNameHash::HashKey(std::wstring_view name)
{
	name = withoutTrailingSeparators(name);
	const auto folded = [&](size_t i) { return static_cast<size_t>(nameChar(name[i])); };
	// Four characters a step give what four steps of hash · 33 + c give (modulo 2^64); the four
	// products do not wait on each other.
	constexpr size_t p1 = 33;
	constexpr size_t p2 = p1 * 33;
	constexpr size_t p3 = p2 * 33;
	constexpr size_t p4 = p3 * 33;
	size_t hash = 0;
	size_t i = 0;
	for (; i + 4 <= name.size(); i += 4) {
		hash = hash * p4 + folded(i) * p3 + folded(i + 1) * p2 + folded(i + 2) * p1 + folded(i + 3);
	}
	// The zero to three characters left over continue the same polynomial one at a time.
	for (; i < name.size(); i++) {
		hash = folded(i) + hash * 33;
	}
	return hash;
}

// Works on the text alone: no link is resolved and nothing has to exist. A relative path is put
// behind the current folder first. "/a/./b/../c" collects a and b, drops b at "..", adds c and
// gives "/a/c".
CUnicodeString CanonicalizePath(std::wstring_view path)
{
	CUnicodeString full = slashes(path);
	if (!isAbsolute(full)) {
		char* current = ::getcwd(nullptr, 0);
		LOBJ_CHECK(current != nullptr);
		full = UnicodeFromUtf8(current) + L"/" + full;
		::free(current);
	}
	std::vector<CUnicodeString> parts;
	for (size_t start = 0; start <= full.size();) {
		const size_t end = std::min(full.find(L'/', start), full.size());
		const CUnicodeString part = full.substr(start, end - start);
		if (part == L"..") {
			// A ".." at the root has nothing to remove and is dropped, so "/../a" gives "/a".
			if (!parts.empty()) {
				parts.pop_back();
			}
		} else if (!part.empty() && part != L".") {
			parts.push_back(part);
		}
		// The last part ends at full.size(), so this step goes one past it and ends the loop.
		start = end + 1;
	}
	CUnicodeString result;
	for (const CUnicodeString& part : parts) {
		result += L"/" + part;
	}
	return result.IsEmpty() ? CUnicodeString(L"/") : result;
}

CUnicodeString MergePath(std::wstring_view base, std::wstring_view path)
{
	// An absolute path replaces the base altogether, and with an empty base the path stands alone.
	if (isAbsolute(path) || base.empty()) {
		return slashes(path);
	}
	CUnicodeString result = slashes(base);
	if (!path.empty()) {
		if (result.back() != L'/') {
			result += L'/';
		}
		result += slashes(path);
	}
	return result;
}

CUnicodeString CombinePath(std::wstring_view folder, std::wstring_view name)
{
	return MergePath(folder, name);
}

CUnicodeString Merge(std::wstring_view folder, std::wstring_view name, std::wstring_view extension)
{
	CUnicodeString fileName(name);
	if (!extension.empty()) {
		if (extension.front() != L'.') {
			fileName += L'.';
		}
		fileName += extension;
	}
	return MergePath(folder, fileName);
}

// Returns the folder part with its final separator, "/a/" for "/a/b.txt", or an empty string if
// the path has no separator. GetNameExt returns the remainder.
CUnicodeString GetDrivePath(std::wstring_view path)
{
	const size_t last = path.find_last_of(L"/\\");
	return last == std::wstring_view::npos ? CUnicodeString() : slashes(path.substr(0, last + 1));
}

CUnicodeString GetNameExt(std::wstring_view path)
{
	const size_t last = path.find_last_of(L"/\\");
	return CUnicodeString(last == std::wstring_view::npos ? path : path.substr(last + 1));
}

bool AccessFile(std::wstring_view path, unsigned int /*accessMode*/)
{
	struct stat status
	{
	};
	return statPath(path, status) && S_ISREG(status.st_mode);
}

bool AccessDir(std::wstring_view path)
{
	struct stat status
	{
	};
	return statPath(path, status) && S_ISDIR(status.st_mode);
}

void Remove(std::wstring_view path)
{
	const CUnicodeString name = slashes(path);
	// Testing first lets a missing file, or a folder, be reported as not found; an unlink failure
	// after that is reported as denied access.
	if (!AccessFile(name)) {
		ThrowFileException(FET_FileNotFound, name);
	}
	if (::unlink(native(name).c_str()) != 0) {
		ThrowFileException(FET_AccessDenied, name);
	}
}

void Rename(std::wstring_view from, std::wstring_view to)
{
	const CUnicodeString source = slashes(from);
	if (::rename(native(source).c_str(), native(slashes(to)).c_str()) == 0) {
		return;
	}
	// The cases have no break and depend on ThrowFileException not returning. A move to another
	// file system, which rename refuses, ends in the default case.
	switch (errno) {
	case ENOENT:
	case ENOTDIR:
		ThrowFileException(FET_FileNotFound, source);
	case EACCES:
	case EPERM:
	case EROFS:
	case EISDIR:
	case EBUSY:
		ThrowFileException(FET_AccessDenied, source);
	case ENOSPC:
		ThrowFileException(FET_DiskFull, source);
	default:
		ThrowFileException(FET_HardIO, source);
	}
}

void CreateDirs(std::wstring_view path)
{
	const CUnicodeString full = slashes(path);
	// Searching from index 1 skips the slash of an absolute path. For "a/b/c" the parts are "a",
	// "a/b" and, once find returns npos, the whole path. EEXIST is tolerated because another
	// process may create the folder between the test and mkdir.
	for (size_t end = full.find(L'/', 1);; end = full.find(L'/', end + 1)) {
		const CUnicodeString part = full.substr(0, end);
		if (!part.IsEmpty() && !AccessDir(part) && ::mkdir(native(part).c_str(), 0777) != 0 &&
		    errno != EEXIST) {
			ThrowFileException(errno == EACCES ? FET_AccessDenied : FET_BadPath, part);
		}
		if (end == CUnicodeString::npos) {
			break;
		}
	}
}

bool MatchesMask(std::wstring_view name, std::wstring_view mask)
{
	// Greedy match with one backtracking point per "*".
	size_t n = 0;
	size_t m = 0;
	size_t starMask = std::wstring_view::npos;
	size_t starName = 0;
	while (n < name.size()) {
		if (m < mask.size() && (mask[m] == L'?' || nameChar(mask[m]) == nameChar(name[n]))) {
			n++;
			m++;
		} else if (m < mask.size() && mask[m] == L'*') {
			starMask = m++;
			starName = n;
		} else if (starMask != std::wstring_view::npos) {
			// On a mismatch the last "*" takes one more character and matching resumes behind it.
			// With "*.c" and "a.bc.c" the first "." matches but "b" fails against "c", so the star
			// grows until it covers "a.bc" and the final ".c" matches.
			m = starMask + 1;
			n = ++starName;
		} else {
			return false;
		}
	}
	// The name is used up, so what remains of the mask may be stars alone, as these match nothing.
	while (m < mask.size() && mask[m] == L'*') {
		m++;
	}
	return m == mask.size();
}

void GetFilesInDirEx(std::wstring_view folder, std::wstring_view mask, CArray<CUnicodeString>& found,
                     int flags, const TListCallback& callback)
{
	// The listing is complete before the first callback, so a failure while listing leaves found
	// unchanged and a callback may alter the folder. Items are appended to what found already
	// holds, and the item for which the callback returns false stays in it.
	std::vector<CUnicodeString> items;
	listFolder(slashes(folder), CUnicodeString(), mask.empty() ? std::wstring_view(L"*") : mask, flags,
	           items);
	for (const CUnicodeString& item : items) {
		found.Add(item);
		if (callback && !callback(item)) {
			break;
		}
	}
}

CUnicodeString GetModuleFileNameW(TModuleHandle module)
{
	Dl_info info{};
	// An address that belongs to no loaded module gives an empty string; a null module means the
	// running program.
	if (module != nullptr && dladdr(module, &info) == 0) {
		return CUnicodeString();
	}
	if (module != nullptr && info.dli_fname != nullptr && info.dli_fname[0] != 0) {
		return CanonicalizePath(UnicodeFromUtf8(info.dli_fname));
	}
	// The program itself.
	char path[4096] = {};
	// readlink does not terminate its result, so the text is taken by the returned length.
	const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
	return length > 0 ? UnicodeFromUtf8(std::string_view(path, length)) : CUnicodeString();
}

void SetModulesFolder(std::wstring_view folder)
{
	std::lock_guard lock(modulesFolderMutex());
	modulesFolderOverride() = slashes(folder);
}

CUnicodeString BuildModulePath(std::wstring_view moduleName)
{
	CUnicodeString folder;
	{
		// The override is copied under the lock and used after its release. An empty override
		// selects the folder of the current module.
		std::lock_guard lock(modulesFolderMutex());
		folder = modulesFolderOverride();
	}
	if (folder.IsEmpty()) {
		folder = GetDrivePath(GetModuleFileNameW(GetCurrentModuleHandle()));
	}
	return MergePath(folder, L"lib" + CUnicodeString(moduleName) + L".so");
}

} // namespace FileSystem

CUnicodeString ReadText(const CUnicodeString& fileName, int codePage)
{
	CFile file(fileName, OF_ReadExisting);
	const int64_t length = file.GetLength();
	// Read takes its length as an int, so a longer file is refused before the cast could cut the
	// value.
	if (length > INT32_MAX) {
		ThrowFileException(FET_HardIO, fileName);
	}
	std::string bytes(static_cast<size_t>(length), '\0');
	bytes.resize(file.Read(bytes.data(), static_cast<int>(length)));
	std::string_view text = bytes;
	// A mark at the start decides the encoding and is removed from the text: FF FE is UTF-16
	// little-endian (1200), FE FF big-endian (1201) and EF BB BF UTF-8 (65001). Without one the
	// caller's code page holds, also for an empty file.
	if (text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
		codePage = text[0] == '\xFF' ? 1200 : 1201;
		text.remove_prefix(2);
	} else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
		codePage = 65001;
		text.remove_prefix(3);
	}
	CUnicodeString result;
	if (!CString::CreateUnicodeString(codePage, text, result)) {
		GenerateCheck(ERR_INVALID_TEXT_FILE, fileName);
	}
	return result;
}

} // namespace LObj
