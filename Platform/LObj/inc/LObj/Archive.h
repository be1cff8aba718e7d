#pragma once
// Binary archives over a CBaseFile: one direction, load (1) or store (2), with a buffer.
//
// Layout (little-endian, no padding; stable):
//   small value   one byte 0..254, or the byte 255 followed by an int32 (any int)
//   bool          one byte, 0 or 1 (anything else is a bad archive)
//   integers, float, double   their own size, raw; enumerations as int32 (a stored value outside
//                 the range of an enumeration without a fixed underlying type cannot be held by it:
//                 read such a field as an int32 and check it before the cast)
//   CString       int32 byte count, the bytes
//   CUnicodeString            int32 character count, each character as a uint32
//   CPoint, CSize, CRect      int32 fields in order; CFPoint, CFSize, CFRect double fields
//   rational      int32 numerator, int32 denominator
//   CEnumSet      uint32 mask
//   COptional     small version 0, byte 1 when absent (0 when present), the value when present
//   CArray, CHashTable        int32 count, the elements
//   CMap          int32 count, each key then its value (every value of a multimap)
//   CPointerArray int32 N; per present entry its int32 index and the entry; int32 N again
//   object        its registered class name as a CString (empty for null), then its Serialize;
//                 CPtr<T> members and elements are written so
//
// Reading past the end raises the file exception of type 14 with the archive's name. A negative
// count is ERR_BAD_ARCHIVE; a count is checked against the bytes left before anything is allocated
// for it (a stream of unknown length is read ahead until they are there).
//
// Serialisable classes write a small version first and refuse newer ones:
//   void CMyObject::Serialize(CArchive& archive)
//   {
//       const int version = archive.SerializeVersion(1); // raises ERR_BAD_ARCHIVE_VERSION
//       archive.Serialize(count);
//       ...
//   }

#include <LObj/Array.h>
#include <LObj/EnumSet.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Optional.h>
#include <LObj/Rational.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "archives are written in host byte order");

namespace LObj {

class CArchive
{
public:
	enum TDirection
	{
		load = 1,
		store = 2,
	};
	static constexpr int DefaultBufferSize = 4096;

	// The file is not owned; it stays open after the archive.
	CArchive(CBaseFile* file, int direction, int bufferSize = DefaultBufferSize);
	// Flushes when storing (use Close to see failures).
	~CArchive();
	CArchive(const CArchive&) = delete;
	CArchive& operator=(const CArchive&) = delete;

	bool IsLoading() const { return direction == load; }
	bool IsStoring() const { return direction == store; }
	int GetDirection() const { return direction; }
	CBaseFile* GetFile() const { return file; }
	// The archive's name: its file's.
	CUnicodeString GetFileName() const { return file->GetFileName(); }

	// Storing: writes what is buffered. Loading: gives the unread buffered bytes back to the file
	// (when it can seek), so that the file stands right after what was read.
	void Close();
	void Flush();

	// Exactly `size` bytes, or the file exception of type 14.
	void Read(void* data, int size);
	void Write(const void* data, int size);
	// Bytes left to read; -1 when the file cannot tell (a stream).
	int64_t RemainingLength() const;

	int ReadSmallValue();
	void WriteSmallValue(int value);
	// Writes `currentVersion`, or reads a version and returns it; a newer one than `currentVersion`
	// raises ERR_BAD_ARCHIVE_VERSION, a negative one ERR_BAD_ARCHIVE.
	int SerializeVersion(int currentVersion);

	// A count of elements that take at least `minElementSize` bytes each: checked before use.
	int ReadCount(int minElementSize);
	// At least `size` more bytes are there, or the file exception of type 14. A stream that cannot
	// tell its length is read ahead into the buffer, which grows only as the bytes arrive.
	void RequireBytes(int64_t size);
	void WriteCount(int count);

	// Objects by registered class name; null allowed. Writing an object whose class is not
	// registered is an internal error; reading an unknown name is ERR_BAD_ARCHIVE (file name, class
	// name), and a failure while the object reads itself leaves nothing behind.
	void WriteObject(const IObject* object);
	CPtr<IObject> ReadObject();
	// The same, requiring the object to be a T (else ERR_BAD_ARCHIVE).
	template <class T> CPtr<T> ReadObjectOf()
	{
		CPtr<IObject> object = ReadObject();
		T* result = dynamic_cast<T*>(object.Ptr());
		if (object != nullptr && result == nullptr) {
			ThrowBadArchive();
		}
		return CPtr<T>(result);
	}
	template <class T> void SerializeObject(CPtr<T>& object)
	{
		if (IsLoading()) {
			object = ReadObjectOf<T>();
		} else {
			WriteObject(object.Ptr());
		}
	}

	// A name of a class or model written by the registry's users (a CUnicodeString record).
	CUnicodeString ReadExternalName();
	void WriteExternalName(const CUnicodeString& name);

	// Reads or writes, by the archive's direction.
	template <class T> void Serialize(T& value)
	{
		if (IsLoading()) {
			*this >> value;
		} else {
			*this << value;
		}
	}

	[[noreturn]] void ThrowBadArchive() const;
	[[noreturn]] void ThrowBadArchiveVersion() const;
	[[noreturn]] void ThrowEndOfFile() const;

private:
	CBaseFile* file;
	int direction;
	std::unique_ptr<unsigned char[]> buffer;
	int bufferSize;
	int position = 0; // next byte of the buffer to read or write
	int filled = 0;   // loading: bytes of the buffer that hold file data
	bool closed = false;

	void fill();
	int readFromFile(unsigned char* data, int size);
};

// ---------------------------------------------------------------------------------------------------
// Values.

template <class T>
concept CArchiveNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <CArchiveNumber T> CArchive& operator<<(CArchive& archive, T value)
{
	archive.Write(&value, sizeof(value));
	return archive;
}
template <CArchiveNumber T> CArchive& operator>>(CArchive& archive, T& value)
{
	archive.Read(&value, sizeof(value));
	return archive;
}

template <class T>
requires std::is_enum_v<T> CArchive& operator<<(CArchive& archive, T value)
{
	return archive << static_cast<int32_t>(value);
}
template <class T>
requires std::is_enum_v<T> CArchive& operator>>(CArchive& archive, T& value)
{
	int32_t stored = 0;
	archive >> stored;
	value = static_cast<T>(stored);
	return archive;
}

// A character pointer would silently turn into a bool: write a CString or a CUnicodeString.
CArchive& operator<<(CArchive& archive, const char* text) = delete;
CArchive& operator<<(CArchive& archive, const wchar_t* text) = delete;
CArchive& operator<<(CArchive& archive, bool value);
CArchive& operator>>(CArchive& archive, bool& value);
CArchive& operator<<(CArchive& archive, const CString& text);
CArchive& operator>>(CArchive& archive, CString& text);
CArchive& operator<<(CArchive& archive, const CUnicodeString& text);
CArchive& operator>>(CArchive& archive, CUnicodeString& text);
CArchive& operator<<(CArchive& archive, const CPoint& point);
CArchive& operator>>(CArchive& archive, CPoint& point);
CArchive& operator<<(CArchive& archive, const CSize& size);
CArchive& operator>>(CArchive& archive, CSize& size);
CArchive& operator<<(CArchive& archive, const CRect& rect);
CArchive& operator>>(CArchive& archive, CRect& rect);
// Floating-point values as doubles; a rational as numerator and denominator (int32 each; a zero
// denominator is a bad archive).
CArchive& operator<<(CArchive& archive, const CFPoint& point);
CArchive& operator>>(CArchive& archive, CFPoint& point);
CArchive& operator<<(CArchive& archive, const CFSize& size);
CArchive& operator>>(CArchive& archive, CFSize& size);
CArchive& operator<<(CArchive& archive, const CFRect& rect);
CArchive& operator>>(CArchive& archive, CFRect& rect);
CArchive& operator<<(CArchive& archive, const rational& value);
CArchive& operator>>(CArchive& archive, rational& value);

template <class E> CArchive& operator<<(CArchive& archive, const CEnumSet<E>& set)
{
	return archive << set.Mask();
}
template <class E> CArchive& operator>>(CArchive& archive, CEnumSet<E>& set)
{
	uint32_t mask = 0;
	archive >> mask;
	set = CEnumSet<E>::FromMask(mask);
	return archive;
}

template <class T> CArchive& operator<<(CArchive& archive, const COptional<T>& optional)
{
	archive.WriteSmallValue(0);
	archive << !optional.IsValid();
	if (optional.IsValid()) {
		archive << *optional;
	}
	return archive;
}
template <class T> CArchive& operator>>(CArchive& archive, COptional<T>& optional)
{
	archive.SerializeVersion(0);
	bool absent = true;
	archive >> absent;
	optional.Empty();
	if (!absent) {
		T value{};
		archive >> value;
		optional.emplace(std::move(value));
	}
	return archive;
}

// An object reference as a polymorphic object record (null allowed); reading one of another class
// than T is a bad archive.
template <class T>
requires std::is_base_of_v<IObject, T> CArchive& operator<<(CArchive& archive, const CPtr<T>& object)
{
	archive.WriteObject(object.Ptr());
	return archive;
}
template <class T>
requires std::is_base_of_v<IObject, T> CArchive& operator>>(CArchive& archive, CPtr<T>& object)
{
	object = archive.ReadObjectOf<T>();
	return archive;
}

// ---------------------------------------------------------------------------------------------------
// Containers.

namespace ArchiveDetail {
// The fewest bytes one stored element can take.
template <class T> constexpr int MinStoredSize()
{
	if constexpr (CArchiveNumber<T>) {
		return sizeof(T);
	} else {
		return 1;
	}
}
// Room reserved ahead of reading `count` elements: all of them when the bytes left prove they are
// there, else a bounded start.
inline int ReservedCount(const CArchive& archive, int count)
{
	constexpr int boundedStart = 4096;
	return archive.RemainingLength() >= 0 || count < boundedStart ? count : boundedStart;
}
} // namespace ArchiveDetail

template <class T, class A> CArchive& operator<<(CArchive& archive, const CArray<T, A>& array)
{
	archive.WriteCount(array.Size());
	if constexpr (CArchiveNumber<T>) {
		archive.Write(array.GetPtr(), static_cast<int>(array.Size() * sizeof(T)));
	} else {
		for (const T& item : array) {
			archive << item;
		}
	}
	return archive;
}

template <class T, class A> CArchive& operator>>(CArchive& archive, CArray<T, A>& array)
{
	array.DeleteAll();
	const int count = archive.ReadCount(ArchiveDetail::MinStoredSize<T>());
	array.SetBufferSize(ArchiveDetail::ReservedCount(archive, count));
	if constexpr (CArchiveNumber<T>) {
		constexpr int chunk = 1 << 16;
		for (int done = 0; done < count;) {
			const int part = count - done < chunk ? count - done : chunk;
			array.SetSize(done + part);
			archive.Read(array.GetPtr() + done, static_cast<int>(part * sizeof(T)));
			done += part;
		}
	} else {
		for (int i = 0; i < count; i++) {
			T item{};
			archive >> item;
			array.Add(std::move(item));
		}
	}
	return archive;
}

template <class K, class V, class H, class M>
CArchive& operator<<(CArchive& archive, const CMap<K, V, H, M>& map)
{
	archive.WriteCount(map.Size());
	for (const auto& [key, value] : map) {
		archive << key << value;
	}
	return archive;
}

template <class K, class V, class H, class M> CArchive& operator>>(CArchive& archive, CMap<K, V, H, M>& map)
{
	map.DeleteAll();
	const int count =
	    archive.ReadCount(ArchiveDetail::MinStoredSize<K>() + ArchiveDetail::MinStoredSize<V>());
	for (int i = 0; i < count; i++) {
		K key{};
		V value{};
		archive >> key >> value;
		map.Add(key, std::move(value));
	}
	return archive;
}

template <class T, class H, class M> CArchive& operator<<(CArchive& archive, const CHashTable<T, H, M>& table)
{
	archive.WriteCount(table.Size());
	for (const T& item : table) {
		archive << item;
	}
	return archive;
}

template <class T, class H, class M> CArchive& operator>>(CArchive& archive, CHashTable<T, H, M>& table)
{
	table.DeleteAll();
	const int count = archive.ReadCount(ArchiveDetail::MinStoredSize<T>());
	for (int i = 0; i < count; i++) {
		T item{};
		archive >> item;
		table.Add(item);
	}
	return archive;
}

// The indexed form: loading makes each entry with T's default constructor and lets it read itself
// with T::Serialize.
template <class T> void CPointerArray<T>::Serialize(CArchive& archive)
{
	if (archive.IsStoring()) {
		archive.WriteCount(Size());
		for (int i = 0; i < Size(); i++) {
			if (items[i] != nullptr) {
				archive << int32_t{i};
				items[i]->Serialize(archive);
			}
		}
		archive.WriteCount(Size());
		return;
	}
	DeleteAll();
	const int count = archive.ReadCount(sizeof(int32_t));
	items.reserve(ArchiveDetail::ReservedCount(archive, count));
	for (;;) {
		int32_t index = 0;
		archive >> index;
		// Indices rise strictly up to the closing count.
		if (index < Size() || index > count) {
			archive.ThrowBadArchive();
		}
		SetSize(index);
		if (index == count) {
			break;
		}
		auto item = std::make_unique<T>();
		item->Serialize(archive);
		Add(std::move(item));
	}
}

// A new object equal to the given one, made through its archive form.
CPtr<IObject> DuplicateObject(const IObject* object);
template <class T> CPtr<T> DuplicateObjectOf(const T* object)
{
	CPtr<IObject> copy = DuplicateObject(object);
	T* result = dynamic_cast<T*>(copy.Ptr());
	LOBJ_CHECK(result != nullptr || copy == nullptr);
	return CPtr<T>(result);
}

} // namespace LObj
