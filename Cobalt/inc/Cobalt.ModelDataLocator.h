#pragma once
// CModelDataLocator turns a data name ("fastconvnet.cnnmodel", "IDReader\x.pat") into a place to read
// the data from: a file of a folder package, an entry of a ZIP package, or a compressed blob written
// in a package description. Packages are searched from the front of the list; names redirect to other
// names, fall back to other names when nothing holds them, and carry tags. Names compare as file
// names (case-insensitive, "/" equal to "\").
//
// A locator is filled by one thread and then only read, from any number of threads; to change a
// published locator, copy it, change the copy and publish that (copies share the packages).
//
// Package descriptions are YAML mappings with the optional keys, applied in this order:
//   Redirects:   {name: target, …}   a target equal to its name removes the redirect; "" hides the name
//   Fallbacks:   {name: target, …}   the same rules
//   StringBlobs: {name: blob, …}     blobs of this package (MakeStringBlob's form)
//   Tags:        {tag: [name, …], "~tag": [name, …]}   add, or remove, a tag
//   Packages:    [path, …]           more packages, relative to the description's folder

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Map.h>
#include <LObj/Object.h>

namespace Cobalt {

// A chain of redirects or fallbacks that comes back to a name it passed (parameter: the data name).
extern const LObj::CError ERR_COB_MODEL_DATA_CYCLE;
// A string blob that is not valid Base64 or not a valid zlib stream (parameter: the data name).
extern const LObj::CError ERR_COB_MODEL_DATA_BAD_STRING_BLOB;

class CModelDataLocator : public virtual LObj::IObject
{
public:
	enum TPackageKind
	{
		PK_Folder = 0,
		PK_Container = 1,
		PK_Description = 2,
	};

	using CNameMap = LObj::CMap<LObj::CUnicodeString, LObj::CUnicodeString, LObj::FileSystem::CFileNameHash>;
	using CNameSet = LObj::CHashTable<LObj::CUnicodeString, LObj::FileSystem::CFileNameHash>;

	class CPackage : public virtual LObj::IObject
	{
	public:
		int Kind = PK_Folder;
		// Canonical path of the folder, archive or description file; empty for a description text.
		LObj::CUnicodeString Path;
		CNameMap StringBlobs;
		// The archive's data items (containers only): data name to the entry's name as stored.
		CNameMap Contents;
	};

	// Where one data item can be read. The file opens on the first call, stays open as long as the
	// location lives, and stands at the start of the data.
	class ILocation : public virtual LObj::IObject
	{
	public:
		virtual LObj::CBaseFile& File() = 0;
	};

	CModelDataLocator() = default;
	CModelDataLocator(const CModelDataLocator& other);

	// Adds a folder, ZIP archive or description file at the front; a path that does not exist is
	// skipped. A package whose description fails to read leaves the locator as it was.
	void AddPackage(const LObj::CUnicodeString& path);
	// Adds the shared-files folders of the name, the first of the list searched first.
	void AddSharedFilesFolders(const LObj::CUnicodeString& name, const LObj::CUnicodeString& subfolder);
	// Adds a description text as a package in front of all others; an empty text does nothing.
	void AddDescription(const LObj::CUnicodeString& text);

	// Null when the name cannot be found.
	LObj::CPtr<ILocation> Locate(const LObj::CUnicodeString& name) const;

	bool HasTag(const LObj::CUnicodeString& name, const LObj::CUnicodeString& tag) const;
	void GetTagsForDataName(const LObj::CUnicodeString& name, LObj::CArray<LObj::CUnicodeString>& tags) const;
	void GetDataNamesForTag(const LObj::CUnicodeString& tag, LObj::CArray<LObj::CUnicodeString>& names) const;

	int PackageCount() const { return state.Packages.Size(); }
	const CPackage& Package(int index) const { return *state.Packages[index]; }

	static LObj::CUnicodeString MakeStringBlob(LObj::CBaseFile& file);

private:
	struct CState
	{
		LObj::CArray<LObj::CPtr<CPackage>> Packages;
		CNameMap Redirects;
		CNameMap Fallbacks;
		LObj::CMap<LObj::CUnicodeString, CNameSet, LObj::FileSystem::CFileNameHash> Tags;
	};
	CState state;

	template <class Change> void changeAtomically(const Change& change);
	void addPackage(const LObj::CUnicodeString& path, const LObj::CUnicodeString& base);
	LObj::CUnicodeString findPackage(const LObj::CUnicodeString& path,
	                                 const LObj::CUnicodeString& base) const;
	void parseDescription(const LObj::CUnicodeString& text, const LObj::CUnicodeString& base,
	                      CPackage& package);
	void parseContainer(CPackage& package);
	LObj::CPtr<ILocation> locate(const LObj::CUnicodeString& name, CNameSet& passed) const;
};

namespace ModelDataHelpers {

bool IsContainer(const LObj::CUnicodeString& path);
// The archive's data items (folders and the "Description" entry left out) and the description's text.
void ParseContainer(const LObj::CUnicodeString& path, LObj::CArray<LObj::CUnicodeString>& names,
                    LObj::CUnicodeString& description);
LObj::CPtr<CModelDataLocator::ILocation> CreateFileLocation(const LObj::CUnicodeString& path);
LObj::CPtr<CModelDataLocator::ILocation> CreateContainerLocation(const LObj::CUnicodeString& containerPath,
                                                                 const LObj::CUnicodeString& name);
LObj::CPtr<CModelDataLocator::ILocation> CreateStringBlobLocation(const LObj::CUnicodeString& text,
                                                                  const LObj::CUnicodeString& name = {});
// The rest of the file from its position, zlib-compressed and Base64-encoded (MIME alphabet, "=").
LObj::CUnicodeString MakeStringBlob(LObj::CBaseFile& file);
LObj::CUnicodeString ReadDescription(const LObj::CUnicodeString& path);

} // namespace ModelDataHelpers

} // namespace Cobalt
