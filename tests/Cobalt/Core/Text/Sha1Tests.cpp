/*
 * Checks SHA-1 over memory buffers: against fixed digests, against the sha1sum tool for each
 * length up to 10000, and against itself when the input is cut up differently. The helpers turn a
 * result into upper-case hexadecimal text, which is also the form the tool's digests are brought
 * to. Reading a result must not disturb the running hash, and several tests rely on that.
 */
#include <Cobalt.Sha1HashAlgorithm.h>

#include <LObj/Errors.h>

#include <TestFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using Cobalt::CSha1HashAlgorithm;

namespace {

std::string hexOf(const CSha1HashAlgorithm& sha)
{
	return LObj::Utf8FromUnicode(LObj::UnicodeStr(sha.GetResult()));
}

std::string digestOf(const std::string& data)
{
	CSha1HashAlgorithm sha;
	sha.ProcessData(data.data(), static_cast<int>(data.size()));
	return hexOf(sha);
}

std::string upper(std::string text)
{
	for (char& c : text) {
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	}
	return text;
}

} // namespace

TEST(Sha1Tests, StandardVectors)
{
	EXPECT_EQ(digestOf(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
	EXPECT_EQ(digestOf("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
	EXPECT_EQ(digestOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
	          "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
	EXPECT_EQ(digestOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmno"
	                   "pqrlmnopqrsmnopqrstnopqrstu"),
	          "A49B2446A02C645BF419F995B67091253A04A259");
	EXPECT_EQ(digestOf(std::string(1000000, 'a')), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

TEST(Sha1Tests, ResultsAreRepeatableAndIncremental)
{
	CSha1HashAlgorithm sha;
	// A null pointer is accepted as long as the length is 0, and it adds nothing.
	sha.ProcessData(nullptr, 0);
	sha.ProcessData("ab", 2);
	EXPECT_EQ(hexOf(sha), digestOf("ab"));
	// Asking twice gives the same digest, and the "c" added next still continues from "ab", so
	// taking a result does not finish the hash.
	EXPECT_EQ(hexOf(sha), digestOf("ab"));
	sha.ProcessData("c", 1);
	EXPECT_EQ(hexOf(sha), "A9993E364706816ABA3E25717850C26C9CD0D89D");

	LObj::CArray<unsigned char> bytes;
	// Deliberately the wrong size: GetResult must set the array to the 20 bytes of a digest.
	bytes.SetSize(50);
	sha.GetResult(bytes);
	ASSERT_EQ(bytes.Size(), 20);
	EXPECT_EQ(bytes[0], 0xA9);
	EXPECT_EQ(bytes[19], 0x9D);

	sha.Reset();
	EXPECT_EQ(hexOf(sha), digestOf(""));
	EXPECT_THROW(sha.ProcessData(nullptr, 1), LObj::CInternalError);
	EXPECT_THROW(sha.ProcessData("x", -1), LObj::CInternalError);
	// The two rejected calls must leave the state as Reset left it.
	EXPECT_EQ(hexOf(sha), digestOf(""));
}

// Every length from 0 to 10,000 bytes of random data, fed whole and in random chunks, against the
// sha1sum tool (one run over all the files).
TEST(Sha1Tests, AgreesWithSha1sumOnRandomData)
{
	constexpr int MaxLength = 10000;
	std::mt19937 random(2024);
	std::vector<char> data(MaxLength);
	for (char& byte : data) {
		byte = static_cast<char>(random());
	}
	const TestSupport::CTestFolder folder("Sha1Tests");
	for (int length = 0; length <= MaxLength; length++) {
		// The file name is the length in decimal, which lets each line of the tool's output be
		// matched to its input in whatever order the shell lists the files.
		folder.Write(std::to_string(length), std::string(data.data(), length));
	}
	const std::string command = "cd '" + folder.Root().string() + "' && sha1sum -- *";
	FILE* pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	std::vector<std::string> expected(MaxLength + 1);
	char line[256];
	int lines = 0;
	while (std::fgets(line, sizeof(line), pipe) != nullptr) {
		const std::string text(line);
		// A line holds 40 digits, two separator characters and then the name, so the name starts
		// at offset 42.
		const int length = std::stoi(text.substr(42));
		expected[length] = upper(text.substr(0, 40));
		lines++;
	}
	ASSERT_EQ(pclose(pipe), 0);
	// Together with the exit status this shows that the tool covered all 10001 files before its
	// digests are used.
	ASSERT_EQ(lines, MaxLength + 1);

	for (int length = 0; length <= MaxLength; length++) {
		CSha1HashAlgorithm whole;
		whole.ProcessData(data.data(), length);
		ASSERT_EQ(hexOf(whole), expected[length]) << length;

		CSha1HashAlgorithm chunked;
		for (int done = 0; done < length;) {
			// Chunks are 0 to 149 bytes long, so they may be empty, stay inside a 64-byte block or
			// cross one or two block ends. An empty chunk makes no progress, and the loop simply
			// draws again.
			const int chunk = std::min(length - done, static_cast<int>(random() % 150));
			chunked.ProcessData(data.data() + done, chunk);
			done += chunk;
		}
		ASSERT_EQ(hexOf(chunked), expected[length]) << length;
	}
}

// The lengths sit where the padding changes. SHA-1 appends one marker byte and an 8-byte length,
// so 55 bytes fill one block exactly (55 + 1 + 8 = 64) and 56 need a second; 119 and 120 are the
// same step one block later.
TEST(Sha1Tests, BlockBoundariesByteByByte)
{
	for (const int length : {55, 56, 63, 64, 65, 119, 120, 128}) {
		const std::string data(length, 'q');
		CSha1HashAlgorithm bytewise;
		for (const char c : data) {
			bytewise.ProcessData(&c, 1);
		}
		EXPECT_EQ(hexOf(bytewise), digestOf(data)) << length;
	}
}
