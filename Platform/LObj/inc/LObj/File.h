#pragma once
// Files of the object library: the abstract CBaseFile, operating-system files (CFile) and files in
// memory (CMemoryFile). Failures raise CFileException with the file's name: 2 not found, 5 access
// denied, 9 bad seek (a position before the start), 10 input/output failure. Reading at or past the
// end returns the bytes that are there (0 at the end); archives turn a short read into type 14.

#include <LObj/Array.h>
#include <LObj/Strings.h>

#include <cstdint>

namespace LObj {

class CBaseFile
{
public:
	enum TSeekPosition
	{
		SP_Begin = 0,
		SP_Current = 1,
		SP_End = 2,
	};

	CBaseFile() = default;
	CBaseFile(const CBaseFile&) = delete;
	CBaseFile& operator=(const CBaseFile&) = delete;
	virtual ~CBaseFile() = default;

	virtual CUnicodeString GetFileName() const = 0;
	// Reads up to `count` bytes at the position; returns how many were read (0 at the end).
	virtual int Read(void* buffer, int count) = 0;
	// Writes all `count` bytes at the position.
	virtual void Write(const void* buffer, int count) = 0;
	virtual int64_t GetPosition() const = 0;
	// The new position is origin + offset; before the start raises type 9. Returns the new position.
	virtual int64_t Seek(int64_t offset, TSeekPosition from) = 0;
	virtual void SetLength(int64_t length) = 0;
	virtual int64_t GetLength() const = 0;
	// Closes without reporting failures.
	virtual void Abort() = 0;
	virtual void Flush() = 0;
	virtual void Close() = 0;

	virtual bool IsEndOfFile() const { return GetPosition() >= GetLength(); }
	// False for sequential streams whose length and position are unknown.
	virtual bool HasSeek() const { return true; }

	int64_t SeekToBegin() { return Seek(0, SP_Begin); }
	int64_t SeekToEnd() { return Seek(0, SP_End); }

protected:
	// The position that Seek(offset, from) asks for; type 9 when it lies before the start.
	int64_t SeekTarget(int64_t offset, TSeekPosition from) const;
};

// Open flags of CFile (combinations as callers pass them: 33 = read an existing file,
// 4146 = create anew and write). Sharing flags are accepted and have no effect here.
enum TFileOpenFlags
{
	OF_Read = 0x1,
	OF_Write = 0x2,
	OF_ReadWrite = OF_Read | OF_Write,
	OF_ShareDenyRead = 0x10,
	OF_ShareDenyWrite = 0x20,
	// Create the file, or empty it when it exists; without it the file must exist.
	OF_Create = 0x1000,
	OF_ReadExisting = OF_Read | OF_ShareDenyWrite,                                     // 33
	OF_CreateForWriting = OF_Create | OF_ShareDenyWrite | OF_ShareDenyRead | OF_Write, // 4146
};

// A file of the operating system.
class CFile : public CBaseFile
{
public:
	CFile() = default;
	// Opens or raises the file exception (2 when a file to read does not exist).
	CFile(const CUnicodeString& fileName, int flags);
	~CFile() override;

	void Open(const CUnicodeString& fileName, int flags);
	bool IsOpen() const { return handle >= 0; }

	CUnicodeString GetFileName() const override { return fileName; }
	int Read(void* buffer, int count) override;
	void Write(const void* buffer, int count) override;
	int64_t GetPosition() const override;
	int64_t Seek(int64_t offset, TSeekPosition from) override;
	void SetLength(int64_t length) override;
	int64_t GetLength() const override;
	void Abort() override;
	void Flush() override {}
	void Close() override;

private:
	int handle = -1;
	CUnicodeString fileName;

	int checkedHandle() const;
	[[noreturn]] void throwSystemError(int error) const;
};

// A file held in memory: it grows as it is written; writing past the end fills the gap with zeros.
class CMemoryFile : public CBaseFile
{
public:
	explicit CMemoryFile(CUnicodeString name = L"memory file") : name(std::move(name)) {}
	// A file holding a copy of the bytes, positioned at the start.
	CMemoryFile(const void* data, int size, CUnicodeString name = L"memory file");

	const CArray<unsigned char>& GetBuffer() const { return buffer; }
	CArray<unsigned char>& GetBuffer() { return buffer; }

	CUnicodeString GetFileName() const override { return name; }
	int Read(void* data, int count) override;
	void Write(const void* data, int count) override;
	int64_t GetPosition() const override { return position; }
	int64_t Seek(int64_t offset, TSeekPosition from) override;
	void SetLength(int64_t length) override;
	int64_t GetLength() const override { return buffer.Size(); }
	void Abort() override {}
	void Flush() override {}
	void Close() override {}

private:
	CUnicodeString name;
	CArray<unsigned char> buffer;
	int64_t position = 0;
};

} // namespace LObj
