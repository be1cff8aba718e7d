#pragma once
// The module's metadata tree: named directories holding named entries, each entry one or more
// values of one TIFF field type (the EXIF tags of a photograph and the like). Names address objects
// through directories with "/" as the separator: p/q/r is the entry r in the directory q in the
// directory p; a single leading "/" is ignored.
//
// Not to be confused with the engine's IMetadata of an image description (Image/Image.h), which
// only reads entries as text.

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Rational.h>
#include <LObj/Strings.h>

namespace Image {

// The kind of an entry's values: none, or a TIFF 6.0 field type.
enum TEntryTagType
{
	ETT_None = 0,
	ETT_Byte = 1,     // integer, not negative
	ETT_Ascii = 2,    // strings
	ETT_Short = 3,    // integer, not negative
	ETT_Long = 4,     // integer, not negative
	ETT_Rational = 5, // rational, numerator not negative
	ETT_SByte = 6,
	ETT_Undefined = 7, // bytes
	ETT_SShort = 8,
	ETT_SLong = 9,
	ETT_SRational = 10,
	ETT_Float = 11,
	ETT_Double = 12,
};

class IMetadataTreeEntry : public virtual LObj::IObject
{
public:
	virtual TEntryTagType GetType() const = 0;
	// The number of values (of bytes for ETT_Undefined).
	virtual int GetCount() const = 0;

	// False, output untouched, when the entry holds another kind of values.
	virtual bool GetData(long long& value) const = 0;
	virtual bool GetData(LObj::CUnicodeString& value) const = 0;
	virtual bool GetData(LObj::rational& value) const = 0;
	virtual bool GetData(double& value) const = 0;
	virtual bool GetData(LObj::CArray<long long>& values) const = 0;
	virtual bool GetData(LObj::CArray<LObj::CUnicodeString>& values) const = 0;
	virtual bool GetData(LObj::CArray<LObj::rational>& values) const = 0;
	virtual bool GetData(LObj::CArray<double>& values) const = 0;
	virtual bool GetUndefinedData(LObj::CArray<unsigned char>& bytes) const = 0;

	// Each replaces the entry's type and values; a type of another kind, an empty array or a value
	// against the type's sign rule is the internal error, raised before the entry changes.
	virtual void SetData(long long value, TEntryTagType type) = 0;
	virtual void SetData(LObj::rational value, TEntryTagType type) = 0;
	virtual void SetData(double value, TEntryTagType type) = 0;
	virtual void SetData(const LObj::CUnicodeString& value, TEntryTagType type) = 0;
	virtual void SetData(const LObj::CArray<long long>& values, TEntryTagType type) = 0;
	virtual void SetData(const LObj::CArray<LObj::rational>& values, TEntryTagType type) = 0;
	virtual void SetData(const LObj::CArray<double>& values, TEntryTagType type) = 0;
	virtual void SetData(const LObj::CArray<LObj::CUnicodeString>& values, TEntryTagType type) = 0;
	virtual void SetUndefinedData(const void* bytes, int length, TEntryTagType type) = 0;
};

class IMetadataTree : public virtual LObj::IObject
{
public:
	// The object at the path, or null.
	virtual LObj::CPtr<const IMetadataTreeEntry> GetEntry(const LObj::CUnicodeString& name) const = 0;
	virtual LObj::CPtr<IMetadataTree> GetDirectory(const LObj::CUnicodeString& name) const = 0;
	// This level's names sorted case-insensitively; recursively also "d/name" for the directories'
	// contents.
	virtual void GetEntries(LObj::CArray<LObj::CUnicodeString>& names, bool recursive) const = 0;
	virtual void GetDirectories(LObj::CArray<LObj::CUnicodeString>& names, bool recursive) const = 0;
	// Store a reference (null allowed) at the path, creating missing directories and replacing an
	// object of the same name.
	virtual void AddEntry(const LObj::CUnicodeString& name, const IMetadataTreeEntry* entry) = 0;
	virtual void AddDirectory(const LObj::CUnicodeString& name, IMetadataTree* directory) = 0;
	// Removes the entry at the path, if any.
	virtual void DeleteEntry(const LObj::CUnicodeString& name) = 0;
	// Makes this tree a deep copy of the source.
	virtual void CopyAllMetadataFrom(const IMetadataTree* source) = 0;
};

} // namespace Image
