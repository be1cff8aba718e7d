#pragma once
// A directory of the metadata tree: entries and subdirectories by name (exact, case-sensitive
// keys; an entry and a directory may share a name). The maps hold references to the objects given
// to them, not copies.
//
// Archive form, version 0: small version; int32 entry count, then per entry its name and its
// entry form (CMetadataEntry); int32 directory count, then per directory its name and this form.
// No class names are written: entries load as CMetadataEntry, directories as CMetadata. Nesting
// deeper than MaxLoadedDepth directories, and names holding "/", are refused as a bad archive.

#include <MetadataTree.h>

#include <LObj/Archive.h>
#include <LObj/Map.h>

namespace Image {

class CMetadata : public IMetadataTree
{
public:
	static constexpr int MaxLoadedDepth = 64;

	CMetadata();
	CMetadata(const CMetadata&) = delete;
	CMetadata& operator=(const CMetadata&) = delete;
	~CMetadata() override;

	LObj::CPtr<const IMetadataTreeEntry> GetEntry(const LObj::CUnicodeString& name) const override;
	LObj::CPtr<IMetadataTree> GetDirectory(const LObj::CUnicodeString& name) const override;
	void GetEntries(LObj::CArray<LObj::CUnicodeString>& names, bool recursive) const override;
	void GetDirectories(LObj::CArray<LObj::CUnicodeString>& names, bool recursive) const override;
	void AddEntry(const LObj::CUnicodeString& name, const IMetadataTreeEntry* entry) override;
	void AddDirectory(const LObj::CUnicodeString& name, IMetadataTree* directory) override;
	void DeleteEntry(const LObj::CUnicodeString& name) override;
	void CopyAllMetadataFrom(const IMetadataTree* source) override;

	void Serialize(LObj::CArchive& archive) override;

	// The name of the entry of a numeric tag: "{id=271}" for 271.
	static LObj::CUnicodeString MakeTagEntryName(unsigned short tag);
	// The tag of such a name, or -1.
	static int ParseTagEntryName(const LObj::CUnicodeString& name);

private:
	LObj::CMap<LObj::CUnicodeString, LObj::CPtr<const IMetadataTreeEntry>> entries;
	LObj::CMap<LObj::CUnicodeString, LObj::CPtr<IMetadataTree>> directories;

	// The directory of this level that the head names, made when missing.
	IMetadataTree* directoryForAdding(const LObj::CUnicodeString& head);
	void store(LObj::CArchive& archive) const;
	void load(LObj::CArchive& archive, int depth);
};

} // namespace Image
