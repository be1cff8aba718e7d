#pragma once
// Visual vocabularies from a large sample of descriptors ("Image.VisualWordsGenerator"). The caller
// streams descriptors in, image by image, into a working folder, where the generator dumps them in
// files of a million descriptors ("binary_vectors_…" or "nonbinary_vectors_…", one kind per
// collection); clustering reads every dump of the collection's kind back, one file at a time, and
// gives words with their inverse-document-frequency weights, which a vocabulary
// ("Image.DescriptorsClustersPattern") can store. The dumps stay in the folder, so that a generator
// that opens it later clusters what was collected before.

#include <Image/DescriptorsClustersPattern.h>
#include <Image/PointDescriptor.h>
#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image {

// One progress message of a clustering run.
class IVisualWordsGeneratorProgressCallback : public virtual LObj::IObject
{
public:
	virtual void ReportMessage(const LObj::CUnicodeString& message) const = 0;
	~IVisualWordsGeneratorProgressCallback() override = default;
};

class IVisualWordsGenerator : public virtual LObj::IObject
{
public:
	// Starts a new collection of binary or float descriptors in the folder (not empty), forgetting
	// what was buffered or listed before; files already there are not listed.
	virtual void SetDirectory(const LObj::CUnicodeString& directory, bool binary) = 0;
	// Descriptors of one image, all of one kind and size.
	virtual void AddDescriptors(int imageId,
	                            const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) = 0;
	// Dumps what is buffered, if anything.
	virtual void Flush() = 0;
	// A new collection that also lists the folder's dumps of the kind; false when there are none.
	virtual bool Open(const LObj::CUnicodeString& directory, bool binary) = 0;
	// 42 unless set; 0 acts as 1.
	virtual void SetRandomSeed(int seed) = 0;
	// Flushes, then clusters every dump of the collection's kind into at most clusterCount words
	// (words of 10 descriptors or fewer are dropped), the assignments through LSH cascades when
	// approximateAssignment is set; the words come by ascending weight. The nearest words are found
	// on several threads, with the same result on any number of them.
	virtual void GenerateVisualWords(int clusterCount, bool approximateAssignment,
	                                 LObj::CArray<CDescriptorsCluster>& clusters,
	                                 const IVisualWordsGeneratorProgressCallback* callback) = 0;
	~IVisualWordsGenerator() override = default;
};

} // namespace Image
