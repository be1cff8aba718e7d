/*
 * Tests compressed streams and zip archives on good, damaged and mutated data. Stream tests
 * compress sample bytes into memory with deflated and read them back with inflated; archive tests
 * write a zip file to a test folder, open it and read its entries through the same inflated.
 * Damage must surface as an LObj::CCheckError, while a missing file or an unknown entry name
 * raises a different type. Some damage is found when the archive is opened, some only when the
 * entry's data are read.
 */
#include <Zlib/ZipArchive.h>
#include <Zlib/ZlibFile.h>

#include <MutationFuzzer.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <random>

using namespace Zlib;
using LObj::CUnicodeString;

namespace {

std::vector<unsigned char> sampleBytes(int size)
{
	// Compressible but not trivial: words from a small alphabet with random lengths.
	std::mt19937 random(5);
	// Each byte is one of the seven letters a to g, which is under 3 bits of information, so
	// deflate can shrink the data. The fixed seed gives the same bytes in each run.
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
	// Writes portions of 1000 bytes, with a shorter last one, so that portions do not line up with
	// the 4096 passed to the constructor. For 50000 bytes that is 50 calls; for empty input there
	// are none.
	for (size_t done = 0; done < bytes.size(); done += 1000) {
		zlib.Write(bytes.data() + done, static_cast<int>(std::min<size_t>(1000, bytes.size() - done)));
	}
	// The stream is complete only after Close, so the memory file must not be copied before it.
	zlib.Close();
	return {memory.GetBuffer().begin(), memory.GetBuffer().end()};
}

std::vector<unsigned char> inflated(LObj::CBaseFile& file)
{
	std::vector<unsigned char> result;
	unsigned char block[8192];
	// Reads until a call returns no bytes. Damage is not seen here as a return value; it leaves
	// this function as an exception.
	for (int read = file.Read(block, sizeof(block)); read > 0; read = file.Read(block, sizeof(block))) {
		result.insert(result.end(), block, block + read);
	}
	return result;
}

// GoogleTest builds a new fixture for each test, so each one has its own folder object.
class CZipFixture : public ::testing::Test
{
protected:
	const TestSupport::CTestFolder files{"zlib-tests"};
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
	// Flips four bits in the middle of the stream and leaves its length unchanged, so the damage
	// cannot be told from the size.
	flipped[flipped.size() / 2] ^= 0x55;
	for (const auto& stream : {damaged[0], damaged[1], damaged[2], damaged[3], flipped}) {
		LObj::CMemoryFile memory(stream.data(), static_cast<int>(stream.size()));
		CZlibFile zlib(4096);
		// Open is outside the try block: even for the empty stream it has to succeed, and the
		// error must come from reading.
		zlib.Open(&memory, CZlibFile::D_Read, CZlibFile::ZlibFormat);
		try {
			inflated(zlib);
			ADD_FAILURE() << "no error for a stream of " << stream.size() << " bytes";
		} catch (const LObj::CCheckError& error) {
			// With the checksum cut the data themselves are whole, so this case passes only if the
			// reader insists on the complete trailer.
			EXPECT_TRUE(error.Is(ERR_ZLIB_BAD_DATA));
		}
	}
}

TEST_F(CZipFixture, ListsAndReadsEntries)
{
	const std::string large(300000, 'x');
	const CUnicodeString path = files.WriteZip(
	    "package.zip", {{"Description", "Tags: {}"}, {"models/", ""}, {"models/a.icp", large}});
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
	// The second entry is read to its end before the first is touched; a read position shared
	// between them would spoil the 300000 bytes expected below.
	const std::vector<unsigned char> description = inflated(*second);
	EXPECT_EQ(std::string(description.begin(), description.end()), "Tags: {}");
	EXPECT_EQ(inflated(*first).size(), large.size());
	// An unknown name is reported as CInternalError, apart from the CCheckError used for bad data.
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
	const CUnicodeString path = files.WriteZip("damaged.zip", {{"a.bin", noise}, {"b.bin", "short"}});
	const std::string bytes = files.Read("damaged.zip");

	const CUnicodeString truncated = files.Path("truncated.zip");
	// A zip file is recognised by the end record at its tail, which the cut removes, so both
	// IsArchive and Open must refuse it.
	files.Write("truncated.zip", bytes.substr(0, bytes.size() / 2));
	EXPECT_FALSE(CZipArchive::IsArchive(truncated));
	CZipArchive cut;
	EXPECT_THROW(cut.Open(truncated, 33), LObj::CCheckError);

	std::string corrupt = bytes;
	corrupt[5000] ^= 0x5A; // inside the first entry's data
	files.Write("damaged.zip", corrupt);
	CZipArchive archive;
	// Opening still succeeds, because the directory at the end of the file is unharmed; the
	// changed byte shows up only when a.bin is read.
	archive.Open(path, 33);
	std::unique_ptr<LObj::CBaseFile> entry = archive.OpenFile(L"a.bin");
	try {
		inflated(*entry);
		FAIL() << "a corrupt entry read without error";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_ZLIB_BAD_DATA));
		// The error carries the entry's name, so a message can tell which part of the archive is
		// damaged.
		EXPECT_EQ(error.Param(1), L"a.bin");
	}
	EXPECT_FALSE(CZipArchive::IsArchive(files.Path("none.zip")));
	CZipArchive none;
	// A file that does not exist is a file error, not bad archive data.
	EXPECT_THROW(none.Open(files.Path("none.zip"), 33), LObj::CFileException);
}

TEST_F(CZipFixture, StoredEntryIsCheckedWithItsLastByte)
{
	// Python's zipfile, ZIP_STORED: "m.bin" holding "model bytes"; its data are bytes 35 to 45.
	const std::string archiveBytes = TestSupport::FromHex(
	    "504b030414000000000098949b5d2ddcae750b0000000b000000050000006d2e62696e6d6f64656c206279746573504b01"
	    "02140314000000000098949b5d2ddcae750b0000000b0000000500000000000000000000008001000000006d2e62696e50"
	    "4b05060000000001000100330000002e0000000000");
	for (const bool damaged : {false, true}) {
		SCOPED_TRACE(damaged ? "damaged" : "intact");
		std::string bytes = archiveBytes;
		if (damaged) {
			// Turns the final 's' into 'r', so the data no longer match the checksum stored in the
			// headers. The offset follows from a 30-byte header, a 5-byte name and 11 data bytes:
			// 30 + 5 + 11 - 1 = 45.
			bytes[45] ^= 1; // the last data byte
		}
		CZipArchive archive;
		archive.Open(files.Write("stored.zip", bytes), 33);
		std::unique_ptr<LObj::CBaseFile> entry = archive.OpenFile(L"m.bin");
		ASSERT_EQ(entry->GetLength(), 11);
		char data[11];
		if (damaged) {
			// The read that delivers the last byte must itself fail. A caller that asks for
			// exactly the entry's length never makes another read that could report the damage.
			EXPECT_THROW(entry->Read(data, 11), LObj::CCheckError);
			continue;
		}
		EXPECT_EQ(entry->Read(data, 10), 10);
		EXPECT_FALSE(entry->IsEndOfFile());
		EXPECT_EQ(entry->Read(data + 10, 1), 1);
		// The end is reported as soon as the last byte is out, without waiting for a read that
		// returns 0.
		EXPECT_TRUE(entry->IsEndOfFile());
		EXPECT_EQ(std::string(data, 11), "model bytes");
		EXPECT_EQ(entry->Read(data, 1), 0);
	}
}

TEST_F(CZipFixture, ArchiveWithoutEntries)
{
	// The end record alone, as Python's zipfile writes an empty archive; then with a comment.
	const std::string endRecord = TestSupport::FromHex("504b0506000000000000000000000000000000000000");
	std::string commented = endRecord;
	// The end record has 22 bytes, and its last two hold the comment length, low byte first.
	// Setting byte 20 to 3 announces the three characters of "abc".
	commented[20] = 3;
	for (const std::string& bytes : {endRecord, commented + "abc"}) {
		const CUnicodeString path = files.Write("empty.zip", bytes);
		EXPECT_TRUE(CZipArchive::IsArchive(path));
		CZipArchive archive;
		archive.Open(path, 33);
		EXPECT_TRUE(archive.IsOpen());
		// The array starts with an entry to show that GetContents replaces old contents and does
		// not append to them.
		LObj::CArray<CUnicodeString> names{L"stale"};
		archive.GetContents(names);
		EXPECT_TRUE(names.IsEmpty());
		archive.Close();
		EXPECT_FALSE(archive.IsOpen());
	}
	// A comment length that does not match, or an entry count, is no empty archive.
	for (const std::string& bytes :
	     {commented, TestSupport::FromHex("504b0506000000000100010000000000000000000000")}) {
		// The first input announces three comment bytes that are not there; the second claims one
		// entry but gives the directory a size of zero.
		const CUnicodeString path = files.Write("bad.zip", bytes);
		EXPECT_FALSE(CZipArchive::IsArchive(path));
		CZipArchive archive;
		EXPECT_THROW(archive.Open(path, 33), LObj::CCheckError);
	}
}

TEST_F(CZipFixture, MutatedArchivesRaiseOnlyBadData)
{
	files.WriteZip(
	    "sample.zip",
	    {{"Description", "Tags: {}"}, {"models/", ""}, {"models/a.icp", std::string(3000, 'x') + "end"}});
	TestSupport::ExpectOnlyNamedErrors(
	    {files.Read("sample.zip")}, 250,
	    [&](const std::string& bytes) {
		    CZipArchive archive;
		    archive.Open(files.Write("mutated.zip", bytes), 33);
		    LObj::CArray<CUnicodeString> names;
		    archive.GetContents(names);
		    for (const CUnicodeString& name : names) {
			    std::unique_ptr<LObj::CBaseFile> entry = archive.OpenFile(name);
			    // A mutation may go unnoticed, and that is allowed, but then the bytes read must
			    // still agree with the length the entry declares.
			    EXPECT_EQ(static_cast<int64_t>(inflated(*entry).size()), entry->GetLength());
		    }
	    },
	    {&ERR_ZLIB_BAD_DATA});
}
