#pragma once
// The GIST image-retrieval index ("Image.Analysis.ImageRetrievalIndexBasedOnGistis"): similar images by
// their global appearance. Each new image is summarised by one GIST descriptor (a 256 × 256 box, a
// 4 × 4 grid, 8 scales × 9 orientations of Gabor filters: 1152 values) kept in a gistis search index;
// the image bookkeeping is the one every retrieval index keeps. The matched-points field of its
// results carries the match's rank.
//
// Its directory holds "gist.dat" (grid columns and rows, image width and height as int32, then the
// filter bank), the string-ids and hashes files and "gistis.dat" (the search index); an index with a
// directory writes all four on every Close, each replaced in one step. An index without a directory
// lives in memory and stays open until it goes.

#include "GistisSearchIndex.h"
#include "ImagesBookkeeping.h"

#include <Image/GistDescriptor.h>
#include <Image/ImageRetrievalIndex.h>

namespace Image {

class CImageRetrievalIndexBasedOnGistis : public IImageRetrievalIndex
{
public:
	// The search index's progress mapped into [from, to] of the caller's, behind a prefix; it lives
	// no longer than the call it serves, and does not own the caller's callback.
	class CGistisSearchIndexCallback : public IGistisSearchIndexCallback
	{
	public:
		CGistisSearchIndexCallback(const LObj::CUnicodeString& prefix,
		                           const IImageRetrievalIndexCallback* callback, double from, double to);
		void ReportMessage(double progress, const LObj::CUnicodeString& message) const override;

	private:
		LObj::CUnicodeString prefix;
		const IImageRetrievalIndexCallback* callback;
		double from;
		double to;
	};

	CImageRetrievalIndexBasedOnGistis();
	~CImageRetrievalIndexBasedOnGistis() override;

	void Initialize(const LObj::CUnicodeString& path) override;
	// A damaged "gist.dat" or "gistis.dat" raises ERR_BAD_ARCHIVE, a newer version
	// ERR_BAD_ARCHIVE_VERSION, naming the file; the index then stays closed.
	bool Open(const LObj::CUnicodeString& path) override;
	void Close() override;
	bool HasSearchIndex() const override;
	// Nothing to build or drop: both report their text at 100.
	void BuildSearchIndex(const IImageRetrievalIndexCallback* callback) override;
	void DropSearchIndex(const IImageRetrievalIndexCallback* callback) override;
	bool AreIndexTablesSorted() const override;
	void SortIndexTables(const IImageRetrievalIndexCallback* /*callback*/) override {}
	void AddImage(int imageId, const LObj::CUnicodeString& stringId, const IImage* image) override;
	int GetNumberOfImagesInIndex() const override;
	int GetNumberOfUniqueImagesInIndex() const override;
	void GetImagesInIndex(LObj::CArray<int>& imageIds) const override;
	LObj::CUnicodeString GetImageStringId(int imageId) const override;
	// Without the Hamming embedding: up to 201 images within a squared distance of 40, nearest first,
	// scored 1 − distance / 40; with it: within a Hamming distance of 2048.
	void FindMatchedImages(const IImage* image, LObj::CArray<CMatchedImage>& matches) const override;
	// Needs this index's search index, not an open index; progress ends at 90 with the pair count.
	LObj::CPtr<IMatchedImagesPairs>
	FindMatchedImages(const IImageRetrievalIndex* other,
	                  const IImageRetrievalIndexCallback* callback) const override;
	// Not offered: reports it (when there is a callback) and raises the internal error.
	LObj::CPtr<IMatchedImagesPairs>
	FindDuplicates(const IImageRetrievalIndexCallback* callback) const override;
	void GetListOfIdenticalImages(int imageId, LObj::CArray<int>& imageIds) const override;

private:
	bool isOpen = false;
	bool hasDirectory = false;
	bool useHammingEmbedding = false;
	int neighbours = 200;
	int threshold = 40;
	int hammingNeighbours = 200;
	int hammingThreshold = 2048;
	LObj::CSize gistImageSize{256, 256};
	LObj::CSize gistGridSize{4, 4};
	int otherIndexProgressEnd = 90;
	LObj::CUnicodeString directory;
	CImagesBookkeeping bookkeeping;
	CGistDescriptorParams descriptorParams;
	LObj::CPtr<IGistDescriptorCalculator> calculator;
	LObj::CPtr<CGistisSearchIndex> searchIndex;

	static LObj::CPtr<IGistDescriptorCalculator> createCalculator();
	LObj::CPtr<const IPointDescriptor> describe(const IImage* image) const;
	void searchParams(int& maxNeighbours, double& maxDistance) const;
	LObj::CUnicodeString pathOf(const wchar_t* name) const;
	void readGistFile(const LObj::CUnicodeString& path);
	void writeGistFile(LObj::CArchive& archive) const;
};

} // namespace Image
