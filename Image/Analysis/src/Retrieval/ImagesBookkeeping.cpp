/*
 * Tracks which images an index holds and groups them by the SHA-1 of their gray pixels, so that
 * features are stored once per distinct picture. Adding runs the caller's feature callback before
 * the maps change. Writing and reading carry the three maps through two files that are replaced
 * separately, so reading fills a second object, checks each file alone, reconciles the two and
 * then moves the result in. The string ids decide membership: the two hash maps may know fewer
 * images than they do.
 */
#include "ImagesBookkeeping.h"

#include "IndexFiles.h"

#include <Cobalt.Sha1HashAlgorithm.h>
#include <ImageServicesFacades.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>

#include <algorithm>
#include <utility>

namespace Image {

LObj::CUnicodeString CalculateImageSha1Text(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const int width = image->GetImageInfo()->GetWidth();
	const int height = image->GetImageInfo()->GetHeight();
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	const auto* reader = dynamic_cast<const IGrayImageReader*>(gray->GetReader());
	LOBJ_CHECK(reader != nullptr);
	Cobalt::CSha1HashAlgorithm sha1;
	// The rows go from top to bottom into one running digest, and only the first width bytes of
	// each row count.
	for (int y = 0; y < height; y++) {
		sha1.ProcessData(reader->GetLine(y), width);
		reader->ReleaseLine(y);
	}
	return LObj::UnicodeStr(sha1.GetResult());
}

CImagesBookkeeping::CImagesBookkeeping(const wchar_t* stringIdsFileName, const wchar_t* hashesFileName,
                                       int version)
    : stringIdsFileName(stringIdsFileName), hashesFileName(hashesFileName), version(version)
{
}

void CImagesBookkeeping::AddImage(int imageId, const LObj::CUnicodeString& stringId, const IImage* image,
                                  const std::function<void()>& addFeatures)
{
	// Checked before the pixels are hashed and before the callback, so a repeated id adds no
	// features.
	LOBJ_CHECK(!stringIds.Has(imageId));
	const LObj::CUnicodeString text = CalculateImageSha1Text(image);
	// If images 5 and 9 have the same pixels and 5 came first, the features are filed under 5
	// alone, and 9 is reached through GetListOfIdenticalImages.
	if (!hashesToIds.Has(text)) {
		addFeatures();
	}
	// Recorded only once the features are in, so that a failure leaves no image without them.
	stringIds.Set(imageId, stringId);
	hashesToIds.Add(text, imageId);
	idsToHashes.Set(imageId, text);
}

void CImagesBookkeeping::AddImageWithoutHash(int imageId, const LObj::CUnicodeString& stringId,
                                             const std::function<void()>& addFeatures)
{
	LOBJ_CHECK(!stringIds.Has(imageId));
	addFeatures();
	stringIds.Set(imageId, stringId);
}

int CImagesBookkeeping::GetNumberOfUniqueImages() const
{
	// Counts distinct texts, since hashesToIds has one entry per image: three images with two
	// texts give 2.
	LObj::CHashTable<LObj::CUnicodeString> texts;
	for (const auto& [id, text] : idsToHashes) {
		texts.Add(text);
	}
	return texts.Size();
}

void CImagesBookkeeping::GetImages(LObj::CArray<int>& imageIds) const
{
	imageIds.DeleteAll();
	for (const auto& [id, stringId] : stringIds) {
		imageIds.Add(id);
	}
	std::sort(imageIds.begin(), imageIds.end());
}

LObj::CUnicodeString CImagesBookkeeping::GetImageStringId(int imageId) const
{
	return stringIds.Get(imageId);
}

void CImagesBookkeeping::GetListOfIdenticalImages(int imageId, LObj::CArray<int>& imageIds) const
{
	imageIds.DeleteAll();
	const LObj::CUnicodeString* text = idsToHashes.Lookup(imageId);
	if (text == nullptr) {
		// Added without a text, or its text not written by a killed writer: identical to none.
		LOBJ_CHECK(stringIds.Has(imageId));
		return;
	}
	LObj::CArray<int> sameText;
	hashesToIds.GetAll(*text, sameText);
	for (const int id : sameText) {
		// The image is listed under its own text too and is left out, so a picture without a twin
		// gives an empty list.
		if (id != imageId) {
			imageIds.Add(id);
		}
	}
	std::sort(imageIds.begin(), imageIds.end());
}

LObj::CUnicodeString CImagesBookkeeping::pathOf(const LObj::CUnicodeString& directory,
                                                const wchar_t* name) const
{
	return LObj::FileSystem::MergePath(directory, name);
}

void CImagesBookkeeping::Clear(const LObj::CUnicodeString& directory)
{
	stringIds.DeleteAll();
	hashesToIds.DeleteAll();
	idsToHashes.DeleteAll();
	if (!directory.IsEmpty()) {
		RemoveLeftoverIndexFile(pathOf(directory, stringIdsFileName));
		RemoveLeftoverIndexFile(pathOf(directory, hashesFileName));
	}
}

void CImagesBookkeeping::Write(const LObj::CUnicodeString& directory) const
{
	// The string ids go first, so a process that dies before the second file still leaves its
	// newest images listed. In the other order Read would drop them.
	WriteIndexFile(pathOf(directory, stringIdsFileName), [&](LObj::CArchive& archive) {
		archive.SerializeVersion(version);
		archive << stringIds;
	});
	WriteIndexFile(pathOf(directory, hashesFileName), [&](LObj::CArchive& archive) {
		archive.SerializeVersion(version);
		archive << hashesToIds << idsToHashes;
	});
}

bool CImagesBookkeeping::Read(const LObj::CUnicodeString& directory)
{
	const LObj::CUnicodeString stringIdsPath = pathOf(directory, stringIdsFileName);
	const LObj::CUnicodeString hashesPath = pathOf(directory, hashesFileName);
	RemoveLeftoverIndexFile(stringIdsPath);
	RemoveLeftoverIndexFile(hashesPath);
	if (!LObj::FileSystem::AccessFile(stringIdsPath) || !LObj::FileSystem::AccessFile(hashesPath)) {
		return false;
	}
	// Everything is loaded and checked here, so an exception from either file leaves the present
	// maps alone.
	CImagesBookkeeping loaded(stringIdsFileName, hashesFileName, version);
	ReadIndexFile(stringIdsPath, [&](LObj::CArchive& archive) {
		archive.SerializeVersion(version);
		archive >> loaded.stringIds;
		for (const auto& [id, stringId] : loaded.stringIds) {
			// The map type can hold several entries under one key, so a repeated id has to be
			// counted to be noticed.
			if (loaded.stringIds.Count(id) != 1) {
				archive.ThrowBadArchive();
			}
		}
	});
	ReadIndexFile(hashesPath, [&](LObj::CArchive& archive) {
		archive.SerializeVersion(version);
		archive >> loaded.hashesToIds >> loaded.idsToHashes;
		if (!loaded.areHashesConsistent()) {
			archive.ThrowBadArchive();
		}
	});
	// A writer killed between the two files leaves its newest images without their texts; an image
	// that the string ids do not list is not in the index.
	LObj::CMap<LObj::CUnicodeString, int> listedHashesToIds;
	// With string ids for 1 and 2 and texts for 1 and 3, image 3 is dropped and image 2 stays
	// without a text. The kept entries go into a new map, as hashesToIds is being iterated.
	for (const auto& [text, id] : loaded.hashesToIds) {
		if (loaded.stringIds.Has(id)) {
			listedHashesToIds.Add(text, id);
		} else {
			loaded.idsToHashes.Delete(id);
		}
	}
	stringIds = std::move(loaded.stringIds);
	hashesToIds = std::move(listedHashesToIds);
	idsToHashes = std::move(loaded.idsToHashes);
	return true;
}

// One text per image, and every image once under its own text.
bool CImagesBookkeeping::areHashesConsistent() const
{
	// Equal sizes, with every listed id distinct and matched to its own single text, leave no
	// entry of idsToHashes unaccounted for.
	if (hashesToIds.Size() != idsToHashes.Size()) {
		return false;
	}
	LObj::CHashTable<int> listed;
	for (const auto& [text, id] : hashesToIds) {
		const LObj::CUnicodeString* own = idsToHashes.Lookup(id);
		if (own == nullptr || idsToHashes.Count(id) != 1 || *own != text || !listed.Add(id)) {
			return false;
		}
	}
	return true;
}

} // namespace Image
