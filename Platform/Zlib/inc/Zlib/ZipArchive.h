#pragma once
// ZIP containers, read only; an archive may hold no entries. Entry names are listed as stored (folders
// end in a separator); an entry opens as a sequential file that inflates as it is read and checks the
// entry's CRC as its last byte is delivered, when it is also at its end. A file that is no ZIP archive, a
// truncated archive and a damaged entry raise ERR_ZLIB_BAD_DATA (parameters: the archive's name, the entry's
// name or empty).

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Strings.h>

#include <memory>

namespace Zlib {

extern const LObj::CError ERR_ZLIB_BAD_DATA;

class CZipArchive
{
public:
	CZipArchive() = default;
	~CZipArchive();
	CZipArchive(const CZipArchive&) = delete;
	CZipArchive& operator=(const CZipArchive&) = delete;

	// Whether the file exists and reads as a ZIP archive.
	static bool IsArchive(const LObj::CUnicodeString& path);

	// Opens for reading (33, the object library's read-existing mode, is the only mode); the file
	// exception of type 2 when there is no such file.
	void Open(const LObj::CUnicodeString& path, int mode);
	bool IsOpen() const { return handle != nullptr || holdsNoEntries; }
	void Close();
	const LObj::CUnicodeString& GetFileName() const { return path; }

	void GetContents(LObj::CArray<LObj::CUnicodeString>& names) const;
	// The entry as a sequential file; an entry the archive does not hold is the internal error.
	std::unique_ptr<LObj::CBaseFile> OpenFile(const LObj::CUnicodeString& name) const;

private:
	LObj::CUnicodeString path;
	void* handle = nullptr;
	bool holdsNoEntries = false; // an archive without entries, which minizip does not open
};

} // namespace Zlib
