/*
 * Moves values and objects between memory and a CBaseFile through one byte buffer, in the
 * direction fixed at construction. When loading, the bytes from position to filled are read from
 * the file but not yet consumed; when storing, the bytes before position wait to be written. The
 * stream operators rest on Read, Write, ReadCount and WriteCount, and each pair must handle its
 * fields in the same order. Objects travel as a registered class name followed by what their
 * Serialize stores. A storing archive should be closed explicitly before its file is used, since
 * the last bytes may still be in the buffer.
 */
#include <LObj/Archive.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <climits>
#include <cstring>

namespace LObj {

namespace {
constexpr unsigned char longSmallValue = 255;
} // namespace

CArchive::CArchive(CBaseFile* file, int direction, int bufferSize)
    : file(file), direction(direction), bufferSize(bufferSize)
{
	LOBJ_CHECK(file != nullptr);
	LOBJ_CHECK(direction == load || direction == store);
	LOBJ_CHECK(bufferSize > 0);
	buffer = std::make_unique<unsigned char[]>(bufferSize);
}

// A destructor must not throw, so a failed final flush ends as a trace line here. Call Close first
// where the failure has to reach the caller.
CArchive::~CArchive()
{
	try {
		Close();
	} catch (const CException& exception) {
		Warning(exception);
	}
}

void CArchive::Close()
{
	if (closed) {
		return;
	}
	// Set before the flush, so that when the flush throws, the destructor's Close returns at once
	// instead of trying again.
	closed = true;
	if (IsStoring()) {
		Flush();
	} else if (filled > position && file->HasSeek()) {
		// Gives back what was read ahead: with filled 100 and position 30 the file moves by -70,
		// to the byte after the last one consumed. Without seeking those bytes stay lost to the
		// file's next reader.
		file->Seek(position - filled, CBaseFile::SP_Current);
		filled = position = 0;
	}
}

void CArchive::Flush()
{
	if (IsStoring() && position > 0) {
		// The position is reset before the write, so bytes whose write failed are not sent a
		// second time.
		const int count = position;
		position = 0;
		file->Write(buffer.get(), count);
	}
}

void CArchive::fill()
{
	// Replaces the buffer's content, so it may run only when position has reached filled.
	position = 0;
	filled = file->Read(buffer.get(), bufferSize);
}

// A file may return fewer bytes than asked before its end: read on until 0 says it ended.
int CArchive::readFromFile(unsigned char* data, int size)
{
	int done = 0;
	while (done < size) {
		const int read = file->Read(data + done, size - done);
		if (read <= 0) {
			break;
		}
		done += read;
	}
	return done;
}

void CArchive::Read(void* data, int size)
{
	LOBJ_CHECK(IsLoading() && !closed);
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
	auto* target = static_cast<unsigned char*>(data);
	while (size > 0) {
		// Buffered bytes go first. With a buffer of 8 holding 3 unread bytes, a read of 20 copies
		// the 3 and takes the other 17 directly; a read of 10 copies 3, refills and copies 7.
		if (position == filled) {
			if (size >= bufferSize) {
				// Large reads go straight to the file.
				if (readFromFile(target, size) < size) {
					ThrowEndOfFile();
				}
				return;
			}
			fill();
			if (filled == 0) {
				ThrowEndOfFile();
			}
		}
		const int part = std::min(size, filled - position);
		std::memcpy(target, buffer.get() + position, part);
		position += part;
		target += part;
		size -= part;
	}
}

void CArchive::Write(const void* data, int size)
{
	LOBJ_CHECK(IsStoring() && !closed);
	LOBJ_CHECK(size >= 0 && (data != nullptr || size == 0));
	if (size == 0) {
		return;
	}
	// Comparing with the free space avoids the sum position + size, which could overflow. The
	// flush comes before a direct write to keep the bytes in order.
	if (size > bufferSize - position) {
		Flush();
		if (size >= bufferSize) {
			file->Write(data, size);
			return;
		}
	}
	std::memcpy(buffer.get() + position, data, size);
	position += size;
}

int64_t CArchive::RemainingLength() const
{
	// -1 means unknown, and RequireBytes then reads ahead instead.
	if (!IsLoading() || !file->HasSeek()) {
		return -1;
	}
	// The file's position is already past the buffered bytes, so these are added back. A position
	// beyond the end counts as nothing left in the file.
	const int64_t inFile = file->GetLength() - file->GetPosition();
	return (inFile > 0 ? inFile : 0) + (filled - position);
}

// Values 0 to 254 take one byte. Others, negative ones included, follow the marker byte 255 as an
// int32_t: 254 is the single byte 254, while 255 is the marker and then the full value.
int CArchive::ReadSmallValue()
{
	unsigned char first = 0;
	Read(&first, 1);
	if (first != longSmallValue) {
		return first;
	}
	int32_t value = 0;
	*this >> value;
	return value;
}

void CArchive::WriteSmallValue(int value)
{
	if (value >= 0 && value < longSmallValue) {
		const auto byte = static_cast<unsigned char>(value);
		Write(&byte, 1);
		return;
	}
	Write(&longSmallValue, 1);
	*this << static_cast<int32_t>(value);
}

// Storing writes the current version; loading returns the version found, from 0 to currentVersion,
// so that the caller can choose which fields to read.
int CArchive::SerializeVersion(int currentVersion)
{
	LOBJ_CHECK(currentVersion >= 0);
	if (IsStoring()) {
		WriteSmallValue(currentVersion);
		return currentVersion;
	}
	const int version = ReadSmallValue();
	if (version > currentVersion) {
		ThrowBadArchiveVersion();
	}
	// The long form of a small value can hold a negative number, which no storing archive writes
	// here.
	if (version < 0) {
		ThrowBadArchive();
	}
	return version;
}

// Checks a count before the caller allocates or loops by it: count elements of at least
// minElementSize bytes must still be available. A minimum of 0 checks only the sign.
int CArchive::ReadCount(int minElementSize)
{
	LOBJ_CHECK(minElementSize >= 0);
	int32_t count = 0;
	*this >> count;
	if (count < 0) {
		ThrowBadArchive();
	}
	// The product is taken in 64 bits, as two ints can overflow 32.
	RequireBytes(int64_t{count} * minElementSize);
	return count;
}

// Makes sure that size more bytes can be read, without consuming them; throws the end-of-file
// exception otherwise.
void CArchive::RequireBytes(int64_t size)
{
	LOBJ_CHECK(IsLoading() && !closed && size >= 0);
	const int64_t remaining = RemainingLength();
	if (remaining >= 0) {
		if (size > remaining) {
			ThrowEndOfFile();
		}
		return;
	}
	// The stream cannot tell: read ahead into the buffer, which grows only with the bytes that arrive.
	if (size > INT_MAX) {
		ThrowBadArchive();
	}
	while (filled - position < size) {
		// Unread bytes move to the front first, so the buffer grows only when it is full of them.
		// The ranges can overlap, hence memmove.
		if (position > 0) {
			std::memmove(buffer.get(), buffer.get() + position, filled - position);
			filled -= position;
			position = 0;
		}
		if (filled == bufferSize) {
			// Doubles up to INT_MAX. From a buffer of 4, a request for 10 bytes grows it to 8 and
			// then 16, each time only after the previous size was filled.
			const int grown = bufferSize > INT_MAX / 2 ? INT_MAX : 2 * bufferSize;
			auto larger = std::make_unique<unsigned char[]>(grown);
			std::memcpy(larger.get(), buffer.get(), filled);
			buffer = std::move(larger);
			bufferSize = grown;
		}
		const int read = file->Read(buffer.get() + filled, bufferSize - filled);
		if (read <= 0) {
			ThrowEndOfFile();
		}
		filled += read;
	}
}

void CArchive::WriteCount(int count)
{
	LOBJ_CHECK(count >= 0);
	*this << static_cast<int32_t>(count);
}

// An empty name stands for a null object; otherwise the name of the object's dynamic type comes
// first, then its own data.
void CArchive::WriteObject(const IObject* object)
{
	if (object == nullptr) {
		*this << CString();
		return;
	}
	const CUnicodeString name = GetRegisteredObjectName(typeid(*object));
	// An unregistered class has to stop here: its empty name would be read back as null and leave
	// its data unread in the archive.
	LOBJ_CHECK(!name.IsEmpty());
	*this << Utf8FromUnicode(name);
	// Storing leaves the object as it is.
	const_cast<IObject*>(object)->Serialize(*this);
}

// Mirrors WriteObject. The new object is filled by its own Serialize, which must consume exactly
// what it stored, or the values that follow are read from the wrong place.
CPtr<IObject> CArchive::ReadObject()
{
	CString name;
	*this >> name;
	if (name.IsEmpty()) {
		return nullptr;
	}
	const CUnicodeString className = UnicodeFromUtf8(name);
	CPtr<IObject> object = DoCreateObject(className);
	// The name is not one that can be created; it goes into the error next to the file name.
	if (object == nullptr) {
		GenerateCheck(ERR_BAD_ARCHIVE, GetFileName(), className);
	}
	object->Serialize(*this);
	return object;
}

CUnicodeString CArchive::ReadExternalName()
{
	CUnicodeString name;
	*this >> name;
	return name;
}

void CArchive::WriteExternalName(const CUnicodeString& name)
{
	*this << name;
}

void CArchive::ThrowBadArchive() const
{
	GenerateCheck(ERR_BAD_ARCHIVE, GetFileName());
}

void CArchive::ThrowBadArchiveVersion() const
{
	GenerateCheck(ERR_BAD_ARCHIVE_VERSION, GetFileName());
}

void CArchive::ThrowEndOfFile() const
{
	ThrowFileException(FET_EndOfFile, GetFileName());
}

// ---------------------------------------------------------------------------------------------------

CArchive& operator<<(CArchive& archive, bool value)
{
	const unsigned char byte = value ? 1 : 0;
	archive.Write(&byte, 1);
	return archive;
}

CArchive& operator>>(CArchive& archive, bool& value)
{
	unsigned char byte = 0;
	archive.Read(&byte, 1);
	// Only the two bytes that storing produces are accepted.
	if (byte > 1) {
		archive.ThrowBadArchive();
	}
	value = byte == 1;
	return archive;
}

CArchive& operator<<(CArchive& archive, const CString& text)
{
	archive.WriteCount(text.Length());
	archive.Write(text.data(), text.Length());
	return archive;
}

CArchive& operator>>(CArchive& archive, CString& text)
{
	const int length = archive.ReadCount(1);
	text.Empty();
	// Grows with the data read when the archive cannot tell how much is left.
	constexpr int chunk = 1 << 16;
	// Reads in pieces of at most 65536 bytes: a length of 150000 takes 65536, 65536 and 18928.
	for (int done = 0; done < length;) {
		const int part = std::min(chunk, length - done);
		text.resize(done + part);
		archive.Read(text.data() + done, part);
		done += part;
	}
	return archive;
}

CArchive& operator<<(CArchive& archive, const CUnicodeString& text)
{
	archive.WriteCount(text.Length());
	// Each character takes 32 bits in the archive whatever the size of wchar_t, which is also the
	// element size that loading passes to ReadCount.
	for (const wchar_t c : text) {
		archive << static_cast<uint32_t>(c);
	}
	return archive;
}

CArchive& operator>>(CArchive& archive, CUnicodeString& text)
{
	const int length = archive.ReadCount(sizeof(uint32_t));
	text.Empty();
	text.reserve(ArchiveDetail::ReservedCount(archive, length));
	for (int i = 0; i < length; i++) {
		uint32_t c = 0;
		archive >> c;
		text.push_back(static_cast<wchar_t>(c));
	}
	return archive;
}

CArchive& operator<<(CArchive& archive, const CPoint& point)
{
	return archive << point.x << point.y;
}

CArchive& operator>>(CArchive& archive, CPoint& point)
{
	return archive >> point.x >> point.y;
}

CArchive& operator<<(CArchive& archive, const CSize& size)
{
	return archive << size.cx << size.cy;
}

CArchive& operator>>(CArchive& archive, CSize& size)
{
	return archive >> size.cx >> size.cy;
}

CArchive& operator<<(CArchive& archive, const CRect& rect)
{
	return archive << rect.left << rect.top << rect.right << rect.bottom;
}

CArchive& operator>>(CArchive& archive, CRect& rect)
{
	return archive >> rect.left >> rect.top >> rect.right >> rect.bottom;
}

CArchive& operator<<(CArchive& archive, const CFPoint& point)
{
	return archive << point.x << point.y;
}

CArchive& operator>>(CArchive& archive, CFPoint& point)
{
	return archive >> point.x >> point.y;
}

CArchive& operator<<(CArchive& archive, const CFSize& size)
{
	return archive << size.cx << size.cy;
}

CArchive& operator>>(CArchive& archive, CFSize& size)
{
	return archive >> size.cx >> size.cy;
}

CArchive& operator<<(CArchive& archive, const CFRect& rect)
{
	return archive << rect.left << rect.top << rect.right << rect.bottom;
}

CArchive& operator>>(CArchive& archive, CFRect& rect)
{
	return archive >> rect.left >> rect.top >> rect.right >> rect.bottom;
}

CArchive& operator<<(CArchive& archive, const rational& value)
{
	return archive << value.numerator() << value.denominator();
}

CArchive& operator>>(CArchive& archive, rational& value)
{
	int32_t numerator = 0;
	int32_t denominator = 0;
	archive >> numerator >> denominator;
	// Must come before the rational is built, as a zero denominator has no value.
	if (denominator == 0) {
		archive.ThrowBadArchive();
	}
	value = rational(numerator, denominator);
	return archive;
}

// Copies by storing to memory and loading back, so the class must be registered, and the copy has
// just what Serialize keeps. Null gives null.
CPtr<IObject> DuplicateObject(const IObject* object)
{
	if (object == nullptr) {
		return nullptr;
	}
	CMemoryFile file(L"object copy");
	{
		CArchive archive(&file, CArchive::store);
		archive.WriteObject(object);
		// Closed explicitly so that a failed flush throws here; the destructor would only trace it
		// and leave a shortened copy to read.
		archive.Close();
	}
	file.SeekToBegin();
	CArchive archive(&file, CArchive::load);
	return archive.ReadObject();
}

} // namespace LObj
