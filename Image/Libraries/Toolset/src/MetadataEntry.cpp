/*
 * Holds the value of one metadata entry: a type tag, a count and an array whose element type
 * follows from the tag. The setters, the copying and the loading put values in through set, which
 * checks that the array suits the tag before it changes anything. The getters compare kinds first
 * and report false when the requested element type does not match. Copying and storing read the
 * other entry through IMetadataTreeEntry alone, so they do not depend on how it keeps its values.
 */
#include <MetadataEntry.h>

#include <LObj/Errors.h>

#include <algorithm>

namespace Image {

namespace {

// How the values of a type are stored.
enum class TKind
{
	None,
	Integer,
	Text,
	Rational,
	Bytes,
	Floating,
};

// Upper end of the range check made in copying, storing and loading; a type numbered above
// ETT_Double would be refused there.
constexpr int highestType = ETT_Double;

TKind kindOf(int type)
{
	switch (type) {
	case ETT_Byte:
	case ETT_Short:
	case ETT_Long:
	case ETT_SByte:
	case ETT_SShort:
	case ETT_SLong:
		return TKind::Integer;
	case ETT_Ascii:
		return TKind::Text;
	case ETT_Rational:
	case ETT_SRational:
		return TKind::Rational;
	case ETT_Undefined:
		return TKind::Bytes;
	case ETT_Float:
	case ETT_Double:
		return TKind::Floating;
	default:
		return TKind::None;
	}
}

// The counterpart of kindOf for element types. ETT_Byte numbers are kept as long long, and
// unsigned char is left to ETT_Undefined; another element type stops the compilation at the
// static_assert.
template <class T> constexpr TKind kindOfValues()
{
	if constexpr (std::is_same_v<T, long long>) {
		return TKind::Integer;
	} else if constexpr (std::is_same_v<T, LObj::CUnicodeString>) {
		return TKind::Text;
	} else if constexpr (std::is_same_v<T, LObj::rational>) {
		return TKind::Rational;
	} else if constexpr (std::is_same_v<T, unsigned char>) {
		return TKind::Bytes;
	} else {
		static_assert(std::is_same_v<T, double>);
		return TKind::Floating;
	}
}

bool isNegative(long long value)
{
	return value < 0;
}

bool isNegative(const LObj::rational& value)
{
	return value.numerator() < 0;
}

// BYTE, SHORT and LONG values and RATIONAL numerators are never negative.
template <class T> bool keepsSignRule(const LObj::CArray<T>& values, TEntryTagType type)
{
	// Text, floating values and raw bytes have no sign rule, so the test is compiled for the other
	// two element types alone. A -1 fails under ETT_Short and passes under ETT_SShort.
	if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, LObj::rational>) {
		if (type == ETT_Byte || type == ETT_Short || type == ETT_Long || type == ETT_Rational) {
			return std::none_of(values.begin(), values.end(),
			                    [](const T& value) { return isNegative(value); });
		}
	}
	return true;
}

template <class T> LObj::CArray<T> single(const T& value)
{
	LObj::CArray<T> values;
	values.Add(value);
	return values;
}

} // namespace

CMetadataEntry::CMetadataEntry() = default;

// copyFrom leaves the object untouched when the source has no values, so the delegation must first
// set up the empty state.
CMetadataEntry::CMetadataEntry(const CMetadataEntry& other) : CMetadataEntry()
{
	copyFrom(other);
}

CMetadataEntry::CMetadataEntry(const IMetadataTreeEntry* other)
{
	LOBJ_CHECK(other != nullptr);
	copyFrom(*other);
}

CMetadataEntry::~CMetadataEntry() = default;

void CMetadataEntry::copyFrom(const IMetadataTreeEntry& other)
{
	const int otherType = other.GetType();
	LOBJ_CHECK(otherType >= ETT_None && otherType <= highestType);
	const TEntryTagType sourceType = static_cast<TEntryTagType>(otherType);
	// The empty array passed in picks T and serves as the buffer to be filled. A source that
	// reports a type but refuses the matching GetData fails the check.
	const auto copyAll = [&]<class T>(LObj::CArray<T> all) {
		LOBJ_CHECK(other.GetData(all));
		set(all, sourceType);
	};
	switch (kindOf(sourceType)) {
	case TKind::None:
		return;
	case TKind::Integer:
		return copyAll(LObj::CArray<long long>());
	case TKind::Text:
		return copyAll(LObj::CArray<LObj::CUnicodeString>());
	case TKind::Rational:
		return copyAll(LObj::CArray<LObj::rational>());
	case TKind::Floating:
		return copyAll(LObj::CArray<double>());
	case TKind::Bytes: {
		LObj::CArray<unsigned char> bytes;
		LOBJ_CHECK(other.GetUndefinedData(bytes));
		set(bytes, sourceType);
		return;
	}
	}
}

TEntryTagType CMetadataEntry::GetType() const
{
	return type;
}

int CMetadataEntry::GetCount() const
{
	return count;
}

template <class T> bool CMetadataEntry::getFirst(T& value) const
{
	// The kinds must match before std::get, which throws when the variant holds another
	// alternative. An empty entry has kind None, which no element type maps to, so it ends here
	// and value stays unchanged.
	if (kindOf(type) != kindOfValues<T>()) {
		return false;
	}
	const LObj::CArray<T>& stored = std::get<LObj::CArray<T>>(values);
	LOBJ_CHECK(!stored.IsEmpty());
	value = stored.First();
	return true;
}

template <class T> bool CMetadataEntry::getAll(LObj::CArray<T>& result) const
{
	if (kindOf(type) != kindOfValues<T>()) {
		return false;
	}
	const LObj::CArray<T>& stored = std::get<LObj::CArray<T>>(values);
	LOBJ_CHECK(!stored.IsEmpty());
	result = stored;
	return true;
}

bool CMetadataEntry::GetData(long long& value) const
{
	return getFirst(value);
}

bool CMetadataEntry::GetData(LObj::CUnicodeString& value) const
{
	return getFirst(value);
}

bool CMetadataEntry::GetData(LObj::rational& value) const
{
	return getFirst(value);
}

bool CMetadataEntry::GetData(double& value) const
{
	return getFirst(value);
}

bool CMetadataEntry::GetData(LObj::CArray<long long>& result) const
{
	return getAll(result);
}

bool CMetadataEntry::GetData(LObj::CArray<LObj::CUnicodeString>& result) const
{
	return getAll(result);
}

bool CMetadataEntry::GetData(LObj::CArray<LObj::rational>& result) const
{
	return getAll(result);
}

bool CMetadataEntry::GetData(LObj::CArray<double>& result) const
{
	return getAll(result);
}

bool CMetadataEntry::GetUndefinedData(LObj::CArray<unsigned char>& bytes) const
{
	if (type != ETT_Undefined || count < 1) {
		return false;
	}
	bytes = std::get<LObj::CArray<unsigned char>>(values);
	return true;
}

// The one place that puts values in. Both checks come before the first assignment, so a refused
// call leaves the entry as it was; afterwards the tag, the held array and the count agree, as the
// getters require.
template <class T> void CMetadataEntry::set(const LObj::CArray<T>& newValues, TEntryTagType newType)
{
	LOBJ_CHECK(kindOf(newType) == kindOfValues<T>());
	LOBJ_CHECK(!newValues.IsEmpty() && keepsSignRule(newValues, newType));
	values = newValues;
	type = newType;
	count = newValues.Size();
}

void CMetadataEntry::SetData(long long value, TEntryTagType newType)
{
	set(single(value), newType);
}

void CMetadataEntry::SetData(LObj::rational value, TEntryTagType newType)
{
	set(single(value), newType);
}

void CMetadataEntry::SetData(double value, TEntryTagType newType)
{
	set(single(value), newType);
}

void CMetadataEntry::SetData(const LObj::CUnicodeString& value, TEntryTagType newType)
{
	set(single(value), newType);
}

void CMetadataEntry::SetData(const LObj::CArray<long long>& newValues, TEntryTagType newType)
{
	set(newValues, newType);
}

void CMetadataEntry::SetData(const LObj::CArray<LObj::rational>& newValues, TEntryTagType newType)
{
	set(newValues, newType);
}

void CMetadataEntry::SetData(const LObj::CArray<double>& newValues, TEntryTagType newType)
{
	set(newValues, newType);
}

void CMetadataEntry::SetData(const LObj::CArray<LObj::CUnicodeString>& newValues, TEntryTagType newType)
{
	set(newValues, newType);
}

void CMetadataEntry::SetUndefinedData(const void* bytes, int length, TEntryTagType newType)
{
	LOBJ_CHECK(newType == ETT_Undefined && bytes != nullptr && length >= 1);
	const auto* first = static_cast<const unsigned char*>(bytes);
	LObj::CArray<unsigned char> copy;
	// The bytes are copied, so the caller's buffer need not outlive the call.
	copy.Vector().assign(first, first + length);
	set(copy, newType);
}

void CMetadataEntry::release()
{
	values = std::monostate();
	type = ETT_None;
	count = 0;
}

void CMetadataEntry::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		Store(archive, *this);
	} else {
		load(archive);
	}
}

// Static and taking the interface, so that CMetadata can store whatever implementation its map
// holds. Writes version, type and then the whole array; for ETT_None nothing follows the type.
void CMetadataEntry::Store(LObj::CArchive& archive, const IMetadataTreeEntry& entry)
{
	LOBJ_CHECK(archive.IsStoring());
	const int entryType = entry.GetType();
	LOBJ_CHECK(entryType >= ETT_None && entryType <= highestType);
	archive.SerializeVersion(0);
	archive.WriteSmallValue(entryType);
	const auto storeAll = [&]<class T>(LObj::CArray<T> all) {
		LOBJ_CHECK(entry.GetData(all));
		archive << all;
	};
	switch (kindOf(entryType)) {
	case TKind::None:
		return;
	case TKind::Integer:
		return storeAll(LObj::CArray<long long>());
	case TKind::Text:
		return storeAll(LObj::CArray<LObj::CUnicodeString>());
	case TKind::Rational:
		return storeAll(LObj::CArray<LObj::rational>());
	case TKind::Floating:
		return storeAll(LObj::CArray<double>());
	case TKind::Bytes: {
		LObj::CArray<unsigned char> bytes;
		LOBJ_CHECK(entry.GetUndefinedData(bytes));
		archive << bytes;
		return;
	}
	}
}

// The conditions that set checks on the values are tested here first, so that damaged data ends in
// ThrowBadArchive and not in a failed check.
template <class T> void CMetadataEntry::loadValues(LObj::CArchive& archive, TEntryTagType storedType)
{
	LObj::CArray<T> stored;
	archive >> stored;
	// Values against the type's sign rule are damage too.
	if (stored.IsEmpty() || !keepsSignRule(stored, storedType)) {
		archive.ThrowBadArchive();
	}
	set(stored, storedType);
}

void CMetadataEntry::load(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	// Emptying first means that an ETT_None record, or one that is rejected further down, leaves
	// an empty entry and not the earlier values.
	release();
	const int storedType = archive.ReadSmallValue();
	// The number comes from the archive, so its range is tested before the cast; kindOf alone
	// would quietly take an unknown type for None.
	if (storedType < ETT_None || storedType > highestType) {
		archive.ThrowBadArchive();
	}
	const TEntryTagType loadedType = static_cast<TEntryTagType>(storedType);
	switch (kindOf(loadedType)) {
	case TKind::None:
		return;
	case TKind::Integer:
		return loadValues<long long>(archive, loadedType);
	case TKind::Text:
		return loadValues<LObj::CUnicodeString>(archive, loadedType);
	case TKind::Rational:
		return loadValues<LObj::rational>(archive, loadedType);
	case TKind::Floating:
		return loadValues<double>(archive, loadedType);
	case TKind::Bytes:
		return loadValues<unsigned char>(archive, loadedType);
	}
}

} // namespace Image
