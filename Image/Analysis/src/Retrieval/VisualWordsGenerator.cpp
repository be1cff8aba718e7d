/*
 * Collects image descriptors in a memory buffer, spills them to dump files and clusters the dumps
 * into visual words. AddDescriptors and Flush write through flushVectors, which lists each new
 * file under the current kind, while Open fills the same list from dumps already on disk.
 * GenerateVisualWords flushes the remainder and passes the list to a provider, from which the
 * clusterizer gets the descriptors group by group. SetDirectory or Open comes first, because dump
 * names are built from the directory they set.
 */
#include "VisualWordsGenerator.h"

#include "IndexFiles.h"

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>
#include <LObj/System.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CVisualWordsGenerator, L"Image.VisualWordsGenerator");

CDescriptorsProvider::CDescriptorsProvider(bool binary, const LObj::CArray<LObj::CUnicodeString>& files)
    : binary(binary), files(files)
{
	// -1 marks a group whose size is still unknown; GetDescriptors replaces it once the file has
	// been read.
	counts.Add(-1, files.Size());
}

// The result refers to the single cached bunch, so loading another group overwrites what an
// earlier call returned.
const CDescriptorsBunch& CDescriptorsProvider::GetDescriptors(int group)
{
	LOBJ_CHECK(group >= 0 && group < files.Size());
	if (group == loadedGroup) {
		return bunch;
	}
	// Reading overwrites the bunch in place; if it throws, no group counts as loaded and a partly
	// read bunch is not served as the old one.
	loadedGroup = -1;
	ReadIndexFile(files[group], [&](LObj::CArchive& archive) {
		bunch.Serialize(archive);
		if (bunch.IsBinary() != binary ||
		    (descriptorsSize != -1 && bunch.GetDescriptorsSize() != descriptorsSize)) {
			archive.ThrowBadArchive();
		}
	});
	descriptorsSize = bunch.GetDescriptorsSize();
	counts[group] = bunch.Count();
	loadedGroup = group;
	return bunch;
}

int CDescriptorsProvider::GetNumberOfDescriptorsInGroup(int group)
{
	LOBJ_CHECK(group >= 0 && group < files.Size());
	// An unknown count costs a full load, which also replaces the cached bunch.
	if (counts[group] == -1) {
		GetDescriptors(group);
	}
	return counts[group];
}

void CVisualWordsGenerator::SetThreadCount(int threads)
{
	LOBJ_CHECK(threads >= 1);
	threadCount = threads;
}

void CVisualWordsGenerator::reset()
{
	binaryFiles.DeleteAll();
	floatFiles.DeleteAll();
	buffer.DeleteAll();
}

void CVisualWordsGenerator::SetDirectory(const LObj::CUnicodeString& newDirectory, bool newBinary)
{
	LOBJ_CHECK(!newDirectory.IsEmpty());
	// Descriptors still in the buffer are dropped here, not dumped; call Flush first to keep them.
	reset();
	directory = newDirectory;
	binary = newBinary;
}

bool CVisualWordsGenerator::Open(const LObj::CUnicodeString& newDirectory, bool newBinary)
{
	SetDirectory(newDirectory, newBinary);
	LObj::FileSystem::GetFilesInDirEx(directory, (binary ? binaryPrefix : floatPrefix) + L"*.dat",
	                                  currentFiles(),
	                                  LObj::FileSystem::LF_Files | LObj::FileSystem::LF_FullPaths);
	return !currentFiles().IsEmpty();
}

void CVisualWordsGenerator::AddDescriptors(
    int imageId, const LObj::CArray<LObj::CPtr<const IPointDescriptor>>& descriptors)
{
	if (descriptors.IsEmpty()) {
		return;
	}
	buffer.AddDescriptors(imageId, descriptors);
	if (buffer.Count() >= dumpSize) {
		flushVectors(generateFileName(binary ? binaryPrefix : floatPrefix));
	}
}

void CVisualWordsGenerator::Flush()
{
	if (!buffer.IsEmpty()) {
		flushVectors(generateFileName(binary ? binaryPrefix : floatPrefix));
	}
}

LObj::CUnicodeString CVisualWordsGenerator::generateFileName(const LObj::CUnicodeString& prefix) const
{
	LObj::CSystemTime now;
	LObj::CTime::GetCurrentTime().GetAsSystemTime(now);
	const LObj::CUnicodeString stamp =
	    LObj::Sprintf(L"%ls%d.%d.%d.%d.%d.%d", prefix.c_str(), now.wYear, now.wMonth, now.wDay, now.wHour,
	                  now.wMinute, now.wSecond);
	const LObj::CArray<LObj::CUnicodeString>& listed = binary ? binaryFiles : floatFiles;
	for (int counter = 0;; counter++) {
		const LObj::CUnicodeString stem =
		    counter == 0 ? stamp : LObj::CUnicodeString(stamp + LObj::Sprintf(L".%d", counter));
		const LObj::CUnicodeString name = LObj::FileSystem::Merge(directory, stem, L"dat");
		// The list is checked as well as the disk, so a listed name whose file has disappeared is
		// not given out twice.
		if (!LObj::FileSystem::AccessFile(name) &&
		    std::find(listed.begin(), listed.end(), name) == listed.end()) {
			return name;
		}
	}
}

void CVisualWordsGenerator::flushVectors(const LObj::CUnicodeString& fileName)
{
	{
		LObj::CFile file(fileName, LObj::OF_CreateForWriting);
		LObj::CArchive archive(&file, LObj::CArchive::store, 4096);
		buffer.Serialize(archive);
		archive.Close();
	}
	// Reached only after the dump is written and closed: if writing throws, the file stays
	// unlisted and the buffer keeps its descriptors.
	currentFiles().Add(fileName);
	buffer.DeleteAll();
}

void CVisualWordsGenerator::GenerateVisualWords(int clusterCount, bool approximateAssignment,
                                                LObj::CArray<CDescriptorsCluster>& clusters,
                                                const IVisualWordsGeneratorProgressCallback* callback)
{
	Flush();
	LOBJ_CHECK(!currentFiles().IsEmpty());
	// A xorshift generator started from state 0 yields only zeros, so seed 0 is replaced by 1 and
	// gives the same sequence as seed 1.
	LObj::CXorShift64RandomGeneratorEngine engine(randomSeed == 0 ? 1 : static_cast<uint64_t>(randomSeed));
	CDescriptorsProvider provider(binary, currentFiles());
	CDescriptorsClusterizer clusterizer(engine, 10);
	clusterizer.SetThreadCount(threadCount);
	clusterizer.ClusterizeDescriptors(&provider, clusterCount, approximateAssignment, clusters, callback);
}

} // namespace Image
