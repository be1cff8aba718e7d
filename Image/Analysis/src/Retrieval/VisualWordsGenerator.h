#pragma once
// The visual-words generator ("Image.VisualWordsGenerator") and the provider that reads its dump
// files back, one file (group) at a time.

#include "DescriptorsClusterizer.h"

#include <Image/VisualWordsGenerator.h>
#include <LObj/System.h>

namespace Image {

// Every file is one group; a dump of another kind or descriptor size than the first one read, like
// any damaged dump, is ERR_BAD_ARCHIVE naming the file.
class CDescriptorsProvider : public IDescriptorsProvider
{
public:
	CDescriptorsProvider(bool binary, const LObj::CArray<LObj::CUnicodeString>& files);

	bool AreBinaryDescriptors() const override { return binary; }
	int GetNumberOfGroups() const override { return files.Size(); }
	const CDescriptorsBunch& GetDescriptors(int group) override;
	int GetNumberOfDescriptorsInGroup(int group) override;

private:
	bool binary;
	int descriptorsSize = -1;
	LObj::CArray<LObj::CUnicodeString> files;
	LObj::CArray<int> counts;
	int loadedGroup = -1;
	CDescriptorsBunch bunch;
};

class CVisualWordsGenerator : public IVisualWordsGenerator
{
public:
	void SetDirectory(const LObj::CUnicodeString& directory, bool binary) override;
	// A buffer of a million descriptors or more is dumped.
	void AddDescriptors(int imageId,
	                    const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors) override;
	void Flush() override;
	bool Open(const LObj::CUnicodeString& directory, bool binary) override;
	void SetRandomSeed(int seed) override { randomSeed = seed; }
	void GenerateVisualWords(int clusterCount, bool approximateAssignment,
	                         LObj::CArray<CDescriptorsCluster>& clusters,
	                         const IVisualWordsGeneratorProgressCallback* callback) override;

	// The clustering's threads (at least one): as many as the process may run on unless set.
	void SetThreadCount(int threads);
	// For the tests: the buffer size that makes a dump.
	void SetDumpSizeForTests(int size) { dumpSize = size; }

private:
	static constexpr int defaultDumpSize = 1000000;

	LObj::CUnicodeString directory;
	bool binary = false;
	int randomSeed = 42;
	CDescriptorsBunch buffer;
	LObj::CArray<LObj::CUnicodeString> binaryFiles;
	LObj::CArray<LObj::CUnicodeString> floatFiles;
	LObj::CUnicodeString binaryPrefix = L"binary_vectors_";
	LObj::CUnicodeString floatPrefix = L"nonbinary_vectors_";
	int dumpSize = defaultDumpSize;
	int threadCount = LObj::GetLogicalProcessorsCount();

	void reset();
	LObj::CArray<LObj::CUnicodeString>& currentFiles() { return binary ? binaryFiles : floatFiles; }
	// The prefix and the time to the second; a counter after the seconds when that name is taken.
	LObj::CUnicodeString generateFileName(const LObj::CUnicodeString& prefix) const;
	void flushVectors(const LObj::CUnicodeString& fileName);
};

} // namespace Image
