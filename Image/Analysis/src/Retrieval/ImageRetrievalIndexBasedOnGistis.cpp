/*
 * Reduces each image to a GIST descriptor and keeps or looks it up in a search index partitioned
 * by visual words, with the bookkeeping of ids and content hashes beside it. The image size, grid
 * and filter bank belong to the stored index: Close writes them and Open restores them, so that a
 * query is described exactly as the stored images were. Initialize or Open must succeed before
 * images are added or searched. Close ends that state for a directory index but leaves a
 * memory-only one in use.
 */
#include "ImageRetrievalIndexBasedOnGistis.h"

#include "IndexFiles.h"

#include <GaborFilterBank.h>

#include <LObj/Archive.h>
#include <LObj/FileSystem.h>
#include <LObj/Registry.h>
#include <LObj/Trace.h>

namespace Image {

LOBJ_REGISTER_CLASS(CImageRetrievalIndexBasedOnGistis, L"Image.Analysis.ImageRetrievalIndexBasedOnGistis");

namespace {

// Open looks for exactly these names and returns false when one is missing, so renaming a file
// here makes existing directories unreadable.
const wchar_t gistFileName[] = L"gist.dat";
const wchar_t stringIdsFileName[] = L"imagesStringIdsFileName.dat";
const wchar_t hashesFileName[] = L"imagesHashesFileName.dat";
const wchar_t gistisFileName[] = L"gistis.dat";
// Given both to the member and to the temporary bookkeeping in Open, so that files are read under
// the version they are written with.
constexpr int bookkeepingVersion = 1;

} // namespace

CImageRetrievalIndexBasedOnGistis::CGistisSearchIndexCallback::CGistisSearchIndexCallback(
    const LObj::CUnicodeString& prefix, const IImageRetrievalIndexCallback* callback, double from, double to)
    : prefix(prefix), callback(callback), from(from), to(to)
{
	// ReportMessage uses the pointer without a test, so null is refused here; callers without a
	// callback pass null to the search instead of making this object.
	LOBJ_CHECK(callback != nullptr);
	LOBJ_CHECK(from >= 0 && from < to);
}

void CImageRetrievalIndexBasedOnGistis::CGistisSearchIndexCallback::ReportMessage(
    double progress, const LObj::CUnicodeString& message) const
{
	// With a range of 0 to 80, a progress of 25 is reported as 0 + 0.25 * 80 = 20.
	callback->ReportMessage(from + progress / 100 * (to - from), prefix + message);
}

CImageRetrievalIndexBasedOnGistis::CImageRetrievalIndexBasedOnGistis()
    : bookkeeping(stringIdsFileName, hashesFileName, bookkeepingVersion)
{
}

CImageRetrievalIndexBasedOnGistis::~CImageRetrievalIndexBasedOnGistis()
{
	if (!isOpen) {
		return;
	}
	try {
		Close();
	} catch (const std::exception& error) {
		// A destructor cannot raise: say what is lost.
		LObj::Trace(L"GIST index in '%ls' not written: %s\n", directory.c_str(), error.what());
	}
}

LObj::CPtr<IGistDescriptorCalculator> CImageRetrievalIndexBasedOnGistis::createCalculator()
{
	const LObj::CPtr<LObj::IObject> object =
	    LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator", LObj::GetCurrentModuleHandle());
	// Null when the registered object does not implement the interface. The returned pointer takes
	// its own share of the object before `object` lets go of it.
	auto* typed = dynamic_cast<IGistDescriptorCalculator*>(object.Ptr());
	LOBJ_CHECK(typed != nullptr);
	return LObj::CPtr<IGistDescriptorCalculator>(typed);
}

// Builds on the `directory` member, so that must be set before any path is asked for.
LObj::CUnicodeString CImageRetrievalIndexBasedOnGistis::pathOf(const wchar_t* name) const
{
	return LObj::FileSystem::MergePath(directory, name);
}

void CImageRetrievalIndexBasedOnGistis::Initialize(const LObj::CUnicodeString& path)
{
	LOBJ_CHECK(!isOpen);
	directory = path;
	hasDirectory = !path.IsEmpty();
	bookkeeping.Clear(directory);
	if (hasDirectory) {
		RemoveLeftoverIndexFile(pathOf(gistFileName));
		RemoveLeftoverIndexFile(pathOf(gistisFileName));
	}
	descriptorParams.ImageSize = gistImageSize;
	descriptorParams.GridSize = gistGridSize;
	calculator = createCalculator();
	searchIndex = new CGistisSearchIndex();
	const LObj::CPtr<LObj::IObject> builder =
	    LObj::DoCreateObject(L"Image.Analysis.GaborFilterBankBuilder", LObj::GetCurrentModuleHandle());
	const auto* typedBuilder = dynamic_cast<const IGaborFilterBankBuilder*>(builder.Ptr());
	LOBJ_CHECK(typedBuilder != nullptr);
	// These arguments shape new indices only: Close stores the resulting filters and Open takes
	// the bank from the file, so an existing index keeps the bank it was built with.
	descriptorParams.FilterBank = typedBuilder->BuildFromFrequencyRange(0.05, 6.0, 9, 8);
	searchIndex->Initialize(useHammingEmbedding);
	// Set last, so that an exception in any step above leaves the index closed.
	isOpen = true;
}

bool CImageRetrievalIndexBasedOnGistis::Open(const LObj::CUnicodeString& path)
{
	LOBJ_CHECK(!isOpen && !path.IsEmpty());
	if (!LObj::FileSystem::AccessDir(path)) {
		return false;
	}
	// Needed this early because pathOf uses it; the failing exits below clear it again.
	directory = path;
	RemoveLeftoverIndexFile(pathOf(gistFileName));
	RemoveLeftoverIndexFile(pathOf(gistisFileName));
	// A missing file is an ordinary "no index here" and gives false, whereas a damaged one raises
	// from the reading below.
	for (const wchar_t* name : {gistFileName, stringIdsFileName, hashesFileName, gistisFileName}) {
		if (!LObj::FileSystem::AccessFile(pathOf(name))) {
			directory.clear();
			return false;
		}
	}
	// Everything is read before anything is taken, so that a damaged file leaves the index closed.
	try {
		LObj::CSize grid;
		LObj::CSize size;
		LObj::CPtr<CBaseGaborFilterBank> bank(new CBaseGaborFilterBank());
		ReadIndexFile(pathOf(gistFileName), [&](LObj::CArchive& archive) {
			int32_t values[4] = {};
			// Grid width and height, image width and height, then the bank: the order in which
			// writeGistFile writes them. The two must change together.
			archive >> values[0] >> values[1] >> values[2] >> values[3];
			grid = LObj::CSize(values[0], values[1]);
			size = LObj::CSize(values[2], values[3]);
			bank->Serialize(archive);
			// Sizes the descriptor calculator takes.
			if (grid.cx < 1 || grid.cy < 1 || size.cx < 1 || size.cy < 1 || size.cy % grid.cy != 0 ||
			    bank->GetBankSize() < 1) {
				// The image height must be a whole multiple of the grid height: 256 rows with a
				// grid of 4 pass, 250 leave a remainder of 2 and are refused. The tests for less
				// than 1 come first, so the remainder is never taken by zero.
				archive.ThrowBadArchive();
			}
		});
		CImagesBookkeeping loadedBookkeeping(stringIdsFileName, hashesFileName, bookkeepingVersion);
		if (!loadedBookkeeping.Read(directory)) {
			directory.clear();
			return false;
		}
		LObj::CPtr<CGistisSearchIndex> loadedIndex(new CGistisSearchIndex());
		ReadIndexFile(pathOf(gistisFileName),
		              [&](LObj::CArchive& archive) { loadedIndex->Serialize(archive); });
		// Creating the calculator can raise, so it is done before the sizes, the bank, the
		// bookkeeping and the search index are replaced.
		calculator = createCalculator();
		// The sizes are held twice: writeGistFile stores these members, while describe() uses the
		// copies in descriptorParams. Both must stay equal, or the file would misstate how the
		// descriptors were made.
		gistGridSize = grid;
		gistImageSize = size;
		descriptorParams.GridSize = grid;
		descriptorParams.ImageSize = size;
		descriptorParams.FilterBank = bank.Ptr();
		bookkeeping = std::move(loadedBookkeeping);
		searchIndex = loadedIndex;
	} catch (...) {
		directory.clear();
		throw;
	}
	isOpen = true;
	hasDirectory = true;
	return true;
}

void CImageRetrievalIndexBasedOnGistis::writeGistFile(LObj::CArchive& archive) const
{
	// The fixed 32-bit width matches what Open reads, and the braces reject a narrowing conversion
	// at compile time.
	archive << int32_t{gistGridSize.cx} << int32_t{gistGridSize.cy} << int32_t{gistImageSize.cx}
	        << int32_t{gistImageSize.cy};
	// The bank's own archive form, whatever implementation holds it.
	LObj::CArray<CGaborFilterBankItem> filters;
	descriptorParams.FilterBank->GetFilters(filters);
	CBaseGaborFilterBank(std::move(filters)).Serialize(archive);
}

void CImageRetrievalIndexBasedOnGistis::Close()
{
	LOBJ_CHECK(isOpen);
	if (!hasDirectory) {
		return;
	}
	// The directory may have gone since the index was opened, so it is checked before the first
	// file is written.
	LOBJ_CHECK(LObj::FileSystem::AccessDir(directory));
	// All files are written before `isOpen` is cleared. If a write raises, the contents are still
	// in memory and Close can be tried again.
	WriteIndexFile(pathOf(gistFileName), [&](LObj::CArchive& archive) { writeGistFile(archive); });
	bookkeeping.Write(directory);
	WriteIndexFile(pathOf(gistisFileName), [&](LObj::CArchive& archive) { searchIndex->Serialize(archive); });
	isOpen = false;
	directory.clear();
	bookkeeping.Clear(LObj::CUnicodeString());
	hasDirectory = false;
}

bool CImageRetrievalIndexBasedOnGistis::HasSearchIndex() const
{
	LOBJ_CHECK(isOpen);
	return searchIndex->HasSearchIndex();
}

void CImageRetrievalIndexBasedOnGistis::BuildSearchIndex(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	if (callback != nullptr) {
		callback->ReportMessage(100, L"Index already exists");
	}
}

void CImageRetrievalIndexBasedOnGistis::DropSearchIndex(const IImageRetrievalIndexCallback* callback)
{
	LOBJ_CHECK(isOpen);
	if (callback != nullptr) {
		callback->ReportMessage(100, L"Can't drop index. Operation is unsupported.");
	}
}

bool CImageRetrievalIndexBasedOnGistis::AreIndexTablesSorted() const
{
	LOBJ_CHECK(isOpen);
	return true;
}

LObj::CPtr<const IPointDescriptor> CImageRetrievalIndexBasedOnGistis::describe(const IImage* image) const
{
	// The calculator keeps the image between the two calls, so calls of describe() on one index
	// must not overlap even though the method is const.
	calculator->SetImage(image);
	LObj::CArray<double> values;
	calculator->GetDescriptor(descriptorParams, values);
	LOBJ_CHECK(!values.IsEmpty());
	LObj::CPtr<CPointDescriptor> descriptor(new CPointDescriptor());
	descriptor->InitializeAsNonBinary(values.GetPtr(), values.Size());
	return LObj::CPtr<const IPointDescriptor>(descriptor.Ptr());
}

void CImageRetrievalIndexBasedOnGistis::AddImage(int imageId, const LObj::CUnicodeString& stringId,
                                                 const IImage* image)
{
	LOBJ_CHECK(isOpen);
	// The lambda is left to the bookkeeping, which knows whether this content is already indexed.
	// The descriptor made inside it lives until AddToIndex returns, so passing the bare pointer is
	// valid for the length of that call.
	bookkeeping.AddImage(imageId, stringId, image,
	                     [&] { searchIndex->AddToIndex(describe(image).Ptr(), imageId); });
}

int CImageRetrievalIndexBasedOnGistis::GetNumberOfImagesInIndex() const
{
	LOBJ_CHECK(isOpen);
	return bookkeeping.GetNumberOfImages();
}

int CImageRetrievalIndexBasedOnGistis::GetNumberOfUniqueImagesInIndex() const
{
	LOBJ_CHECK(isOpen);
	return bookkeeping.GetNumberOfUniqueImages();
}

void CImageRetrievalIndexBasedOnGistis::GetImagesInIndex(LObj::CArray<int>& imageIds) const
{
	LOBJ_CHECK(isOpen);
	bookkeeping.GetImages(imageIds);
}

LObj::CUnicodeString CImageRetrievalIndexBasedOnGistis::GetImageStringId(int imageId) const
{
	LOBJ_CHECK(isOpen);
	return bookkeeping.GetImageStringId(imageId);
}

void CImageRetrievalIndexBasedOnGistis::GetListOfIdenticalImages(int imageId,
                                                                 LObj::CArray<int>& imageIds) const
{
	LOBJ_CHECK(isOpen);
	bookkeeping.GetListOfIdenticalImages(imageId, imageIds);
}

void CImageRetrievalIndexBasedOnGistis::searchParams(int& maxNeighbours, double& maxDistance) const
{
	// The two modes measure in different units, squared Euclidean distance or differing signature
	// bits, so each needs its own limits. The mode of this index decides, not that of the index
	// supplying the queries.
	const bool hamming = searchIndex->IsUsingHammingEmbedding();
	maxNeighbours = hamming ? hammingNeighbours : neighbours;
	maxDistance = hamming ? hammingThreshold : threshold;
}

void CImageRetrievalIndexBasedOnGistis::FindMatchedImages(const IImage* image,
                                                          LObj::CArray<CMatchedImage>& matches) const
{
	LOBJ_CHECK(isOpen);
	int maxNeighbours = 0;
	double maxDistance = 0;
	searchParams(maxNeighbours, maxDistance);
	searchIndex->FindMatchedItems(describe(image).Ptr(), maxNeighbours, maxDistance, matches);
}

LObj::CPtr<IMatchedImagesPairs>
CImageRetrievalIndexBasedOnGistis::FindMatchedImages(const IImageRetrievalIndex* other,
                                                     const IImageRetrievalIndexCallback* callback) const
{
	// Null for another kind of index as well as for a null `other`; the check refuses both.
	const auto* queries = dynamic_cast<const CImageRetrievalIndexBasedOnGistis*>(other);
	LOBJ_CHECK(queries != nullptr);
	// An object never initialised or opened has no search index.
	LOBJ_CHECK(searchIndex != nullptr && queries->searchIndex != nullptr);
	int maxNeighbours = 0;
	double maxDistance = 0;
	searchParams(maxNeighbours, maxDistance);
	if (callback == nullptr) {
		return searchIndex->FindMatchedItems(queries->searchIndex.Ptr(), maxNeighbours, maxDistance, nullptr);
	}
	// The search's 0 to 100 is squeezed into 0 to otherIndexProgressEnd. The adapter lives on the
	// stack, which is enough because the search uses it only during the call below.
	const CGistisSearchIndexCallback progress(LObj::CUnicodeString(), callback, 0, otherIndexProgressEnd);
	return searchIndex->FindMatchedItems(queries->searchIndex.Ptr(), maxNeighbours, maxDistance, &progress);
}

LObj::CPtr<IMatchedImagesPairs>
CImageRetrievalIndexBasedOnGistis::FindDuplicates(const IImageRetrievalIndexCallback* callback) const
{
	if (callback != nullptr) {
		callback->ReportMessage(0, L"Operation is unsupported");
	}
	// Raises whether or not the index is open, and no value is returned after it.
	LObj::GenerateInternalError(__FILE__, __LINE__, "a GIST index does not search itself for duplicates");
}

} // namespace Image
