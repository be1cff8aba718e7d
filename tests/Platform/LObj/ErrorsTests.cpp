/*
 * Checks what the error classes carry and how they describe themselves: check errors with an id
 * and parameters, internal errors with a source place and condition, and file and memory
 * exceptions. The tests raise an error, catch it by type and compare its fields or its text. The
 * last test replaces the trace sink for the whole process for a moment and has to put it back.
 */
#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Trace.h>

#include <InternalErrors.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>

using namespace LObj;

namespace {
// One error has no words and one has its own, because what() puts the words before the id only
// when there are some.
const CError ERR_TEST_FAILURE("ERR_TEST_FAILURE");
const CError ERR_TEST_WORDS("ERR_TEST_WORDS", "the test's words");
} // namespace

TEST(ErrorsTests, CheckErrorCarriesIdAndParameters)
{
	try {
		GenerateCheck(ERR_TEST_FAILURE, L"one", L"twö", L"three");
		FAIL();
	} catch (const CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_TEST_FAILURE));
		EXPECT_FALSE(error.Is(ERR_BAD_ARCHIVE));
		EXPECT_EQ(error.Param(0), L"one");
		EXPECT_EQ(error.Param(1), L"twö");
		EXPECT_EQ(error.Param(2), L"three");
		// Without words the text is just the id and its parameters, with wide characters given as
		// UTF-8.
		EXPECT_STREQ(error.what(), "ERR_TEST_FAILURE(one, twö, three)");
	}
}

TEST(ErrorsTests, PlatformErrorsSayWhatFailedInWords)
{
	// Pairs an action with the full text expected. File exceptions read as words, number and file
	// name; check errors as words, id and parameters. An error without parameters has no brackets,
	// and an empty parameter keeps its place, as in "(x, , z)".
	const struct
	{
		std::function<void()> Raise;
		const char* What;
	} cases[] = {
	    {[] { ThrowFileException(FET_EndOfFile, L"model.cnnmodel"); },
	     "the file ends too soon (file exception 14): model.cnnmodel"},
	    {[] { ThrowFileException(FET_AccessDenied, L"kept"); }, "access denied (file exception 5): kept"},
	    {[] { ThrowFileException(FET_FileNotFound, L"none"); }, "no such file (file exception 2): none"},
	    {[] { GenerateCheck(ERR_BAD_ARCHIVE, L"t.pat"); },
	     "damaged, or not of the kind expected: ERR_BAD_ARCHIVE(t.pat)"},
	    {[] { GenerateCheck(ERR_DIVIDE_ZERO); },
	     "a division by zero (a size or value of 0): ERR_DIVIDE_ZERO"},
	    {[] { GenerateCheck(ERR_TEST_WORDS, L"x", L"", L"z"); }, "the test's words: ERR_TEST_WORDS(x, , z)"},
	};
	for (const auto& c : cases) {
		try {
			c.Raise();
			ADD_FAILURE() << c.What;
		} catch (const CException& error) {
			EXPECT_STREQ(error.what(), c.What);
		}
	}
}

TEST(ErrorsTests, InternalErrorNamesTheSourcePlace)
{
	try {
		// The condition's source text is kept as written, so reformatting this expression changes
		// what the checks below expect.
		LOBJ_CHECK(1 + 1 == 3);
		FAIL();
	} catch (const CInternalError& error) {
		EXPECT_NE(std::string(error.File()).find("ErrorsTests.cpp"), std::string::npos);
		EXPECT_GT(error.Line(), 0);
		EXPECT_STREQ(error.Condition(), "1 + 1 == 3");
		EXPECT_NE(std::string(error.what()).find("ErrorsTests.cpp:"), std::string::npos);
		EXPECT_NE(std::string(error.what()).find(": 1 + 1 == 3"), std::string::npos);
	}
	EXPECT_NO_THROW(LOBJ_CHECK(true));
	// The place-only form keeps its description.
	try {
		GenerateInternalError("Source.cpp", 7);
		FAIL();
	} catch (const CInternalError& error) {
		// Without a condition the text ends after the line number, and Condition() is an empty
		// string, not null.
		EXPECT_STREQ(error.what(), "internal error at Source.cpp:7");
		EXPECT_STREQ(error.Condition(), "");
	}
}

TEST(ErrorsTests, ExpectInternalErrorAcceptsOnlyTheNamedCheck)
{
	// Two checks in one function, so that the helper must tell by the condition's text which of
	// them was raised.
	const auto check = [](int value) {
		LOBJ_CHECK(value >= 0);
		LOBJ_CHECK(value < 10);
	};
	TestSupport::ExpectInternalError([&] { check(-1); }, "value >= 0");
	TestSupport::ExpectInternalError([&] { check(10); }, "value < 10");
	// The helper itself is expected to fail here. -1 breaks the first check, so naming the second
	// must be reported as a mismatch.
	EXPECT_NONFATAL_FAILURE(TestSupport::ExpectInternalError([&] { check(-1); }, "value < 10"),
	                        "does not mention \"value < 10\"");
	// 5 passes both checks, and a test that expects an error must not pass silently.
	EXPECT_NONFATAL_FAILURE(TestSupport::ExpectInternalError([&] { check(5); }, "value"),
	                        "nothing was raised");
	// An exception that is not an internal error has to be reported with its own text.
	EXPECT_NONFATAL_FAILURE(TestSupport::ExpectInternalError([] { ThrowMemoryException(); }, "value"),
	                        "got \"out of memory\"");
}

TEST(ErrorsTests, FileAndMemoryExceptions)
{
	try {
		ThrowFileException(FET_EndOfFile, L"model.cnnmodel");
		FAIL();
	} catch (const CFileException& error) {
		EXPECT_EQ(error.Type(), 14);
		EXPECT_EQ(error.FileName(), L"model.cnnmodel");
	}
	// The error number decides the exception type: 8 becomes a memory exception, 1814 a file
	// exception.
	EXPECT_THROW(ThrowLastError(8), CMemoryException);
	EXPECT_THROW(ThrowLastError(1814), CFileException);
	// Every kind is a CException.
	EXPECT_THROW(ThrowMemoryException(), CException);
}

TEST(ErrorsTests, MessageBoxWritesToTheTrace)
{
	CArray<CUnicodeString> lines;
	// The sink holds a reference to the local array, so it must not stay installed after this
	// test.
	const TTraceSink previous = SetTraceSink([&](const CUnicodeString& line) { lines.Add(line); });
	EXPECT_EQ(MessageBoxW(L"\nSQLite error: disk full", 0), 1);
	// Restored before the ASSERT below, which may leave the function early.
	SetTraceSink(previous);
	ASSERT_EQ(lines.Size(), 1);
	// The line break at the start of the message is kept, and the whole message arrives as one
	// trace line.
	EXPECT_EQ(lines[0], L"Message: \nSQLite error: disk full");
}
