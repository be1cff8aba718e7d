/*
 * Exercises the SHA-1 class through the routes that do not hand it a plain buffer: a file by name,
 * an already open file, a serialised object, and CHashingFile, which hashes bytes on their way to
 * or from another file. The expected digest comes from the sha1sum tool for named files and mostly
 * from ProcessData over the same bytes elsewhere. Digests are compared as upper-case hexadecimal
 * text, so the tool's output is converted to that form first.
 */
#include <Cobalt.HashingStreams.h>
#include <Cobalt.Sha1HashAlgorithm.h>

#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>

#include <TestFolder.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

using Cobalt::CSha1HashAlgorithm;

namespace {

std::string hexOf(const CSha1HashAlgorithm& sha)
{
	return LObj::Utf8FromUnicode(LObj::UnicodeStr(sha.GetResult()));
}

std::string hexOfBytes(const void* data, int size)
{
	CSha1HashAlgorithm sha;
	sha.ProcessData(data, size);
	return hexOf(sha);
}

std::string sha1sum(const LObj::CUnicodeString& path)
{
	FILE* pipe = popen(("sha1sum '" + LObj::Utf8FromUnicode(path) + "'").c_str(), "r");
	char line[256] = {};
	const bool read = pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr;
	if (pipe != nullptr) {
		pclose(pipe);
	}
	// The tool's line starts with 40 hexadecimal digits. When nothing could be read the result is
	// an empty string, which matches no digest, so the calling expectation fails instead of
	// passing unnoticed.
	std::string digest = read ? std::string(line, 40) : std::string();
	for (char& c : digest) {
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	}
	return digest;
}

// An object whose serialised form is a run of bytes.
class CBlob : public LObj::IObject
{
public:
	explicit CBlob(std::string bytes) : bytes(std::move(bytes)) {}
	void Serialize(LObj::CArchive& archive) override
	{
		// Only storing is supported, because there is no code here to load the bytes back.
		LOBJ_CHECK(archive.IsStoring());
		archive.SerializeVersion(1);
		archive.Write(bytes.data(), static_cast<int>(bytes.size()));
	}

private:
	std::string bytes;
};

// The same size and seed give the same bytes on each run, so a failure can be reproduced.
std::string randomBytes(int size, unsigned int seed)
{
	std::mt19937 random(seed);
	std::string bytes(static_cast<size_t>(size), '\0');
	for (char& c : bytes) {
		c = static_cast<char>(random());
	}
	return bytes;
}

} // namespace

TEST(HashFileTests, ProcessFileEqualsSha1sum)
{
	const TestSupport::CTestFolder folder("HashFileTests");
	// Covers the empty file, both sides of 65536 bytes, and a length that is no multiple of it:
	// 200001 is 3 * 65536 + 3393.
	for (const int size : {0, 1, 65535, 65536, 200001}) {
		const LObj::CUnicodeString name =
		    folder.Write(std::to_string(size), randomBytes(size, static_cast<unsigned int>(size)));
		CSha1HashAlgorithm byName;
		byName.ProcessFile(name);
		EXPECT_EQ(hexOf(byName), sha1sum(name)) << size;
	}
	// From the file's position to its end.
	const std::string content = randomBytes(70000, 3);
	LObj::CFile opened(folder.Write("content", content), LObj::OF_ReadExisting);
	// The skipped bytes must stay out of the digest: 70000 - 1000 leaves the 69000 compared below.
	opened.Seek(1000, LObj::CBaseFile::SP_Begin);
	CSha1HashAlgorithm rest;
	rest.ProcessFile(&opened);
	EXPECT_EQ(hexOf(rest), hexOfBytes(content.data() + 1000, 69000));

	CSha1HashAlgorithm missing;
	try {
		missing.ProcessFile(L"/nonexistent/folder/file.bin");
		FAIL();
	} catch (const LObj::CFileException& exception) {
		EXPECT_EQ(exception.Type(), LObj::FET_FileNotFound);
	}
	// The cast selects the overload that takes an open file.
	EXPECT_THROW(missing.ProcessFile(static_cast<LObj::CBaseFile*>(nullptr)), LObj::CInternalError);
}

TEST(HashFileTests, ProcessObjectEqualsTheHashOfTheArchiveBytes)
{
	// Sizes inside one archive buffer, across it, and well beyond: the buffered tail counts too.
	for (const int size : {0, 100, 4095, 5000, 20000}) {
		const LObj::CPtr<CBlob> blob(new CBlob(randomBytes(size, 11)));
		LObj::CMemoryFile stored;
		{
			LObj::CArchive archive(&stored, LObj::CArchive::store);
			blob->Serialize(archive);
			// Closing comes before the buffer is read, so that bytes still held by the archive are
			// in the expected digest.
			archive.Close();
		}
		CSha1HashAlgorithm sha;
		sha.ProcessObject(blob.Ptr());
		EXPECT_EQ(hexOf(sha), hexOfBytes(stored.GetBuffer().GetPtr(), stored.GetBuffer().Size())) << size;
	}
}

TEST(HashFileTests, HashingFilePassesBytesThrough)
{
	CSha1HashAlgorithm sha;
	// With no file behind it, reading yields 0 bytes and flushing is accepted, while asking for
	// the length, seeking and writing throw.
	Cobalt::CHashingFile detached(&sha, nullptr);
	EXPECT_EQ(detached.GetFileName(), L"CHashingFile");
	char buffer[8];
	EXPECT_EQ(detached.Read(buffer, 8), 0);
	EXPECT_THROW(detached.GetLength(), LObj::CInternalError);
	EXPECT_THROW(detached.Seek(0, LObj::CBaseFile::SP_Begin), LObj::CInternalError);
	EXPECT_THROW(detached.Write(nullptr, 1), LObj::CInternalError);
	EXPECT_NO_THROW(detached.Flush());
	// None of the calls above, the rejected write included, may have added to the hash.
	EXPECT_EQ(hexOf(sha), hexOfBytes("", 0));

	// Written bytes are hashed and reach the file; read bytes are hashed in the order read.
	LObj::CMemoryFile memory(L"memory.bin");
	CSha1HashAlgorithm written;
	Cobalt::CHashingFile writer(&written, &memory);
	EXPECT_EQ(writer.GetFileName(), L"memory.bin");
	writer.Write("abc", 3);
	EXPECT_EQ(hexOf(written), "A9993E364706816ABA3E25717850C26C9CD0D89D");
	EXPECT_EQ(memory.GetLength(), 3);
	// Both wrappers share the position of the one memory file, so this seek makes the reader start
	// at 'b' and get 2 of the 8 bytes it asks for.
	writer.Seek(1, LObj::CBaseFile::SP_Begin);
	CSha1HashAlgorithm read;
	Cobalt::CHashingFile reader(&read, &memory);
	EXPECT_EQ(reader.Read(buffer, 8), 2);
	EXPECT_EQ(reader.Read(buffer, 8), 0);
	EXPECT_EQ(hexOf(read), hexOfBytes("bc", 2));
}
