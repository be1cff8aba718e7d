/*
 * Reads and writes bytes in two kinds of file: CFile over a POSIX descriptor, and CMemoryFile over
 * a growing buffer with its own position. Both resolve seeks through CBaseFile::SeekTarget and
 * report failures as library exceptions. A CFile must be open for everything but Open, Close and
 * Abort, which checkedHandle enforces; a handle below 0 means closed.
 */
#include <LObj/Errors.h>
#include <LObj/File.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LObj {

// Turns an offset into an absolute position. With a length of 100, -30 from SP_End gives 70, while
// -101 gives -1 and throws. A target past the end is allowed.
int64_t CBaseFile::SeekTarget(int64_t offset, TSeekPosition from) const
{
	int64_t origin = 0;
	switch (from) {
	case SP_Begin:
		break;
	case SP_Current:
		origin = GetPosition();
		break;
	case SP_End:
		origin = GetLength();
		break;
	default:
		GenerateInternalError(__FILE__, __LINE__);
	}
	int64_t target = 0;
	if (__builtin_add_overflow(origin, offset, &target) || target < 0) {
		ThrowFileException(FET_BadSeek, GetFileName());
	}
	return target;
}

// ---------------------------------------------------------------------------------------------------

CFile::CFile(const CUnicodeString& fileName, int flags)
{
	Open(fileName, flags);
}

CFile::~CFile()
{
	// Abort ignores the result of closing, so nothing is thrown here; Close is the call that
	// reports it.
	Abort();
}

void CFile::Open(const CUnicodeString& name, int flags)
{
	LOBJ_CHECK(!IsOpen());
	LOBJ_CHECK((flags & OF_ReadWrite) != 0);
	// O_CLOEXEC keeps the descriptor from passing to programs started with exec.
	int mode = O_CLOEXEC;
	switch (flags & OF_ReadWrite) {
	case OF_Read:
		mode |= O_RDONLY;
		break;
	case OF_Write:
		mode |= O_WRONLY;
		break;
	default:
		mode |= O_RDWR;
		break;
	}
	if ((flags & OF_Create) != 0) {
		mode |= O_CREAT | O_TRUNC;
	}
	// Stored before opening, because throwSystemError puts it in the exception.
	fileName = name;
	const CString path = Utf8FromUnicode(name);
	const int opened = ::open(path.c_str(), mode, 0666);
	if (opened < 0) {
		throwSystemError(errno);
	}
	struct stat status
	{
	};
	// A directory can be opened for reading, so it is turned away here, with the same exception
	// type that EISDIR gives when it is opened for writing.
	if (::fstat(opened, &status) == 0 && S_ISDIR(status.st_mode)) {
		::close(opened);
		ThrowFileException(FET_AccessDenied, fileName);
	}
	// Set last, so a failed Open leaves the object closed.
	handle = opened;
}

int CFile::Read(void* buffer, int count)
{
	LOBJ_CHECK(count >= 0 && (buffer != nullptr || count == 0));
	const int file = checkedHandle();
	int done = 0;
	// One system call may return less than asked, or be interrupted by a signal (EINTR), so it is
	// repeated. A result below count therefore means that the end was reached.
	while (done < count) {
		const ssize_t result = ::read(file, static_cast<char*>(buffer) + done, count - done);
		if (result < 0) {
			if (errno == EINTR) {
				continue;
			}
			throwSystemError(errno);
		}
		if (result == 0) {
			break;
		}
		done += static_cast<int>(result);
	}
	return done;
}

void CFile::Write(const void* buffer, int count)
{
	LOBJ_CHECK(count >= 0 && (buffer != nullptr || count == 0));
	const int file = checkedHandle();
	int done = 0;
	while (done < count) {
		const ssize_t result = ::write(file, static_cast<const char*>(buffer) + done, count - done);
		if (result < 0) {
			if (errno == EINTR) {
				continue;
			}
			throwSystemError(errno);
		}
		// A partial write is continued from the first byte not yet written.
		done += static_cast<int>(result);
	}
}

int64_t CFile::GetPosition() const
{
	const off_t position = ::lseek(checkedHandle(), 0, SEEK_CUR);
	if (position < 0) {
		throwSystemError(errno);
	}
	return position;
}

int64_t CFile::Seek(int64_t offset, TSeekPosition from)
{
	// The target is made absolute first, so negative and overflowing positions are caught before
	// the system call.
	const int64_t target = SeekTarget(offset, from);
	if (::lseek(checkedHandle(), target, SEEK_SET) < 0) {
		ThrowFileException(FET_BadSeek, fileName);
	}
	return target;
}

// Cuts or extends the file; the current position stays where it was, even if it is now past the
// end.
void CFile::SetLength(int64_t length)
{
	LOBJ_CHECK(length >= 0);
	if (::ftruncate(checkedHandle(), length) != 0) {
		throwSystemError(errno);
	}
}

int64_t CFile::GetLength() const
{
	struct stat status
	{
	};
	if (::fstat(checkedHandle(), &status) != 0) {
		throwSystemError(errno);
	}
	return status.st_size;
}

void CFile::Abort()
{
	if (handle >= 0) {
		::close(handle);
		handle = -1;
	}
}

void CFile::Close()
{
	if (handle >= 0) {
		const int file = handle;
		// Cleared before the result is looked at, so a failed close is never repeated on a
		// descriptor number that may since belong to another file.
		handle = -1;
		if (::close(file) != 0 && errno != EINTR) {
			throwSystemError(errno);
		}
	}
}

int CFile::checkedHandle() const
{
	LOBJ_CHECK(handle >= 0);
	return handle;
}

void CFile::throwSystemError(int error) const
{
	// The cases need no break, since each call throws.
	switch (error) {
	case ENOENT:
	case ENOTDIR:
		ThrowFileException(FET_FileNotFound, fileName);
	case EACCES:
	case EPERM:
	case EISDIR:
	case EROFS:
		ThrowFileException(FET_AccessDenied, fileName);
	case ENAMETOOLONG:
		ThrowFileException(FET_BadPath, fileName);
	case ENOSPC:
		ThrowFileException(FET_DiskFull, fileName);
	case ENOMEM:
		ThrowMemoryException();
	default:
		ThrowFileException(FET_HardIO, fileName);
	}
}

// ---------------------------------------------------------------------------------------------------

CMemoryFile::CMemoryFile(const void* data, int size, CUnicodeString name) : name(std::move(name))
{
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
	// The data is copied, so the caller's memory is not needed afterwards.
	buffer.SetSize(size);
	if (size > 0) {
		std::memcpy(buffer.GetPtr(), data, size);
	}
}

int CMemoryFile::Read(void* data, int count)
{
	LOBJ_CHECK(count >= 0 && (data != nullptr || count == 0));
	// The position can lie past the end after a seek or a shortening; that reads as the end of the
	// file.
	if (position >= buffer.Size()) {
		return 0;
	}
	const int available = static_cast<int>(buffer.Size() - position);
	const int done = count < available ? count : available;
	if (done > 0) {
		std::memcpy(data, buffer.GetPtr() + position, done);
	}
	position += done;
	return done;
}

void CMemoryFile::Write(const void* data, int count)
{
	LOBJ_CHECK(count >= 0 && (data != nullptr || count == 0));
	if (count == 0) {
		return;
	}
	// Buffer sizes are ints, so growth beyond INT_MAX is reported as a full disk.
	if (position + count > INT_MAX) {
		ThrowFileException(FET_DiskFull, name);
	}
	const int end = static_cast<int>(position + count);
	// The buffer only grows here: 5 bytes at position 8 of 10 make it 13 long, while 5 bytes at
	// position 2 overwrite and leave it at 10.
	if (end > buffer.Size()) {
		buffer.SetSize(end);
	}
	std::memcpy(buffer.GetPtr() + position, data, count);
	position = end;
}

int64_t CMemoryFile::Seek(int64_t offset, TSeekPosition from)
{
	// When SeekTarget throws, the old position is kept.
	position = SeekTarget(offset, from);
	return position;
}

void CMemoryFile::SetLength(int64_t length)
{
	LOBJ_CHECK(length >= 0);
	if (length > INT_MAX) {
		ThrowFileException(FET_DiskFull, name);
	}
	buffer.SetSize(static_cast<int>(length));
}

} // namespace LObj
