/*
 * Checks that disk and memory files behave alike for reading, writing and seeking, and that failed
 * opens raise an exception naming the file. One shared routine takes the base class and runs on
 * both kinds, so it expects an empty file open for both reading and writing. The disk tests work
 * inside a test folder and let go of each file before opening the same path again.
 */
#include <LObj/File.h>

#include <TestFolder.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace LObj;

namespace {

// Fails when the action raises nothing as well as when the type or name differs. An exception of
// another class is not caught here and reaches the test framework.
void expectFileException(const std::function<void()>& action, int type, const CUnicodeString& name)
{
	try {
		action();
		ADD_FAILURE() << "no file exception";
	} catch (const CFileException& error) {
		EXPECT_EQ(error.Type(), type);
		EXPECT_EQ(error.FileName(), name);
	}
}

// The behaviour every file kind shares, run on a disk file and on a memory file.
void checkReadWriteSeek(CBaseFile& file)
{
	file.Write("abcdef", 6);
	EXPECT_EQ(file.GetPosition(), 6);
	EXPECT_EQ(file.GetLength(), 6);
	// Offsets from the end are negative going back: 6 - 2 = 4, so the read of 8 below gets just
	// the last 2 bytes.
	EXPECT_EQ(file.Seek(-2, CBaseFile::SP_End), 4);
	char text[8] = {};
	EXPECT_EQ(file.Read(text, 8), 2);
	EXPECT_STREQ(text, "ef");
	EXPECT_EQ(file.Read(text, 8), 0);
	EXPECT_TRUE(file.IsEndOfFile());
	EXPECT_EQ(file.Seek(-3, CBaseFile::SP_Current), 3);
	EXPECT_EQ(file.Seek(1, CBaseFile::SP_Begin), 1);
	// Seeking past the end is allowed; writing there fills the gap with zeros.
	EXPECT_EQ(file.Seek(8, CBaseFile::SP_Begin), 8);
	file.Write("z", 1);
	EXPECT_EQ(file.GetLength(), 9);
	file.SeekToBegin();
	char all[9] = {};
	EXPECT_EQ(file.Read(all, 9), 9);
	// Both strings are built with an explicit length, because a plain literal would stop at the
	// first zero of the gap (bytes 6 and 7).
	EXPECT_EQ(std::string(all, 9), std::string("abcdef\0\0z", 9));
	file.SetLength(3);
	EXPECT_EQ(file.GetLength(), 3);
	// The length is 3 by now, so -4 from the end would land at -1.
	expectFileException([&] { file.Seek(-4, CBaseFile::SP_End); }, FET_BadSeek, file.GetFileName());
	expectFileException([&] { file.Seek(-1, CBaseFile::SP_Begin); }, FET_BadSeek, file.GetFileName());
}

} // namespace

TEST(FileTests, DiskFileReadsWritesAndSeeks)
{
	const TestSupport::CTestFolder folder("LObjFileTests");
	const CUnicodeString path = folder.Path("disk");
	{
		CFile file(path, OF_CreateForWriting | OF_Read);
		checkReadWriteSeek(file);
		file.Close();
	}
	// Flags as callers pass them: 4146 creates anew, 33 reads an existing file.
	EXPECT_EQ(OF_CreateForWriting, 4146);
	EXPECT_EQ(OF_ReadExisting, 33);
	{
		// The shared check left 3 bytes on disk; the length of 2 found below shows that creating
		// discards them.
		CFile file(path, OF_CreateForWriting);
		file.Write("xy", 2);
	}
	CFile file(path, OF_ReadExisting);
	EXPECT_EQ(file.GetLength(), 2);
	EXPECT_EQ(file.GetFileName(), path);
	file.Close();
}

TEST(FileTests, MemoryFileReadsWritesAndSeeks)
{
	CMemoryFile file(L"buffer");
	checkReadWriteSeek(file);
	const CMemoryFile copy("hello", 5);
	EXPECT_EQ(copy.GetLength(), 5);
	EXPECT_EQ(copy.GetPosition(), 0);
}

TEST(FileTests, OpenFailuresNameTheFile)
{
	const TestSupport::CTestFolder folder("LObjFileTests");
	const CUnicodeString missing = folder.Path("missing");
	expectFileException([&] { CFile file(missing, OF_ReadExisting); }, FET_FileNotFound, missing);
	const CUnicodeString inMissingFolder = folder.Path("no-folder/file");
	expectFileException([&] { CFile file(inMissingFolder, OF_CreateForWriting); }, FET_FileNotFound,
	                    inMissingFolder);
	// The root is an existing folder, so opening it as a file is reported as denied access and not
	// as a missing file.
	const CUnicodeString root = folder.Root().wstring();
	expectFileException([&] { CFile file(root, OF_ReadExisting); }, FET_AccessDenied, root);
	EXPECT_THROW(CFile(missing, OF_Create), CInternalError); // neither read nor write
}
