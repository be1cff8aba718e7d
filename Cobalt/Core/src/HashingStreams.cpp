/*
 * Passes bytes through to an optional underlying file and feeds the same bytes to a hash. Without
 * a file, writes only feed the hash, reads give 0, and flush, close and abort do nothing. Position
 * and length calls need a file and fail the check in checkedFile without one.
 */
#include <Cobalt.HashingStreams.h>

#include <LObj/Errors.h>

namespace Cobalt {

CHashingFile::CHashingFile(CHashAlgorithm* hash, LObj::CBaseFile* file) : hash(hash), file(file)
{
	LOBJ_CHECK(hash != nullptr);
}

LObj::CUnicodeString CHashingFile::GetFileName() const
{
	return file != nullptr ? file->GetFileName() : LObj::CUnicodeString(L"CHashingFile");
}

int CHashingFile::Read(void* buffer, int count)
{
	LOBJ_CHECK(count >= 0 && (buffer != nullptr || count == 0));
	if (file == nullptr) {
		return 0;
	}
	const int read = file->Read(buffer, count);
	// Hashes the count that was read, not the count asked for, so a short read adds no stale
	// buffer bytes.
	hash->ProcessData(buffer, read);
	return read;
}

void CHashingFile::Write(const void* buffer, int count)
{
	LOBJ_CHECK(count >= 0 && (buffer != nullptr || count == 0));
	hash->ProcessData(buffer, count);
	if (file != nullptr) {
		file->Write(buffer, count);
	}
}

LObj::CBaseFile& CHashingFile::checkedFile() const
{
	LOBJ_CHECK(file != nullptr);
	return *file;
}

int64_t CHashingFile::GetPosition() const
{
	return checkedFile().GetPosition();
}

int64_t CHashingFile::Seek(int64_t offset, TSeekPosition from)
{
	// The hash does not follow the move: bytes read again after seeking back are hashed again.
	return checkedFile().Seek(offset, from);
}

void CHashingFile::SetLength(int64_t length)
{
	checkedFile().SetLength(length);
}

int64_t CHashingFile::GetLength() const
{
	return checkedFile().GetLength();
}

void CHashingFile::Abort()
{
	if (file != nullptr) {
		file->Abort();
	}
}

void CHashingFile::Flush()
{
	if (file != nullptr) {
		file->Flush();
	}
}

void CHashingFile::Close()
{
	if (file != nullptr) {
		file->Close();
	}
}

} // namespace Cobalt
