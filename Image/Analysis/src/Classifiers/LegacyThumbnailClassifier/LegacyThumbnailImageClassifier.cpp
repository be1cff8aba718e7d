/*
 * Classifies black-and-white pages by small gray thumbnails. Training and classification both pass
 * a page through createThumbnailImage, which centres it in a square and averages overlapping
 * windows, so stored and new thumbnails are comparable. The trainer collects thumbnails by class
 * id and lets CStretchedImageClassifier build the training result. That result can be stored, or
 * loaded in a current or an older form, and is given once to the classifier, which scores a page
 * against it and returns the classes by falling confidence.
 */
#include "LegacyThumbnailImageClassifier.h"

#include <ImageServicesFacades.h>
#include <RLELine.h>

#include <LObj/Archive.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <vector>

namespace Image {

LOBJ_REGISTER_CLASS(CThumbnailImageTrainingResult, L"Image.ThumbnailImageTrainingResultClassName");
LOBJ_REGISTER_CLASS(CLegacyThumbnailImageClassifierTrainer, L"Image.LegacyThumbnailImageClassifierTrainer");
LOBJ_REGISTER_CLASS(CLegacyThumbnailImageClassifier, L"Image.LegacyThumbnailImageClassifier");

namespace {

const IRLEImageReader& rleReader(const IImage* image)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	const auto* reader = dynamic_cast<const IRLEImageReader*>(image->GetReader());
	LOBJ_CHECK(reader != nullptr);
	return *reader;
}

// The sentinel is counted too, so an empty line gives 1; the result is the buffer size needed to
// copy the line.
int strokeCountWithTerminator(const CRleStroke* line)
{
	int count = 1;
	while (!line[count - 1].IsSentinel()) {
		count++;
	}
	return count;
}

// The page as a square, centred; the page itself when it is square.
LObj::CPtr<const IImage> squared(const IImage* page)
{
	const IRLEImageReader& reader = rleReader(page);
	const int width = page->GetImageInfo()->GetWidth();
	const int height = page->GetImageInfo()->GetHeight();
	if (width == height) {
		return page;
	}
	const int side = std::max(width, height);
	// An odd difference leaves the extra line or column at the bottom or right: a 100 x 61 page
	// gets 19 empty lines above and 20 below.
	const int before = (side - std::min(width, height)) / 2;
	const LObj::CPtr<IImage> square = CreateImageServices()->CreateBWImage(side, side, 0);
	auto* writer = dynamic_cast<IRLEImageWriter*>(square->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	const auto writeEmpty = [writer](int y) {
		CRleStroke* buffer = writer->GetLineBuffer(y, 1);
		buffer[0] = CRleStroke::Sentinel;
		writer->SetLineEnd(y, buffer + 1);
		writer->CommitLine(y);
	};
	// A wide page needs blank lines written above and below. A tall page has none to add: its
	// strokes are shifted right by the margin, and the columns beyond them stay white because no
	// stroke covers them.
	if (width > height) {
		for (int y = 0; y < before; y++) {
			writeEmpty(y);
		}
		for (int y = before + height; y < side; y++) {
			writeEmpty(y);
		}
	}
	for (int y = 0; y < height; y++) {
		const CRleStroke* line = reader.GetLine(y);
		const int target = width < height ? y : y + before;
		// The shift and the copy keep the number of strokes, so the source line's count, sentinel
		// included, is enough for either.
		CRleStroke* buffer = writer->GetLineBuffer(target, strokeCountWithTerminator(line));
		CRleStroke* end =
		    width < height ? RLELine::ShiftLine(line, buffer, before, 1) : RLELine::CopyLine(line, buffer, 1);
		writer->SetLineEnd(target, end);
		writer->CommitLine(target);
		reader.ReleaseLine(y);
	}
	return square.Ptr();
}

} // namespace

// Reduces the page to n x n gray values, each the share of black in a square window. Works
// directly on the run-length strokes, adding up overlaps instead of visiting pixels. Returns null
// when no thumbnail dimension exists for the page's size, and callers must handle that.
LObj::CPtr<const IImage> createThumbnailImage(const IImage* page)
{
	const LObj::CPtr<const IImage> square = squared(page);
	const int s = square->GetImageInfo()->GetWidth();
	const int n = CStretchedImageClassifier::CalculateStretchedDimension(s);
	if (n == -1) {
		return nullptr;
	}
	// The window is 5s / 4n rounded up, a quarter wider than an even division, so neighbouring
	// windows overlap. For s = 1000 and n = 100 it is 13, the first window ends at 13, the second
	// at 23 and the last at exactly 1000.
	const int window = (5 * s + 4 * n - 1) / (4 * n);
	// Window i covers [ends[i] − window, ends[i]); ends[i] = window + round(i (s − window) / (n − 1)),
	// halves up, in exact integers.
	std::vector<int> ends(n);
	for (int i = 0; i < n; i++) {
		ends[i] = window + (2 * i * (s - window) + (n - 1)) / (2 * (n - 1));
	}
	const IRLEImageReader& reader = rleReader(square.Ptr());
	const LObj::CPtr<IImage> thumbnail = CreateImageServices()->CreateGrayImage(n, n, 0, 4);
	auto* writer = dynamic_cast<IGrayImageWriter*>(thumbnail->GetWriter());
	LOBJ_CHECK(writer != nullptr);
	const int area = window * window;
	std::vector<int> black(n);
	for (int r = 0; r < n; r++) {
		// The sums belong to one row of windows and must restart for the next, since windows
		// overlap vertically and read some lines again.
		std::fill(black.begin(), black.end(), 0);
		for (int y = ends[r] - window; y < ends[r]; y++) {
			int first = 0; // the first window that can still meet a stroke of this line
			for (const CRleStroke* stroke = reader.GetLine(y); !stroke->IsSentinel(); stroke++) {
				// Strokes come from left to right and the window ends rise, so a window passed
				// over here cannot meet a later stroke, and first need not go back within the
				// line.
				while (first < n && ends[first] <= stroke->Start) {
					first++;
				}
				for (int j = first; j < n && ends[j] - window < stroke->End; j++) {
					// Adds the length shared by the half-open ranges: window [10, 23) and stroke
					// [20, 40) share 23 - 20 = 3 pixels.
					black[j] +=
					    std::min<int>(ends[j], stroke->End) - std::max<int>(ends[j] - window, stroke->Start);
				}
			}
			reader.ReleaseLine(y);
		}
		uint8_t* row = writer->GetLineBuffer(r);
		for (int j = 0; j < n; j++) {
			// Scales the black share to 0 to 255 with rounding, so black areas come out high: 84
			// black pixels of 169 give (21420 + 84) / 169 = 127, and a full window gives 255.
			row[j] = static_cast<uint8_t>((255 * black[j] + area / 2) / area);
		}
		writer->CommitLine(r);
	}
	return thumbnail.Ptr();
}

// ------------------------------------------------------------------------------------------------

namespace {

// A class of the older form: its images, each stored beside a region that is read and dropped.
struct COldRepresentationTrainingResultForClass
{
	LObj::CArray<LObj::CPtr<const IImage>> Images;

	void Serialize(LObj::CArchive& archive)
	{
		LOBJ_CHECK(archive.IsLoading());
		const int count = archive.ReadCount(1);
		const LObj::CPtr<IImageServices> services = CreateImageServices();
		for (int i = 0; i < count; i++) {
			LObj::CPtr<const IImage> image(services->ReadImage(archive).Ptr());
			// The region has to be read although it is dropped, because that moves the archive on
			// to the next image.
			services->ReadRegion(archive);
			if (image != nullptr) {
				Images.Add(std::move(image));
			}
		}
	}
};

// The current form of one class: class id, image count, images.
struct CStoredClass
{
	std::unique_ptr<CThumbnailImageTrainingResultForClass> Result;

	void Serialize(LObj::CArchive& archive)
	{
		LOBJ_CHECK(archive.IsLoading());
		int32_t classId = 0;
		archive >> classId;
		const int count = archive.ReadCount(1);
		const LObj::CPtr<IImageServices> services = CreateImageServices();
		LObj::CArray<CThumbnailImageTrainingResultForClass::CClusterImage> images;
		for (int i = 0; i < count; i++) {
			LObj::CPtr<const IImage> image(services->ReadImage(archive).Ptr());
			// Scoring compares gray images only.
			if (image == nullptr || image->GetFormat() != IF_Gray) {
				archive.ThrowBadArchive();
			}
			images.Add({std::move(image)});
		}
		// AddImage refuses the same id, so -1 cannot stand for a real class in a loaded result
		// either.
		if (classId == -1) {
			archive.ThrowBadArchive();
		}
		Result = std::make_unique<CThumbnailImageTrainingResultForClass>(classId, std::move(images));
	}
};

// Every slot of a loaded array must be filled.
template <class T> void requireEverySlot(const LObj::CPointerArray<T>& slots, const LObj::CArchive& archive)
{
	for (int i = 0; i < slots.Size(); i++) {
		if (slots[i] == nullptr) {
			archive.ThrowBadArchive();
		}
	}
}

} // namespace

void CThumbnailImageTrainingResult::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		const LObj::CPtr<IImageServices> services = CreateImageServices();
		// Written by hand in the layout that the pointer array of CStoredClass reads back below: a
		// count, an index before each class, and the count again at the end. Any change here must
		// be matched on the loading side.
		archive.WriteCount(classResults.Size());
		for (int i = 0; i < classResults.Size(); i++) {
			const CThumbnailImageTrainingResultForClass* result = classResults[i];
			LOBJ_CHECK(result != nullptr);
			archive << int32_t{i} << int32_t{result->GetClassId()};
			archive.WriteCount(result->GetClusterImages().Size());
			for (const CThumbnailImageTrainingResultForClass::CClusterImage& image :
			     result->GetClusterImages()) {
				services->WriteImage(archive, image.Image.Ptr(), 1);
			}
		}
		archive.WriteCount(classResults.Size());
		return;
	}
	LObj::CPointerArray<CStoredClass> stored;
	stored.Serialize(archive);
	requireEverySlot(stored, archive);
	// The classes are gathered in a local list and moved into place last, so an archive rejected
	// on the way leaves the present results as they were.
	CClassResults read;
	for (int i = 0; i < stored.Size(); i++) {
		read.Add(std::move(stored[i]->Result));
	}
	classResults = std::move(read);
}

// Loads the older form, which holds no version and no class ids: a class's position becomes its
// id. Classes without images therefore keep their place, since dropping one would renumber those
// after it.
void CThumbnailImageTrainingResult::LoadNoVersion(LObj::CArchive& archive)
{
	LOBJ_CHECK(archive.IsLoading());
	LObj::CPointerArray<COldRepresentationTrainingResultForClass> old;
	old.Serialize(archive);
	requireEverySlot(old, archive);
	CClassResults read;
	for (int i = 0; i < old.Size(); i++) {
		LObj::CArray<CThumbnailImageTrainingResultForClass::CClusterImage> images;
		for (const LObj::CPtr<const IImage>& image : old[i]->Images) {
			images.Add({image});
		}
		read.Add(std::make_unique<CThumbnailImageTrainingResultForClass>(i, std::move(images)));
	}
	classResults = std::move(read);
}

// ------------------------------------------------------------------------------------------------

void CLegacyThumbnailImageClassifierTrainer::Initialize(
    const IThumbnailImageClassifierTrainingParams* /*params*/)
{
}

// A class is entered at its first image, even if no thumbnail can be made from it, so it may reach
// training with an empty list.
void CLegacyThumbnailImageClassifierTrainer::AddImage(const IImage* image, int classId)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	LOBJ_CHECK(classId != -1);
	const int* known = classIndices.Lookup(classId);
	CTrainingImagesForClass* trainingClass = nullptr;
	if (known != nullptr) {
		trainingClass = classes[*known];
	} else {
		// The index is the size before the addition, which is the position the new class is about
		// to take; the order of these two statements matters.
		classIndices.Set(classId, classes.Size());
		trainingClass = classes.Add(std::make_unique<CTrainingImagesForClass>());
		trainingClass->ClassId = classId;
	}
	LObj::CPtr<const IImage> thumbnail = createThumbnailImage(image);
	if (thumbnail != nullptr) {
		trainingClass->Thumbnails.Add(std::move(thumbnail));
	}
}

LObj::CPtr<IThumbnailImageClassifierPattern>
CLegacyThumbnailImageClassifierTrainer::Train(const IThumbnailClassifierCallback* /*callback*/) const
{
	// These are borrowed pointers in order of first appearance; the trainer keeps the classes and
	// can go on adding images after training.
	LObj::CArray<const CTrainingImagesForClass*> trainingClasses;
	for (int i = 0; i < classes.Size(); i++) {
		trainingClasses.Add(classes[i]);
	}
	return CStretchedImageClassifier().Train(trainingClasses).Ptr();
}

void CLegacyThumbnailImageClassifier::Initialize(const IThumbnailImageClassifierPattern* newPattern)
{
	// A classifier takes its pattern once, and a second call fails the check. The pattern must be
	// this implementation's own training result.
	LOBJ_CHECK(pattern == nullptr && newPattern != nullptr);
	const auto* own = dynamic_cast<const CThumbnailImageTrainingResult*>(newPattern);
	LOBJ_CHECK(own != nullptr);
	pattern = own;
}

// Appends the classes with a non-zero confidence, so results must arrive empty; they stay empty
// when the page yields no thumbnail. Confidence i belongs to class result i, which supplies the
// id: confidences 0, 40 and 75 give two results, 75 and then 40.
void CLegacyThumbnailImageClassifier::Classify(const IImage* image,
                                               const IThumbnailImageClassificationParams* /*params*/,
                                               LObj::CArray<CResult>& results,
                                               const IThumbnailClassifierCallback* /*callback*/)
{
	LOBJ_CHECK(image != nullptr && image->GetFormat() == IF_BlackAndWhite);
	LOBJ_CHECK(pattern != nullptr);
	LOBJ_CHECK(results.IsEmpty());
	const LObj::CPtr<const IImage> thumbnail = createThumbnailImage(image);
	if (thumbnail == nullptr) {
		return;
	}
	LObj::CArray<int> confidences;
	CStretchedImageClassifier().Classify(pattern.Ptr(), thumbnail.Ptr(), confidences);
	const CThumbnailImageTrainingResult::CClassResults& classResults = pattern->GetClassResults();
	LOBJ_CHECK(confidences.Size() == classResults.Size());
	for (int i = 0; i < confidences.Size(); i++) {
		if (confidences[i] != 0) {
			results.Add(CResult(confidences[i], classResults[i]->GetClassId()));
		}
	}
	LObj::doQuickSort(results.GetPtr(), results.Size(),
	                  LObj::DescendingByMember<CResult, int, &CResult::Confidence>());
}

} // namespace Image
