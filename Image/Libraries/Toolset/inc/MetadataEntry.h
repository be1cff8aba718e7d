#pragma once
// An entry of the metadata tree: values of one kind, owned by the entry.
//
// Archive form, version 0: small version; small type (0..12); for a non-zero type the values as
// the object library's array of the stored kind (int32 count, at least 1, then the elements:
// strings, rationals, bytes, doubles or int64 values).

#include <MetadataTree.h>

#include <LObj/Archive.h>

#include <variant>

namespace Image {

class CMetadataEntry : public IMetadataTreeEntry
{
public:
	CMetadataEntry();
	// Deep copies.
	CMetadataEntry(const CMetadataEntry& other);
	explicit CMetadataEntry(const IMetadataTreeEntry* other);
	CMetadataEntry& operator=(const CMetadataEntry&) = delete;
	~CMetadataEntry() override;

	TEntryTagType GetType() const override;
	int GetCount() const override;

	bool GetData(long long& value) const override;
	bool GetData(LObj::CUnicodeString& value) const override;
	bool GetData(LObj::rational& value) const override;
	bool GetData(double& value) const override;
	bool GetData(LObj::CArray<long long>& values) const override;
	bool GetData(LObj::CArray<LObj::CUnicodeString>& values) const override;
	bool GetData(LObj::CArray<LObj::rational>& values) const override;
	bool GetData(LObj::CArray<double>& values) const override;
	bool GetUndefinedData(LObj::CArray<unsigned char>& bytes) const override;

	void SetData(long long value, TEntryTagType type) override;
	void SetData(LObj::rational value, TEntryTagType type) override;
	void SetData(double value, TEntryTagType type) override;
	void SetData(const LObj::CUnicodeString& value, TEntryTagType type) override;
	void SetData(const LObj::CArray<long long>& values, TEntryTagType type) override;
	void SetData(const LObj::CArray<LObj::rational>& values, TEntryTagType type) override;
	void SetData(const LObj::CArray<double>& values, TEntryTagType type) override;
	void SetData(const LObj::CArray<LObj::CUnicodeString>& values, TEntryTagType type) override;
	void SetUndefinedData(const void* bytes, int length, TEntryTagType type) override;

	void Serialize(LObj::CArchive& archive) override;
	// Writes any entry in this class's archive form.
	static void Store(LObj::CArchive& archive, const IMetadataTreeEntry& entry);

private:
	using CValues =
	    std::variant<std::monostate, LObj::CArray<long long>, LObj::CArray<LObj::CUnicodeString>,
	                 LObj::CArray<LObj::rational>, LObj::CArray<double>, LObj::CArray<unsigned char>>;

	TEntryTagType type = ETT_None;
	int count = 0;
	CValues values;

	void release();
	void load(LObj::CArchive& archive);
	template <class T> void loadValues(LObj::CArchive& archive, TEntryTagType storedType);
	template <class T> bool getFirst(T& value) const;
	template <class T> bool getAll(LObj::CArray<T>& result) const;
	template <class T> void set(const LObj::CArray<T>& newValues, TEntryTagType newType);
	void copyFrom(const IMetadataTreeEntry& other);
};

} // namespace Image
