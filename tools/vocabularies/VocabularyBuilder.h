#pragma once
// Visual vocabularies from training images, with the module's own classes: the TARF extractor's
// SIFT blob and BRISK corner descriptors and the GIST descriptor, computed as the retrieval indices
// compute them, clustered by the visual-words generator and stored as descriptors-clusters patterns.

#include "TrainingImages.h"

#include <Image/DescriptorsClustersPattern.h>
#include <Image/VisualWordsGenerator.h>

#include <filesystem>
#include <string>

namespace Vocabularies {

// The share of a vocabulary's commonest words (by document frequency: the words come by ascending
// weight) that form its stop list.
constexpr double StopListShare = 0.02;

// The descriptors of the training images, streamed image by image (in the images' order, whatever
// the threads) into generators whose dumps lie in a working folder.
class CDescriptorCollection
{
public:
	// The generators' dumps go into subfolders of the folder, made when missing; dumps that an
	// earlier collection left there are clustered too.
	explicit CDescriptorCollection(const std::filesystem::path& workFolder);

	// The distinct blob (SIFT) and corner (BRISK) descriptors of the TARF features of feature
	// images 0 … count − 1.
	void AddTarfDescriptors(const CTrainingImages& images, int count, int threads);
	// One GIST of each whole image first … first + count − 1.
	void AddGistDescriptors(const CTrainingImages& images, int first, int count, int threads);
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
	long long blobCount = 0;
	long long cornerCount = 0;
	long long gistCount = 0;
};

struct CVocabularyText
{
	std::wstring Version;
	std::wstring Description;
};

// Clusters what the generator holds into at most `words` words from the seed; the stop list is the
// commonest StopListShare of them, at least one. Progress goes to standard error when `verbose`.
LObj::CPtr<Image::IDescriptorsClustersPattern> MakeVocabulary(Image::IVisualWordsGenerator& generator,
                                                              int words, int seed,
                                                              const CVocabularyText& text, bool verbose);

// The pattern as an ".icp" file (the archive of the object by its registered name).
void WriteVocabulary(const Image::IDescriptorsClustersPattern& vocabulary, const std::filesystem::path& file);

} // namespace Vocabularies
