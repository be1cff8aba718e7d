/*
 * Reads ZIP files through minizip and turns its failures into the library's errors. An archive
 * keeps one minizip handle for listing, or just a flag when the file is a ZIP without entries.
 * Opening an entry makes a second handle on the same path, moves it to the entry and gives it to
 * the returned file object, which therefore works on after the archive object is closed. That file
 * inflates as it is read, and closes the entry to have its CRC checked once the full length has
 * been inflated.
 */
#include <Zlib/ZipArchive.h>

#include <LObj/FileSystem.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace Zlib {

const LObj::CError ERR_ZLIB_BAD_DATA("ERR_ZLIB_BAD_DATA", "damaged compressed data");

namespace {

constexpr int readExistingMode = 33;

unzFile openUnzip(const LObj::CUnicodeString& path)
{
	return unzOpen64(LObj::Utf8FromUnicode(path).c_str());
}

// An archive without entries is its end record alone (with its comment). minizip takes an end record
// at offset 0 for none found, so such a file is recognised here.
bool isEmptyArchive(const LObj::CUnicodeString& path)
{
	constexpr std::size_t endRecordSize = 22;
	std::ifstream file(LObj::Utf8FromUnicode(path), std::ios::binary);
	unsigned char record[endRecordSize];
	if (!file.read(reinterpret_cast<char*>(record), endRecordSize)) {
		return false;
	}
	// Fields are little-endian, so bytes are taken from the last to the first: 50 4B 05 06 gives
	// 0x06054b50.
	const auto field = [&record](int offset, int size) {
		uint32_t value = 0;
		for (int i = size - 1; i >= 0; i--) {
			value = value << 8 | record[offset + i];
		}
		return value;
	};
	file.seekg(0, std::ios::end);
	// What follows the 22 bytes must be exactly the comment: a 27-byte file needs 5 in the length
	// field.
	const auto commentLength = static_cast<std::streamoff>(file.tellg()) - std::streamoff(endRecordSize);
	// Signature, then disk numbers, entry counts, directory size and offset all zero.
	return field(0, 4) == 0x06054b50 &&
	       std::all_of(record + 4, record + 20, [](unsigned char b) { return b == 0; }) &&
	       field(20, 2) == commentLength;
}

LObj::CUnicodeString entryName(const std::vector<char>& stored)
{
	return LObj::UnicodeFromUtf8(std::string_view(stored.data()));
}

// The current entry's stored name and sizes.
bool currentEntry(unzFile zip, std::vector<char>& name, unz_file_info64& info)
{
	// The first call gets the sizes only, the second the name; a.txt has 5 bytes and gets a buffer
	// of 6, so it stays terminated for entryName.
	if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
		return false;
	}
	name.assign(info.size_filename + 1, '\0');
	return unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
	                               nullptr, 0) == UNZ_OK;
}

// One entry, read through its own handle on the archive so that several entries can be open at once.
class CZipEntryFile : public LObj::CBaseFile
{
public:
	// Takes over zip, already opened on the entry; length is the uncompressed size from the
	// directory.
	CZipEntryFile(unzFile zip, LObj::CUnicodeString archive, LObj::CUnicodeString entry, int64_t length)
	    : zip(zip), archive(std::move(archive)), entry(std::move(entry)), length(length)
	{
	}
	~CZipEntryFile() override { Abort(); }

	LObj::CUnicodeString GetFileName() const override { return archive + L"/" + entry; }
	int Read(void* data, int count) override
	{
		LOBJ_CHECK(zip != nullptr && count >= 0 && (data != nullptr || count == 0));
		if (count == 0 || finished) {
			return 0;
		}
		const int read = unzReadCurrentFile(zip, data, static_cast<unsigned>(count));
		if (read < 0) {
			raiseBadData();
		}
		position += read;
		// The CRC is checked as soon as the whole entry has been inflated, with its last byte.
		if (read == 0 || position == length) {
			finished = true;
			// Closing reports a CRC mismatch; the length test catches data that ends early, such
			// as 80 bytes inflated of 100. An empty entry gets here on its first read with a
			// non-zero count.
			if (unzCloseCurrentFile(zip) != UNZ_OK || position != length) {
				raiseBadData();
			}
		}
		return read;
	}
	void Write(const void*, int) override { LObj::GenerateInternalError(__FILE__, __LINE__); }
	int64_t GetPosition() const override { return position; }
	int64_t Seek(int64_t offset, TSeekPosition from) override
	{
		// Only a seek that ends at the current position is accepted, as the inflating cannot be
		// moved.
		if (SeekTarget(offset, from) != position) {
			LObj::ThrowFileException(LObj::FET_BadSeek, GetFileName());
		}
		return position;
	}
	void SetLength(int64_t) override { LObj::GenerateInternalError(__FILE__, __LINE__); }
	int64_t GetLength() const override { return length; }
	void Abort() override
	{
		if (zip != nullptr) {
			// If Read has already closed the entry, this returns an error that does not matter
			// here; unzClose still has to free the handle.
			unzCloseCurrentFile(zip);
			unzClose(zip);
			zip = nullptr;
		}
	}
	void Flush() override {}
	void Close() override { Abort(); }
	bool IsEndOfFile() const override { return finished; }
	bool HasSeek() const override { return false; }

private:
	unzFile zip;
	const LObj::CUnicodeString archive;
	const LObj::CUnicodeString entry;
	const int64_t length;
	int64_t position = 0;
	bool finished = false;

	[[noreturn]] void raiseBadData() const { LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, archive, entry); }
};

} // namespace

CZipArchive::~CZipArchive()
{
	Close();
}

bool CZipArchive::IsArchive(const LObj::CUnicodeString& path)
{
	if (!LObj::FileSystem::AccessFile(path)) {
		return false;
	}
	unzFile zip = openUnzip(path);
	if (zip == nullptr) {
		return isEmptyArchive(path);
	}
	unzClose(zip);
	return true;
}

void CZipArchive::Open(const LObj::CUnicodeString& archivePath, int mode)
{
	LOBJ_CHECK(mode == readExistingMode && !IsOpen());
	if (!LObj::FileSystem::AccessFile(archivePath)) {
		LObj::ThrowFileException(LObj::FET_FileNotFound, archivePath);
	}
	handle = openUnzip(archivePath);
	holdsNoEntries = handle == nullptr && isEmptyArchive(archivePath);
	if (handle == nullptr && !holdsNoEntries) {
		LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, archivePath);
	}
	// Set only on success; Close keeps it, so the name remains available afterwards.
	path = archivePath;
}

void CZipArchive::Close()
{
	if (handle != nullptr) {
		unzClose(static_cast<unzFile>(handle));
		handle = nullptr;
	}
	holdsNoEntries = false;
}

void CZipArchive::GetContents(LObj::CArray<LObj::CUnicodeString>& names) const
{
	LOBJ_CHECK(IsOpen());
	names.DeleteAll();
	if (holdsNoEntries) {
		return;
	}
	unzFile zip = static_cast<unzFile>(handle);
	std::vector<char> name;
	unz_file_info64 info{};
	int status = unzGoToFirstFile(zip);
	while (status == UNZ_OK) {
		if (!currentEntry(zip, name, info)) {
			LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, path);
		}
		names.Add(entryName(name));
		status = unzGoToNextFile(zip);
	}
	// Any other status means that the directory could not be read through to its end.
	if (status != UNZ_END_OF_LIST_OF_FILE) {
		LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, path);
	}
}

std::unique_ptr<LObj::CBaseFile> CZipArchive::OpenFile(const LObj::CUnicodeString& name) const
{
	LOBJ_CHECK(IsOpen() && !holdsNoEntries);
	// The file is opened again by its path, so it must still be there.
	unzFile zip = openUnzip(path);
	if (zip == nullptr) {
		LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, path);
	}
	// Entries are found by their exact stored name.
	std::vector<char> stored;
	unz_file_info64 info{};
	bool found = false;
	// With duplicate names the first one wins; breaking at once keeps the cursor and info on that
	// entry.
	for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
		if (currentEntry(zip, stored, info) && entryName(stored) == name) {
			found = true;
			break;
		}
	}
	if (!found) {
		// No object owns zip yet, so it is closed by hand before raising.
		unzClose(zip);
		LObj::GenerateInternalError(__FILE__, __LINE__);
	}
	if (unzOpenCurrentFile(zip) != UNZ_OK) {
		unzClose(zip);
		LObj::GenerateCheck(ERR_ZLIB_BAD_DATA, path, name);
	}
	return std::make_unique<CZipEntryFile>(zip, path, name, static_cast<int64_t>(info.uncompressed_size));
}

} // namespace Zlib
