#pragma once
// Indices that find duplicate and similar images. The engine creates one by name
// ("Image.Analysis.ImageRetrievalIndexBasedOnTarfs", "…BasedOnGeometricHash", "…BasedOnGistis"),
// initialises a new index or opens one stored in a directory, adds images under integer ids with
// string ids, maintains the search structures, queries single images, other indices or the index
// against itself, and closes it. Images whose gray pixels are equal (equal SHA-1) are recorded as
// identical; only the first of them contributes features.

#include <Image/Image.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// Progress in percent of the whole operation (0 … 100), with a message.
class IImageRetrievalIndexCallback : public virtual LObj::IObject
{
public:
	virtual void ReportMessage(double progress, const LObj::CUnicodeString& message) const = 0;
	~IImageRetrievalIndexCallback() override = default;
};

// One image of the index that matches a query image.
struct CMatchedImage
{
	int ImageId = -1;
	// The matched feature points (the GIST index puts the match's rank here).
	int MatchedPointsCount = 0;
	// Its meaning and scale belong to the index.
	double Score = 0;
};

// One matched pair of images; the end marker has both ids -1.
struct CMatchedImages
{
	int ImageIdInQuery = -1;
	int ImageIdInIndex = -1;
	int MatchedPointsCount = 0;
	double Score = 0;

	bool IsEndMarker() const { return ImageIdInQuery == -1 && ImageIdInIndex == -1; }
};

// A forward cursor over matched image pairs.
class IMatchedImagesPairs : public virtual LObj::IObject
{
public:
	// The next pair; the end marker {-1, -1, 0, 0} after the last one, and on every further call.
	virtual CMatchedImages GetNextMatchedImagesPair() = 0;
	virtual void Reset() = 0;
	// How far the cursor has come, in units of the implementation.
	virtual long long GetTotalNumberOfDescriptors() const = 0;
	virtual long long GetNumberOfAlreadyScannedDescriptors() const = 0;
	~IMatchedImagesPairs() override = default;
};

// Every operation but Initialize and Open requires an open index; Initialize and Open require a closed
// one. Every callback may be null.
class IImageRetrievalIndex : public virtual LObj::IObject
{
public:
	virtual void Initialize(const LObj::CUnicodeString& path) = 0;
	// False, leaving the index closed, when the directory or one of its files does not exist.
	virtual bool Open(const LObj::CUnicodeString& path) = 0;
	// Writes the index's files and closes it.
	virtual void Close() = 0;
	virtual bool HasSearchIndex() const = 0;
	virtual void BuildSearchIndex(const IImageRetrievalIndexCallback* callback) = 0;
	virtual void DropSearchIndex(const IImageRetrievalIndexCallback* callback) = 0;
	virtual bool AreIndexTablesSorted() const = 0;
	virtual void SortIndexTables(const IImageRetrievalIndexCallback* callback) = 0;
	// The id must be new in the index.
	virtual void AddImage(int imageId, const LObj::CUnicodeString& stringId, const IImage* image) = 0;
	virtual int GetNumberOfImagesInIndex() const = 0;
	// The number of distinct SHA-1 texts.
	virtual int GetNumberOfUniqueImagesInIndex() const = 0;
	// Every image id, ascending.
	virtual void GetImagesInIndex(LObj::CArray<int>& imageIds) const = 0;
	virtual LObj::CUnicodeString GetImageStringId(int imageId) const = 0;
	virtual void FindMatchedImages(const IImage* image, LObj::CArray<CMatchedImage>& matches) const = 0;
	// Pairs of an image of `other` (the query side) and an image of this index.
	virtual LObj::CPtr<IMatchedImagesPairs>
	FindMatchedImages(const IImageRetrievalIndex* other,
	                  const IImageRetrievalIndexCallback* callback) const = 0;
	virtual LObj::CPtr<IMatchedImagesPairs>
	FindDuplicates(const IImageRetrievalIndexCallback* callback) const = 0;
	// Every other image with the same SHA-1 text as imageId.
	virtual void GetListOfIdenticalImages(int imageId, LObj::CArray<int>& imageIds) const = 0;
	~IImageRetrievalIndex() override = default;
};

} // namespace Image
