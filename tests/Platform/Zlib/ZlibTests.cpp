#include <Zlib/ZipArchive.h>
#include <Zlib/ZlibFile.h>

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace Zlib;
using LObj::CUnicodeString;

namespace {

std::vector<unsigned char> sampleBytes(int size)
{
	// Compressible but not trivial: words from a small alphabet with random lengths.
	std::mt19937 random(5);
	std::vector<unsigned char> bytes(size);
	for (auto& byte : bytes) {
		byte = static_cast<unsigned char>('a' + random() % 7);
	}
	return bytes;
}

std::vector<unsigned char> deflated(const std::vector<unsigned char>& bytes)
{
	LObj::CMemoryFile memory;
	CZlibFile zlib(4096);
	zlib.Open(&memory, CZlibFile::D_Write, CZlibFile::ZlibFormat);
	for (size_t done = 0; done < bytes.size(); done += 1000) {
		zlib.Write(bytes.data() + done, static_cast<int>(std::min<size_t>(1000, bytes.size() - done)));
	}
	zlib.Close();
	return {memory.GetBuffer().begin(), memory.GetBuffer().end()};
}

std::vector<unsigned char> inflated(LObj::CBaseFile& file)
{
	std::vector<unsigned char> result;
	unsigned char block[8192];
	for (int read = file.Read(block, sizeof(block)); read > 0; read = file.Read(block, sizeof(block))) {
		result.insert(result.end(), block, block + read);
	}
	return result;
}

class CZipFixture : public ::testing::Test
{
protected:
	std::filesystem::path folder =
	    std::filesystem::temp_directory_path() /
	    ("zlib-tests-" + std::to_string(getpid()) + "-" +
	     std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));

	void SetUp() override { std::filesystem::create_directories(folder); }
	void TearDown() override { std::filesystem::remove_all(folder); }

	// A ZIP with the given entries (a name ending in "/" is a folder).
	CUnicodeString makeZip(const std::string& name,
	                       const std::vector<std::pair<std::string, std::string>>& entries)
	{
		const std::string path = (folder / name).string();
		zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
		for (const auto& [entry, content] : entries) {
			EXPECT_EQ(zipOpenNewFileInZip64(zip, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
			                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1),
			          ZIP_OK);
			zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
			zipCloseFileInZip(zip);
		}
		zipClose(zip, nullptr);
		return LObj::UnicodeFromUtf8(path);
	}
	std::string bytesOf(const CUnicodeString& path)
	{
		std::ifstream in(LObj::Utf8FromUnicode(path), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}
	void overwrite(const CUnicodeString& path, const std::string& bytes)
	{
		std::ofstream(LObj::Utf8FromUnicode(path), std::ios::binary) << bytes;
	}
};

} // namespace

TEST(ZlibFileTests, MegabyteRoundTrip)
{
	const std::vector<unsigned char> bytes = sampleBytes(1 << 20);
	const std::vector<unsigned char> stream = deflated(bytes);
	EXPECT_LT(stream.size(), bytes.size());
	EXPECT_EQ(stream[0], 0x78); // the zlib header
	LObj::CMemoryFile memory(stream.data(), static_cast<int>(stream.size()));
	CZlibFile zlib(4096);
	zlib.Open(&memory, CZlibFile::D_Read, CZlibFile::ZlibFormat);
	EXPECT_EQ(inflated(zlib), bytes);
	EXPECT_TRUE(zlib.IsEndOfFile());
}

TEST(ZlibFileTests, DamagedStreamsRaise)
{
	const std::vector<unsigned char> bytes = sampleBytes(50000);
	const std::vector<unsigned char> buffer = deflated(bytes);
	const std::vector<std::vector<unsigned char>> damaged = {
	    {buffer.begin(), buffer.begin() + buffer.size() / 2}, // truncated
	    {buffer.begin(), buffer.end() - 2},                   // checksum cut
	    {},                                                   // empty
	    {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'},             // no header
	};
	std::vector<unsigned char> flipped = buffer;
	flipped[flipped.size() / 2] ^= 0x55;
	for (const auto& stream : {damaged[0], damaged[1], damaged[2], damaged[3], flipped}) {
		LObj::CMemoryFile memory(stream.data(), static_cast<int>(stream.size()));
		CZlibFile zlib(4096);
		zlib.Open(&memory, CZlibFile::D_Read, CZlibFile::ZlibFormat);
		try {
			inflated(zlib);
			ADD_FAILURE() << "no error for a stream of " << stream.size() << " bytes";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_ZLIB_BAD_DATA));
		}
	}
}

TEST_F(CZipFixture, ListsAndReadsEntries)
{
	const std::string large(300000, 'x');
	const CUnicodeString path =
	    makeZip("package.zip", {{"Description", "Tags: {}"}, {"models/", ""}, {"models/a.icp", large}});
	EXPECT_TRUE(CZipArchive::IsArchive(path));
	CZipArchive archive;
	archive.Open(path, 33);
	LObj::CArray<CUnicodeString> names;
	archive.GetContents(names);
	EXPECT_EQ(names, (LObj::CArray<CUnicodeString>{L"Description", L"models/", L"models/a.icp"}));
	// Two entries open at once read independently.
	std::unique_ptr<LObj::CBaseFile> first = archive.OpenFile(L"models/a.icp");
	std::unique_ptr<LObj::CBaseFile> second = archive.OpenFile(L"Description");
	EXPECT_EQ(first->GetLength(), 300000);
	const std::vector<unsigned char> description = inflated(*second);
	EXPECT_EQ(std::string(description.begin(), description.end()), "Tags: {}");
	EXPECT_EQ(inflated(*first).size(), large.size());
	EXPECT_THROW(archive.OpenFile(L"missing"), LObj::CInternalError);
}

TEST_F(CZipFixture, DamagedArchivesRaise)
{
	// Incompressible, so that the byte changed below lies in the entry's data.
	std::mt19937 random(11);
	std::string noise(100000, '\0');
	for (char& c : noise) {
		c = static_cast<char>(random());
	}
	const CUnicodeString path = makeZip("damaged.zip", {{"a.bin", noise}, {"b.bin", "short"}});
	const std::string bytes = bytesOf(path);

	const CUnicodeString truncated = LObj::UnicodeFromUtf8((folder / "truncated.zip").string());
	overwrite(truncated, bytes.substr(0, bytes.size() / 2));
	EXPECT_FALSE(CZipArchive::IsArchive(truncated));
	CZipArchive cut;
	EXPECT_THROW(cut.Open(truncated, 33), LObj::CCheckError);

	std::string corrupt = bytes;
	corrupt[5000] ^= 0x5A; // inside the first entry's data
	overwrite(path, corrupt);
	CZipArchive archive;
	archive.Open(path, 33);
	std::unique_ptr<LObj::CBaseFile> entry = archive.OpenFile(L"a.bin");
	try {
		inflated(*entry);
		FAIL() << "a corrupt entry read without error";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_ZLIB_BAD_DATA));
		EXPECT_EQ(error.Param(1), L"a.bin");
	}
	EXPECT_FALSE(CZipArchive::IsArchive(LObj::UnicodeFromUtf8((folder / "none.zip").string())));
	CZipArchive none;
	EXPECT_THROW(none.Open(LObj::UnicodeFromUtf8((folder / "none.zip").string()), 33), LObj::CFileException);
}
