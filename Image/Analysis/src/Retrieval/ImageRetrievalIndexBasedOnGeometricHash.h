#pragma once
// The image-retrieval index that finds pages by the layout of their words
// ("Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash"): every added image is reduced to word
// centroids, each centroid is described by geometric hashes of its seven nearest neighbours, and the
// hashes go into the geometric-hash search index, which answers queries by voting. Identical images
// (equal SHA-1) are described once. The index lives in memory and, when it has a directory, also in
// "geometricHashKeys.dat", "imagesStringIds.dat" and "imagesHashesIds.dat" there, each replaced in one
// step on every Close. The id files carry version 0 (the TARF index's version 1 is refused).

#include "GeometricHashSearchIndex.h"
#include "ImagesBookkeeping.h"

#include <Image/FeaturesExtractor.h>
#include <Image/ImageRetrievalIndex.h>

namespace Image {

class CImageRetrievalIndexBasedOnGeometricHash : public IImageRetrievalIndex
{
public:
	// Closes an open index; a failure is traced.
	~CImageRetrievalIndexBasedOnGeometricHash() override;

	// An empty path makes a memory-only index; otherwise the directory must exist.
	void Initialize(const LObj::CUnicodeString& path) override;
	// False, leaving the index closed, when the directory or one of the three files is missing. A newer
	// version raises ERR_BAD_ARCHIVE_VERSION, a damaged file ERR_BAD_ARCHIVE, naming the file; the index
	// stays closed then too.
	bool Open(const LObj::CUnicodeString& path) override;
	// A directory index writes its files and closes; a memory-only one stays open as it is.
	void Close() override;
	bool HasSearchIndex() const override;
	// Nothing to build or drop: the callback hears so at 100 percent.
	void BuildSearchIndex(const IImageRetrievalIndexCallback* callback) override;
	void DropSearchIndex(const IImageRetrievalIndexCallback* callback) override;
	bool AreIndexTablesSorted() const override;
	void SortIndexTables(const IImageRetrievalIndexCallback* callback) override;
	// A failure leaves the index as it was.
	void AddImage(int imageId, const LObj::CUnicodeString& stringId, const IImage* image) override;
	int GetNumberOfImagesInIndex() const override;
	int GetNumberOfUniqueImagesInIndex() const override;
	void GetImagesInIndex(LObj::CArray<int>& imageIds) const override;
	LObj::CUnicodeString GetImageStringId(int imageId) const override;
	// Every image sharing hashes with the query, in insertion order, scored by the share of query points.
	void FindMatchedImages(const IImage* image, LObj::CArray<CMatchedImage>& matches) const override;
	// `other` must be a geometric-hash index too.
	LObj::CPtr<IMatchedImagesPairs>
	FindMatchedImages(const IImageRetrievalIndex* other,
	                  const IImageRetrievalIndexCallback* callback) const override;
	// Unsupported: the callback hears so, then the internal error is raised.
	LObj::CPtr<IMatchedImagesPairs>
	FindDuplicates(const IImageRetrievalIndexCallback* callback) const override;
	void GetListOfIdenticalImages(int imageId, LObj::CArray<int>& imageIds) const override;

private:
	// Passes the search index's progress to the caller's callback, mapped into [from, to] with a prefix.
	class CGeometricHashSearchIndexCallback : public IGeometricHashSearchIndexCallback
	{
	public:
		CGeometricHashSearchIndexCallback(const IImageRetrievalIndexCallback* callback,
		                                  const LObj::CUnicodeString& prefix, double from, double to);
		void ReportMessage(double percent, const LObj::CUnicodeString& message) const override;

	private:
		LObj::CUnicodeString prefix;
		const IImageRetrievalIndexCallback& callback;
		double from;
		double to;
	};

	bool open = false;
	bool fileBacked = false;
	LObj::CUnicodeString directory;
	CImagesBookkeeping bookkeeping{L"imagesStringIds.dat", L"imagesHashesIds.dat", 0};
	LObj::CPtr<IGeometricHashDescriptorCalculator> calculator;
	LObj::CPtr<IWordCentroidDetectorParams> detectorParams;
	LObj::CPtr<IWordCentroidFeaturesExtractor> extractor;
	LObj::CPtr<CGeometricHashSearchIndex> searchIndex;

	void createHelpers();
	LObj::CUnicodeString searchIndexPath(const LObj::CUnicodeString& folder) const;
	// Word centroids, text size and hashes of an image.
	void describe(const IImage* image, CGeometricHashDescriptor& descriptor) const;
};

} // namespace Image
