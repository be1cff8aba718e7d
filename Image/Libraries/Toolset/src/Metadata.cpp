/*
 * Keeps metadata as a tree in which a level has a map of named entries and a map of named
 * subdirectories. Paths are resolved one level at a time: a method splits off the first part,
 * finds that directory and passes the rest to the same method there. Lookups and deletions stop
 * quietly at a missing directory, while additions create it. Saving writes a level's entries
 * before its subdirectories, and loading reads them back in the same order, with a limit on the
 * nesting depth.
 */
#include <Metadata.h>

#include <MetadataEntry.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>
#include <LObj/Memory.h>

#include <cstdint>

namespace Image {

namespace {

// A path split into the directory of this level (empty: this level itself) and the rest.
struct CSplitName
{
	LObj::CUnicodeString Head;
	LObj::CUnicodeString Tail;
};

// One leading "/" is dropped; "//a" thus names a at this level.
CSplitName splitName(const LObj::CUnicodeString& name)
{
	LObj::CUnicodeString rest = name;
	if (rest.Find(L'/') != LObj::NotFound && rest[0] == L'/') {
		rest = rest.Mid(1);
	}
	const int slash = rest.Find(L'/');
	if (slash == LObj::NotFound) {
		return {LObj::CUnicodeString(), rest};
	}
	// With a/b/c the head is a and the tail b/c, which the next level splits again; with a//b the
	// tail is /b, whose leading slash that level drops.
	return {rest.Left(slash), rest.Mid(slash + 1)};
}

struct CCaselessOrder : LObj::Ascending<LObj::CUnicodeString>
{
	bool Predicate(const LObj::CUnicodeString& first, const LObj::CUnicodeString& second) const
	{
		return first.CompareNoCase(second) < 0;
	}
	bool IsEqual(const LObj::CUnicodeString& first, const LObj::CUnicodeString& second) const
	{
		return first.EqualsNoCase(second);
	}
};

// A name of one level: a "/" in it would make it a path that GetEntry and GetDirectory walk.
LObj::CUnicodeString readName(LObj::CArchive& archive)
{
	LObj::CUnicodeString name;
	archive >> name;
	if (name.Find(L'/') != LObj::NotFound) {
		archive.ThrowBadArchive();
	}
	return name;
}

template <class TMap> void addKeys(const TMap& map, LObj::CArray<LObj::CUnicodeString>& names)
{
	for (const auto& item : map) {
		names.Add(item.first);
	}
}

} // namespace

CMetadata::CMetadata() = default;

CMetadata::~CMetadata() = default;

// Null is returned alike for a missing entry, a missing directory on the way and an entry stored
// as null, so a caller cannot tell these cases apart.
LObj::CPtr<const IMetadataTreeEntry> CMetadata::GetEntry(const LObj::CUnicodeString& name) const
{
	const CSplitName split = splitName(name);
	if (split.Head.IsEmpty()) {
		const LObj::CPtr<const IMetadataTreeEntry>* entry = entries.Lookup(split.Tail);
		return entry != nullptr ? *entry : nullptr;
	}
	const LObj::CPtr<IMetadataTree>* directory = directories.Lookup(split.Head);
	return directory != nullptr && *directory != nullptr ? (*directory)->GetEntry(split.Tail) : nullptr;
}

// The result is the stored directory itself, not a copy, so changes made through it show up in
// this tree.
LObj::CPtr<IMetadataTree> CMetadata::GetDirectory(const LObj::CUnicodeString& name) const
{
	const CSplitName split = splitName(name);
	if (split.Head.IsEmpty()) {
		const LObj::CPtr<IMetadataTree>* directory = directories.Lookup(split.Tail);
		return directory != nullptr ? *directory : nullptr;
	}
	const LObj::CPtr<IMetadataTree>* directory = directories.Lookup(split.Head);
	return directory != nullptr && *directory != nullptr ? (*directory)->GetDirectory(split.Tail) : nullptr;
}

// Entries of this level come first, then those of each subdirectory in the sorted order of the
// directory names, so the whole list is not one sorted sequence: entries z and b plus a directory
// a holding c give b, z, a/c.
void CMetadata::GetEntries(LObj::CArray<LObj::CUnicodeString>& names, bool recursive) const
{
	names.DeleteAll();
	addKeys(entries, names);
	names.QuickSort(CCaselessOrder());
	if (!recursive) {
		return;
	}
	LObj::CArray<LObj::CUnicodeString> directoryNames;
	GetDirectories(directoryNames, false);
	LObj::CArray<LObj::CUnicodeString> inner;
	for (const LObj::CUnicodeString& directoryName : directoryNames) {
		const LObj::CPtr<IMetadataTree>& directory = directories.Get(directoryName);
		LOBJ_CHECK(directory != nullptr);
		directory->GetEntries(inner, true);
		for (const LObj::CUnicodeString& name : inner) {
			names.Add(directoryName + L"/" + name);
		}
	}
}

void CMetadata::GetDirectories(LObj::CArray<LObj::CUnicodeString>& names, bool recursive) const
{
	names.DeleteAll();
	LObj::CArray<LObj::CUnicodeString> inner;
	for (const auto& [directoryName, directory] : directories) {
		names.Add(directoryName);
		if (recursive) {
			LOBJ_CHECK(directory != nullptr);
			directory->GetDirectories(inner, true);
			for (const LObj::CUnicodeString& name : inner) {
				names.Add(directoryName + L"/" + name);
			}
		}
	}
	names.QuickSort(CCaselessOrder());
}

// Serves additions: a directory that is missing or stored as null is replaced by a new one, so
// adding a/b/c creates a and then b as needed.
IMetadataTree* CMetadata::directoryForAdding(const LObj::CUnicodeString& head)
{
	const LObj::CPtr<IMetadataTree>* existing = directories.Lookup(head);
	if (existing != nullptr && *existing != nullptr) {
		return existing->Ptr();
	}
	const LObj::CPtr<IMetadataTree> created(new CMetadata());
	AddDirectory(head, created.Ptr());
	// The pointer outlives the local CPtr because AddDirectory has put another one into the map.
	return created.Ptr();
}

void CMetadata::AddEntry(const LObj::CUnicodeString& name, const IMetadataTreeEntry* entry)
{
	const CSplitName split = splitName(name);
	if (split.Head.IsEmpty()) {
		entries.Set(split.Tail, LObj::CPtr<const IMetadataTreeEntry>(entry));
	} else {
		directoryForAdding(split.Head)->AddEntry(split.Tail, entry);
	}
}

void CMetadata::AddDirectory(const LObj::CUnicodeString& name, IMetadataTree* directory)
{
	const CSplitName split = splitName(name);
	if (split.Head.IsEmpty()) {
		directories.Set(split.Tail, LObj::CPtr<IMetadataTree>(directory));
	} else {
		directoryForAdding(split.Head)->AddDirectory(split.Tail, directory);
	}
}

// Unlike an addition, this creates no directories on the way, and a directory that loses its last
// entry stays in the tree.
void CMetadata::DeleteEntry(const LObj::CUnicodeString& name)
{
	const CSplitName split = splitName(name);
	if (split.Head.IsEmpty()) {
		entries.Delete(split.Tail);
		return;
	}
	const LObj::CPtr<IMetadataTree>* directory = directories.Lookup(split.Head);
	if (directory != nullptr && *directory != nullptr) {
		(*directory)->DeleteEntry(split.Tail);
	}
}

// An entry stored as null in the source stays null in the copy.
void CMetadata::CopyAllMetadataFrom(const IMetadataTree* source)
{
	LOBJ_CHECK(source != nullptr);
	// Copying from itself has to end here, as the clearing below would empty the source before it
	// is read.
	if (source == this) {
		return;
	}
	entries.DeleteAll();
	directories.DeleteAll();
	LObj::CArray<LObj::CUnicodeString> names;
	source->GetEntries(names, false);
	for (const LObj::CUnicodeString& name : names) {
		const LObj::CPtr<const IMetadataTreeEntry> entry = source->GetEntry(name);
		const LObj::CPtr<const IMetadataTreeEntry> copy(entry != nullptr ? new CMetadataEntry(entry.Ptr())
		                                                                 : nullptr);
		AddEntry(name, copy.Ptr());
	}
	source->GetDirectories(names, false);
	for (const LObj::CUnicodeString& name : names) {
		const LObj::CPtr<CMetadata> copy(new CMetadata());
		// The recursion gives the copy its own subtree, sharing no directories with the source.
		// The temporary CPtr keeps the source directory alive until the call returns; a directory
		// that is null in the source fails the nested null check.
		copy->CopyAllMetadataFrom(source->GetDirectory(name).Ptr());
		AddDirectory(name, copy.Ptr());
	}
}

void CMetadata::Serialize(LObj::CArchive& archive)
{
	if (archive.IsStoring()) {
		store(archive);
	} else {
		load(archive, 1);
	}
}

// Writes a version, the number of entries, the name and content of each, then the number of
// directories and the same for them; load depends on exactly this order.
void CMetadata::store(LObj::CArchive& archive) const
{
	LOBJ_CHECK(archive.IsStoring());
	const LObj::CMemoryManagerSwitcher defaultManager(nullptr);
	archive.SerializeVersion(0);
	archive << static_cast<int32_t>(entries.Size());
	int written = 0;
	for (const auto& [name, entry] : entries) {
		LOBJ_CHECK(entry != nullptr);
		archive << name;
		CMetadataEntry::Store(archive, *entry);
		written++;
	}
	// The count went into the archive before the items, so a mismatch would make load take the
	// wrong bytes for the next field.
	LOBJ_CHECK(written == entries.Size());
	archive << static_cast<int32_t>(directories.Size());
	written = 0;
	for (const auto& [name, directory] : directories) {
		LOBJ_CHECK(directory != nullptr);
		archive << name;
		directory->Serialize(archive);
		written++;
	}
	LOBJ_CHECK(written == directories.Size());
}

// The top level has depth 1 and each nested one adds 1, so a level at MaxLoadedDepth still loads
// and the next is rejected. The recursion calls load rather than Serialize because only load
// carries the depth.
void CMetadata::load(LObj::CArchive& archive, int depth)
{
	LOBJ_CHECK(archive.IsLoading());
	if (depth > MaxLoadedDepth) {
		archive.ThrowBadArchive();
	}
	const LObj::CMemoryManagerSwitcher defaultManager(nullptr);
	archive.SerializeVersion(0);
	entries.DeleteAll();
	int32_t count = 0;
	archive >> count;
	for (int32_t i = 0; i < count; i++) {
		const LObj::CUnicodeString name = readName(archive);
		const LObj::CPtr<CMetadataEntry> entry(new CMetadataEntry());
		entry->Serialize(archive);
		entries.Set(name, LObj::CPtr<const IMetadataTreeEntry>(entry.Ptr()));
	}
	directories.DeleteAll();
	archive >> count;
	for (int32_t i = 0; i < count; i++) {
		const LObj::CUnicodeString name = readName(archive);
		const LObj::CPtr<CMetadata> directory(new CMetadata());
		directory->load(archive, depth + 1);
		directories.Set(name, LObj::CPtr<IMetadataTree>(directory.Ptr()));
	}
}

LObj::CUnicodeString CMetadata::MakeTagEntryName(unsigned short tag)
{
	return L"{id=" + LObj::UnicodeStr(static_cast<uint32_t>(tag)) + L"}";
}

int CMetadata::ParseTagEntryName(const LObj::CUnicodeString& name)
{
	constexpr std::wstring_view prefix = L"{id=";
	// Six is the shortest form: four characters of prefix, one digit and the closing brace, so
	// {id=} with its five is refused.
	if (name.Length() < 6 || !name.starts_with(prefix) || !name.ends_with(L'}')) {
		return -1;
	}
	uint32_t tag = 0;
	// For {id=274} of 8 characters this takes 8 - 4 - 1 = 3 characters from position 4, giving
	// 274.
	const std::wstring_view digits =
	    std::wstring_view(name).substr(prefix.size(), name.size() - prefix.size() - 1);
	if (!LObj::Value(digits, tag, 10) || tag > 0xFFFF) {
		return -1;
	}
	return static_cast<int>(tag);
}

} // namespace Image
