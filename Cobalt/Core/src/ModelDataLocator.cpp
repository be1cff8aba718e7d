/*
 * Turns a data name into a location whose file can be read: a plain file, an entry of a zip
 * container, or a text blob held in a description. Adding packages and descriptions builds one
 * state of packages, redirects, fallbacks and tags, with the newest package in front; a
 * description may list further packages, which are added recursively. Locate follows redirects,
 * searches the packages front to back, then tries a fallback. A location opens or decodes its data
 * at the first File call. A public add that throws puts the former state back.
 */
#include <Cobalt.ModelDataLocator.h>

#include <Cobalt.TextEncodings.h>
#include <Cobalt.YamlHelper.h>
#include <LumoTools.Base64Coder.h>
#include <Zlib/ZipArchive.h>
#include <Zlib/ZlibFile.h>

#include <LObj/SharedFiles.h>

namespace Cobalt {

using LObj::CPtr;
using LObj::CUnicodeString;
namespace FileSystem = LObj::FileSystem;

const LObj::CError ERR_COB_MODEL_DATA_CYCLE("ERR_COB_MODEL_DATA_CYCLE", "model data that refers to itself");
const LObj::CError ERR_COB_MODEL_DATA_BAD_STRING_BLOB("ERR_COB_MODEL_DATA_BAD_STRING_BLOB",
                                                      "model data that is not text");

namespace {

constexpr int readExistingMode = LObj::OF_ReadExisting;
constexpr int zlibBufferSize = 4096;

bool namesEqual(const CUnicodeString& first, const CUnicodeString& second)
{
	return FileSystem::CmpNames(first, second) == 0;
}

bool isFolderEntry(const CUnicodeString& name)
{
	return !name.IsEmpty() && FileSystem::IsSeparator(name.back());
}

bool isAbsolute(const CUnicodeString& path)
{
	return !path.IsEmpty() && FileSystem::IsSeparator(path[0]);
}

bool exists(const CUnicodeString& path)
{
	return FileSystem::AccessFile(path, 0xFF00FF00) || FileSystem::AccessDir(path);
}

// The location owns the file it returns, so the reference is good only as long as the location
// lives. Later calls return the same open file, at the position the previous reader left.
class CFileLocation : public CModelDataLocator::ILocation
{
public:
	explicit CFileLocation(CUnicodeString path) : path(std::move(path)) {}

	LObj::CBaseFile& File() override
	{
		if (!file.IsOpen()) {
			file.Open(path, readExistingMode);
		}
		return file;
	}

private:
	const CUnicodeString path;
	LObj::CFile file;
};

class CContainerLocation : public CModelDataLocator::ILocation
{
public:
	CContainerLocation(CUnicodeString containerPath, CUnicodeString name)
	    : containerPath(std::move(containerPath)), name(std::move(name))
	{
	}

	LObj::CBaseFile& File() override
	{
		if (!archive.IsOpen()) {
			archive.Open(containerPath, readExistingMode);
		}
		// Checked apart from the archive: if opening the entry throws, the next call finds the
		// archive open and tries just the entry again.
		if (entry == nullptr) {
			entry = archive.OpenFile(name);
		}
		return *entry;
	}

private:
	const CUnicodeString containerPath;
	const CUnicodeString name;
	Zlib::CZipArchive archive;
	// Declared after the archive so that it is destroyed before it; members go in reverse order.
	std::unique_ptr<LObj::CBaseFile> entry;
};

// The blob is decoded and inflated whole when it is first opened, so that a damaged blob fails
// there, with its name, and the reader gets a file it can seek in.
class CStringBlobLocation : public CModelDataLocator::ILocation
{
public:
	CStringBlobLocation(CUnicodeString text, CUnicodeString name)
	    : text(std::move(text)), name(std::move(name))
	{
	}

	LObj::CBaseFile& File() override
	{
		if (!opened) {
			inflate();
			opened = true;
		}
		return data;
	}

private:
	const CUnicodeString text;
	const CUnicodeString name;
	LObj::CMemoryFile data;
	bool opened = false;

	// Undoes MakeStringBlob: text to bytes, base64 to compressed data, zlib to the plain data. The
	// alphabet, padding sign and zlib format must stay the same in both.
	void inflate()
	{
		LObj::CString bytes;
		LObj::CMemoryFile compressed;
		const LumoTools::CBase64Coder coder(LumoTools::CBase64Coder::mimeBase64Alphabet, '=');
		if (!LObj::CString::CreateFromUnicodeString(0, text, bytes) || !coder.Decode(bytes, compressed)) {
			LObj::GenerateCheck(ERR_COB_MODEL_DATA_BAD_STRING_BLOB, name);
		}
		compressed.SeekToBegin();
		Zlib::CZlibFile zlib(zlibBufferSize);
		zlib.Open(&compressed, Zlib::CZlibFile::D_Read, Zlib::CZlibFile::ZlibFormat);
		unsigned char block[8192];
		try {
			for (int read = zlib.Read(block, sizeof(block)); read > 0;
			     read = zlib.Read(block, sizeof(block))) {
				data.Write(block, read);
			}
		} catch (const LObj::CCheckError& error) {
			// Damaged compressed data is reported like bad base64, under the blob's name; other
			// check errors pass through unchanged.
			if (!error.Is(Zlib::ERR_ZLIB_BAD_DATA)) {
				throw;
			}
			LObj::GenerateCheck(ERR_COB_MODEL_DATA_BAD_STRING_BLOB, name);
		}
		// The writes left the position at the end, and the reader expects to start at the first
		// byte.
		data.SeekToBegin();
	}
};

// Reads the names of a mapping, or of a single scalar or list, as the description table allows.
void forEachListed(const CYamlHelper& list, const std::function<void(const CUnicodeString&)>& action)
{
	for (int i = 0; i < list.Count(); i++) {
		action(list.Item(i).get());
	}
}

void applyNameMap(const CYamlHelper& mapping, CModelDataLocator::CNameMap& map)
{
	LObj::CArray<CUnicodeString> keys;
	mapping.GetKeys(keys);
	for (const CUnicodeString& key : keys) {
		const CUnicodeString target = mapping.Item(key).get();
		// A name mapped to itself cancels an earlier entry: after "a: b", a later "a: a" deletes
		// the entry for a. Stored as it stands, it would make locate pass a twice and fail with
		// the cycle error.
		if (namesEqual(key, target)) {
			map.Delete(key);
		} else {
			map.Set(key, target);
		}
	}
}

} // namespace

// The packages are shared by pointer, not cloned. A package is filled while it is being added, so
// a later add to one copy does not show in the other.
CModelDataLocator::CModelDataLocator(const CModelDataLocator& other) : IObject(other), state(other.state) {}

// Takes a copy of the state, runs the change, and on an exception restores the copy and rethrows.
// The recursive work goes through the private addPackage, so one copy covers the whole tree: if
// the third listed package fails, the first two go as well.
template <class Change> void CModelDataLocator::changeAtomically(const Change& change)
{
	CState before = state;
	try {
		change();
	} catch (...) {
		state = std::move(before);
		throw;
	}
}

void CModelDataLocator::AddPackage(const CUnicodeString& path)
{
	changeAtomically([&] { addPackage(path, {}); });
}

void CModelDataLocator::AddSharedFilesFolders(const CUnicodeString& name, const CUnicodeString& subfolder)
{
	LObj::CArray<CUnicodeString> folders;
	LObj::GetSharedFilesFolders(folders, name, subfolder);
	changeAtomically([&] {
		// Goes backwards because each package is put in front: with folders A and B, B is added
		// first and A then lands before it, keeping A first in the search.
		for (int i = folders.Size() - 1; i >= 0; i--) {
			addPackage(folders[i], {});
		}
	});
}

void CModelDataLocator::AddDescription(const CUnicodeString& text)
{
	if (text.IsEmpty()) {
		return;
	}
	changeAtomically([&] {
		// A text description has no path, so it replaces no earlier package, and several of them
		// stay side by side.
		CPtr<CPackage> package = new CPackage;
		package->Kind = PK_Description;
		state.Packages.InsertAt(package, 0);
		parseDescription(text, {}, *package);
	});
}

// Looks beside the describing file first, then in the folder packages from front to back, and last
// takes an absolute path as it is. An empty result means that nothing was found.
CUnicodeString CModelDataLocator::findPackage(const CUnicodeString& path, const CUnicodeString& base) const
{
	if (path.IsEmpty()) {
		return {};
	}
	if (!base.IsEmpty() && exists(FileSystem::MergePath(base, path))) {
		return FileSystem::MergePath(base, path);
	}
	for (const CPtr<CPackage>& package : state.Packages) {
		if (package->Kind == PK_Folder && exists(FileSystem::MergePath(package->Path, path))) {
			return FileSystem::MergePath(package->Path, path);
		}
	}
	return isAbsolute(path) && exists(path) ? path : CUnicodeString();
}

void CModelDataLocator::addPackage(const CUnicodeString& path, const CUnicodeString& base)
{
	const CUnicodeString resolved = findPackage(path, base);
	// A package that cannot be found is skipped without an error.
	if (resolved.IsEmpty()) {
		return;
	}
	CPtr<CPackage> package = new CPackage;
	package->Path = FileSystem::CanonicalizePath(resolved);
	// Adding a package again moves it to the front: with C, B, A in the list, adding A gives A, C,
	// B. Paths are made canonical first so that two spellings of one path match, and since this
	// keeps one entry per path, the search may stop at the first.
	for (int i = 0; i < state.Packages.Size(); i++) {
		if (namesEqual(state.Packages[i]->Path, package->Path)) {
			state.Packages.DeleteAt(i);
			break;
		}
	}
	// In front before its description is read, so that the packages it lists come before it.
	state.Packages.InsertAt(package, 0);
	// What is on disk decides the kind: whatever is neither a folder nor a container is read as
	// description text.
	if (FileSystem::AccessDir(package->Path)) {
		package->Kind = PK_Folder;
	} else if (ModelDataHelpers::IsContainer(package->Path)) {
		package->Kind = PK_Container;
		parseContainer(*package);
	} else {
		package->Kind = PK_Description;
		parseDescription(ModelDataHelpers::ReadDescription(package->Path),
		                 FileSystem::GetDrivePath(package->Path), *package);
	}
}

void CModelDataLocator::parseContainer(CPackage& package)
{
	LObj::CArray<CUnicodeString> names;
	CUnicodeString description;
	ModelDataHelpers::ParseContainer(package.Path, names, description);
	// The value keeps the entry's own spelling from the archive, which locate hands on for opening
	// it.
	for (const CUnicodeString& name : names) {
		package.Contents.Set(name, name);
	}
	// Packages listed inside a container are looked for beside the container file, not within it.
	if (!description.IsEmpty()) {
		parseDescription(description, FileSystem::GetDrivePath(package.Path), package);
	}
}

// Redirects, fallbacks and tags go into the state common to all packages, while blobs stay with
// their package. The common ones therefore remain when addPackage drops a package to add it anew.
void CModelDataLocator::parseDescription(const CUnicodeString& text, const CUnicodeString& base,
                                         CPackage& package)
{
	const CYamlHelper root = CYamlHelper::ParseString(text);
	applyNameMap(root.Item(L"Redirects"), state.Redirects);
	applyNameMap(root.Item(L"Fallbacks"), state.Fallbacks);

	const CYamlHelper blobs = root.Item(L"StringBlobs");
	LObj::CArray<CUnicodeString> keys;
	blobs.GetKeys(keys);
	for (const CUnicodeString& name : keys) {
		package.StringBlobs.Set(name, blobs.Item(name).get());
	}

	const CYamlHelper tags = root.Item(L"Tags");
	tags.GetKeys(keys);
	for (const CUnicodeString& key : keys) {
		// A leading ~ takes a tag away: "~draft" listing a removes draft from the tags of a, and a
		// name without tags is left alone.
		const bool removes = key.Length() > 0 && key[0] == L'~';
		const CUnicodeString tag = removes ? CUnicodeString(key.Mid(1)) : key;
		forEachListed(tags.Item(key), [&](const CUnicodeString& name) {
			if (!removes) {
				state.Tags.GetOrCreate(name).Add(tag);
			} else if (CNameSet* set = state.Tags.Lookup(name)) {
				set->Delete(tag);
			}
		});
	}

	// Comes last so that redirects and fallbacks of the listed packages override the ones set
	// above. Each goes in front of those before it: listing A and B, which list nothing
	// themselves, leaves B, A, then this package.
	forEachListed(root.Item(L"Packages"), [&](const CUnicodeString& path) { addPackage(path, base); });
}

CPtr<CModelDataLocator::ILocation> CModelDataLocator::Locate(const CUnicodeString& name) const
{
	// One set serves the whole chain, across redirects and fallbacks alike. If a redirects to b
	// and b, not found, falls back to a, the second visit to a raises the cycle error.
	CNameSet passed;
	return locate(name, passed);
}

CPtr<CModelDataLocator::ILocation> CModelDataLocator::locate(const CUnicodeString& requested,
                                                             CNameSet& passed) const
{
	CUnicodeString name = requested;
	// A chain of redirects and fallbacks ends, or comes back to a name it passed.
	const auto pass = [&](const CUnicodeString& next) {
		if (!passed.Add(next)) {
			LObj::GenerateCheck(ERR_COB_MODEL_DATA_CYCLE, requested);
		}
	};
	if (name.IsEmpty()) {
		return nullptr;
	}
	pass(name);
	for (const CUnicodeString* target = state.Redirects.Lookup(name); target != nullptr;
	     target = state.Redirects.Lookup(name)) {
		// An empty target hides the name: neither packages nor fallbacks are tried.
		if (target->IsEmpty()) {
			return nullptr;
		}
		name = *target;
		pass(name);
	}
	// The first package that has the name wins; inside one package a blob goes before a container
	// entry.
	for (const CPtr<CPackage>& package : state.Packages) {
		if (const CUnicodeString* blob = package->StringBlobs.Lookup(name)) {
			return ModelDataHelpers::CreateStringBlobLocation(*blob, name);
		}
		if (const CUnicodeString* entry = package->Contents.Lookup(name)) {
			LOBJ_CHECK(package->Kind == PK_Container);
			return ModelDataHelpers::CreateContainerLocation(package->Path, *entry);
		}
		if (package->Kind == PK_Folder) {
			const CUnicodeString path = FileSystem::MergePath(package->Path, name);
			// Folders are asked on disk at each lookup, so files added later are found, whereas a
			// container's names were read when it was added.
			if (FileSystem::AccessFile(path, 0xFF00FF00)) {
				return ModelDataHelpers::CreateFileLocation(path);
			}
		}
	}
	if (isAbsolute(name) && FileSystem::AccessFile(name, 0xFF00FF00)) {
		return ModelDataHelpers::CreateFileLocation(name);
	}
	// Looked up under the name the redirects ended at, not the one asked for.
	const CUnicodeString* fallback = state.Fallbacks.Lookup(name);
	return fallback != nullptr ? locate(*fallback, passed) : nullptr;
}

// Tags belong to the name exactly as given; redirects and fallbacks are not followed here.
bool CModelDataLocator::HasTag(const CUnicodeString& name, const CUnicodeString& tag) const
{
	const CNameSet* set = state.Tags.Lookup(name);
	return set != nullptr && set->Has(tag);
}

void CModelDataLocator::GetTagsForDataName(const CUnicodeString& name,
                                           LObj::CArray<CUnicodeString>& tags) const
{
	tags.DeleteAll();
	if (const CNameSet* set = state.Tags.Lookup(name)) {
		for (const CUnicodeString& tag : *set) {
			tags.Add(tag);
		}
	}
}

void CModelDataLocator::GetDataNamesForTag(const CUnicodeString& tag,
                                           LObj::CArray<CUnicodeString>& names) const
{
	names.DeleteAll();
	// Tags are stored by data name, so the reverse question walks through every tagged name.
	for (const auto& [name, set] : state.Tags) {
		if (set.Has(tag)) {
			names.Add(name);
		}
	}
}

CUnicodeString CModelDataLocator::MakeStringBlob(LObj::CBaseFile& file)
{
	return ModelDataHelpers::MakeStringBlob(file);
}

namespace ModelDataHelpers {

bool IsContainer(const CUnicodeString& path)
{
	return Zlib::CZipArchive::IsArchive(path);
}

void ParseContainer(const CUnicodeString& path, LObj::CArray<CUnicodeString>& names,
                    CUnicodeString& description)
{
	names.DeleteAll();
	description.Empty();
	Zlib::CZipArchive archive;
	archive.Open(path, readExistingMode);
	LObj::CArray<CUnicodeString> entries;
	archive.GetContents(entries);
	for (const CUnicodeString& entry : entries) {
		if (isFolderEntry(entry)) {
			continue;
		}
		// The description is kept out of the names, so it cannot be located as data of the
		// container.
		if (namesEqual(entry, L"Description")) {
			std::unique_ptr<LObj::CBaseFile> file = archive.OpenFile(entry);
			description = ReadTextStream(file.get(), 0);
		} else {
			names.Add(entry);
		}
	}
}

CPtr<CModelDataLocator::ILocation> CreateFileLocation(const CUnicodeString& path)
{
	return new CFileLocation(path);
}

CPtr<CModelDataLocator::ILocation> CreateContainerLocation(const CUnicodeString& containerPath,
                                                           const CUnicodeString& name)
{
	return new CContainerLocation(containerPath, name);
}

CPtr<CModelDataLocator::ILocation> CreateStringBlobLocation(const CUnicodeString& text,
                                                            const CUnicodeString& name)
{
	return new CStringBlobLocation(text, name);
}

// Compresses from the file's current position to its end, then encodes the result as base64 text
// fit for a StringBlobs entry.
CUnicodeString MakeStringBlob(LObj::CBaseFile& file)
{
	LObj::CMemoryFile compressed;
	Zlib::CZlibFile zlib(zlibBufferSize);
	zlib.Open(&compressed, Zlib::CZlibFile::D_Write, Zlib::CZlibFile::ZlibFormat);
	std::vector<unsigned char> chunk(65536);
	for (int read = file.Read(chunk.data(), static_cast<int>(chunk.size())); read > 0;
	     read = file.Read(chunk.data(), static_cast<int>(chunk.size()))) {
		zlib.Write(chunk.data(), read);
	}
	// Closing writes out the rest of the compressed stream, so it must come before the rewind and
	// the encoding; otherwise the blob would be cut short.
	zlib.Close();
	compressed.SeekToBegin();
	const LObj::CString text =
	    LumoTools::CBase64Coder(LumoTools::CBase64Coder::mimeBase64Alphabet, '=').Encode(compressed);
	CUnicodeString blob;
	LOBJ_CHECK(LObj::CString::CreateUnicodeString(0, text, blob));
	return blob;
}

CUnicodeString ReadDescription(const CUnicodeString& path)
{
	return ReadTextFile(path, 0);
}

} // namespace ModelDataHelpers

} // namespace Cobalt
