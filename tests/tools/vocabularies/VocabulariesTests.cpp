// The vocabulary program's building blocks on small rendered sets (the same images and seed give the
// same bytes, whatever the threads), and the vocabularies that the model package ships, found with no
// set-up by the patterns manager and by the retrieval indices that load them.

#include <TrainingImages.h>
#include <VocabularyBuilder.h>

#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>

#include <PatternsFolder.h>
#include <TestImages.h>

#include <Image/ImageRetrievalIndex.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using LObj::CPtr;

std::string bytesOf(const std::filesystem::path& file)
{
	std::ifstream stream(file, std::ios::binary);
	std::ostringstream bytes;
	bytes << stream.rdbuf();
	return bytes.str();
}

// The three vocabularies of a small rendered set (no photographs), written into the folder.
void writeSmallVocabularies(const TestSupport::CTestFolder& folder, uint64_t seed, int threads)
{
	const Vocabularies::CTrainingImages images({}, seed, 4, threads);
	Vocabularies::CDescriptorCollection collection(folder.Root() / "work");
	collection.AddTarfDescriptors(images, 3, threads);
	collection.AddGistDescriptors(images, 0, 40, threads);
	const Vocabularies::CVocabularyText text{L"test run", L"a small rendered set"};
	const int kmeansSeed = static_cast<int>(seed);
	Vocabularies::WriteVocabulary(
	    *Vocabularies::MakeVocabulary(collection.Blobs(), 24, kmeansSeed, text, false),
	    folder.Root() / "clusters.sift.256.1.icp");
	Vocabularies::WriteVocabulary(
	    *Vocabularies::MakeVocabulary(collection.Corners(), 12, kmeansSeed, text, false),
	    folder.Root() / "clusters.brisk.128.1.icp");
	Vocabularies::WriteVocabulary(
	    *Vocabularies::MakeVocabulary(collection.Gists(), 3, kmeansSeed, text, false),
	    folder.Root() / "clusters.gistis.2000.1.icp");
}

// The words of the shipped GIST vocabulary (models/README.md): its run kept fewer than 2000.
constexpr int GistWords = 558;

const char* const VocabularyFiles[] = {"clusters.sift.256.1.icp", "clusters.brisk.128.1.icp",
                                       "clusters.gistis.2000.1.icp"};

TEST(VocabularyBuilderTests, SameImagesAndSeedGiveTheSameBytesWhateverTheThreads)
{
	const TestSupport::CTestFolder first("vocabularies-first");
	const TestSupport::CTestFolder second("vocabularies-second");
	const TestSupport::CTestFolder otherSeed("vocabularies-other-seed");
	writeSmallVocabularies(first, 5, 1);
	writeSmallVocabularies(second, 5, 3);
	writeSmallVocabularies(otherSeed, 6, 3);
	for (const char* name : VocabularyFiles) {
		SCOPED_TRACE(name);
		const std::string bytes = bytesOf(first.Root() / name);
		EXPECT_GT(bytes.size(), 100u);
		EXPECT_EQ(bytes, bytesOf(second.Root() / name));
		EXPECT_NE(bytes, bytesOf(otherSeed.Root() / name));
	}
}

TEST(VocabularyBuilderTests, VocabulariesLoadWithTheirTextsAndAStopListOfTheCommonestWords)
{
	const TestSupport::CPatternsFolder folder("vocabularies-loaded");
	writeSmallVocabularies(folder, 7, 2);
	const auto manager = Image::CImageAnalysisPatternsManager::GetObjectW();
	const auto blobs = manager->GetDescriptorsClustersPattern(Image::PDVW_Sift256_1);
	const auto corners = manager->GetDescriptorsClustersPattern(Image::PDVW_Brisk128_1);
	const auto gists = manager->GetDescriptorsClustersPattern(Image::PDVW_Gistis2000_1);
	EXPECT_EQ(blobs->GetPatternVersion(), L"test run");
	EXPECT_EQ(gists->GetDescription(), L"a small rendered set");
	EXPECT_FALSE(blobs->IsBinaryDescriptorsPattern());
	EXPECT_TRUE(corners->IsBinaryDescriptorsPattern());
	EXPECT_EQ(blobs->GetClusterCentroids()[0].Centroid->GetDescriptorSize(), 128);
	EXPECT_EQ(corners->GetClusterCentroids()[0].Centroid->GetBinaryDescriptorBitSize(), 512);
	EXPECT_EQ(gists->GetClusterCentroids()[0].Centroid->GetDescriptorSize(), 9 * 8 * 4 * 4);
	// 2% of 24 rounds to 0: a stop list has at least one word.
	EXPECT_EQ(blobs->GetIdfStopListSize(), 1);
	EXPECT_LE(blobs->GetClusterCentroids().Size(), 24);
}

TEST(VocabularyBuilderTests, PhotographListNamesItsBadLineAndTheMissingPackage)
{
	const TestSupport::CTestFolder folder("vocabularies-list");
	folder.Write("good.txt", "# comment\nmate-backgrounds\t/no/such/file.jpg\tGPL-2+\ttraining\n"
	                         "ukui-wallpapers\t/no/other.png\tCC-BY-SA-3.0\theld-out\n");
	const auto photographs = Vocabularies::ReadPhotographList(folder.Root() / "good.txt");
	ASSERT_EQ(photographs.size(), 2u);
	EXPECT_TRUE(photographs[0].Training);
	EXPECT_EQ(photographs[1].Licence, "CC-BY-SA-3.0");
	try {
		Vocabularies::PhotographFiles(photographs, false);
		FAIL() << "a missing photograph was taken";
	} catch (const std::runtime_error& error) {
		EXPECT_NE(std::string(error.what()).find("ukui-wallpapers"), std::string::npos) << error.what();
	}
	for (const char* bad :
	     {"mate-backgrounds\t/a.jpg\tGPL-2+\n", "mate-backgrounds\t/a.jpg\tGPL-2+\tsometimes\n"}) {
		folder.Write("bad.txt", bad);
		EXPECT_THROW(Vocabularies::ReadPhotographList(folder.Root() / "bad.txt"), std::runtime_error) << bad;
	}
}

class ShippedVocabulariesTests : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ModelPackage::UsePatterns();
		Image::CImageAnalysisPatternsManager::ReleaseObject();
	}
	void TearDown() override { Image::CImageAnalysisPatternsManager::ReleaseObject(); }
};

TEST_F(ShippedVocabulariesTests, HoldTheWordsTheirNamesSay)
{
	struct CCase
	{
		Image::TPredefinedDescriptorsVisualWords Pattern;
		int Words;
		bool Binary;
		int Size;
	};
	// The generator drops words of 10 GISTs or fewer: the GIST vocabulary keeps fewer than its name's 2000.
	const CCase cases[] = {{Image::PDVW_Sift256_1, 256, false, 128},
	                       {Image::PDVW_Brisk128_1, 128, true, 512},
	                       {Image::PDVW_Gistis2000_1, GistWords, false, 1152}};
	const auto manager = Image::CImageAnalysisPatternsManager::GetObjectW();
	for (const CCase& expected : cases) {
		const auto vocabulary = manager->GetDescriptorsClustersPattern(expected.Pattern);
		ASSERT_NE(vocabulary, nullptr);
		SCOPED_TRACE(LObj::Utf8FromUnicode(vocabulary->GetPatternVersion()));
		const auto& words = vocabulary->GetClusterCentroids();
		EXPECT_EQ(words.Size(), expected.Words);
		EXPECT_EQ(vocabulary->IsBinaryDescriptorsPattern(), expected.Binary);
		EXPECT_EQ(expected.Binary ? words[0].Centroid->GetBinaryDescriptorBitSize()
		                          : words[0].Centroid->GetDescriptorSize(),
		          expected.Size);
		EXPECT_EQ(vocabulary->GetIdfStopListSize(), std::lround(0.02 * expected.Words));
	}
}

TEST_F(ShippedVocabulariesTests, EveryRetrievalIndexRunsInMemoryWithNoSetUp)
{
	const cv::Mat scene = Vocabularies::ShapesScene(cv::Size(480, 360), 3);
	struct CIndex
	{
		const wchar_t* Name;
		const wchar_t* Path;
	};
	for (const CIndex& kind : {CIndex{L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs", L"hash tables"},
	                           CIndex{L"Image.Analysis.ImageRetrievalIndexBasedOnGistis", L""}}) {
		SCOPED_TRACE(LObj::Utf8FromUnicode(kind.Name));
		const auto index = LObj::CastOrFail<Image::IImageRetrievalIndex>(LObj::DoCreateObject(kind.Name));
		index->Initialize(kind.Path);
		index->AddImage(1, L"scene", TestImages::ColorImage(scene).Ptr());
		index->BuildSearchIndex(nullptr);
		LObj::CArray<Image::CMatchedImage> matches;
		index->FindMatchedImages(TestImages::ColorImage(scene).Ptr(), matches);
		ASSERT_FALSE(matches.IsEmpty());
		EXPECT_EQ(matches[0].ImageId, 1);
		index->Close();
	}
}

} // namespace
