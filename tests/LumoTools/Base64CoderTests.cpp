/*
 * Tests Base64 encoding and decoding, with and without padding, through coder objects and through
 * the free functions that work on strings. The helpers pass bytes through memory files, so that
 * zeros survive. Known pairs and broken texts pin down the rules, coreutils serves as an
 * independent reference for random bytes, and mutated texts check that IsEncodedString and Decode
 * agree.
 */
#include <LumoTools.Base64Coder.h>

#include <LObj/Errors.h>
#include <LObj/File.h>

#include <MutationFuzzer.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using LObj::CString;
using LumoTools::CBase64Coder;

namespace {

const CBase64Coder standard(CBase64Coder::mimeBase64Alphabet, '=');
// A padding symbol of 0 means no padding: the coder writes none and refuses a text that has it.
const CBase64Coder unpadded(CBase64Coder::mimeBase64Alphabet, 0);

CString encode(const CBase64Coder& coder, const std::string& bytes)
{
	// The length is passed explicitly, since the bytes may contain zeros.
	LObj::CMemoryFile file(bytes.data(), static_cast<int>(bytes.size()));
	return coder.Encode(file);
}

// Whether the text decodes, and the bytes written to the file.
std::pair<bool, std::string> decode(const CBase64Coder& coder, const CString& text)
{
	LObj::CMemoryFile file;
	const bool decoded = coder.Decode(text, file);
	const LObj::CArray<unsigned char>& buffer = file.GetBuffer();
	return {decoded, std::string(buffer.begin(), buffer.end())};
}

// Runs a shell command and returns its standard output byte for byte. If the pipe cannot be opened
// the result is empty, which the comparisons then report as a mismatch.
std::string run(const std::string& command)
{
	std::string output;
	FILE* pipe = popen(command.c_str(), "r");
	char chunk[4096];
	for (size_t read; pipe != nullptr && (read = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
		output.append(chunk, read);
	}
	if (pipe != nullptr) {
		pclose(pipe);
	}
	return output;
}

} // namespace

TEST(Base64CoderTests, Encode)
{
	const struct
	{
		// A std::string with an explicit length, because one case begins with a zero byte: 00 FF
		// FE splits into the six-bit values 0, 15, 63 and 62, which gives AP/+.
		std::string Bytes;
		const char* Padded;
		const char* Unpadded;
	} cases[] = {
	    {"Man", "TWFu", "TWFu"},
	    {"M", "TQ==", "TQ"},
	    {"Ma", "TWE=", "TWE"},
	    {"", "", ""},
	    {std::string("\0\xFF\xFE", 3), "AP/+", "AP/+"},
	    {"Many hands", "TWFueSBoYW5kcw==", "TWFueSBoYW5kcw"},
	};
	for (const auto& item : cases) {
		EXPECT_EQ(encode(standard, item.Bytes), item.Padded);
		EXPECT_EQ(encode(unpadded, item.Bytes), item.Unpadded);
	}
	EXPECT_EQ(LumoTools::EncodeStringAsBase64("Man"), "TWFu");
	EXPECT_EQ(LumoTools::EncodeStringAsBase64(""), "");
}

// A text of impossible length is refused before anything is written: TWFuTQ has six characters
// where padding calls for a multiple of four. A bad group further on is met only after the earlier
// ones are written, so TWFuTW*u fails but leaves Man in the file. The four spare bits of TR== are
// 0001 and are ignored, so it decodes to M just as TQ== does.
TEST(Base64CoderTests, Decode)
{
	const struct
	{
		const CBase64Coder& Coder;
		const char* Text;
		bool Valid;
		std::string Written;
	} cases[] = {
	    {standard, "TWFu", true, "Man"},      {standard, "TQ==", true, "M"},
	    {standard, "TWE=", true, "Ma"},       {standard, "", true, ""},
	    {standard, "TWFuTQ", false, ""},      {standard, "TWFuT", false, ""},
	    {unpadded, "TWFuT", false, ""},       {standard, "TW=u", false, ""},
	    {standard, "TQ=A", false, ""},        {standard, "T===", false, ""},
	    {standard, "TWFuTW*u", false, "Man"}, {standard, "TWFu====", false, "Man"},
	    {standard, "TWFu TWFu", false, ""},   {standard, "TR==", true, "M"},
	    {unpadded, "TWE", true, "Ma"},        {unpadded, "TQ", true, "M"},
	    {unpadded, "TQ==", false, ""},        {unpadded, "TWFuTQ", true, "ManM"},
	};
	for (const auto& item : cases) {
		const auto [valid, written] = decode(item.Coder, item.Text);
		EXPECT_EQ(valid, item.Valid) << item.Text;
		EXPECT_EQ(written, item.Written) << item.Text;
		// The check without decoding agrees with Decode.
		EXPECT_EQ(item.Coder.IsEncodedString(item.Text), item.Valid) << item.Text;
	}
	EXPECT_TRUE(LumoTools::IsCorrectBase64EncodedString(""));
	EXPECT_TRUE(LumoTools::IsCorrectBase64EncodedString("TQ=="));
	EXPECT_FALSE(LumoTools::IsCorrectBase64EncodedString("TQ==="));
	EXPECT_FALSE(LumoTools::IsCorrectBase64EncodedString("TQ =="));
}

// Bytes after a zero are lost in the returned string, so binary data has to go through Decode and
// a file. A broken text raises an error here, where Decode returns false.
TEST(Base64CoderTests, DecodeStringEndsAtTheFirstZero)
{
	EXPECT_EQ(LumoTools::DecodeStringAsBase64(LumoTools::EncodeStringAsBase64(CString("a\0b", 3))), "a");
	EXPECT_EQ(LumoTools::DecodeStringAsBase64("TWFu"), "Man");
	EXPECT_EQ(LumoTools::DecodeStringAsBase64(""), "");
	EXPECT_THROW(LumoTools::DecodeStringAsBase64("TQ="), LObj::CInternalError);
}

TEST(Base64CoderTests, Alphabets)
{
	// The URL-safe alphabet without padding.
	const CBase64Coder url("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 0);
	// The bits 11111011 11111111 split into 62, 63 and, filled up with two zeros, 60, which are -,
	// _ and 8 in this alphabet.
	EXPECT_EQ(encode(url, "\xFB\xFF"), "-_8");
	EXPECT_EQ(decode(url, "-_8").second, "\xFB\xFF");
	EXPECT_FALSE(decode(url, "+/8").first);

	const std::string symbols = LumoTools::mimeBase64Symbols;
	// Refused in turn: 63 symbols, a symbol that occurs twice, a padding symbol taken from the
	// alphabet, and a non-ASCII byte as a symbol or as the padding.
	EXPECT_THROW(CBase64Coder(CString(symbols.substr(1)), '='), LObj::CInternalError);
	EXPECT_THROW(CBase64Coder(CString("A" + symbols.substr(1, 62) + "A"), '='), LObj::CInternalError);
	EXPECT_THROW(CBase64Coder(CBase64Coder::mimeBase64Alphabet, '+'), LObj::CInternalError);
	EXPECT_THROW(CBase64Coder(CString("\xC0" + symbols.substr(1)), '='), LObj::CInternalError);
	EXPECT_THROW(CBase64Coder(CBase64Coder::mimeBase64Alphabet, '\xA0'), LObj::CInternalError);
}

// Random bytes of many lengths against coreutils: our text equals `base64 -w0` of the same bytes,
// and `base64 -d` of our text gives the bytes back, as does our own Decode.
TEST(Base64CoderTests, RoundTripsAgainstCoreutils)
{
	std::mt19937 random(99);
	const TestSupport::CTestFolder folder("Base64CoderTests");
	const std::string path = (folder.Root() / "bytes").string();
	// The lengths cover all three remainders modulo 3, and so each form of padding, as well as the
	// neighbours of 57, 4096 and 12288.
	for (const int length : {1, 2, 3, 4, 5, 6, 7, 57, 58, 59, 1000, 4095, 4096, 12287, 12288, 12289, 65537}) {
		std::string bytes(static_cast<size_t>(length), '\0');
		for (char& c : bytes) {
			c = static_cast<char>(random());
		}
		// The stream is a temporary, so the file is closed and complete at the end of the
		// statement, before the shell command reads it.
		std::ofstream(path, std::ios::binary).write(bytes.data(), length);
		const CString text = encode(standard, bytes);
		EXPECT_EQ(text, run("base64 -w0 '" + path + "'")) << length;
		std::ofstream(path, std::ios::binary) << text;
		EXPECT_EQ(run("base64 -d '" + path + "'"), bytes) << length;
		const auto [valid, decoded] = decode(standard, text);
		EXPECT_TRUE(valid);
		EXPECT_EQ(decoded, bytes) << length;
	}
}

TEST(Base64CoderTests, MutatedTextsDecodeOrAreRefused)
{
	const LumoTools::CBase64Coder coder(LumoTools::CBase64Coder::mimeBase64Alphabet, '=');
	TestSupport::ExpectOnlyNamedErrors(
	    {std::string(LumoTools::EncodeStringAsBase64("model data \x01\xff").c_str()), "QUJDRA=="}, 3000,
	    [&](const std::string& text) {
		    LObj::CMemoryFile file;
		    const bool decoded = coder.Decode(LObj::CString(text), file);
		    EXPECT_EQ(coder.IsEncodedString(LObj::CString(text)), decoded);
		    // DecodeStringAsBase64 throws on a text that is not valid, so it is called only once
		    // the check has passed.
		    if (LumoTools::IsCorrectBase64EncodedString(LObj::CString(text))) {
			    LumoTools::DecodeStringAsBase64(LObj::CString(text));
		    }
	    },
	    {});
}
