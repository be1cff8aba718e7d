/*
 * Checks CDescriptorsClustersPattern, a vocabulary of cluster centroids with weights, a version, a
 * description and a stop list size. Patterns are built through the setters, stored to bytes and
 * loaded again, or loaded from bytes damaged at known offsets. The rules are the same on both ways
 * in: centroids of one kind and size, weights that never decrease, a version that is not empty and
 * a stop list shorter than the vocabulary. The last test reads a stored pattern through
 * CImageAnalysisPatternsManager.
 */
#include "HashKeysFixtures.h"

#include <DescriptorsClustersPattern.h>
#include <ImageAnalysisPatternsManager.h>

#include <ArchiveBytes.h>
#include <CheckErrors.h>
#include <InternalErrors.h>
#include <PatternsFolder.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Trace.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// Weights are taken in the given order and not sorted, so a test can also build a decreasing list
// that SetClusterCentroids has to refuse.
LObj::CArray<CDescriptorsCluster> binaryClusters(const std::vector<double>& weights, int bits = 512)
{
	LObj::CArray<CDescriptorsCluster> clusters;
	for (int i = 0; i < static_cast<int>(weights.size()); i++) {
		clusters.Add({weights[i], RandomBinaryDescriptor(10 + i, bits).Ptr()});
	}
	return clusters;
}

// The stop list size may equal the number of weights: the setter lets that through, and only
// storing refuses it.
LObj::CPtr<CDescriptorsClustersPattern> pattern(const std::vector<double>& weights, int stopList = 0)
{
	LObj::CPtr<CDescriptorsClustersPattern> result(new CDescriptorsClustersPattern());
	result->SetClusterCentroids(binaryClusters(weights));
	result->SetPatternVersion(L"1.0");
	result->SetDescription(L"test words");
	result->SetIdfStopListSize(stopList);
	return result;
}

// The archive of a 512-bit binary pattern: version, flag, size, count, then 83 bytes per cluster
// (version, weight, the descriptor's 74 bytes); the weight of cluster k starts at 11 + 83·k.
void setStoredWeight(std::vector<unsigned char>& bytes, int cluster, double weight)
{
	// The weight of cluster 2 starts at 11 + 166 = 177. Such an offset is not aligned for a
	// double, hence the copy by bytes.
	std::memcpy(bytes.data() + 11 + 83 * cluster, &weight, sizeof(weight));
}

} // namespace

TEST(DescriptorsClustersPatternTests, StoredAndLoadedPatternKeepsEverything)
{
	// Two equal weights are allowed; the order only must not go down.
	const auto stored = pattern({0.1, 0.4, 0.4}, 2);
	EXPECT_TRUE(stored->IsBinaryDescriptorsPattern());
	std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*stored, L"words.icp");
	int32_t storedSize = 0;
	std::memcpy(&storedSize, bytes.data() + 2, 4);
	EXPECT_EQ(storedSize, 512);

	CDescriptorsClustersPattern loaded;
	TestSupport::LoadFromBytes(loaded, bytes, L"words.icp");
	EXPECT_TRUE(loaded.IsBinaryDescriptorsPattern());
	EXPECT_EQ(loaded.GetPatternVersion(), L"1.0");
	EXPECT_EQ(loaded.GetDescription(), L"test words");
	EXPECT_EQ(loaded.GetIdfStopListSize(), 2);
	ASSERT_EQ(loaded.GetClusterCentroids().Size(), 3);
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(loaded.GetClusterCentroids()[i].IdfWeight, stored->GetClusterCentroids()[i].IdfWeight);
		EXPECT_EQ(HammingDistance(loaded.GetClusterCentroids()[i].Centroid.Ptr(),
		                          stored->GetClusterCentroids()[i].Centroid.Ptr()),
		          0);
	}
	// A float vocabulary keeps its kind and size.
	CDescriptorsClustersPattern floats;
	floats.SetClusterCentroids({{0.5, RandomFloatDescriptor(1, 128).Ptr()}});
	// A version is needed before a pattern can be stored, while the description may stay empty.
	floats.SetPatternVersion(L"f");
	CDescriptorsClustersPattern floatsLoaded;
	TestSupport::LoadFromBytes(floatsLoaded, TestSupport::StoreToBytes(floats, L"f.icp"), L"f.icp");
	EXPECT_FALSE(floatsLoaded.IsBinaryDescriptorsPattern());
	EXPECT_EQ(floatsLoaded.GetClusterCentroids()[0].Centroid->GetDescriptorSize(), 128);
}

TEST(DescriptorsClustersPatternTests, RefusedStoreWritesNothing)
{
	const auto refuse = [](CDescriptorsClustersPattern& refused) {
		LObj::CMemoryFile file(L"words.icp");
		{
			LObj::CArchive archive(&file, LObj::CArchive::store);
			ExpectCheckError([&] { refused.Serialize(archive); }, LObj::ERR_BAD_ARCHIVE,
			                 LObj::CUnicodeString(L"words.icp"));
			// The file is looked at only after the archive is closed and gone, so bytes it might
			// still have held back would show up in the size.
			archive.Close();
		}
		EXPECT_EQ(file.GetBuffer().Size(), 0);
	};
	// Three stop words out of three would leave no word in use. With two, the same object stores,
	// so the refusal has not harmed it.
	const auto full = pattern({0.1, 0.2, 0.3}, 3);
	refuse(*full);
	full->SetIdfStopListSize(2);
	EXPECT_FALSE(TestSupport::StoreToBytes(*full, L"words.icp").empty());
	// Has centroids but no version.
	CDescriptorsClustersPattern unnamed;
	unnamed.SetClusterCentroids(binaryClusters({0.1}));
	refuse(unnamed);
	CDescriptorsClustersPattern empty;
	refuse(empty);
}

TEST(DescriptorsClustersPatternTests, BadArchivesAreRefusedAndLeaveThePatternAsItWas)
{
	const std::vector<unsigned char> good =
	    TestSupport::StoreToBytes(*pattern({0.4, 0.5, 0.5}), L"words.icp");
	// The weights become 0.5, 0.5, 0.4, and only the last step goes down.
	std::vector<unsigned char> decreasing = good;
	setStoredWeight(decreasing, 0, 0.5);
	setStoredWeight(decreasing, 2, 0.4);
	std::vector<unsigned char> notANumber = good;
	// Every ordered comparison with NaN is false, so a test for a smaller next weight alone would
	// let it pass.
	setStoredWeight(notANumber, 1, std::nan(""));
	std::vector<unsigned char> newer = good;
	newer[0] = 1;
	std::vector<unsigned char> newerCluster = good;
	// Byte 10 follows the version, the flag, the size and the count, and is the version of the
	// first cluster.
	newerCluster[10] = 1;
	std::vector<unsigned char> wrongSize = good;
	wrongSize[3] = 1; // 256 bits
	// A float centroid among binary ones, and a stop list as long as the vocabulary.
	const auto written = [](const LObj::CArray<CDescriptorsCluster>& clusters, int32_t stopList) {
		// Writes the fields one by one in the order Serialize reads them, because a pattern object
		// would refuse to hold or store such contents.
		LObj::CMemoryFile file;
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteSmallValue(0);
		archive << true << int32_t{512} << clusters << LObj::CUnicodeString(L"v") << LObj::CUnicodeString()
		        << stopList;
		archive.Close();
		return std::vector<unsigned char>(file.GetBuffer().begin(), file.GetBuffer().end());
	};
	LObj::CArray<CDescriptorsCluster> mixed = binaryClusters({0.1});
	mixed.Add({0.2, RandomFloatDescriptor(1, 512).Ptr()});
	const std::vector<std::pair<std::vector<unsigned char>, const LObj::CError*>> bad = {
	    {decreasing, &LObj::ERR_BAD_ARCHIVE},
	    {notANumber, &LObj::ERR_BAD_ARCHIVE},
	    {wrongSize, &LObj::ERR_BAD_ARCHIVE},
	    {newer, &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {newerCluster, &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {written(mixed, 0), &LObj::ERR_BAD_ARCHIVE},
	    {written(binaryClusters({0.1, 0.2}), 2), &LObj::ERR_BAD_ARCHIVE},
	    {written(binaryClusters({0.1, 0.2}), -1), &LObj::ERR_BAD_ARCHIVE},
	    {written({}, 0), &LObj::ERR_BAD_ARCHIVE},
	};
	CDescriptorsClustersPattern loaded;
	TestSupport::LoadFromBytes(loaded, good, L"words.icp");
	// The same pattern takes every bad archive in turn, so a load that changes it before failing
	// is caught by the checks on its size and version.
	for (const auto& [bytes, error] : bad) {
		ExpectCheckError([&] { TestSupport::LoadFromBytes(loaded, bytes, L"bad.icp"); }, *error,
		                 LObj::CUnicodeString(L"bad.icp"));
		EXPECT_EQ(loaded.GetClusterCentroids().Size(), 3);
		EXPECT_EQ(loaded.GetPatternVersion(), L"1.0");
	}
	// The twin with one stop word fewer loads.
	TestSupport::LoadFromBytes(loaded, written(binaryClusters({0.1, 0.2}), 1), L"good.icp");
	// One stop word of two is the longest list this vocabulary allows.
	EXPECT_EQ(loaded.GetIdfStopListSize(), 1);
}

TEST(DescriptorsClustersPatternTests, SettersRefuseBrokenInvariants)
{
	// The variable hides the helper function of the same name within this test.
	CDescriptorsClustersPattern pattern;
	ExpectInternalError([&] { pattern.SetClusterCentroids({}); }, "IsEmpty");
	ExpectInternalError(
	    [&] {
		    pattern.SetClusterCentroids(binaryClusters({0.5, 0.4}));
	    },
	    "areCentroidsConsistent");
	// Here the weights rise as they should, so the refusal comes from the 256-bit centroid beside
	// the 512-bit one.
	LObj::CArray<CDescriptorsCluster> mixedSizes = binaryClusters({0.1});
	mixedSizes.Add({0.2, RandomBinaryDescriptor(1, 256).Ptr()});
	ExpectInternalError([&] { pattern.SetClusterCentroids(mixedSizes); }, "areCentroidsConsistent");
	ExpectInternalError([&] { pattern.SetPatternVersion(LObj::CUnicodeString()); }, "IsEmpty");
	ExpectInternalError([&] { pattern.SetIdfStopListSize(-1); }, "size >= 0");
	pattern.SetClusterCentroids(binaryClusters({0.1, 0.1}, 256));
	EXPECT_TRUE(pattern.IsBinaryDescriptorsPattern());
}

TEST(DescriptorsClustersPatternTests, PatternsManagerServesVocabulariesByValueAndName)
{
	const TestSupport::CPatternsFolder folder("VocabularyPatterns");
	{
		LObj::CFile file(folder.Path("clusters.brisk.128.1.icp"), LObj::OF_CreateForWriting);
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteObject(pattern({0.1, 0.2}, 1).Ptr());
		archive.Close();
	}
	LObj::CArray<LObj::CUnicodeString> traces;
	const LObj::TTraceSink previous =
	    LObj::SetTraceSink([&](const LObj::CUnicodeString& line) { traces.Add(line); });
	const auto manager = CImageAnalysisPatternsManager::GetObjectW();
	const auto byValue = manager->GetDescriptorsClustersPattern(PDVW_Brisk128_1);
	const auto byName = manager->GetDescriptorsClustersPattern(L"clusters.brisk.128.1.icp");
	// The old sink goes back before the first assertion: a failed ASSERT leaves the test at once,
	// and the lambda refers to the local `traces`.
	LObj::SetTraceSink(previous);
	ASSERT_NE(byValue, nullptr);
	EXPECT_EQ(byValue.Ptr(), byName.Ptr());
	EXPECT_EQ(byValue->GetIdfStopListSize(), 1);
	// Two requests but one trace line: the second is served from the pattern already loaded, which
	// is why both pointers are equal.
	ASSERT_EQ(traces.Size(), 1);
	EXPECT_NE(traces[0].find(L"Loaded descriptor clusters pattern from '"), LObj::CUnicodeString::npos);
	EXPECT_NE(
	    traces[0].find(L"clusters.brisk.128.1.icp'\nPattern version: 1.0\nPattern description: test words\n"),
	    LObj::CUnicodeString::npos);

	// PDVW_Count is the first value past the end and -1 lies below the start, so both ends of the
	// range are checked.
	ExpectInternalError([&] { manager->GetDescriptorsClustersPattern(PDVW_Count); }, "PDVW_Count");
	ExpectInternalError(
	    [&] { manager->GetDescriptorsClustersPattern(static_cast<TPredefinedDescriptorsVisualWords>(-1)); },
	    "PDVW_Count");
	// A valid value whose file is not in the folder ends in a file exception, not in a null
	// pointer.
	EXPECT_THROW(manager->GetDescriptorsClustersPattern(PDVW_Sift512_1), LObj::CFileException);
}
