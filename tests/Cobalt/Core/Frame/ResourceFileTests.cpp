/*
 * Exercises a read-only file object over resources linked into the test program: piecewise reads,
 * seeks, open and closed states, and failed lookups. Failures come in two kinds, and the tests
 * keep them apart. File failures arrive as CFileException, whose type or text is compared, while
 * misuse of the object arrives as CInternalError.
 */
#include <Cobalt.ResourceFile.h>

#include <LObj/Errors.h>
#include <Portability/Resources.h>
#include <gtest/gtest.h>

#include <string>

using Cobalt::CResourceFile;
using LObj::CBaseFile;

namespace {

// The resources of this test are linked into its executable.
bool namesThisProgram(const LObj::CUnicodeString& fileName)
{
	return fileName.ends_with(L"/CobaltFrameTests");
}

// Yields -1 when the call raises nothing, so a missing exception fails the caller's comparison.
// Exceptions other than CFileException pass through.
int fileExceptionType(const std::function<void()>& call)
{
	try {
		call();
	} catch (const LObj::CFileException& exception) {
		EXPECT_TRUE(namesThisProgram(exception.FileName()));
		return exception.Type();
	}
	return -1;
}

} // namespace

TEST(ResourceFileTests, ReadsInPiecesAndRaisesAtTheEnd)
{
	CResourceFile file(L"Ten", L"DATA", nullptr);
	EXPECT_EQ(file.GetLength(), 10);
	EXPECT_TRUE(namesThisProgram(file.GetFileName()));
	char buffer[4];
	std::string read;
	// Ten bytes in pieces of four: the last read is short (2) and still succeeds. A read that
	// starts at the end raises.
	for (const int expected : {4, 4, 2}) {
		ASSERT_EQ(file.Read(buffer, 4), expected);
		read.append(buffer, static_cast<size_t>(expected));
	}
	EXPECT_EQ(read, "0123456789");
	EXPECT_EQ(fileExceptionType([&] { file.Read(buffer, 4); }), LObj::FET_EndOfFile);
	// Asking for zero bytes is no error even at the end, and the null buffer is then accepted.
	EXPECT_EQ(file.Read(nullptr, 0), 0);
}

TEST(ResourceFileTests, Seeks)
{
	CResourceFile file(L"ten", L"data", GetModuleHandleW(nullptr));
	EXPECT_EQ(file.Seek(-1, CBaseFile::SP_End), 9);
	char c = 0;
	EXPECT_EQ(file.Read(&c, 1), 1);
	EXPECT_EQ(c, '9');
	EXPECT_EQ(fileExceptionType([&] { file.Seek(-11, CBaseFile::SP_End); }), LObj::FET_BadSeek);
	// The refused seek (10 - 11 = -1) leaves the position where the one-byte read from 9 put it.
	EXPECT_EQ(file.GetPosition(), 10);
	EXPECT_EQ(file.Seek(-4, CBaseFile::SP_Current), 6);
	// Seeking past the end is allowed; the next read is what fails.
	EXPECT_EQ(file.Seek(20, CBaseFile::SP_Begin), 20);
	EXPECT_EQ(fileExceptionType([&] { file.Read(&c, 1); }), LObj::FET_EndOfFile);
	EXPECT_THROW(file.Seek(0, static_cast<CBaseFile::TSeekPosition>(3)), LObj::CInternalError);
	file.SetLength(file.GetLength());
	EXPECT_THROW(file.SetLength(5), LObj::CInternalError);
	EXPECT_THROW(file.Write("x", 1), LObj::CInternalError);
	EXPECT_THROW(file.Read(nullptr, 1), LObj::CInternalError);
	EXPECT_THROW(file.Read(&c, -1), LObj::CInternalError);
}

TEST(ResourceFileTests, OpenAndCloseStates)
{
	CResourceFile file;
	EXPECT_EQ(file.GetLength(), -1);
	EXPECT_EQ(file.GetPosition(), -1);
	EXPECT_THROW(file.Open(nullptr, L"DATA", nullptr), LObj::CInternalError);
	EXPECT_THROW(file.Open(L"Ten", nullptr, nullptr), LObj::CInternalError);
	// The two rejected calls above left the object closed, so this Open succeeds.
	file.Open(L"Ten", L"DATA", nullptr);
	EXPECT_THROW(file.Open(L"Ten", L"DATA", nullptr), LObj::CInternalError);
	file.Close();
	EXPECT_EQ(file.GetLength(), -1);
	EXPECT_EQ(file.GetPosition(), -1);
	// A closed object opens again.
	file.Open(L"Ten", L"DATA", nullptr);
	EXPECT_EQ(file.GetPosition(), 0);
	file.Abort();
	EXPECT_EQ(file.GetLength(), -1);
}

TEST(ResourceFileTests, MissingResources)
{
	CResourceFile file;
	// Searched in every module: the last-error exception of code 1814.
	try {
		file.Open(L"Missing", L"DATA", nullptr);
		FAIL();
	} catch (const LObj::CFileException& exception) {
		EXPECT_NE(exception.FileName().Find(L"1814"), LObj::NotFound);
	}
	EXPECT_EQ(file.GetLength(), -1);
	// Asked of one module: the code of the failing lookup.
	try {
		file.Open(L"Ten", L"ICON", GetModuleHandleW(nullptr));
		FAIL();
	} catch (const LObj::CFileException& exception) {
		EXPECT_NE(exception.FileName().Find(L"1813"), LObj::NotFound);
	}
}
