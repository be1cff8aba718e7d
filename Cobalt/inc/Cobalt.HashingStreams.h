#pragma once
// A pass-through file that feeds every byte read or written through it into a hash.

#include <Cobalt.HashAlgorithm.h>

#include <LObj/File.h>

namespace Cobalt {

class CHashingFile : public LObj::CBaseFile
{
public:
	// Neither the hash nor the file is owned; without a file, reads give nothing and writes are only
	// hashed.
	CHashingFile(CHashAlgorithm* hash, LObj::CBaseFile* file);

	LObj::CUnicodeString GetFileName() const override;
	// Hashes exactly the bytes the file gave.
	int Read(void* buffer, int count) override;
	// Hashes the bytes, then writes them to the file.
	void Write(const void* buffer, int count) override;
	// Position and length operations need a file; they leave the hash alone.
	int64_t GetPosition() const override;
	int64_t Seek(int64_t offset, TSeekPosition from) override;
	void SetLength(int64_t length) override;
	int64_t GetLength() const override;
	void Abort() override;
	void Flush() override;
	void Close() override;

private:
	CHashAlgorithm* hash;
	LObj::CBaseFile* file;

	LObj::CBaseFile& checkedFile() const;
};

} // namespace Cobalt
