#pragma once
// Visual vocabularies from training images, with the module's own classes: the TARF extractor's
// SIFT blob and BRISK corner descriptors and the GIST descriptor, computed as the retrieval indices
// compute them, clustered by the visual-words generator and stored as descriptors-clusters patterns.

#include "TrainingImages.h"

#include <Image/DescriptorsClustersPattern.h>
#include <Image/VisualWordsGenerator.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Vocabularies {

// The share of a vocabulary's commonest words (by document frequency: the words come by ascending
// weight) that form its stop list.
constexpr double StopListShare = 0.02;

// Computes the GIST of each whole image i < count with i % parts == part that the folder's records
// lack, in the images' order whatever the threads, appending each as soon as it is made to the
// part's record file (made when missing): so separate processes collect the parts side by side, a
// run that is stopped loses at most the record it was writing, and a later run goes on from there.
// The folder's "images.txt" names the images (CTrainingImages::Description) the records are of: a
// folder of other images is std::runtime_error.
void CollectGists(const CTrainingImages& images, const std::filesystem::path& folder, int count, int part,
                  int parts, int threads);

// The GISTs of whole images 0 … count − 1 from the folder's record files, by image. Images that no
// record holds are empty; a damaged record file is std::runtime_error naming it.
std::vector<std::vector<float>> ReadGists(const std::filesystem::path& folder, int count);

// The descriptors of the training images, streamed image by image (in the images' order, whatever
// the threads) into generators whose dumps lie in a working folder.
class CDescriptorCollection
{
public:
	// The generators' dumps go into subfolders of the folder, made when missing; TARF dumps that an
	// earlier collection left there are clustered too. The GISTs wait in the "gist-records"
	// subfolder (CollectGists), and their dump is made anew from them by AddGistDescriptors.
	explicit CDescriptorCollection(const std::filesystem::path& workFolder);

	// The distinct blob (SIFT) and corner (BRISK) descriptors of the TARF features of feature
	// images 0 … count − 1.
	void AddTarfDescriptors(const CTrainingImages& images, int count, int threads);
	// One GIST of each whole image 0 … count − 1, in the images' order: the records the folder
	// holds, and the missing ones computed now and recorded. The first `seeds` of them (a random
	// draw, as every image is) form a dump of their own, and the generator seeds its words from its
	// first dump: asked for `seeds` words, it starts from exactly these GISTs, not from the far-apart
	// picks of a larger sample, which leave the outlying GISTs alone in words that it then drops.
	void AddGistDescriptors(const CTrainingImages& images, int count, int seeds, int threads);
	const std::filesystem::path& GistRecords() const { return gistRecords; }
	// Dumps what is buffered, so that a later collection in the folder finds it.
	void Flush();

	long long BlobCount() const { return blobCount; }
	long long CornerCount() const { return cornerCount; }
	long long GistCount() const { return gistCount; }

	Image::IVisualWordsGenerator& Blobs() { return *blobs; }
	Image::IVisualWordsGenerator& Corners() { return *corners; }
	Image::IVisualWordsGenerator& Gists() { return *gists; }

private:
	LObj::CPtr<Image::IVisualWordsGenerator> blobs;
	LObj::CPtr<Image::IVisualWordsGenerator> corners;
	LObj::CPtr<Image::IVisualWordsGenerator> gists;
	std::filesystem::path gistRecords;
	long long blobCount = 0;
	long long cornerCount = 0;
	long long gistCount = 0;
};

struct CVocabularyText
{
	std::wstring Version;
	std::wstring Description;
};

// The number of words the generator is asked for, and how many of its commonest words (the first
// ones: they come by ascending weight) the vocabulary keeps.
struct CVocabularySize
{
	int Clusters;
	int Kept;
};

// Clusters what the generator holds into at most size.Clusters words from the seed on `threads`
// threads and keeps the first size.Kept of them; the stop list is the commonest StopListShare of
// those, at least one. Progress goes to standard error when `verbose`.
LObj::CPtr<Image::IDescriptorsClustersPattern> MakeVocabulary(Image::IVisualWordsGenerator& generator,
                                                              CVocabularySize size, int seed, int threads,
                                                              const CVocabularyText& text, bool verbose);

// The pattern as an ".icp" file (the archive of the object by its registered name).
void WriteVocabulary(const Image::IDescriptorsClustersPattern& vocabulary, const std::filesystem::path& file);

} // namespace Vocabularies
