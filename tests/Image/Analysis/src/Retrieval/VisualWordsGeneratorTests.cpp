/*
 * Checks how the visual words generator buffers descriptors, writes them to dump files and
 * clusters the dumps into words. Descriptors enter through AddDescriptors, go to the directory
 * given by SetDirectory when the buffer fills or Flush is called, and come back through
 * GenerateVisualWords or a separate CDescriptorsProvider. The tests count and read the files
 * between these calls, so the order of calls and the number of descriptors added decide what they
 * expect. Each test works in a folder of its own name.
 */
#include "HashKeysFixtures.h"

#include <VisualWordsGenerator.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <TestFolder.h>

#include <LObj/Errors.h>
#include <LObj/FileSystem.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

using CDescriptors = LObj::CArray<LObj::CPtr<const IPointDescriptor>>;

// The object is created by its registered name, then cast to the concrete class, whose
// SetDumpSizeForTests and SetRandomSeed the tests call.
LObj::CPtr<CVisualWordsGenerator> newGenerator()
{
	return LObj::CheckedCast<CVisualWordsGenerator>(LObj::DoCreateObject(L"Image.VisualWordsGenerator"));
}

// The dump files in the folder, by name.
std::vector<std::string> dumps(const TestSupport::CTestFolder& folder)
{
	std::vector<std::string> names;
	// Nothing is filtered here, so an unexpected file in the folder also changes the counts the
	// tests compare.
	for (const auto& entry : std::filesystem::directory_iterator(folder.Root())) {
		names.push_back(entry.path().filename().string());
	}
	// directory_iterator gives the entries in no specified order.
	std::sort(names.begin(), names.end());
	return names;
}

// Descriptors of eight equal components, with 0.001 added per index to keep them apart. The first
// holds exactly `value`, which lets a test compare it without a tolerance.
CDescriptors floats(int count, float value)
{
	CDescriptors result;
	for (int i = 0; i < count; i++) {
		result.Add(FloatDescriptor(std::vector<float>(8, value + 0.001f * i)).Ptr());
	}
	return result;
}

} // namespace

TEST(VisualWordsGeneratorTests, DumpsFullBuffersUnderDistinctNames)
{
	const TestSupport::CTestFolder folder("VisualWordsDumps");
	const auto generator = newGenerator();
	generator->SetDumpSizeForTests(5);
	generator->SetDirectory(folder.Root().wstring(), false);
	// Flushing an empty buffer must write no file; the check for an empty folder below covers this
	// call too.
	generator->Flush();
	for (int i = 0; i < 4; i++) {
		generator->AddDescriptors(i, floats(1, 1.0f));
	}
	generator->AddDescriptors(9, {});
	EXPECT_TRUE(dumps(folder).empty());
	// The fifth makes a dump of five and empties the buffer.
	generator->AddDescriptors(4, floats(1, 2.0f));
	ASSERT_EQ(dumps(folder).size(), 1u);
	generator->Flush();
	EXPECT_EQ(dumps(folder).size(), 1u);
	// Two more dumps, most likely within the same second: both kept.
	generator->AddDescriptors(5, floats(2, 3.0f));
	generator->Flush();
	generator->AddDescriptors(6, floats(3, 4.0f));
	generator->Flush();
	const std::vector<std::string> names = dumps(folder);
	ASSERT_EQ(names.size(), 3u);
	for (const std::string& name : names) {
		// rfind with position 0 can match only at the start, so this tests the prefix.
		EXPECT_EQ(name.rfind("nonbinary_vectors_", 0), 0u) << name;
		EXPECT_EQ(name.substr(name.size() - 4), ".dat") << name;
	}

	// A dump reads back with its descriptors and image ids.
	LObj::CArray<LObj::CUnicodeString> files;
	LObj::FileSystem::GetFilesInDirEx(folder.Root().wstring(), L"nonbinary_vectors_*.dat", files,
	                                  LObj::FileSystem::LF_Files | LObj::FileSystem::LF_FullPaths);
	CDescriptorsProvider provider(false, files);
	int total = 0;
	bool foundFirst = false;
	for (int g = 0; g < provider.GetNumberOfGroups(); g++) {
		const CDescriptorsBunch& bunch = provider.GetDescriptors(g);
		EXPECT_EQ(provider.GetNumberOfDescriptorsInGroup(g), bunch.Count());
		total += bunch.Count();
		// The dumps hold 5, 2 and 3 descriptors, so the count identifies the first one whatever
		// order the files are listed in. Its last entry is the one added as image 4 with value 2.
		if (bunch.Count() == 5) {
			foundFirst = true;
			EXPECT_EQ(bunch.GetImageId(4), 4);
			EXPECT_EQ(bunch.GetDescriptor(4)->GetDescriptorData()[0], 2.0f);
		}
	}
	EXPECT_TRUE(foundFirst);
	EXPECT_EQ(total, 10);

	// Open lists the dumps of its kind only.
	const auto reader = newGenerator();
	EXPECT_TRUE(reader->Open(folder.Root().wstring(), false));
	EXPECT_FALSE(reader->Open(folder.Root().wstring(), true));
}

TEST(VisualWordsGeneratorTests, GeneratesTheWordsOfSeparatedCentres)
{
	// Eight centres lie on separate axes, about 10 from the origin, and each of the 40 images adds
	// one descriptor near every centre.
	const TestSupport::CTestFolder folder("VisualWordsCentres");
	const auto generator = newGenerator();
	generator->SetDumpSizeForTests(100);
	generator->SetDirectory(folder.Root().wstring(), false);
	for (int image = 0; image < 40; image++) {
		CDescriptors descriptors;
		for (int c = 0; c < 8; c++) {
			std::vector<float> values(8, 0.0f);
			values[c] = 10.0f + 0.01f * static_cast<float>(image % 7);
			descriptors.Add(FloatDescriptor(values).Ptr());
		}
		generator->AddDescriptors(image, descriptors);
	}
	LObj::CArray<CDescriptorsCluster> words;
	generator->GenerateVisualWords(8, false, words, nullptr);
	ASSERT_EQ(words.Size(), 8);
	std::vector<bool> seen(8, false);
	for (const CDescriptorsCluster& word : words) {
		const float* values = word.Centroid->GetDescriptorData().GetPtr();
		const int c = static_cast<int>(std::max_element(values, values + 8) - values);
		// Over images 0 to 39 the remainders by 7 sum to 115, so the mean is 10 + 0.01 × 115 / 40
		// = 10.02875, within the tolerance of 10.03.
		EXPECT_NEAR(values[c], 10.03f, 0.01f);
		seen[c] = true;
		EXPECT_NEAR(word.IdfWeight, std::log(40.0), 1e-12);
	}
	EXPECT_EQ(seen, std::vector<bool>(8, true));
	// 320 descriptors at a dump size of 100 fill three dumps. The rest are still buffered when
	// GenerateVisualWords is called, which writes them as the fourth without an explicit Flush.
	EXPECT_EQ(dumps(folder).size(), 4u);

	// Seed 0 acts as seed 1.
	const auto compare = [&](int seed) {
		generator->SetRandomSeed(seed);
		LObj::CArray<CDescriptorsCluster> result;
		// Three words cannot match eight centres, so the result depends on the random start; with
		// eight words, different seeds could end in the same centroids. The comparison is exact
		// and includes the order of the words.
		generator->GenerateVisualWords(3, false, result, nullptr);
		std::vector<float> firsts;
		for (const CDescriptorsCluster& word : result) {
			firsts.insert(firsts.end(), word.Centroid->GetDescriptorData().begin(),
			              word.Centroid->GetDescriptorData().end());
		}
		return firsts;
	};
	EXPECT_EQ(compare(0), compare(1));
	EXPECT_NE(compare(1), compare(42));
}

TEST(VisualWordsGeneratorTests, RefusesDamagedDumpsAndKeepsThem)
{
	const TestSupport::CTestFolder folder("VisualWordsDamaged");
	const LObj::CUnicodeString path = folder.Root().wstring();
	{
		const auto generator = newGenerator();
		generator->SetDirectory(path, false);
		generator->AddDescriptors(1, floats(20, 1.0f));
		generator->Flush();
	}
	const std::string name = dumps(folder).at(0);
	const std::string good = folder.Read(name);
	// Overwrites bytes in place and keeps the length, so each of these cases differs from the good
	// dump in a single byte.
	const auto withBytes = [&](int offset, const std::string& bytes) {
		std::string copy = good;
		copy.replace(offset, bytes.size(), bytes);
		return copy;
	};
	const std::pair<std::string, const LObj::CError*> cases[] = {
	    {withBytes(0, std::string(1, '\x01')), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {withBytes(1, std::string(1, '\x01')), &LObj::ERR_BAD_ARCHIVE}, // binary flag
	    {good.substr(0, good.size() - 3), &LObj::ERR_BAD_ARCHIVE},      // cut short
	};
	for (const auto& [bytes, error] : cases) {
		folder.Write(name, bytes);
		const auto generator = newGenerator();
		// Open succeeds on a damaged dump because it lists files without checking their contents;
		// the error comes when GenerateVisualWords reads them.
		ASSERT_TRUE(generator->Open(path, false));
		LObj::CArray<CDescriptorsCluster> words;
		ExpectCheckError([&] { generator->GenerateVisualWords(2, false, words, nullptr); }, *error,
		                 folder.Path(name));
		// The refused file must stay on disk byte for byte, neither deleted nor rewritten.
		EXPECT_EQ(folder.Read(name), bytes);
	}

	// A dump of another descriptor size than the first one read.
	folder.Write(name, good);
	{
		const auto generator = newGenerator();
		generator->Open(path, false);
		// Sixteen components against the eight of the stored dump. GenerateVisualWords first
		// writes this buffered descriptor as a second dump, then meets both sizes while reading;
		// both files remain afterwards.
		generator->AddDescriptors(2, {FloatDescriptor(std::vector<float>(16, 1.0f)).Ptr()});
		LObj::CArray<CDescriptorsCluster> words;
		ExpectCheckError([&] { generator->GenerateVisualWords(2, false, words, nullptr); },
		                 LObj::ERR_BAD_ARCHIVE);
	}
	EXPECT_EQ(dumps(folder).size(), 2u);

	try {
		newGenerator()->Open(folder.Path("missing"), false);
		// Reached only if Open returns: a missing folder must throw, unlike a folder without
		// matching dumps, for which Open returns false.
		ADD_FAILURE() << "a missing folder was listed";
	} catch (const LObj::CFileException& error) {
		EXPECT_EQ(error.Type(), LObj::FET_FileNotFound);
	}
	ExpectInternalError([&] { newGenerator()->SetDirectory(LObj::CUnicodeString(), false); }, "IsEmpty");
	const auto empty = newGenerator();
	// The folder still holds two nonbinary dumps, but this binary generator has nothing buffered
	// and no files to read, so generation is refused.
	empty->SetDirectory(path, true);
	LObj::CArray<CDescriptorsCluster> words;
	ExpectInternalError([&] { empty->GenerateVisualWords(2, false, words, nullptr); },
	                    "currentFiles().IsEmpty()");
}
