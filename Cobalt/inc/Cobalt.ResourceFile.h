#pragma once
// A read-only file over one resource of a loaded module: the resource's bytes stay where the
// module holds them and are served through the file interface.

#include <LObj/File.h>

#include <cstdint>

namespace Cobalt {

class CResourceFile : public LObj::CBaseFile
{
public:
	CResourceFile() = default;
	CResourceFile(const wchar_t* name, const wchar_t* type, void* module);
	~CResourceFile() override;

	// Finds the resource by name and type in the module (null: the module that holds such a
	// resource) and opens it at position 0.
	void Open(const wchar_t* name, const wchar_t* type, void* module);

	// The file of the module that holds the resource.
	LObj::CUnicodeString GetFileName() const override;
	// Reading at or past the end raises the end-of-file exception.
	int Read(void* buffer, int count) override;
	// The file is read-only: always an internal error.
	void Write(const void* buffer, int count) override;
	int64_t GetPosition() const override { return position; }
	// Positions past the end are accepted; before the start raise the bad-seek exception.
	int64_t Seek(int64_t offset, TSeekPosition from) override;
	// Only the current length is accepted.
	void SetLength(int64_t newLength) override;
	int64_t GetLength() const override { return length; }
	void Abort() override;
	void Flush() override {}
	void Close() override;

private:
	void* module = nullptr;
	void* resource = nullptr;
	void* loaded = nullptr;
	const unsigned char* data = nullptr;
	int32_t length = -1;
	int64_t position = -1;

	bool isOpen() const;
	void reset();
};

} // namespace Cobalt
