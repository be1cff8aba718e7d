#pragma once
// A zlib stream over another file: reading inflates what the file holds, writing deflates into it.
// Mode 2 is the zlib format (RFC 1950) at the default level. Closing a written stream writes its end.
// A damaged or truncated stream raises ERR_ZLIB_BAD_DATA with the underlying file's name when it is
// read, never a short silent read.

#include <Zlib/ZipArchive.h>

#include <LObj/File.h>

#include <memory>
#include <vector>

namespace Zlib {

class CZlibFile : public LObj::CBaseFile
{
public:
	enum TDirection
	{
		D_Read = 0,
		D_Write = 1,
	};
	static constexpr int ZlibFormat = 2;

	explicit CZlibFile(int bufferSize = 4096);
	~CZlibFile() override;

	// The file is not owned and must outlive the stream.
	void Open(LObj::CBaseFile* file, int direction, int mode);
	bool IsOpen() const { return file != nullptr; }

	LObj::CUnicodeString GetFileName() const override;
	int Read(void* buffer, int count) override;
	void Write(const void* buffer, int count) override;
	int64_t GetPosition() const override { return position; }
	// Sequential: only the current position can be sought.
	int64_t Seek(int64_t offset, TSeekPosition from) override;
	void SetLength(int64_t length) override;
	// Unknown while reading (-1); the bytes written so far while writing.
	int64_t GetLength() const override;
	void Abort() override;
	void Flush() override;
	void Close() override;
	bool IsEndOfFile() const override { return finished; }
	bool HasSeek() const override { return false; }

private:
	struct CStream;
	const int bufferSize;
	std::unique_ptr<CStream> stream;
	LObj::CBaseFile* file = nullptr;
	int direction = D_Read;
	int64_t position = 0;
	bool finished = false;
	std::vector<unsigned char> buffer;

	void deflateInto(int flush);
	[[noreturn]] void raiseBadData() const;
};

} // namespace Zlib
