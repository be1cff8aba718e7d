/*
 * Checks how CBinaryEncoder turns strings into vectors of binary digits, how it survives storing
 * and loading, and which errors damaged input raises. Distinct built values get codes from 2 up in
 * ascending order, a value the encoder was not built with gets 1, and the lowest digit comes
 * first. The helpers form a round trip: archived collects the bytes a callback writes, encoderFile
 * uses it to make files by hand, loaded reads bytes back, and encoded or codeOf exposes the digits
 * for comparison.
 */
#include <BinaryEncoder.h>

#include <Cobalt.ModelDataLoaders.h>
#include <MutationFuzzer.h>

#include <LObj/File.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

using KelpML::CBinaryEncoder;
using LObj::CUnicodeString;

namespace {

// Copied into a std::vector so that the expectations can compare it with a literal list of digits.
std::vector<float> encoded(const CBinaryEncoder& encoder, const CUnicodeString& value)
{
	const KelpML::CFloatVector vector = encoder.Encode(value);
	return std::vector<float>(vector.GetPtr(), vector.GetPtr() + vector.Size());
}

// The code number that a vector of binary digits stands for.
int codeOf(const CBinaryEncoder& encoder, const CUnicodeString& value)
{
	const std::vector<float> bits = encoded(encoder, value);
	int code = 0;
	for (size_t bit = 0; bit < bits.size(); bit++) {
		EXPECT_TRUE(bits[bit] == 0.f || bits[bit] == 1.f);
		// Digit i weighs 2^i: {0, 1, 0} gives 1 << 1 = 2. A digit that is neither 0 nor 1 has
		// already failed the expectation above and counts as 0 here.
		code |= bits[bit] == 1.f ? 1 << bit : 0;
	}
	return code;
}

// Runs the callback on a storing archive over memory. The archive is closed before the buffer is
// taken, so that nothing it still holds is missing from the bytes.
LObj::CArray<unsigned char> archived(const std::function<void(LObj::CArchive&)>& write)
{
	LObj::CMemoryFile file;
	LObj::CArchive archive(&file, LObj::CArchive::store);
	write(archive);
	archive.Close();
	return file.GetBuffer();
}

// The file name given here comes back as parameter 0 of load errors, where expectCheckError looks
// for it; change both together.
LObj::CPtr<CBinaryEncoder> loaded(const LObj::CArray<unsigned char>& bytes)
{
	LObj::CMemoryFile file(bytes.GetPtr(), bytes.Size(), L"Test.encoder");
	return Cobalt::SerializedObjectLoader<CBinaryEncoder, LObj::CArchive>(file);
}

// An encoder file written by hand: version, bit count, then one value with the given code words.
LObj::CArray<unsigned char> encoderFile(int version, int bitsCount, const CUnicodeString& value,
                                        const std::vector<int32_t>& words)
{
	return archived([&](LObj::CArchive& archive) {
		archive.WriteSmallValue(version);
		archive.WriteSmallValue(bitsCount);
		// The 1 is the number of values that follow. The word count is cast because size_t would
		// not have the four-byte width of the format.
		archive << int32_t{1} << value << static_cast<int32_t>(words.size());
		for (int32_t word : words) {
			archive << word;
		}
	});
}

// Passes only when the action raises a CCheckError of the given kind that names the file.
// Exceptions of other types are not caught and fail the calling test.
void expectCheckError(const std::function<void()>& action, const LObj::CError& error)
{
	try {
		action();
		ADD_FAILURE() << "no error raised";
	} catch (const LObj::CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.what();
		EXPECT_EQ(raised.Param(0), L"Test.encoder");
	}
}

} // namespace

TEST(BinaryEncoderTests, CodesOfBuiltValues)
{
	// The repeated "a" takes one code: "a" is 2, digits 0 1 0, and "b" is 3, digits 1 1 0,
	// whatever the order of the input.
	const CBinaryEncoder encoder({L"b", L"a", L"a", L""});
	EXPECT_EQ(encoder.GetBitsCount(), 3);
	EXPECT_EQ(encoded(encoder, L"a"), (std::vector<float>{0, 1, 0}));
	EXPECT_EQ(encoded(encoder, L"b"), (std::vector<float>{1, 1, 0}));
	EXPECT_EQ(encoded(encoder, L"never seen"), (std::vector<float>{1, 0, 0}));
	EXPECT_EQ(encoded(encoder, L""), (std::vector<float>{0, 0, 0}));

	// Without values one digit is left, which is enough for code 1 of an unseen string.
	const CBinaryEncoder empty(LObj::CArray<CUnicodeString>{});
	EXPECT_EQ(empty.GetBitsCount(), 1);
	EXPECT_EQ(encoded(empty, L"anything"), (std::vector<float>{1}));
	EXPECT_EQ(encoded(empty, L""), (std::vector<float>{0}));
}

TEST(BinaryEncoderTests, BitCountGrowsPastExactPowers)
{
	// Given in descending order, so that codes following the input order instead of the sorted
	// order would fail.
	LObj::CArray<CUnicodeString> values{L"f", L"e", L"d", L"c", L"b", L"a"};
	const CBinaryEncoder six(values);
	EXPECT_EQ(six.GetBitsCount(), 3);
	// Codes 2 to 7 in ascending order of the values.
	const wchar_t* const sorted[] = {L"a", L"b", L"c", L"d", L"e", L"f"};
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(codeOf(six, sorted[i]), i + 2) << i;
	}
	// The seventh value gets code 8, binary 1000, the first that does not fit in three digits. "h"
	// was not built in and stays at 1.
	values.Add(L"g");
	const CBinaryEncoder seven(values);
	EXPECT_EQ(seven.GetBitsCount(), 4);
	EXPECT_EQ(codeOf(seven, L"g"), 8);
	EXPECT_EQ(codeOf(seven, L"h"), 1);
}

TEST(BinaryEncoderTests, StoredAndLoadedEncodesAlike)
{
	const LObj::CArray<CUnicodeString> values{L"Canon EOS 5D", L"NIKON D70", L"iPhone 6", L"", L"3"};
	CBinaryEncoder encoder(values);
	const LObj::CPtr<CBinaryEncoder> read =
	    loaded(archived([&](LObj::CArchive& a) { encoder.Serialize(a); }));
	EXPECT_EQ(read->GetBitsCount(), encoder.GetBitsCount());
	for (const CUnicodeString& value :
	     {CUnicodeString(L"Canon EOS 5D"), CUnicodeString(L"NIKON D70"), CUnicodeString(L"iPhone 6"),
	      CUnicodeString(L"3"), CUnicodeString(L""), CUnicodeString(L"other")}) {
		EXPECT_EQ(encoded(*read, value), encoded(encoder, value)) << LObj::Utf8FromUnicode(value);
	}
}

TEST(BinaryEncoderTests, FileForms)
{
	// Trailing zero words read as if they were not there.
	const LObj::CPtr<CBinaryEncoder> padded = loaded(encoderFile(0, 3, L"a", {2, 0, 0}));
	const LObj::CPtr<CBinaryEncoder> plain = loaded(encoderFile(0, 3, L"a", {2}));
	// The word 2 is binary 010, read from the lowest digit.
	EXPECT_EQ(encoded(*padded, L"a"), (std::vector<float>{0, 1, 0}));
	EXPECT_EQ(encoded(*plain, L"a"), encoded(*padded, L"a"));

	// Version 0 is the one accepted in this test, so 1 is refused by its number before the
	// otherwise valid contents matter.
	expectCheckError([] { loaded(encoderFile(1, 3, L"a", {2})); }, LObj::ERR_BAD_ARCHIVE_VERSION);
	expectCheckError([] { loaded(encoderFile(0, 3, L"a", {-1})); }, LObj::ERR_BAD_ARCHIVE);
	// A code bit outside the encoded vector, or a bit count no encoder has.
	expectCheckError([] { loaded(encoderFile(0, 3, L"a", {8})); }, LObj::ERR_BAD_ARCHIVE);
	// Each word carries 32 bits, so a 1 in the second word is bit 32 of the code, far past the
	// three digits; the 8 above is bit 3, just past them.
	expectCheckError([] { loaded(encoderFile(0, 3, L"a", {0, 1})); }, LObj::ERR_BAD_ARCHIVE);
	// The accepted bit counts are 1 to 32; 0 and 33 lie just outside on either side.
	expectCheckError([] { loaded(encoderFile(0, 0, L"a", {})); }, LObj::ERR_BAD_ARCHIVE);
	expectCheckError([] { loaded(encoderFile(0, 33, L"a", {1})); }, LObj::ERR_BAD_ARCHIVE);
	LObj::CArray<unsigned char> cut = encoderFile(0, 3, L"a", {2});
	// Two bytes less leaves half of the last four-byte code word, so the read runs into the end of
	// the file and raises a file error, not a check error.
	cut.SetSize(cut.Size() - 2);
	EXPECT_THROW(loaded(cut), LObj::CFileException);
}

TEST(BinaryEncoderTests, UnbuiltEncoderDoesNotEncode)
{
	const CBinaryEncoder unbuilt;
	// A bit count of -1 marks an encoder that was default constructed and never given values.
	EXPECT_EQ(unbuilt.GetBitsCount(), -1);
	EXPECT_THROW(unbuilt.Encode(L"a"), LObj::CInternalError);
	// Its archive form (the bytes 00 ff ffffffff 00000000) encodes nothing: no file may hold it.
	CBinaryEncoder copy;
	// Storing an unbuilt encoder raises nothing; it is the loader that refuses the bit count of
	// -1.
	const auto bytes = archived([&](LObj::CArchive& a) { copy.Serialize(a); });
	EXPECT_EQ(bytes, (LObj::CArray<unsigned char>{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}));
	try {
		loaded(bytes);
		ADD_FAILURE() << "an unbuilt encoder was read";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(LObj::ERR_BAD_ARCHIVE));
	}
}

// Mutated encoder files load and encode every value as digits of their bit count, or raise archive
// errors.
TEST(BinaryEncoderTests, MutatedFilesEncodeOrRaiseArchiveErrors)
{
	const LObj::CArray<CUnicodeString> values{L"Canon EOS 5D", L"NIKON D70", L"iPhone 6", L"", L"3"};
	CBinaryEncoder encoder(values);
	const LObj::CArray<unsigned char> bytes = archived([&](LObj::CArchive& a) { encoder.Serialize(a); });
	TestSupport::ExpectOnlyNamedErrors(
	    {TestSupport::AsString(bytes)}, 3000,
	    [&](const std::string& mutated) {
		    const LObj::CPtr<CBinaryEncoder> read = loaded(TestSupport::AsArray(mutated));
		    // ASSERT_TRUE returns from this callback only, skipping the encoding for this one
		    // mutated input.
		    ASSERT_TRUE(read->GetBitsCount() >= 1 && read->GetBitsCount() <= 32);
		    for (const CUnicodeString& value : {values[0], values[3], CUnicodeString(L"other")}) {
			    const std::vector<float> bits = encoded(*read, value);
			    EXPECT_EQ(static_cast<int>(bits.size()), read->GetBitsCount());
			    EXPECT_TRUE(
			        std::all_of(bits.begin(), bits.end(), [](float bit) { return bit == 0 || bit == 1; }));
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}
