/*
 * Checks decoding and encoding of text under Windows code page numbers: 1200 and 1201 for the two
 * UTF-16 byte orders, 65001 for UTF-8, 1252 for a single-byte page. A byte order mark in the data
 * takes precedence over the code page the caller passes, and without one that code page decides,
 * with 0 read and written as UTF-8. Bad input becomes a replacement character rather than an
 * error, except in the UTF-32 conversions, which throw. The last test feeds mutated bytes to the
 * decoder and accepts only valid code points.
 */
#include <Cobalt.TextEncodings.h>

#include <LObj/File.h>

#include <MutationFuzzer.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;
using LObj::CUnicodeString;

namespace {

// Returns just the bytes written from startPosition on. A position above 0 stands for text added
// later in a file, where no byte order mark is expected.
Bytes written(const CUnicodeString& text, unsigned int codePage, int startPosition = 0)
{
	LObj::CMemoryFile file;
	file.Seek(startPosition, LObj::CBaseFile::SP_Begin);
	Cobalt::WriteTextFile(&file, text, codePage);
	const LObj::CArray<unsigned char>& buffer = file.GetBuffer();
	return Bytes(buffer.begin() + startPosition, buffer.end());
}

CUnicodeString read(const Bytes& bytes, unsigned int codePage)
{
	return Cobalt::ReadText(bytes.data(), static_cast<int>(bytes.size()), codePage);
}

} // namespace

TEST(TextEncodingsTests, DetectTextEncoding)
{
	// A mark counts only when complete: two of the three UTF-8 bytes, or one of the two UTF-16
	// bytes, give the fallback 0 passed as the last argument.
	const struct
	{
		Bytes Data;
		unsigned int Expected;
	} cases[] = {
	    {{0xFF, 0xFE}, 1200},
	    {{0xFE, 0xFF, 0x00}, 1201},
	    {{0xEF, 0xBB, 0xBF}, 65001},
	    {{0xEF, 0xBB}, 0},
	    {{0xFF}, 0},
	    {{}, 0},
	    {{'a', 'b'}, 0},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(Cobalt::DetectTextEncoding(item.Data.data(), static_cast<int>(item.Data.size()), 0),
		          item.Expected);
	}
	// With nothing to detect, the fallback comes back unchanged. Null is accepted only together
	// with length 0.
	EXPECT_EQ(Cobalt::DetectTextEncoding(nullptr, 0, 1252), 1252u);
	EXPECT_THROW(Cobalt::DetectTextEncoding(nullptr, 1, 0), LObj::CInternalError);
	EXPECT_THROW(Cobalt::DetectTextEncoding("x", -1, 0), LObj::CInternalError);
}

TEST(TextEncodingsTests, ReadText)
{
	// Beyond the choice of encoding, the rows fix three rules: a zero character is read as a
	// blank, an odd last byte of UTF-16 is dropped, and an invalid half does not swallow its
	// neighbour. So D83D followed by FE00, which is no second half, gives U+FFFD and then U+FE00.
	const struct
	{
		Bytes Data;
		unsigned int CodePage;
		CUnicodeString Expected;
	} cases[] = {
	    {{0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00}, 0, L"A B"},
	    {{0x3D, 0xD8, 0x00, 0xDE}, 1200, L"\U0001F600"},
	    // A lone half of a surrogate pair is invalid: U+FFFD, also under a byte order mark.
	    {{0x00, 0xDC}, 1200, L"\xFFFD"},
	    {{0x00, 0xD8, 0x41, 0x00},
	     1200,
	     L"\xFFFD"
	     L"A"},
	    {{0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xFE}, 65001, L"\xFFFD\xFE00"},
	    {{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0x00}, 1200, L"\U0001F600"},
	    {{0x00, 0x41, 0x00}, 1201, L"A"},
	    {{0xEF, 0xBB, 0xBF, 0x61}, 0, L"a"},
	    {{0xEF, 0xBB, 0xBF, 0x61}, 1200, L"a"},
	    {{'x', 0, 'y'}, 65001, L"x y"},
	    {{0xC3, 0xA9}, 0, L"é"},
	    {{0xE9}, 1252, L"é"},
	    {{}, 1200, L""},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(read(item.Data, item.CodePage), item.Expected) << testing::PrintToString(item.Data);
	}
	// A damaged UTF-8 text reports the failure and keeps what can be read.
	const Bytes damaged = {'o', 'k', 0xFF, '!'};
	CUnicodeString text = L"old";
	EXPECT_FALSE(Cobalt::ReadText(damaged.data(), 4, text, 0));
	// The earlier content "old" is replaced, not extended, even when the call reports failure.
	EXPECT_EQ(text, L"ok\xFFFD!");
	// Only the first two bytes are passed, so the damaged third one is not seen.
	EXPECT_TRUE(Cobalt::ReadText(damaged.data(), 2, text, 0));
	EXPECT_EQ(text, L"ok");
}

TEST(TextEncodingsTests, WriteTextFileMarksOnlyAtTheStart)
{
	const CUnicodeString text = L"A\U0001F600";
	// U+1F600 takes two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits 0x3D give
	// D83D and lower ten bits 0x200 give DE00, each stored low byte first.
	EXPECT_EQ(written(text, 1200), (Bytes{0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
	EXPECT_EQ(written(text, 1200, 4), (Bytes{0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
	EXPECT_EQ(written(text, 1201), (Bytes{0xFE, 0xFF, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}));
	EXPECT_EQ(written(L"é", 65001), (Bytes{0xEF, 0xBB, 0xBF, 0xC3, 0xA9}));
	EXPECT_EQ(written(L"é", 65001, 1), (Bytes{0xC3, 0xA9}));
	// Code page 0 writes the same UTF-8 bytes as 65001 but puts no mark in front.
	EXPECT_EQ(written(L"é", 0), (Bytes{0xC3, 0xA9}));
	EXPECT_EQ(written(L"é", 1252), (Bytes{0xE9}));
	// What the encoding cannot hold is replaced, not dropped with the rest.
	EXPECT_EQ(written(CUnicodeString{L'a', wchar_t(0xD800), L'b'}, 0), (Bytes{'a', 0xEF, 0xBF, 0xBD, 'b'}));
	EXPECT_EQ(written(L"a\x4E2D", 1252), (Bytes{'a', '?'}));
	// 0x110000 lies just past the last code point, so U+FFFD is written in its place; position 2
	// keeps the mark out of the comparison.
	EXPECT_EQ(written(CUnicodeString(1, wchar_t(0x110000)), 1200, 2), (Bytes{0xFD, 0xFF}));
	EXPECT_THROW(Cobalt::WriteTextFile(static_cast<LObj::CBaseFile*>(nullptr), text, 0),
	             LObj::CInternalError);
}

// Files written in each encoding read back the same text through the byte-order mark, whatever code
// page the reader assumes.
TEST(TextEncodingsTests, ByteOrderMarkRoundTrips)
{
	const CUnicodeString text = L"Zeile 1\r\nstraße \x4E2D\x6587 \U0001F600 end";
	const TestSupport::CTestFolder folder("TextEncodingsTests");
	const CUnicodeString name = folder.Path("text.txt");
	for (const unsigned int codePage : {1200u, 1201u, 65001u, 0u}) {
		Cobalt::WriteTextFile(name, text, codePage);
		EXPECT_EQ(Cobalt::ReadTextFile(name, codePage), text) << codePage;
		// Text written under 0 carries no mark, so a reader that assumes 1252 could not recognise
		// it as UTF-8.
		if (codePage != 0) {
			EXPECT_EQ(Cobalt::ReadTextFile(name, 1252), text) << codePage;
		}
		LObj::CFile file(name, LObj::OF_ReadExisting);
		// For marked files 1201 is wrong in all cases but one, so the mark has to win in the
		// stream reader as well.
		EXPECT_EQ(Cobalt::ReadTextStream(&file, codePage == 0 ? 0 : 1201), text) << codePage;
	}
}

TEST(TextEncodingsTests, ReadersOfFilesStreamsAndResources)
{
	LObj::CMemoryFile empty;
	EXPECT_EQ(Cobalt::ReadTextFile(&empty, 0), L"");
	// A stream longer than one block.
	const std::string long8(20000, 'q');
	LObj::CMemoryFile stream(long8.data(), static_cast<int>(long8.size()));
	EXPECT_EQ(Cobalt::ReadTextStream(&stream, 0), CUnicodeString(20000, L'q'));
	EXPECT_THROW(Cobalt::ReadTextStream(nullptr, 0), LObj::CInternalError);
	EXPECT_THROW(Cobalt::ReadTextFile(static_cast<LObj::CBaseFile*>(nullptr), 0), LObj::CInternalError);
	EXPECT_THROW(Cobalt::ReadTextFile(L"/nonexistent/text.txt", 0), LObj::CFileException);

	EXPECT_EQ(Cobalt::ReadTextResource(L"Utf8Note", L"TEXT", 1252, nullptr), L"résumé\n");
	EXPECT_EQ(Cobalt::ReadTextResource(L"Utf16Note", L"TEXT", 0, nullptr), L"Hi");
}

TEST(TextEncodingsTests, Utf32Conversions)
{
	const CUnicodeString text = L"a\U0001F600\x4E2D";
	const LObj::CBasicString<char32_t> utf32 = Cobalt::WideCharToUtf32(text);
	EXPECT_EQ(utf32, (std::u32string{U'a', U'\U0001F600', U'\x4E2D'}));
	EXPECT_EQ(Cobalt::Utf32ToWideChar(utf32), text);

	// Both ends of the surrogate range, the first value past the last code point, and the largest
	// 32-bit value.
	const struct
	{
		char32_t Code;
		const wchar_t* Parameter;
	} invalid[] = {
	    {0xD800, L"0xD800"}, {0xDFFF, L"0xDFFF"}, {0x110000, L"0x110000"}, {0xFFFFFFFF, L"0xFFFFFFFF"}};
	for (const auto& item : invalid) {
		// The bad value stands between good ones, so the whole text has to be checked, not just
		// its first character.
		const std::u32string bad{U'x', item.Code, U'y'};
		try {
			Cobalt::Utf32ToWideChar(bad);
			FAIL() << item.Parameter;
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(Cobalt::ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT));
			EXPECT_STREQ(error.MessageId().Ptr(), "ERR_COB_TEXT_TOOLS_INVALID_UNICODE_CODEPOINT");
			// The message names the offending value in hexadecimal and leaves its other parameters
			// empty.
			EXPECT_EQ(error.Param(0), item.Parameter);
			EXPECT_EQ(error.Param(1), L"");
			EXPECT_EQ(error.Param(2), L"");
		}
		// The opposite direction must refuse the same values when they sit in a wide string.
		const CUnicodeString wide{L'x', static_cast<wchar_t>(item.Code)};
		EXPECT_THROW(Cobalt::WideCharToUtf32(wide), LObj::CCheckError);
	}
}

TEST(TextEncodingsTests, MutatedBytesDecodeToScalarValuesInEveryCodePage)
{
	std::vector<std::string> samples;
	for (const unsigned int codePage : {1200u, 1201u, 65001u}) {
		// Valid text in each Unicode encoding, mark included, serves as the starting point for the
		// mutations.
		const Bytes bytes = written(L"Gr\u00FC\u00DFe \U0001F600 \u20AC", codePage);
		samples.emplace_back(bytes.begin(), bytes.end());
	}
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 2000,
	    [](const std::string& bytes) {
		    for (const unsigned int codePage : {0u, 1200u, 1201u, 65001u, 1252u}) {
			    CUnicodeString text;
			    // The returned success flag is ignored, since damaged input may well fail; what
			    // matters is that the text it leaves holds only valid code points.
			    Cobalt::ReadText(bytes.data(), static_cast<int>(bytes.size()), text, codePage);
			    for (const wchar_t c : text) {
				    // The cast to unsigned also catches a negative wchar_t, which would pass the
				    // surrogate test but turns into a value far above 0x10FFFF.
				    ASSERT_TRUE((c < 0xD800 || c > 0xDFFF) && static_cast<uint32_t>(c) <= 0x10FFFF)
				        << std::hex << static_cast<uint32_t>(c) << " in code page " << std::dec << codePage;
			    }
		    }
	    },
	    {});
}
