#pragma once
// The image bookkeeping that every image-retrieval index keeps: the string id of every image, and
// the SHA-1 text of its gray pixels, which tells identical images apart. Only the first image of each
// text contributes features. The index names its two files and their version:
//   string-ids file: version, the image-id-to-string-id map;
//   hashes file:     version, the hash-to-ids multimap, the image-id-to-hash map;
// each map as an int32 count and its entries, key then value, in the map's order.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Strings.h>

#include <functional>

namespace Image {

// 40 upper-case hexadecimal digits: the SHA-1 of the gray rendering's rows, width bytes each.
LObj::CUnicodeString CalculateImageSha1Text(const IImage* image);

class CImagesBookkeeping
{
public:
	CImagesBookkeeping(const wchar_t* stringIdsFileName, const wchar_t* hashesFileName, int version);

	// Adds an image under a new id (internal error otherwise). `addFeatures` runs only for the first
	// image of its SHA-1 text; what it raises propagates and leaves the bookkeeping unchanged.
	void AddImage(int imageId, const LObj::CUnicodeString& stringId, const IImage* image,
	              const std::function<void()>& addFeatures);

	// Adds an image that has no SHA-1 text (its features come from elsewhere): it is identical to no
	// other image and not among the unique ones. `addFeatures` runs first, as above.
	void AddImageWithoutHash(int imageId, const LObj::CUnicodeString& stringId,
	                         const std::function<void()>& addFeatures);

	bool HasImage(int imageId) const { return stringIds.Has(imageId); }
	int GetNumberOfImages() const { return stringIds.Size(); }
	int GetNumberOfUniqueImages() const;
	// Ascending.
	void GetImages(LObj::CArray<int>& imageIds) const;
	// The id must be in the index (internal error otherwise).
	LObj::CUnicodeString GetImageStringId(int imageId) const;
	// Ascending; the id must be in the index.
	void GetListOfIdenticalImages(int imageId, LObj::CArray<int>& imageIds) const;

	// Forgets every image, and removes the temporary files a dead writer left in the directory (if one
	// is given).
	void Clear(const LObj::CUnicodeString& directory);
	// Replaces both files in the directory, each in one step.
	void Write(const LObj::CUnicodeString& directory) const;
	// Reads both files, after removing a dead writer's temporary files; false when one is missing. A
	// newer version raises ERR_BAD_ARCHIVE_VERSION, a damaged or inconsistent file (an id twice, an
	// image under two texts) ERR_BAD_ARCHIVE, naming the file; on any failure the bookkeeping is left
	// as it was. Each file is checked on its own: they are replaced one after the other, so a writer
	// killed between them leaves images without texts (identical to none); the texts of images that
	// the string ids do not list are dropped.
	bool Read(const LObj::CUnicodeString& directory);

private:
	const wchar_t* stringIdsFileName;
	const wchar_t* hashesFileName;
	int version;
	LObj::CMap<int, LObj::CUnicodeString> stringIds;
	LObj::CMap<LObj::CUnicodeString, int> hashesToIds; // several ids under one text
	LObj::CMap<int, LObj::CUnicodeString> idsToHashes;

	LObj::CUnicodeString pathOf(const LObj::CUnicodeString& directory, const wchar_t* name) const;
	bool areHashesConsistent() const;
};

} // namespace Image
