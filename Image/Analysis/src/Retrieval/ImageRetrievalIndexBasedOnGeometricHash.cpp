/*
 * Connects word-centroid extraction, the geometric-hash search index and the image bookkeeping
 * behind the retrieval interface. Added images and query images go through the same describe()
 * with the same settings, which is what makes their hashes comparable. Initialize or Open must
 * succeed first; after that the work is passed on to the search index or the bookkeeping. Close
 * writes both to the directory and forgets them, while a memory-only index simply carries on.
 */
#include "ImageRetrievalIndexBasedOnGeometricHash.h"

#include "IndexFiles.h"

#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/FileSystem.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

namespace Image {

LOBJ_REGISTER_CLASS(CImageRetrievalIndexBasedOnGeometricHash,
                    L"Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash");

namespace {

constexpr const wchar_t* SearchIndexFileName = L"geometricHashKeys.dat";
// The search index's parameter, stored with it and read by no search.
constexpr int SearchIndexParameter = 17;

// Lets the operations accept a null callback without each testing for it.
void report(const IImageRetrievalIndexCallback* callback, double percent, const wchar_t* message)
{
	if (callback != nullptr) {
		callback->ReportMessage(percent, message);
	}
}

} // namespace

// Only a reference to the caller's callback is kept, so that callback must outlive this object;
// here it is made on the stack for the length of one search.
CImageRetrievalIndexBasedOnGeometricHash::CGeometricHashSearchIndexCallback::
    CGeometricHashSearchIndexCallback(const IImageRetrievalIndexCallback* callback,
                                      const LObj::CUnicodeString& prefix, double from, double to)
    : prefix(prefix), callback(*callback), from(from), to(to)
{
	LOBJ_CHECK(callback != nullptr && 0 <= from && from < to);
}

void CImageRetrievalIndexBasedOnGeometricHash::CGeometricHashSearchIndexCallback::ReportMessage(
    double percent, const LObj::CUnicodeString& message) const
{
	// With a range of 20 to 60, 50 percent arrives as 20 + 0.5 * 40 = 40. The range 0 to 100
	// leaves the percentage as it is.
	callback.ReportMessage(from + percent / 100 * (to - from), prefix + message);
}

CImageRetrievalIndexBasedOnGeometricHash::~CImageRetrievalIndexBasedOnGeometricHash()
{
	if (!open) {
		return;
	}
	// Close writes files and may raise, and an exception must not leave a destructor, so the
	// failure is traced instead. For a memory-only index Close returns at once and the contents go
	// with the members.
	try {
		Close();
	} catch (const LObj::CException& error) {
		LObj::Trace(L"WARNING: exception in ~CImageRetrievalIndexBasedOnGeometricHash: %s", error.what());
	}
}

LObj::CUnicodeString
CImageRetrievalIndexBasedOnGeometricHash::searchIndexPath(const LObj::CUnicodeString& folder) const
{
	return LObj::FileSystem::MergePath(folder, SearchIndexFileName);
}

// Both Initialize and Open run this before setting `open`, so describe() finds the three helpers
// in any open index. Helpers left from a failed Open are simply replaced by the next call.
void CImageRetrievalIndexBasedOnGeometricHash::createHelpers()
{
	calculator = FacadesDetail::CreateByName<IGeometricHashDescriptorCalculator>(
	    L"Image.Analysis.GeometricHashDescriptorCalculator");
	detectorParams = FacadesDetail::CreateByName<IWordCentroidDetectorParams>(
	    L"Image.Analysis.WordCentroidDetectorParams");
	extractor = FacadesDetail::CreateByName<IWordCentroidFeaturesExtractor>(
	    L"Image.Analysis.WordCentroidFeaturesExtractor");
}

void CImageRetrievalIndexBasedOnGeometricHash::Initialize(const LObj::CUnicodeString& path)
{
	LOBJ_CHECK(!open);
	LOBJ_CHECK(path.IsEmpty() || LObj::FileSystem::AccessDir(path));
	createHelpers();
	LObj::CPtr<CGeometricHashSearchIndex> created(new CGeometricHashSearchIndex());
	created->Initialize(SearchIndexParameter);
	bookkeeping.Clear(path);
	if (!path.IsEmpty()) {
		RemoveLeftoverIndexFile(searchIndexPath(path));
	}
	// The new search index becomes a member only after the steps above have succeeded, and `open`
	// is set last, so an exception on the way leaves the index closed.
	searchIndex = created;
	directory = path;
	fileBacked = !path.IsEmpty();
	open = true;
}

bool CImageRetrievalIndexBasedOnGeometricHash::Open(const LObj::CUnicodeString& path)
{
	LOBJ_CHECK(!open && !path.IsEmpty());
	if (!LObj::FileSystem::AccessDir(path)) {
		return false;
	}
	createHelpers();
	const LObj::CUnicodeString keysPath = searchIndexPath(path);
	RemoveLeftoverIndexFile(keysPath);
	if (!LObj::FileSystem::AccessFile(keysPath)) {
		return false;
	}
	// The keys are read into a local object: if the bookkeeping files then turn out to be missing
	// or damaged, it is dropped and the member is untouched.
	LObj::CPtr<CGeometricHashSearchIndex> loaded(new CGeometricHashSearchIndex());
	ReadIndexFile(keysPath, [&](LObj::CArchive& archive) { loaded->Serialize(archive); });
	if (!bookkeeping.Read(path)) {
		return false;
	}
	searchIndex = loaded;
	directory = path;
	fileBacked = true;
	open = true;
	return true;
}

void CImageRetrievalIndexBasedOnGeometricHash::Close()
{
	LOBJ_CHECK(open);
	// Nothing to write. `open` stays true, so the images remain searchable and Initialize or Open
	// is still refused on this object.
	if (!fileBacked) {
		return;
	}
	LOBJ_CHECK(LObj::FileSystem::AccessDir(directory));
	// Both writes come before any state is dropped. If one raises, the index is still open with
	// its contents and Close can be called again.
	WriteIndexFile(searchIndexPath(directory),
	               [&](LObj::CArchive& archive) { searchIndex->Serialize(archive); });
	bookkeeping.Write(directory);
	bookkeeping.Clear(LObj::CUnicodeString());
	searchIndex = nullptr;
	directory.clear();
	fileBacked = false;
	open = false;
}

bool CImageRetrievalIndexBasedOnGeometricHash::HasSearchIndex() const
{
	LOBJ_CHECK(open);
	return searchIndex->HasSearchIndex();
}

void CImageRetrievalIndexBasedOnGeometricHash::BuildSearchIndex(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(open);
	// Initialize or Open has already provided the search index and AddImage fills it directly, so
	// there is no separate building step.
	report(callback, 100, L"Index already exists");
}

void CImageRetrievalIndexBasedOnGeometricHash::DropSearchIndex(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(open);
	report(callback, 100, L"Can't drop index. Operation is unsupported.");
}

bool CImageRetrievalIndexBasedOnGeometricHash::AreIndexTablesSorted() const
{
	LOBJ_CHECK(open);
	return true;
}

void CImageRetrievalIndexBasedOnGeometricHash::SortIndexTables(const IImageRetrievalIndexCallback*)
{
	LOBJ_CHECK(open);
}

void CImageRetrievalIndexBasedOnGeometricHash::describe(const IImage* image,
                                                        CGeometricHashDescriptor& descriptor) const
{
	LObj::CArray<CFeaturePoint> points;
	// The order matters: detection works on the image set here, and the text size is asked for
	// after detection. The helpers carry state between these calls although the method is const,
	// so calls on one index must not overlap.
	extractor->SetImage(image, detectorParams.Ptr());
	extractor->DetectFeaturePoints(detectorParams.Ptr(), points);
	CGeometricHashDescriptorParams params;
	// Query hashes are compared with hashes computed earlier, possibly read from a file. Changing
	// any of these settings means describing the stored images anew.
	params.MethodType = CGeometricHashDescriptorParams::MT_ScaleAndRotationRatio;
	params.NearestNeighborsCount = 7;
	params.SubsetSize = 6;
	params.TextSize = extractor->GetTextSize();
	calculator->SetImageFeaturePoints(points);
	calculator->GetDescriptor(params, descriptor);
}

void CImageRetrievalIndexBasedOnGeometricHash::AddImage(int imageId, const LObj::CUnicodeString& stringId,
                                                        const IImage* image)
{
	LOBJ_CHECK(open);
	// The bookkeeping decides whether to run the lambda, since content it already knows needs no
	// second descriptor. The search index therefore holds one id per distinct image;
	// GetListOfIdenticalImages gives the others.
	bookkeeping.AddImage(imageId, stringId, image, [&] {
		CGeometricHashDescriptor descriptor;
		describe(image, descriptor);
		searchIndex->AddToIndex(descriptor, imageId);
	});
}

int CImageRetrievalIndexBasedOnGeometricHash::GetNumberOfImagesInIndex() const
{
	LOBJ_CHECK(open);
	return bookkeeping.GetNumberOfImages();
}

int CImageRetrievalIndexBasedOnGeometricHash::GetNumberOfUniqueImagesInIndex() const
{
	LOBJ_CHECK(open);
	return bookkeeping.GetNumberOfUniqueImages();
}

void CImageRetrievalIndexBasedOnGeometricHash::GetImagesInIndex(LObj::CArray<int>& imageIds) const
{
	LOBJ_CHECK(open);
	bookkeeping.GetImages(imageIds);
}

LObj::CUnicodeString CImageRetrievalIndexBasedOnGeometricHash::GetImageStringId(int imageId) const
{
	LOBJ_CHECK(open);
	return bookkeeping.GetImageStringId(imageId);
}

void CImageRetrievalIndexBasedOnGeometricHash::FindMatchedImages(const IImage* image,
                                                                 LObj::CArray<CMatchedImage>& matches) const
{
	LOBJ_CHECK(open);
	CGeometricHashDescriptor descriptor;
	describe(image, descriptor);
	searchIndex->FindMatchedItems(descriptor, matches);
}

LObj::CPtr<IMatchedImagesPairs> CImageRetrievalIndexBasedOnGeometricHash::FindMatchedImages(
    const IImageRetrievalIndex* other, const IImageRetrievalIndexCallback* callback) const
{
	LOBJ_CHECK(open);
	// The cast gives null for another kind of index and for a null `other`, so the check refuses
	// both. The query index must be open because Close releases its search index.
	const auto* query = dynamic_cast<const CImageRetrievalIndexBasedOnGeometricHash*>(other);
	LOBJ_CHECK(query != nullptr && query->open);
	// The progress adapter refuses a null callback, so the search is then given none at all.
	if (callback == nullptr) {
		return searchIndex->FindMatchedItems(query->searchIndex.Ptr(), nullptr);
	}
	const CGeometricHashSearchIndexCallback progress(callback, LObj::CUnicodeString(), 0, 100);
	return searchIndex->FindMatchedItems(query->searchIndex.Ptr(), &progress);
}

LObj::CPtr<IMatchedImagesPairs>
CImageRetrievalIndexBasedOnGeometricHash::FindDuplicates(const IImageRetrievalIndexCallback* callback) const
{
	report(callback, 0, L"Operation is unsupported");
	// No value is returned after this call: the method relies on it to raise.
	LObj::GenerateInternalError(__FILE__, __LINE__, "a supported operation");
}

void CImageRetrievalIndexBasedOnGeometricHash::GetListOfIdenticalImages(int imageId,
                                                                        LObj::CArray<int>& imageIds) const
{
	LOBJ_CHECK(open);
	bookkeeping.GetListOfIdenticalImages(imageId, imageIds);
}

} // namespace Image
