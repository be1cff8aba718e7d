/*
 * Tests file names, paths, folder listings, renaming, shared folders, text reading and module
 * paths against real files. CTempFolder provides the folder, and its File() creates the files
 * through the same file system functions that are under test. Some tests change settings of the
 * whole process, the shared files setup value and the modules folder, and undo this at their end
 * so that later tests start from the defaults.
 */
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Map.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>

#include <TestFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>

using namespace LObj;
using namespace LObj::FileSystem;

namespace {

// A test's folder whose files are written through the file system under test.
struct CTempFolder
{
	// Tests that need two folders at once must pass different names, as the shared files test
	// does.
	explicit CTempFolder(const std::string& name = "LObjFileSystemTests")
	    : folder(name), path(folder.Root().wstring())
	{
	}

	// Creates the file with any missing folders and returns its full path. The content is measured
	// with strlen, so it cannot hold zero bytes.
	CUnicodeString File(const wchar_t* name, const char* content = "") const
	{
		const CUnicodeString file = MergePath(path, name);
		CreateDirs(GetDrivePath(file));
		// The CFile is a temporary, so it is closed at the end of this statement and the caller
		// can open or rename the file at once.
		CFile(file, OF_CreateForWriting).Write(content, static_cast<int>(strlen(content)));
		return file;
	}

	// Must stay declared before path, which is initialised from this folder's root.
	const TestSupport::CTestFolder folder;
	const CUnicodeString path;
};

} // namespace

// Names compare without regard to case, to the kind of slash or to a slash at the end.
// CFileNameHash has to follow the same rules, or equal names would land under different keys in a
// map.
TEST(FileSystemTests, NamesCompareAsFileNames)
{
	EXPECT_EQ(CmpNames(L"Models/A.icp", L"models\\a.ICP"), 0);
	struct CCase
	{
		const wchar_t* First;
		const wchar_t* Second;
		int Order;
	};
	for (const CCase& item :
	     {CCase{L"a/b/", L"A\\B", 0}, CCase{L"a", L"b", -1}, CCase{L"ab", L"a", 1},
	      CCase{L"straße", L"STRASSE", 1}, CCase{L"ä.pat", L"Ä.PAT", 0}, CCase{L"", L"\\", 0}}) {
		const int order = CmpNames(item.First, item.Second);
		// Only the sign of the order is fixed, so it is reduced to -1, 0 or 1. Letters fold one to
		// one: "ä" equals "Ä", but "ß" does not become "SS".
		EXPECT_EQ((order > 0) - (order < 0), item.Order)
		    << "'" << item.First << "' vs '" << item.Second << "'";
		// Swapping the names must give the exact negative, not merely the opposite sign.
		EXPECT_EQ(CmpNames(item.Second, item.First), -order);
	}
	// The hash agrees with the comparison and follows the documented rule.
	EXPECT_EQ(CFileNameHash::HashKey(L"Models/A.icp"), CFileNameHash::HashKey(L"models\\a.ICP\\"));
	// Starting from 0, the hash is multiplied by 33 and the folded character added: 65, then 65 *
	// 33 + 92 = 2237, then 2237 * 33 + 66 = 73887.
	EXPECT_EQ(CFileNameHash::HashKey(L"a/b"), size_t{'B'} + (size_t{'\\'} + size_t{'A'} * 33) * 33);
	for (const std::wstring_view name : {L"Models/Item12.icp", L"x/yz", L"abcdefgh"}) {
		// Works the rule out one character at a time for names of 17, 4 and 8 characters, so the
		// result may not depend on how the hash steps through a name.
		size_t expected = 0;
		for (const wchar_t c : name) {
			const wchar_t folded = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towupper(c));
			expected = static_cast<size_t>(folded) + expected * 33;
		}
		EXPECT_EQ(CFileNameHash::HashKey(name), expected) << name.size() << " characters";
	}
	CMap<CUnicodeString, int, CFileNameHash> map;
	map.Set(L"IDReader\\x.pat", 1);
	EXPECT_TRUE(map.Has(L"idreader/X.PAT"));
	CHashTable<CUnicodeString, CFileNameHash> names;
	EXPECT_TRUE(names.Add(L"a/b"));
	// The same name with other case, slashes and a slash at the end counts as already present.
	EXPECT_FALSE(names.Add(L"A\\B/"));
}

TEST(FileSystemTests, PathsAreMergedWithForwardSlashes)
{
	EXPECT_EQ(Merge(L"IDReader", L"x", L"pat"), L"IDReader/x.pat");
	// An empty folder or extension adds neither its slash nor its dot.
	EXPECT_EQ(Merge(L"", L"x", L""), L"x");
	EXPECT_EQ(MergePath(L"/data/", L"openCV\\data\\haarcascades"), L"/data/openCV/data/haarcascades");
	// An absolute second path replaces the first instead of being appended.
	EXPECT_EQ(MergePath(L"/data", L"/abs/file"), L"/abs/file");
	EXPECT_EQ(CombinePath(L"a\\b", L"c.yaml"), L"a/b/c.yaml");
	// The folder part keeps its closing slash, so a name can be put straight after it.
	// CTempFolder::File passes such a path to CreateDirs.
	EXPECT_EQ(GetDrivePath(L"a\\b/c.yaml"), L"a/b/");
	EXPECT_EQ(GetDrivePath(L"c.yaml"), L"");
	EXPECT_EQ(GetNameExt(L"a\\b/c.yaml"), L"c.yaml");
	// The "." and the doubled slash vanish, ".." takes away "b", and the slash at the end is
	// dropped.
	EXPECT_EQ(CanonicalizePath(L"/a/./b//..\\c/"), L"/a/c");
	// The root has no parent, so ".." stays there.
	EXPECT_EQ(CanonicalizePath(L"/.."), L"/");
	// With a null buffer getcwd allocates the result, which is why it is freed below.
	char* current = ::getcwd(nullptr, 0);
	EXPECT_EQ(CanonicalizePath(L"x\\y"), UnicodeFromUtf8(current) + L"/x/y");
	::free(current);
}

TEST(FileSystemTests, AccessListingAndRemoval)
{
	const CTempFolder folder;
	const CUnicodeString file = folder.File(L"binary_vectors_1.dat");
	folder.File(L"Binary_Vectors_2.DAT");
	folder.File(L"nonbinary_vectors_1.dat");
	folder.File(L"sub/binary_vectors_3.dat");
	EXPECT_TRUE(AccessFile(file, 0xFF00FF00));
	EXPECT_FALSE(AccessFile(folder.path));
	EXPECT_TRUE(AccessDir(folder.path));
	EXPECT_FALSE(AccessDir(file));

	CArray<CUnicodeString> found;
	// The mask ignores case but must fit the whole name, so "nonbinary_vectors_1.dat" is left out.
	// The file in "sub" is left out because LF_Recursive is not given.
	GetFilesInDirEx(folder.path, L"binary_vectors_*.dat", found, LF_Files | LF_FullPaths);
	ASSERT_EQ(found.Size(), 2);
	// The capital "B" sorts before "b", so the order is by character and not by the comparison of
	// file names, which would put 1 before 2.
	EXPECT_EQ(found[0], MergePath(folder.path, L"Binary_Vectors_2.DAT"));
	EXPECT_EQ(found[1], file);
	// Emptied so that the count below belongs to the second listing alone.
	found.DeleteAll();
	GetFilesInDirEx(folder.path, L"*", found, LF_Files | LF_Folders | LF_Recursive);
	// Three files, the folder "sub" and the file in it. Without LF_FullPaths the names are
	// relative to the listed folder.
	EXPECT_EQ(found.Size(), 5);
	EXPECT_TRUE(found.Has(L"sub/binary_vectors_3.dat"));
	EXPECT_THROW(GetFilesInDirEx(MergePath(folder.path, L"none"), L"*", found, LF_Files), CFileException);

	// The star must not settle for the first "ab": there "c" follows where "d" is needed, so
	// matching has to go on to the later one.
	EXPECT_TRUE(MatchesMask(L"abcabd", L"*abd"));
	EXPECT_TRUE(MatchesMask(L"a.b", L"?.*"));
	EXPECT_FALSE(MatchesMask(L"a.b", L"*.c"));

	Remove(file);
	EXPECT_FALSE(AccessFile(file));
	try {
		Remove(file);
		FAIL();
	} catch (const CFileException& error) {
		EXPECT_EQ(error.Type(), FET_FileNotFound);
	}
}

TEST(FileSystemTests, RenameReplacesTheTarget)
{
	const CTempFolder folder;
	const CUnicodeString from = folder.File(L"new.tmp", "new");
	const CUnicodeString to = folder.File(L"index.dat", "old content");
	Rename(from, to);
	EXPECT_FALSE(AccessFile(from));
	CFile file(to, OF_ReadExisting);
	// 3 is the length of "new". The 11 characters of "old content" are gone, so the target was
	// replaced and not written over in part.
	EXPECT_EQ(file.GetLength(), 3);
	try {
		// The source no longer exists, and the error must name it rather than the target, which
		// does.
		Rename(from, to);
		FAIL();
	} catch (const CFileException& error) {
		EXPECT_EQ(error.Type(), FET_FileNotFound);
		EXPECT_EQ(error.FileName(), from);
	}
}

TEST(FileSystemTests, SharedFilesFoldersAreSearchedInPriorityOrder)
{
	const CTempFolder first("LObjFileSystemTests.first");
	const CTempFolder second("LObjFileSystemTests.second");
	second.File(L"Patterns/only-second.icp");
	second.File(L"Patterns/both.icp");
	first.File(L"Patterns/both.icp");
	// Folders are separated by semicolons, and the blank after one is not part of the next path.
	// Their order is their priority.
	SetSetupValue(SharedFilesSetupSection, L"Test.Patterns", first.path + L"; " + second.path);

	CArray<CUnicodeString> folders;
	GetSharedFilesFolders(folders, L"Test.Patterns", L"Patterns");
	ASSERT_EQ(folders.Size(), 2);
	EXPECT_EQ(folders[0], MergePath(first.path, L"Patterns"));
	EXPECT_EQ(GetSharedFilesFolder(L"Test.Patterns", L""), first.path);
	// The file exists in both folders, and the earlier one wins.
	EXPECT_EQ(GetSharedFilePath(L"both.icp", L"Test.Patterns", L"Patterns"),
	          MergePath(first.path, L"Patterns/both.icp"));
	EXPECT_EQ(GetSharedFilePath(L"only-second.icp", L"Test.Patterns", L"Patterns"),
	          MergePath(second.path, L"Patterns/only-second.icp"));
	// Missing everywhere: its place in the first folder, where opening it reports it missing.
	EXPECT_EQ(GetSharedFilePath(L"none.icp", L"Test.Patterns", L"Patterns"),
	          MergePath(first.path, L"Patterns/none.icp"));
	// A name with no setup value gives an empty path and no error.
	EXPECT_EQ(GetSharedFilesFolder(L"Test.Unset", L""), L"");
	DeleteSetupValue(SharedFilesSetupSection, L"Test.Patterns");
}

TEST(FileSystemTests, ReadTextHonoursByteOrderMarks)
{
	const CTempFolder folder;
	struct CCase
	{
		std::string Bytes;
		const wchar_t* Text;
	};
	// The third case is UTF-16 with the low byte first: 61 00 is "a", and 3D D8 00 DE is the
	// surrogate pair D83D DE00, which is U+1F600. Its literal is split because "a" would otherwise
	// be read as another hex digit of \xFE. The lengths 8 and 4 are given because these bytes
	// contain zeros.
	for (const CCase& item : {CCase{"plain \xC3\xA4", L"plain ä"}, CCase{"\xEF\xBB\xBFmarked", L"marked"},
	                          CCase{std::string("\xFF\xFE"
	                                            "a\0\x3D\xD8\x00\xDE",
	                                            8),
	                                L"a\U0001F600"},
	                          CCase{std::string("\xFE\xFF\0b", 4), L"b"}}) {
		const CUnicodeString file = folder.File(L"text.txt", "");
		// Written with an explicit size, since File() would stop at the first zero byte.
		CFile(file, OF_CreateForWriting).Write(item.Bytes.data(), static_cast<int>(item.Bytes.size()));
		EXPECT_EQ(ReadText(file, 0), item.Text);
	}
	// C3 opens a two-byte UTF-8 sequence, but "(" cannot continue it. Such text is a check error,
	// while a missing file is a file exception.
	const CUnicodeString bad = folder.File(L"bad.txt", "\xC3(");
	EXPECT_THROW(ReadText(bad, 0), CCheckError);
	EXPECT_THROW(ReadText(MergePath(folder.path, L"missing.txt"), 0), CFileException);
}

TEST(FileSystemTests, ModulePaths)
{
	const CUnicodeString program = GetModuleFileNameW(nullptr);
	// Null asks for the running program, so this depends on the test binary being called
	// LObjTests.
	EXPECT_EQ(GetNameExt(program), L"LObjTests");
	// Beside the object library unless another folder is set.
	EXPECT_TRUE(AccessFile(BuildModulePath(L"LObj")));
	SetModulesFolder(L"/opt/modules");
	// The module name gets "lib" in front and ".so" behind. Only a path is built, so the folder
	// need not exist.
	EXPECT_EQ(BuildModulePath(L"Image.Library.STASM"), L"/opt/modules/libImage.Library.STASM.so");
	// An empty folder brings back the default place for the tests that follow.
	SetModulesFolder(L"");
}
