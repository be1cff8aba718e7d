#pragma once
// The image-retrieval index over TARF triplets ("Image.Analysis.ImageRetrievalIndexBasedOnTarfs").
// Every triplet of an image is filed under its TARF keys, with its geometric signature, in an
// inverted LSH index: the in-memory one for the path "hash tables" (in any case), else the
// SQLite-backed one, in a temporary database for an empty path or in the index directory. Pairs of
// images that share enough keys are verified by a similarity transformation.
//
// An index directory holds "tarfDetectorParams.dat", "tarfHashKeys.dat", "imagesStringIds.dat",
// "imagesHashesIds.dat" (each replaced in one step by Close) and the inverted index's
// "aux_inv.dat" and "inverted_lsh_index.dat". Features reach the database as images are added, the
// bookkeeping only at Close: after a process dies, Open gives the index as of its last Close, and the
// images added after it, which the bookkeeping does not know, are left out of every result.
//
// Triplets are filed under packed point ids: the image id, the triplet's centre (the mean of its
// three points, rounded half away from zero; 0 … 4095 in x and y) and a counter of the triplets of
// the image on the same centre (0 … 255).

#include "ImagesBookkeeping.h"
#include "MatchedImagesPairs.h"
#include "TARFDescriptorsHashKeys.h"

#include <Image/FeaturePoint.h>
#include <Image/FeaturesExtractor.h>
#include <Image/ImageRetrievalIndex.h>
#include <Image/InvertedLshMatchIndex.h>
#include <RobustTransformationEstimation.PlanarModel.h>

namespace Image {

class CImageRetrievalIndexBasedOnTarfs : public IImageRetrievalIndex
{
public:
	CImageRetrievalIndexBasedOnTarfs();
	// Closes an open index, with the writes of Close.
	~CImageRetrievalIndexBasedOnTarfs() override;

	// A directory must exist; it becomes a new, empty index: the files of an index there before are
	// removed, and Close writes all four of this index's files.
	void Initialize(const LObj::CUnicodeString& path) override;
	// False, leaving the index closed, when the directory or a file is missing. A damaged file raises
	// its error and leaves the index closed and the directory as it was.
	bool Open(const LObj::CUnicodeString& path) override;
	// Writes the parameters and hash keys after Initialize with a directory, the bookkeeping when an
	// image was added (or after such an Initialize).
	void Close() override;
	bool HasSearchIndex() const override;
	void BuildSearchIndex(const IImageRetrievalIndexCallback* callback) override;
	void DropSearchIndex(const IImageRetrievalIndexCallback* callback) override;
	bool AreIndexTablesSorted() const override;
	void SortIndexTables(const IImageRetrievalIndexCallback* callback) override;
	// A triplet centre outside 0 … 4095, more than 256 triplets on one centre or a negative id are
	// internal errors, raised before anything is changed.
	void AddImage(int imageId, const LObj::CUnicodeString& stringId, const IImage* image) override;
	// An image by its triplets, extracted elsewhere: it gets no SHA-1 text, so it is identical to no
	// other image and not counted among the unique ones.
	void AddDescriptors(int imageId, const LObj::CUnicodeString& stringId,
	                    const LObj::CArray<CTARFFeature>& features);
	int GetNumberOfImagesInIndex() const override;
	int GetNumberOfUniqueImagesInIndex() const override;
	void GetImagesInIndex(LObj::CArray<int>& imageIds) const override;
	LObj::CUnicodeString GetImageStringId(int imageId) const override;
	// In ascending order of the image id.
	void FindMatchedImages(const IImage* image, LObj::CArray<CMatchedImage>& matches) const override;
	// Also the transformation (from the image in the index to the query) of the first match of the
	// highest score above 0; untouched when there is none.
	void FindMatchedImages(const IImage* image, LObj::CArray<CMatchedImage>& matches,
	                       CPlanarTransformationParams& transformation) const;
	// `other` must be a TARF index with compatible hash keys and the same kind of inverted index. The
	// result is a CMatchedImagesPairs, which tells the transformation of each pair.
	LObj::CPtr<IMatchedImagesPairs>
	FindMatchedImages(const IImageRetrievalIndex* other,
	                  const IImageRetrievalIndexCallback* callback) const override;
	LObj::CPtr<IMatchedImagesPairs>
	FindDuplicates(const IImageRetrievalIndexCallback* callback) const override;
	void GetListOfIdenticalImages(int imageId, LObj::CArray<int>& imageIds) const override;

	// A stage of an operation: the inner 0 … 100 mapped into [start, end] of the caller's progress,
	// with the stage text before each message.
	class CInvertedIndexCallback : public IInvertedLshMatchIndexCallback
	{
	public:
		CInvertedIndexCallback(const LObj::CUnicodeString& stage,
		                       const IImageRetrievalIndexCallback* callback, double start, double end);
		void ReportMessage(double progress, const LObj::CUnicodeString& message) const override;

	private:
		LObj::CUnicodeString stage;
		LObj::CPtr<const IImageRetrievalIndexCallback> callback;
		double start;
		double end;
	};

private:
	bool isOpen = false;
	LObj::CUnicodeString inMemoryKeyword = L"hash tables";
	LObj::CUnicodeString directory;
	LObj::CUnicodeString detectorParamsFileName = L"tarfDetectorParams.dat";
	LObj::CPtr<ITARFDetectorParams> detectorParams;
	LObj::CPtr<ITARFFeaturesExtractor> extractor;
	LObj::CPtr<IInvertedLshMatchIndex> invertedIndex;
	LObj::CUnicodeString invertedIndexClassName;
	bool isInMemory = false;
	LObj::CPtr<CTARFDescriptorsHashKeys> hashKeys;
	LObj::CUnicodeString hashKeysFileName = L"tarfHashKeys.dat";
	bool writeParamsOnClose = false;
	CImagesBookkeeping bookkeeping;
	bool isChanged = false;

	LObj::CUnicodeString pathOf(const LObj::CUnicodeString& name) const;
	void removeIndexFiles() const;
	void extractFeatures(const IImage* image, LObj::CArray<CTARFFeature>& features) const;
	void addItems(const LObj::CArray<CIdentifiedHashKeys>& items);
	// The item pairs grouped by image pair and verified, of images that both bookkeepings know.
	LObj::CPtr<CMatchedImagesPairs> verifiedPairs(IMatchedItemsPairs* items,
	                                              const CImagesBookkeeping& queryBookkeeping,
	                                              const IImageRetrievalIndexCallback* callback) const;
};

// The centre of a triplet: the means of its three points' coordinates, rounded half away from zero.
LObj::CPoint TarfFeatureCentre(const CTARFFeature& feature);
// The items of one image's triplets, in order: each under its packed point id, with its geometric
// signature and its keys.
LObj::CArray<CIdentifiedHashKeys> TarfFeaturesItems(int imageId, const LObj::CArray<CTARFFeature>& features,
                                                    const CTARFDescriptorsHashKeys& hashKeys);

} // namespace Image
