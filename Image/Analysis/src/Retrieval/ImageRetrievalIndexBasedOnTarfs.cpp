/*
 * Finds similar images by their local features: the features of each image are turned into LSH
 * hash keys and kept in an inverted index, while a separate bookkeeping holds the record of the
 * images. A search matches one inverted index against another, groups the matched points by image
 * pair, drops pairs with an unrecorded image and hands the rest on as scored pairs. An in-memory
 * index uses hash tables and groups in memory; one with a directory uses B-trees and groups with
 * SQLite. Initialize or Open must come before other work, and Close writes the parameters of a new
 * index and any changed bookkeeping.
 */
#include "ImageRetrievalIndexBasedOnTarfs.h"

#include "IndexFiles.h"
#include "InvertedLSHMatchIndexWithBTrees.h"
#include "MatchedImagesPairs.h"
#include "MatchedItemsPairsInMemory.h"
#include "MatchedItemsPairsWithSQLite.h"

#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/FileSystem.h>
#include <LObj/Format.h>
#include <LObj/Map.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

#include <climits>
#include <cmath>

namespace Image {

LOBJ_REGISTER_CLASS(CImageRetrievalIndexBasedOnTarfs, L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs");

namespace {

// Initialize or Open picks one of the two and keeps its name, so that a single-image query can be
// built with the same class; two indexes can be matched only when their names are equal.
constexpr const wchar_t* hashTablesIndexClassName = L"Image.Analysis.InvertedLshMatchIndexWithHashTables";
constexpr const wchar_t* bTreesIndexClassName = L"Image.Analysis.InvertedLshMatchIndexWithBTrees";
constexpr const wchar_t* stringIdsFileName = L"imagesStringIds.dat";
constexpr const wchar_t* hashesFileName = L"imagesHashesIds.dat";
constexpr int bookkeepingVersion = 1;

// The parameters every index is made with.
constexpr int featurePointCount = 3000;
// Set by Initialize only: Open reads the detector parameters from the directory, so a change here
// does not reach an index already on disk.
constexpr int blobPointCount = 1000;
constexpr int topCornerPointCount = 7;

int roundedHalfAwayFromZero(double value)
{
	// Far outside any image: no int could hold it.
	LOBJ_CHECK(std::isfinite(value) && std::abs(value) < INT_MAX / 2);
	// The cast cuts towards zero, so half is added on the side of the sign: 2.5 becomes 3.0 and
	// gives 3, -2.5 becomes -3.0 and gives -3, -2.4 becomes -2.9 and gives -2.
	return static_cast<int>(value > 0 ? value + 0.5 : value - 0.5);
}

struct CPointHash
{
	static size_t HashKey(const LObj::CPoint& point)
	{
		// The shift binds tighter than the xor: (2, 3) gives 131072 ^ 3 = 131075. Going through
		// uint32_t keeps a negative coordinate from spreading its sign over the upper half of a
		// 64-bit key. Different points may share a key, as (1, 0) and (0, 65536) do, and IsEqual
		// then tells them apart.
		return static_cast<size_t>(static_cast<uint32_t>(point.x)) << 16 ^ static_cast<uint32_t>(point.y);
	}
	static bool IsEqual(const LObj::CPoint& first, const LObj::CPoint& second) { return first == second; }
};

// The image pairs of a grouped view whose images both bookkeepings know: a process that died after
// adding images leaves their features in the inverted index without a record of the images.
class CKnownImagesPairsGroupedByImage : public IMatchedItemsPairsGroupedByImage
{
public:
	CKnownImagesPairsGroupedByImage(IMatchedItemsPairsGroupedByImage* source, const CImagesBookkeeping& query,
	                                const CImagesBookkeeping& index)
	    : source(source), query(query), index(index)
	{
	}

	bool ResetToNextImagePair() override
	{
		// The source is left standing on the accepted pair, which is why the getters below can
		// simply forward to it. False means that the source has run out.
		while (source->ResetToNextImagePair()) {
			int imageIdInIndex = -1;
			int imageIdInQuery = -1;
			// The index id comes first and the query id second. Each must be looked up in its own
			// bookkeeping, because the same number can stand for different images in the two.
			source->GetImageIds(imageIdInIndex, imageIdInQuery);
			if (query.HasImage(imageIdInQuery) && index.HasImage(imageIdInIndex)) {
				return true;
			}
		}
		return false;
	}
	void GetImageIds(int& imageIdInIndex, int& imageIdInQuery) const override
	{
		source->GetImageIds(imageIdInIndex, imageIdInQuery);
	}
	int GetNumberOfMatchedPoints() const override { return source->GetNumberOfMatchedPoints(); }
	void GetMatchedPoints(LObj::CArray<CMatchedPoints>& points) const override
	{
		source->GetMatchedPoints(points);
	}
	void GetWeightedMatchedPoints(LObj::CArray<CWeightedMatchedPoints>& points) const override
	{
		source->GetWeightedMatchedPoints(points);
	}
	void GetMatchedPointsPackedIds(LObj::CArray<CMatchedPackedPoints>& points) const override
	{
		source->GetMatchedPointsPackedIds(points);
	}
	// The source's own figures, not reduced by the pairs passed over here.
	long long GetTotalNumberOfDescriptors() const override { return source->GetTotalNumberOfDescriptors(); }
	long long GetNumberOfAlreadyScannedDescriptors() const override
	{
		return source->GetNumberOfAlreadyScannedDescriptors();
	}
	// The filter keeps no position of its own, so rewinding the source is enough.
	void Reset() override { source->Reset(); }

private:
	LObj::CPtr<IMatchedItemsPairsGroupedByImage> source;
	// Copies: the result outlives changes of the index.
	CImagesBookkeeping query;
	CImagesBookkeeping index;
};

} // namespace

// The mean of the blob and the two corners, rounded to whole pixels: x values of 10, 11 and 15
// give 12. The result goes into the packed point id, so a change in the rounding would make new
// ids disagree with those already stored.
LObj::CPoint TarfFeatureCentre(const CTARFFeature& feature)
{
	const double x = (feature.Blob.Point.x + feature.Corner1.Point.x + feature.Corner2.Point.x) / 3;
	const double y = (feature.Blob.Point.y + feature.Corner1.Point.y + feature.Corner2.Point.y) / 3;
	return LObj::CPoint(roundedHalfAwayFromZero(x), roundedHalfAwayFromZero(y));
}

CImageRetrievalIndexBasedOnTarfs::CInvertedIndexCallback::CInvertedIndexCallback(
    const LObj::CUnicodeString& stage, const IImageRetrievalIndexCallback* callback, double start, double end)
    : stage(stage), callback(callback), start(start), end(end)
{
	// A missing callback is refused here; stageCallback handles that case by making no adapter at
	// all.
	LOBJ_CHECK(callback != nullptr && 0 <= start && start < end);
}

void CImageRetrievalIndexBasedOnTarfs::CInvertedIndexCallback::ReportMessage(
    double progress, const LObj::CUnicodeString& message) const
{
	// Maps 0 to 100 of the stage onto start to end: with 0 and 90, a progress of 50 is reported as
	// 45. Nothing is put between the two texts, so a stage text brings its own trailing space.
	callback->ReportMessage(start + (end - start) * progress / 100, stage + message);
}

namespace {

// The caller's callback for one stage, or null without one.
LObj::CPtr<IInvertedLshMatchIndexCallback> stageCallback(const wchar_t* stage,
                                                         const IImageRetrievalIndexCallback* callback,
                                                         double start = 0, double end = 100)
{
	if (callback == nullptr) {
		return nullptr;
	}
	return new CImageRetrievalIndexBasedOnTarfs::CInvertedIndexCallback(stage, callback, start, end);
}

} // namespace

CImageRetrievalIndexBasedOnTarfs::CImageRetrievalIndexBasedOnTarfs()
    : hashKeys(new CTARFDescriptorsHashKeys()),
      bookkeeping(stringIdsFileName, hashesFileName, bookkeepingVersion)
{
}

CImageRetrievalIndexBasedOnTarfs::~CImageRetrievalIndexBasedOnTarfs()
{
	// Close insists on an open index, so one that was closed or never opened has to leave here.
	if (!isOpen) {
		return;
	}
	// An exception leaving a destructor would end the process, so the failure is only traced. A
	// caller who must know that the index was saved has to call Close itself.
	try {
		Close();
	} catch (const std::exception& error) {
		LObj::Trace(L"CImageRetrievalIndexBasedOnTarfs: the index was not closed: %s\n", error.what());
	}
}

LObj::CUnicodeString CImageRetrievalIndexBasedOnTarfs::pathOf(const LObj::CUnicodeString& name) const
{
	return LObj::FileSystem::CombinePath(directory, name);
}

void CImageRetrievalIndexBasedOnTarfs::removeIndexFiles() const
{
	// The detector parameters go first: Open answers false without that file, so a removal cut
	// short after it leaves a directory that does not open as an index.
	for (const LObj::CUnicodeString* name : {&detectorParamsFileName, &hashKeysFileName}) {
		const LObj::CUnicodeString path = pathOf(*name);
		RemoveLeftoverIndexFile(path);
		if (LObj::FileSystem::AccessFile(path)) {
			LObj::FileSystem::Remove(path);
		}
	}
	for (const wchar_t* name : {stringIdsFileName, hashesFileName}) {
		const LObj::CUnicodeString path = pathOf(name);
		if (LObj::FileSystem::AccessFile(path)) {
			LObj::FileSystem::Remove(path);
		}
	}
}

void CImageRetrievalIndexBasedOnTarfs::Initialize(const LObj::CUnicodeString& path)
{
	LOBJ_CHECK(!isOpen);
	const bool inMemory = path.EqualsNoCase(inMemoryKeyword);
	const LObj::CUnicodeString newDirectory = inMemory ? LObj::CUnicodeString() : path;
	// The directory must exist already. An empty path passes as well: it gives a B-tree index
	// without a directory, for which Close writes no parameters or bookkeeping.
	LOBJ_CHECK(newDirectory.IsEmpty() || LObj::FileSystem::AccessDir(newDirectory));

	// The new objects are made in locals first, so a failure to create one leaves the fields as
	// they were.
	const auto params =
	    FacadesDetail::CreateByName<ITARFDetectorParams>(L"Image.Analysis.TARFDetectorParams");
	params->SetFeaturePointCount(featurePointCount);
	params->SetNumberOfBlobPoints(blobPointCount);
	params->SetNumberOfTopCornerPoints(topCornerPointCount);
	params->SetDetectorsAndDescriptorsTypes(TDDT_Sift);
	const auto newExtractor =
	    FacadesDetail::CreateByName<ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor");
	const LObj::CPtr<CTARFDescriptorsHashKeys> keys(new CTARFDescriptorsHashKeys());
	// Must be the descriptor type set for the detector above, since the keys are computed from the
	// features that the extractor finds with it.
	keys->Initialize(TDDT_Sift);
	const wchar_t* className = inMemory ? hashTablesIndexClassName : bTreesIndexClassName;
	const auto index = FacadesDetail::CreateByName<IInvertedLshMatchIndex>(className);

	isInMemory = inMemory;
	directory = newDirectory;
	detectorParams = params;
	extractor = newExtractor;
	hashKeys = keys;
	invertedIndexClassName = className;
	invertedIndex = index;
	bookkeeping.Clear(directory);
	// The old index goes as a whole: its bookkeeping, then its inverted index.
	if (!directory.IsEmpty()) {
		removeIndexFiles();
	}
	// The LSH parameters come from the hash keys, which therefore have to be initialised before
	// this call.
	invertedIndex->Initialize(hashKeys->GetLshParams(), directory);
	writeParamsOnClose = !directory.IsEmpty();
	// A new index in a directory counts as changed even with no images, so that Close writes its
	// bookkeeping; Open answers false when that cannot be read.
	isChanged = writeParamsOnClose;
	// Set last: if clearing the old files or initialising the inverted index throws, the index
	// stays closed.
	isOpen = true;
}

bool CImageRetrievalIndexBasedOnTarfs::Open(const LObj::CUnicodeString& path)
{
	// The in-memory keyword has no special meaning here; any path is taken as a directory.
	LOBJ_CHECK(!isOpen && !path.IsEmpty());
	if (!LObj::FileSystem::AccessDir(path)) {
		return false;
	}
	const auto file = [&path](const LObj::CUnicodeString& name) {
		return LObj::FileSystem::CombinePath(path, name);
	};
	if (!LObj::FileSystem::AccessFile(file(detectorParamsFileName))) {
		return false;
	}
	// Everything is loaded into locals, so a false return or an exception before the assignments
	// below leaves this object closed and its fields unchanged.
	const auto params =
	    FacadesDetail::CreateByName<ITARFDetectorParams>(L"Image.Analysis.TARFDetectorParams");
	ReadIndexFile(file(detectorParamsFileName), [&](LObj::CArchive& archive) { params->Serialize(archive); });
	const auto newExtractor =
	    FacadesDetail::CreateByName<ITARFFeaturesExtractor>(L"Image.Analysis.TARFFeaturesExtractor");
	if (!LObj::FileSystem::AccessFile(file(hashKeysFileName))) {
		return false;
	}
	const LObj::CPtr<CTARFDescriptorsHashKeys> keys(new CTARFDescriptorsHashKeys());
	ReadIndexFile(file(hashKeysFileName), [&](LObj::CArchive& archive) { keys->Serialize(archive); });
	CImagesBookkeeping loaded(stringIdsFileName, hashesFileName, bookkeepingVersion);
	if (!loaded.Read(path)) {
		return false;
	}
	const auto index = FacadesDetail::CreateByName<IInvertedLshMatchIndex>(bTreesIndexClassName);
	// Needs the keys read above, because the stored tables are opened with their LSH parameters.
	if (!index->Open(keys->GetLshParams(), path)) {
		return false;
	}
	isInMemory = false;
	directory = path;
	detectorParams = params;
	extractor = newExtractor;
	hashKeys = keys;
	bookkeeping = std::move(loaded);
	invertedIndexClassName = bTreesIndexClassName;
	invertedIndex = index;
	// The parameters were just read from the directory and do not change while the index is open,
	// so a later Close writes the bookkeeping alone, and only after images were added.
	writeParamsOnClose = false;
	isChanged = false;
	isOpen = true;
	// Done only once the index has opened; pathOf relies on the directory assigned above.
	for (const LObj::CUnicodeString* name : {&detectorParamsFileName, &hashKeysFileName}) {
		RemoveLeftoverIndexFile(pathOf(*name));
	}
	return true;
}

void CImageRetrievalIndexBasedOnTarfs::Close()
{
	LOBJ_CHECK(isOpen);
	// Checked before the first write, so that a directory that has gone missing is noticed while
	// nothing has been written yet.
	if (writeParamsOnClose || isChanged) {
		LOBJ_CHECK(!directory.IsEmpty() && LObj::FileSystem::AccessDir(directory));
	}
	if (writeParamsOnClose) {
		WriteIndexFile(pathOf(detectorParamsFileName),
		               [this](LObj::CArchive& archive) { detectorParams->Serialize(archive); });
		WriteIndexFile(pathOf(hashKeysFileName),
		               [this](LObj::CArchive& archive) { hashKeys->Serialize(archive); });
	}
	if (isChanged) {
		bookkeeping.Write(directory);
		// Cleared at once, so that if closing the inverted index throws, a repeated Close does not
		// write the bookkeeping again.
		isChanged = false;
	}
	invertedIndex->Close();
	invertedIndex = nullptr;
	// Reached only when every step above succeeded; after an exception the index still counts as
	// open, and Close can be called again.
	isOpen = false;
}

bool CImageRetrievalIndexBasedOnTarfs::HasSearchIndex() const
{
	// The inverted index is released by Close, so this check also guards the null pointer; the
	// methods below rely on it in the same way.
	LOBJ_CHECK(isOpen);
	return invertedIndex->HasSearchIndex();
}

void CImageRetrievalIndexBasedOnTarfs::BuildSearchIndex(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	// The temporary pointer keeps the adapter alive until the whole call has returned. Without a
	// callback it is null, and null is passed on.
	invertedIndex->BuildSearchIndex(stageCallback(L"Building search index. ", callback).Ptr());
}

void CImageRetrievalIndexBasedOnTarfs::DropSearchIndex(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	invertedIndex->DropSearchIndex(stageCallback(L"Dropping search index. ", callback).Ptr());
}

bool CImageRetrievalIndexBasedOnTarfs::AreIndexTablesSorted() const
{
	LOBJ_CHECK(isOpen);
	return invertedIndex->AreIndexTablesSorted();
}

void CImageRetrievalIndexBasedOnTarfs::SortIndexTables(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	invertedIndex->SortIndexTables(stageCallback(L"Sorting index tables. ", callback).Ptr());
}

void CImageRetrievalIndexBasedOnTarfs::extractFeatures(const IImage* image,
                                                       LObj::CArray<CTARFFeature>& features) const
{
	// The extractor holds the image between the two calls, so although the method is const, calls
	// on one index share this state and must not overlap.
	extractor->SetImage(image);
	extractor->DetectFeaturePoints(detectorParams.Ptr(), features);
}

LObj::CArray<CIdentifiedHashKeys> TarfFeaturesItems(int imageId, const LObj::CArray<CTARFFeature>& features,
                                                    const CTARFDescriptorsHashKeys& hashKeys)
{
	// Called once per image, ahead of its first key; hashKeys carries state between calls, so the
	// features of two images must not be interleaved on the same object.
	hashKeys.StartNewImageResetCache();
	LObj::CArray<CIdentifiedHashKeys> items;
	LObj::CMap<LObj::CPoint, int, CPointHash> lastCounters;
	for (const CTARFFeature& feature : features) {
		const LObj::CPoint centre = TarfFeatureCentre(feature);
		int* last = lastCounters.Lookup(centre);
		// Features with the same rounded centre are numbered in order, which keeps their packed
		// ids apart: centres (5, 5), (8, 2), (5, 5), (5, 5) get the counters 0, 0, 1, 2.
		const int counter = last == nullptr ? 0 : *last + 1;
		if (last == nullptr) {
			lastCounters.Set(centre, counter);
		} else {
			*last = counter;
		}
		// The reference is filled before the next Append, which may move the array's elements.
		CIdentifiedHashKeys& item = items.Append();
		item.PackedPointId = PackPointId(imageId, centre.x, centre.y, counter);
		item.AuxData = hashKeys.GetAuxData(feature);
		item.Keys = hashKeys.GetLshHashKeys(feature);
	}
	return items;
}

void CImageRetrievalIndexBasedOnTarfs::addItems(const LObj::CArray<CIdentifiedHashKeys>& items)
{
	invertedIndex->AddKeys(items, hashKeys.Ptr());
}

void CImageRetrievalIndexBasedOnTarfs::AddImage(int imageId, const LObj::CUnicodeString& stringId,
                                                const IImage* image)
{
	LOBJ_CHECK(isOpen && imageId >= 0);
	// The work is handed over as a lambda, so the features are extracted only if the bookkeeping
	// runs it. It captures by reference and must be run before this call returns.
	bookkeeping.AddImage(imageId, stringId, image, [&] {
		LObj::CArray<CTARFFeature> features;
		extractFeatures(image, features);
		addItems(TarfFeaturesItems(imageId, features, *hashKeys));
	});
	// An index without a directory is never marked as changed: Close would then demand a directory
	// and fail.
	isChanged = isChanged || !directory.IsEmpty();
}

void CImageRetrievalIndexBasedOnTarfs::AddDescriptors(int imageId, const LObj::CUnicodeString& stringId,
                                                      const LObj::CArray<CTARFFeature>& features)
{
	LOBJ_CHECK(isOpen && imageId >= 0);
	// There is no image to hash here, only features the caller already has; they are indexed the
	// same way as those AddImage extracts.
	bookkeeping.AddImageWithoutHash(imageId, stringId,
	                                [&] { addItems(TarfFeaturesItems(imageId, features, *hashKeys)); });
	isChanged = isChanged || !directory.IsEmpty();
}

int CImageRetrievalIndexBasedOnTarfs::GetNumberOfImagesInIndex() const
{
	LOBJ_CHECK(isOpen);
	// Counted from the bookkeeping, so features left in the inverted index without an image record
	// do not show up.
	return bookkeeping.GetNumberOfImages();
}

int CImageRetrievalIndexBasedOnTarfs::GetNumberOfUniqueImagesInIndex() const
{
	LOBJ_CHECK(isOpen);
	return bookkeeping.GetNumberOfUniqueImages();
}

void CImageRetrievalIndexBasedOnTarfs::GetImagesInIndex(LObj::CArray<int>& imageIds) const
{
	LOBJ_CHECK(isOpen);
	bookkeeping.GetImages(imageIds);
}

LObj::CUnicodeString CImageRetrievalIndexBasedOnTarfs::GetImageStringId(int imageId) const
{
	LOBJ_CHECK(isOpen);
	return bookkeeping.GetImageStringId(imageId);
}

void CImageRetrievalIndexBasedOnTarfs::GetListOfIdenticalImages(int imageId,
                                                                LObj::CArray<int>& imageIds) const
{
	LOBJ_CHECK(isOpen);
	bookkeeping.GetListOfIdenticalImages(imageId, imageIds);
}

void CImageRetrievalIndexBasedOnTarfs::FindMatchedImages(const IImage* image,
                                                         LObj::CArray<CMatchedImage>& matches) const
{
	// The transformation is still worked out for the best match and then dropped.
	CPlanarTransformationParams transformation;
	FindMatchedImages(image, matches, transformation);
}

void CImageRetrievalIndexBasedOnTarfs::FindMatchedImages(const IImage* image,
                                                         LObj::CArray<CMatchedImage>& matches,
                                                         CPlanarTransformationParams& transformation) const
{
	LOBJ_CHECK(isOpen);
	LObj::CArray<CTARFFeature> features;
	extractFeatures(image, features);
	// The image becomes a small index of its own, of the same class as this one, so that the
	// search is the same index-to-index matching used for whole indexes.
	const auto query = FacadesDetail::CreateByName<IInvertedLshMatchIndex>(invertedIndexClassName.c_str());
	// The empty directory keeps the query out of this index's own files.
	query->Initialize(hashKeys->GetLshParams(), L"");
	query->AddKeys(TarfFeaturesItems(0, features, *hashKeys), hashKeys.Ptr());
	query->BuildSearchIndex(nullptr);
	const LObj::CPtr<IMatchedItemsPairs> items =
	    invertedIndex->FindMatchedItems(query.Ptr(), hashKeys->GetAuxDataMatcher(), hashKeys.Ptr(), nullptr);
	// Cleared only after the search, so an exception before this point leaves the caller's array
	// as it was.
	matches.DeleteAll();
	// With no matches the caller's transformation is left untouched.
	if (items->GetNumberOfMatchedPairs() == 0) {
		return;
	}
	CImagesBookkeeping queryBookkeeping(stringIdsFileName, hashesFileName, bookkeepingVersion);
	// Image 0 has to be on record, or the filter in verifiedPairs would drop every pair. Its
	// features are in the query index already, so the lambda has nothing to do.
	queryBookkeeping.AddImageWithoutHash(0, L"", [] {});
	const LObj::CPtr<CMatchedImagesPairs> pairs = verifiedPairs(items.Ptr(), queryBookkeeping, nullptr);
	double bestScore = 0;
	for (CMatchedImages pair = pairs->GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedImagesPair()) {
		matches.Add({pair.ImageIdInIndex, pair.MatchedPointsCount, pair.Score});
		// A strict comparison from 0: scores of 0.4, 0.7 and 0.7 leave the transformation of the
		// second pair, and a pair scoring 0 never sets it.
		if (pair.Score > bestScore) {
			bestScore = pair.Score;
			// Takes no pair id and so refers to the current pair; it has to be called before the
			// loop moves on.
			pairs->GetGeometricTransformation(transformation);
		}
	}
}

LObj::CPtr<CMatchedImagesPairs>
CImageRetrievalIndexBasedOnTarfs::verifiedPairs(IMatchedItemsPairs* items,
                                                const CImagesBookkeeping& queryBookkeeping,
                                                const IImageRetrievalIndexCallback* callback) const
{
	if (callback != nullptr) {
		// The index-to-index searches end their own stage at 90, and this message carries on from
		// there.
		callback->ReportMessage(
		    90,
		    LObj::Sprintf(L"Search in inverse index done. Collecting data for all image pairs, %I64i matched "
		                  L"descriptors found",
		                  items->GetNumberOfMatchedPairs()));
	}
	LObj::CPtr<IMatchedItemsPairsGroupedByImage> grouped;
	// Only this index's own kind decides: FindMatchedImages makes sure that the query is of the
	// same class.
	if (isInMemory) {
		grouped = new CMatchedImagesPairsInMemory(items);
	} else {
		LObj::CPtr<ISortTableWithSQLiteCallback> sortCallback;
		if (callback != nullptr) {
			// The range 90 to 100 is given to the sort callback, so the adapter inside keeps its
			// default 0 to 100 and passes the progress through unscaled: 95 stays 95.
			sortCallback = new CInvertedLSHMatchIndexWithBTrees::CSortTableCallback(
			    stageCallback(L"", callback).Ptr(), L"Sorting matched descriptors. ", 90, 100);
		}
		grouped = new CMatchedImagesPairsWithSQLite(items, sortCallback.Ptr());
	}
	// The filter sits in front of the pair evaluation, so pairs with an unrecorded image never
	// reach it.
	return new CMatchedImagesPairs(
	    new CKnownImagesPairsGroupedByImage(grouped.Ptr(), queryBookkeeping, bookkeeping));
}

LObj::CPtr<IMatchedImagesPairs>
CImageRetrievalIndexBasedOnTarfs::FindMatchedImages(const IImageRetrievalIndex* other,
                                                    const IImageRetrievalIndexCallback* callback) const
{
	LOBJ_CHECK(isOpen);
	const auto* query = dynamic_cast<const CImageRetrievalIndexBasedOnTarfs*>(other);
	// A null or an index of another class gives a null cast and fails here. The hash keys must be
	// compatible, since keys computed in different ways cannot be compared.
	LOBJ_CHECK(query != nullptr && query->isOpen && hashKeys->IsCompatible(query->hashKeys.Ptr()));
	// An in-memory index therefore cannot be matched with one kept in a directory.
	LOBJ_CHECK(query->invertedIndexClassName == invertedIndexClassName);
	const LObj::CPtr<IMatchedItemsPairs> items = invertedIndex->FindMatchedItems(
	    query->invertedIndex.Ptr(), hashKeys->GetAuxDataMatcher(), hashKeys.Ptr(),
	    stageCallback(L"Searching in inverted index. ", callback, 0, 90).Ptr());
	return verifiedPairs(items.Ptr(), query->bookkeeping, callback);
}

LObj::CPtr<IMatchedImagesPairs>
CImageRetrievalIndexBasedOnTarfs::FindDuplicates(const IImageRetrievalIndexCallback* callback) const
{
	LOBJ_CHECK(isOpen);
	const LObj::CPtr<IMatchedItemsPairs> items = invertedIndex->FindDuplicatesMatchedItems(
	    hashKeys->GetAuxDataMatcher(), hashKeys.Ptr(),
	    stageCallback(L"Searching in inverted index. ", callback, 0, 90).Ptr());
	// Both sides of each pair come from this index, so its bookkeeping serves as the query's as
	// well.
	return verifiedPairs(items.Ptr(), bookkeeping, callback);
}

} // namespace Image
