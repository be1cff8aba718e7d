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
#include <Image/PointDescriptor.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LObj::CPtr;

// A file that cannot be opened gives an empty string, not an error, so callers that compare two
// files must also check that there is something in them.
std::string bytesOf(const std::filesystem::path& file)
{
	std::ifstream stream(file, std::ios::binary);
	std::ostringstream bytes;
	bytes << stream.rdbuf();
	return bytes.str();
}

// Used both when the parts are recorded and when the collection gathers its GISTs, so that the
// parts cover just the images the collection asks for.
constexpr int SmallGistCount = 40;

// The three vocabularies of a small rendered set (no photographs), written into the folder; with
// `gistsInParts` two separate collections record the GISTs first, as a long run does.
void writeSmallVocabularies(const TestSupport::CTestFolder& folder, uint64_t seed, int threads,
                            bool gistsInParts = false)
{
	const Vocabularies::CTrainingImages images({}, seed, 4, threads);
	// The working files go inside the test's own folder, next to the vocabularies.
	Vocabularies::CDescriptorCollection collection(folder.Root() / "work");
	if (gistsInParts) {
		// Image i belongs to part i modulo the number of parts: the first call records the even
		// images, the second the odd ones. Both write to the collection's own record folder and
		// must come before AddGistDescriptors, which would otherwise have no records to start
		// from.
		Vocabularies::CollectGists(images, collection.GistRecords(), SmallGistCount, 0, 2, 1);
		Vocabularies::CollectGists(images, collection.GistRecords(), SmallGistCount, 1, 2, 1);
	}
	collection.AddTarfDescriptors(images, 3, threads);
	collection.AddGistDescriptors(images, SmallGistCount, 3, threads);
	const Vocabularies::CVocabularyText text{L"test run", L"a small rendered set"};
	// The seed that draws the images also starts the clustering, so another seed changes both.
	const int kmeansSeed = static_cast<int>(seed);
	// The pair gives the clusters to make and the most words to keep. The file names state the
	// shipped sizes, not these small ones, because they are the names the patterns manager looks
	// for.
	Vocabularies::WriteVocabulary(
	    *Vocabularies::MakeVocabulary(collection.Blobs(), {24, 24}, kmeansSeed, threads, text, false),
	    folder.Root() / "clusters.sift.256.1.icp");
	Vocabularies::WriteVocabulary(
	    *Vocabularies::MakeVocabulary(collection.Corners(), {12, 12}, kmeansSeed, threads, text, false),
	    folder.Root() / "clusters.brisk.128.1.icp");
	Vocabularies::WriteVocabulary(
	    *Vocabularies::MakeVocabulary(collection.Gists(), {3, 3}, kmeansSeed, threads, text, false),
	    folder.Root() / "clusters.gistis.2000.1.icp");
}

// The words of the shipped GIST vocabulary, as its name says.
constexpr int GistWords = 2000;

// Must stay the same as the names writeSmallVocabularies writes.
const char* const VocabularyFiles[] = {"clusters.sift.256.1.icp", "clusters.brisk.128.1.icp",
                                       "clusters.gistis.2000.1.icp"};

// The second set differs from the first in its threads and in recording its GISTs in parts, and
// has to match it byte for byte. The third differs from the second in its seed as well, and shows
// that the files do depend on the images and the clustering.
TEST(VocabularyBuilderTests, SameImagesAndSeedGiveTheSameBytesWhateverTheThreadsAndParts)
{
	const TestSupport::CTestFolder first("vocabularies-first");
	const TestSupport::CTestFolder second("vocabularies-second");
	const TestSupport::CTestFolder otherSeed("vocabularies-other-seed");
	writeSmallVocabularies(first, 5, 1);
	writeSmallVocabularies(second, 5, 3, true);
	writeSmallVocabularies(otherSeed, 6, 3);
	for (const char* name : VocabularyFiles) {
		SCOPED_TRACE(name);
		const std::string bytes = bytesOf(first.Root() / name);
		// Two missing files would both read as empty and pass as equal.
		EXPECT_GT(bytes.size(), 100u);
		EXPECT_EQ(bytes, bytesOf(second.Root() / name));
		EXPECT_NE(bytes, bytesOf(otherSeed.Root() / name));
	}
}

// Takes one record folder through a run in parts, an interruption, a completing run, records of
// other images and a damaged file. The steps build on each other: each uses the records that the
// ones before it left in "parts".
TEST(VocabularyBuilderTests, GistsCollectedInPartsAndResumedAreThoseOfOneRun)
{
	const TestSupport::CTestFolder folder("vocabularies-gist-parts");
	const Vocabularies::CTrainingImages images({}, 3, 4, 2);
	const int count = 12;
	const std::filesystem::path whole = folder.Root() / "whole";
	const std::filesystem::path parts = folder.Root() / "parts";
	Vocabularies::CollectGists(images, whole, count, 0, 1, 2);
	// Parts 0 and 1 of three are collected and part 2 is left out on purpose, so that a later run
	// has gaps to fill.
	Vocabularies::CollectGists(images, parts, count, 0, 3, 1);
	Vocabularies::CollectGists(images, parts, count, 1, 3, 1);
	// A part stopped while it wrote its last record goes on from the last whole one.
	const std::filesystem::path stopped = parts / "part-1-of-3.gist";
	// A record takes 8 + 1152 * 4 = 4616 bytes, so losing 10 leaves the last one incomplete and
	// the earlier ones whole. The same call is then repeated to resume the part.
	std::filesystem::resize_file(stopped, std::filesystem::file_size(stopped) - 10);
	Vocabularies::CollectGists(images, parts, count, 1, 3, 1);
	const std::vector<std::vector<float>> partial = Vocabularies::ReadGists(parts, count);
	for (int i = 0; i < count; i++) {
		// An image without a record reads as an empty vector. Here these are images 2, 5, 8 and
		// 11, those of the part never collected.
		EXPECT_EQ(partial[static_cast<size_t>(i)].empty(), i % 3 == 2) << i;
	}
	// The images no part recorded are computed by a run over all.
	Vocabularies::CollectGists(images, parts, count, 0, 1, 1);
	const std::vector<std::vector<float>> expected = Vocabularies::ReadGists(whole, count);
	// Without this, two runs that recorded nothing would compare equal below.
	ASSERT_EQ(expected[0].size(), 1152u);
	EXPECT_EQ(Vocabularies::ReadGists(parts, count), expected);
	// ReadGists returns one vector per image, so it would not show a duplicate; the total size
	// does. Twelve records of 4616 bytes make 55392, whichever files they are spread over.
	std::uintmax_t bytes = 0;
	for (const auto& entry : std::filesystem::directory_iterator(parts)) {
		bytes += entry.path().extension() == ".gist" ? entry.file_size() : 0;
	}
	EXPECT_EQ(bytes, count * (8 + 1152 * sizeof(float))) << "an image recorded twice";
	// A smaller count reads the first images and passes over records beyond it.
	EXPECT_EQ(Vocabularies::ReadGists(parts, 4), std::vector(expected.begin(), expected.begin() + 4));

	// Only the seed differs, 4 instead of 3. Records of one set of images must not be mixed with
	// another's, so collecting into the same folder is refused.
	const Vocabularies::CTrainingImages otherImages({}, 4, 4, 2);
	EXPECT_THROW(Vocabularies::CollectGists(otherImages, parts, count, 0, 1, 1), std::runtime_error);

	// The length is given because the bytes include zeros, at the first of which a plain C string
	// would end.
	folder.Write("parts/damaged.gist", std::string("\xff\xff\xff\xff\x01\x00\x00\x00", 8));
	try {
		Vocabularies::ReadGists(parts, count);
		FAIL() << "a damaged record was read";
	} catch (const std::runtime_error& error) {
		// The message has to name the damaged file, as the folder holds the records of several
		// parts.
		EXPECT_NE(std::string(error.what()).find("damaged.gist"), std::string::npos) << error.what();
	}
}

// Clusters the same descriptors twice with one seed, keeping up to 30 words and then 8. The
// shorter vocabulary has to be the beginning of the longer one, which shows that the limit only
// drops words and does not change the clustering.
TEST(VocabularyBuilderTests, VocabularyKeepsTheCommonestWordsOfTheGenerator)
{
	const TestSupport::CTestFolder folder("vocabularies-kept");
	const Vocabularies::CTrainingImages images({}, 4, 4, 2);
	Vocabularies::CDescriptorCollection collection(folder.Root() / "work");
	collection.AddTarfDescriptors(images, 3, 2);
	const Vocabularies::CVocabularyText text{L"test run", L"kept words"};
	const auto all = Vocabularies::MakeVocabulary(collection.Blobs(), {30, 30}, 9, 2, text, false);
	const auto kept = Vocabularies::MakeVocabulary(collection.Blobs(), {30, 8}, 9, 2, text, false);
	const auto& allWords = all->GetClusterCentroids();
	const auto& keptWords = kept->GetClusterCentroids();
	// allWords[8], the first word left out of the shorter vocabulary, is read below and so must
	// exist.
	ASSERT_GT(allWords.Size(), 8);
	ASSERT_EQ(keptWords.Size(), 8);
	for (int i = 0; i < keptWords.Size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(keptWords[i].IdfWeight, allWords[i].IdfWeight);
		// A word found in more images has a lower IDF weight, so no kept word may weigh more than
		// the first one dropped.
		EXPECT_LE(keptWords[i].IdfWeight, allWords[8].IdfWeight);
		EXPECT_EQ(Image::L2DistanceSquared(keptWords[i].Centroid.Ptr(), allWords[i].Centroid.Ptr()), 0);
	}
	// 2% of 8 words is 0.16, which rounds to 0 and is raised to the least size of 1.
	EXPECT_EQ(kept->GetIdfStopListSize(), 1);
}

TEST(VocabularyBuilderTests, VocabulariesLoadWithTheirTextsAndAStopListOfTheCommonestWords)
{
	const TestSupport::CPatternsFolder folder("vocabularies-loaded");
	// Written before the manager is asked for them, as it reads the vocabularies from this folder.
	writeSmallVocabularies(folder, 7, 2);
	const auto manager = Image::CImageAnalysisPatternsManager::GetObjectW();
	const auto blobs = manager->GetDescriptorsClustersPattern(Image::PDVW_Sift256_1);
	const auto corners = manager->GetDescriptorsClustersPattern(Image::PDVW_Brisk128_1);
	const auto gists = manager->GetDescriptorsClustersPattern(Image::PDVW_Gistis2000_1);
	// The version and the description are the two strings of CVocabularyText, in that order.
	EXPECT_EQ(blobs->GetPatternVersion(), L"test run");
	EXPECT_EQ(gists->GetDescription(), L"a small rendered set");
	EXPECT_FALSE(blobs->IsBinaryDescriptorsPattern());
	EXPECT_TRUE(corners->IsBinaryDescriptorsPattern());
	EXPECT_EQ(blobs->GetClusterCentroids()[0].Centroid->GetDescriptorSize(), 128);
	// Binary descriptors are measured in bits, the others in values.
	EXPECT_EQ(corners->GetClusterCentroids()[0].Centroid->GetBinaryDescriptorBitSize(), 512);
	// The product is 1152, the number of values in a GIST record.
	EXPECT_EQ(gists->GetClusterCentroids()[0].Centroid->GetDescriptorSize(), 9 * 8 * 4 * 4);
	// 2% of 24 rounds to 0: a stop list has at least one word.
	EXPECT_EQ(blobs->GetIdfStopListSize(), 1);
	// At most 24, not exactly: the clustering may end with fewer words than it was asked for.
	EXPECT_LE(blobs->GetClusterCentroids().Size(), 24);
}

TEST(VocabularyBuilderTests, PhotographListNamesItsBadLineAndTheMissingPackage)
{
	const TestSupport::CTestFolder folder("vocabularies-list");
	// Four fields separated by tabs: package, file, licence and whether the photograph is for
	// training or held out. The comment line gives no entry, so three lines make two photographs.
	folder.Write("good.txt", "# comment\nmate-backgrounds\t/no/such/file.jpg\tGPL-2+\ttraining\n"
	                         "ukui-wallpapers\t/no/other.png\tCC-BY-SA-3.0\theld-out\n");
	const auto photographs = Vocabularies::ReadPhotographList(folder.Root() / "good.txt");
	ASSERT_EQ(photographs.size(), 2u);
	EXPECT_TRUE(photographs[0].Training);
	EXPECT_EQ(photographs[1].Licence, "CC-BY-SA-3.0");
	try {
		// Reading the list did not need the files to exist; asking for them does. With false the
		// held-out photographs are wanted, so the error must name the package of the second entry.
		Vocabularies::PhotographFiles(photographs, false);
		FAIL() << "a missing photograph was taken";
	} catch (const std::runtime_error& error) {
		EXPECT_NE(std::string(error.what()).find("ukui-wallpapers"), std::string::npos) << error.what();
	}
	// The first line lacks its fourth field; the second has one that is neither "training" nor
	// "held-out".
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
		// Length of a descriptor, in bits when Binary is set and in values otherwise.
		int Size;
	};
	// The generator drops words of 10 GISTs or fewer: the GIST vocabulary keeps fewer than its name's 2000.
	const CCase cases[] = {{Image::PDVW_Sift256_1, 256, false, 128},
	                       {Image::PDVW_Brisk128_1, 128, true, 512},
	                       {Image::PDVW_Gistis2000_1, GistWords, false, 1152}};
	const auto manager = Image::CImageAnalysisPatternsManager::GetObjectW();
	for (const CCase& expected : cases) {
		const auto vocabulary = manager->GetDescriptorsClustersPattern(expected.Pattern);
		// Stops before the version text and the words are read through a null pointer.
		ASSERT_NE(vocabulary, nullptr);
		SCOPED_TRACE(LObj::Utf8FromUnicode(vocabulary->GetPatternVersion()));
		const auto& words = vocabulary->GetClusterCentroids();
		EXPECT_EQ(words.Size(), expected.Words);
		EXPECT_EQ(vocabulary->IsBinaryDescriptorsPattern(), expected.Binary);
		EXPECT_EQ(expected.Binary ? words[0].Centroid->GetBinaryDescriptorBitSize()
		                          : words[0].Centroid->GetDescriptorSize(),
		          expected.Size);
		// The stop list is 2% of the words, rounded: 5.12 gives 5 for 256 words, 2.56 gives 3 for
		// 128, and 2000 words give 40.
		EXPECT_EQ(vocabulary->GetIdfStopListSize(), std::lround(0.02 * expected.Words));
	}
}

// Takes each kind of index through its whole life: initialise, add an image, build, search and
// close. The scene added is also the one searched for, so the best match has to be the image with
// id 1.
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
		// Comes after the last image is added and before the first search.
		index->BuildSearchIndex(nullptr);
		LObj::CArray<Image::CMatchedImage> matches;
		index->FindMatchedImages(TestImages::ColorImage(scene).Ptr(), matches);
		// Stops here when nothing matched, as matches[0] would not exist.
		ASSERT_FALSE(matches.IsEmpty());
		EXPECT_EQ(matches[0].ImageId, 1);
		index->Close();
	}
}

} // namespace
