/*
 * Converts file contents to Base64 text and back through a 64-character alphabet and its reverse
 * table, in which -1 marks characters outside the alphabet. Encode reads the file in chunks of
 * whole three-byte groups, so a partial group arises only at the end. Decode treats the last group
 * apart and collects its bytes in a buffer that must be flushed before each return. The string
 * functions at the end wrap both in a memory file with the MIME alphabet and '='.
 */
#include <LumoTools.Base64Coder.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace LumoTools {

const char mimeBase64Symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const LObj::CString CBase64Coder::mimeBase64Alphabet(mimeBase64Symbols);

namespace {

constexpr int AlphabetSize = 64;
// Whole groups of three bytes read and four characters written per step of Encode.
constexpr int EncodeChunk = 3 * 4096;
// A multiple of three, so 4096 decoded groups fill the buffer exactly.
constexpr int DecodeChunk = 3 * 4096;

// Zero is excluded because a padding of 0 means no padding.
bool isSevenBit(char c)
{
	const auto code = static_cast<unsigned char>(c);
	return code > 0 && code < 128;
}

// Bytes collected for the file and written in large pieces.
class COutput
{
public:
	explicit COutput(LObj::CBaseFile& file) : file(file) {}
	void Add(const unsigned char* bytes, int count)
	{
		// Flushing first keeps the copy inside the buffer, provided count itself is at most
		// DecodeChunk.
		if (size + count > DecodeChunk) {
			Flush();
		}
		std::memcpy(buffer + size, bytes, static_cast<size_t>(count));
		size += count;
	}
	// There is no destructor to do this, so bytes still buffered are lost unless the caller
	// flushes.
	void Flush()
	{
		if (size > 0) {
			file.Write(buffer, size);
			size = 0;
		}
	}

private:
	LObj::CBaseFile& file;
	unsigned char buffer[DecodeChunk];
	int size = 0;
};

} // namespace

CBase64Coder::CBase64Coder(const LObj::CString& alphabet, char padding) : alphabet(alphabet), padding(padding)
{
	LOBJ_CHECK(alphabet.Length() == AlphabetSize);
	decodingTable.Add(-1, 256);
	for (int i = 0; i < AlphabetSize; i++) {
		const char c = alphabet[i];
		// Earlier characters are already in the table, so a non-negative value here means a
		// duplicate.
		LOBJ_CHECK(isSevenBit(c) && valueOf(c) < 0);
		decodingTable[static_cast<unsigned char>(c)] = i;
	}
	// Checked after the table is filled, so that a padding character taken from the alphabet is
	// caught.
	LOBJ_CHECK(padding == 0 || (isSevenBit(padding) && valueOf(padding) < 0));
}

LObj::CString CBase64Coder::Encode(LObj::CBaseFile& file) const
{
	const int64_t fileLength = file.GetLength();
	LOBJ_CHECK(fileLength >= 0 && fileLength <= INT32_MAX);
	const int length = static_cast<int>(fileLength);
	LObj::CString text;
	// An upper bound: 4 bytes reserve 8 characters, enough for two groups.
	text.reserve(4 * (static_cast<size_t>(length) / 3 + 1));
	const char* symbols = alphabet.Ptr();
	unsigned char chunk[EncodeChunk];
	for (int done = 0; done < length;) {
		const int wanted = std::min(EncodeChunk, length - done);
		// Read may deliver less than asked, so the chunk is filled in a loop; the groups below
		// rely on it being full. A file that ends before its stated length fails the check.
		for (int got = 0; got < wanted;) {
			const int read = file.Read(chunk + got, wanted - got);
			LOBJ_CHECK(read > 0);
			got += read;
		}
		done += wanted;
		int i = 0;
		for (; i + 3 <= wanted; i += 3) {
			const unsigned int bits = (chunk[i] << 16) | (chunk[i + 1] << 8) | chunk[i + 2];
			const char group[4] = {symbols[bits >> 18], symbols[(bits >> 12) & 63], symbols[(bits >> 6) & 63],
			                       symbols[bits & 63]};
			text.append(group, 4);
		}
		// Only the last chunk can end in a partial group.
		if (i < wanted) {
			// One or two bytes remain, and the missing ones count as zero bits. The single byte
			// 0x4D gives the values 19 and 16, so "TQ" in the MIME alphabet, then "==" when
			// padding is set.
			const bool two = wanted - i == 2;
			const unsigned int bits = (chunk[i] << 16) | (two ? chunk[i + 1] << 8 : 0);
			text += symbols[bits >> 18];
			text += symbols[(bits >> 12) & 63];
			if (two) {
				text += symbols[(bits >> 6) & 63];
			}
			if (padding != 0) {
				text.append(two ? 1 : 2, padding);
			}
		}
	}
	return text;
}

bool CBase64Coder::Decode(const LObj::CString& text, LObj::CBaseFile& file) const
{
	const int length = text.Length();
	// With padding the length must be a multiple of four. Without it a remainder of 2 or 3 is a
	// short last group, but a remainder of 1 carries only six bits, less than a byte.
	if (length % 4 != 0 && (padding != 0 || length % 4 == 1)) {
		return false;
	}
	// The last-group code below needs at least one character.
	if (length == 0) {
		return true;
	}
	COutput output(file);
	const char* chars = text.Ptr();
	// Every group but the last holds four alphabet characters.
	const int lastGroup = (length - 1) / 4 * 4;
	for (int i = 0; i < lastGroup; i += 4) {
		const int a = valueOf(chars[i]);
		const int b = valueOf(chars[i + 1]);
		const int c = valueOf(chars[i + 2]);
		const int d = valueOf(chars[i + 3]);
		// One -1 makes the whole OR negative, so a single test covers four characters. Padding has
		// no table value either and is refused in these groups.
		if ((a | b | c | d) < 0) {
			output.Flush();
			return false;
		}
		const unsigned int bits = (a << 18) | (b << 12) | (c << 6) | d;
		const unsigned char bytes[3] = {static_cast<unsigned char>(bits >> 16),
		                                static_cast<unsigned char>(bits >> 8),
		                                static_cast<unsigned char>(bits)};
		output.Add(bytes, 3);
	}
	// The last group: 2 to 4 characters, with padding in place of the missing ones when it is set.
	int count = length - lastGroup;
	// Reading index 3 is within the text, since a set padding implies a length divisible by four.
	// For "TQ==" count becomes 2; a group of more padding than that fails in the loop below.
	if (padding != 0 && chars[lastGroup + 3] == padding) {
		count = chars[lastGroup + 2] == padding ? 2 : 3;
	}
	int values[4] = {0, 0, 0, 0};
	for (int k = 0; k < count; k++) {
		values[k] = valueOf(chars[lastGroup + k]);
		if (values[k] < 0) {
			output.Flush();
			return false;
		}
	}
	// Bits beyond the decoded bytes are ignored.
	const unsigned int bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
	const unsigned char bytes[3] = {static_cast<unsigned char>(bits >> 16),
	                                static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
	// n characters yield n - 1 bytes: "TQ" gives the bits 0x4D0000, of which only 0x4D is written.
	output.Add(bytes, count - 1);
	output.Flush();
	return true;
}

// Applies the same length and padding rules as Decode, so the two must be changed together.
bool CBase64Coder::IsEncodedString(const LObj::CString& text) const
{
	int length = text.Length();
	if (length % 4 != 0) {
		if (padding != 0 || length % 4 == 1) {
			return false;
		}
	} else if (padding != 0 && length > 0 && text[length - 1] == padding) {
		// At most two padding characters are dropped; a third stays in the range and fails the
		// alphabet test.
		length -= length >= 2 && text[length - 2] == padding ? 2 : 1;
	}
	return std::all_of(text.begin(), text.begin() + length, [this](char c) { return valueOf(c) >= 0; });
}

LObj::CString EncodeStringAsBase64(const LObj::CString& text)
{
	LObj::CMemoryFile file;
	file.Write(text.Ptr(), text.Length());
	// Encode reads from the current position but expects the file's full length, so the position
	// must go back to the start after writing.
	file.SeekToBegin();
	return CBase64Coder(CBase64Coder::mimeBase64Alphabet, '=').Encode(file);
}

LObj::CString DecodeStringAsBase64(const LObj::CString& text)
{
	if (text.IsEmpty()) {
		return {};
	}
	LObj::CMemoryFile file;
	LOBJ_CHECK(CBase64Coder(CBase64Coder::mimeBase64Alphabet, '=').Decode(text, file));
	const LObj::CArray<unsigned char>& bytes = file.GetBuffer();
	// Without a zero byte the search returns the end, and all bytes are kept.
	const auto end = std::find(bytes.begin(), bytes.end(), 0);
	return LObj::CString(bytes.begin(), end);
}

bool IsCorrectBase64EncodedString(const LObj::CString& text)
{
	return CBase64Coder(CBase64Coder::mimeBase64Alphabet, '=').IsEncodedString(text);
}

} // namespace LumoTools
