/*
 * Tests the TARF-based image retrieval index on rendered scenes, some of them planted again as
 * exact or transformed copies. A shared collection supplies scenes and known transformations, and
 * the found pairs are brought to one direction so that they can be compared with what was planted.
 * The tests run the index in a folder and in memory, feed it hand-made features at the limits of
 * its packed numbers, and check what survives reinitialising, a killed process and mutated files.
 * The fixture writes the vocabularies before each test body, ahead of any index.
 */
#include "HashKeysFixtures.h"
#include "TarfScenes.h"

#include <ImageRetrievalIndexBasedOnTarfs.h>
#include <MatchedImagesPairs.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <PatternsFolder.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectInternalError;

namespace {

// Serves two purposes: the exact content expected of an index folder, and the list of files to
// mutate. A file added to the index has to be added here too, or the folder comparisons fail and
// it is never mutated.
const std::vector<std::string> indexFiles = {"aux_inv.dat",
                                             "imagesHashesIds.dat",
                                             "imagesStringIds.dat",
                                             "inverted_lsh_index.dat",
                                             "tarfDetectorParams.dat",
                                             "tarfHashKeys.dat"};

LObj::CPtr<CImageRetrievalIndexBasedOnTarfs> newIndex()
{
	return LObj::CastOrFail<CImageRetrievalIndexBasedOnTarfs>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageRetrievalIndexBasedOnTarfs"));
}

// A directory is listed in no fixed order, so the names go into a set to be comparable.
std::set<std::string> filesIn(const std::filesystem::path& folder)
{
	std::set<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		names.insert(entry.path().filename().string());
	}
	return names;
}

// A copy of a scene under a known similarity.
struct CPlantedCopy
{
	int SceneId;
	int CopyId;
	double Degrees;
	double Scale;
	double Crop;
};

// 40 distinct scenes (ids 0 … 39), exact copies of scenes 0 … 4 (ids 40 … 44) and transformed copies
// of scenes 5 … 9 (ids 45 … 49).
const std::vector<CPlantedCopy>& plantedCopies()
{
	// The scene ids start at 5 because scenes 0 to 4 have exact copies, which the index treats as
	// identical images and not as matched pairs.
	static const std::vector<CPlantedCopy> copies = {
	    {5, 45, 3, 0.7, 0.02},    {6, 46, -8, 1.3, 0.05}, {7, 47, 12, 0.85, 0},
	    {8, 48, -16, 1.15, 0.03}, {9, 49, 20, 1, 0.04},
	};
	return copies;
}

// Keeps each scene at the position equal to its id: 0 to 39 the originals, 40 to 44 the exact
// copies, 45 to 49 the transformed ones. Scene() relies on this and indexes by id, so the three
// loops must stay in this order and the copy ids must go on without a gap.
class CCollection
{
public:
	CCollection()
	{
		for (int id = 0; id < 40; id++) {
			scenes.emplace_back(id, TarfScene(static_cast<uint64_t>(id)));
		}
		for (int id = 0; id < 5; id++) {
			// Copying a cv::Mat shares its pixels; clone gives the copy its own, with equal
			// content.
			scenes.emplace_back(40 + id, scenes[static_cast<size_t>(id)].second.clone());
		}
		for (const CPlantedCopy& copy : plantedCopies()) {
			CPlanarTransformationParams applied;
			scenes.emplace_back(copy.CopyId, TransformedCopy(scenes[static_cast<size_t>(copy.SceneId)].second,
			                                                 copy.Degrees, copy.Scale, copy.Crop, applied));
			// The local variable hides the member of the same name, hence this->.
			this->applied[copy.CopyId] = applied;
		}
	}

	void AddTo(IImageRetrievalIndex& index) const
	{
		for (const auto& [id, pixels] : scenes) {
			index.AddImage(id, L"image " + std::to_wstring(id), TestImages::GrayImage(pixels).Ptr());
		}
	}
	const cv::Mat& Scene(int id) const { return scenes[static_cast<size_t>(id)].second; }
	// Maps the scene onto its copy.
	const CPlanarTransformationParams& Applied(int copyId) const { return applied.at(copyId); }

private:
	std::vector<std::pair<int, cv::Mat>> scenes;
	std::map<int, CPlanarTransformationParams> applied;
};

const CCollection& collection()
{
	// Built at first use and then shared by the tests, which only read it.
	static const CCollection scenes;
	return scenes;
}

void expectNearTransformation(const CPlanarTransformationParams& found,
                              const CPlanarTransformationParams& expected, const std::string& what)
{
	// Allows one degree and two per cent: for a planted scale of 0.7, anything from 0.686 to 0.714
	// passes. The shift is not compared.
	EXPECT_NEAR(AngleDifferenceDegrees(found.Angle, expected.Angle), 0, 1) << what;
	EXPECT_NEAR(found.Scale / expected.Scale, 1, 0.02) << what;
}

// The verified pairs (lower id first) and, for each, the transformation from the lower image to the
// higher one.
std::map<std::pair<int, int>, CPlanarTransformationParams> pairsOf(IMatchedImagesPairs& pairs)
{
	// The geometric transformation is read through the concrete class; the reference cast throws
	// if the pairs are of another one.
	auto& verified = dynamic_cast<CMatchedImagesPairs&>(pairs);
	std::map<std::pair<int, int>, CPlanarTransformationParams> found;
	for (CMatchedImages pair = pairs.GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs.GetNextMatchedImagesPair()) {
		EXPECT_GT(pair.Score, 0);
		// Asks for at least three matched points in every reported pair.
		EXPECT_GT(pair.MatchedPointsCount, 2);
		CPlanarTransformationParams fromIndexToQuery;
		// The call names no pair, so it has to be made right after the pair is fetched and before
		// the next one.
		verified.GetGeometricTransformation(fromIndexToQuery);
		const bool isQueryLower = pair.ImageIdInQuery < pair.ImageIdInIndex;
		// The transformation leads from the index image to the query image. With 45 as query and 5
		// in the index it already runs from 5 to 45 and is kept; with 5 as query and 45 in the
		// index it runs from 45 to 5 and is inverted. Either way the key is (5, 45).
		found[std::minmax(pair.ImageIdInQuery, pair.ImageIdInIndex)] =
		    isQueryLower ? Inverse(fromIndexToQuery) : fromIndexToQuery;
	}
	return found;
}

// Exactly the planted pairs, each with its transformation.
void expectPlantedPairs(IMatchedImagesPairs& pairs)
{
	const auto found = pairsOf(pairs);
	// Five pairs, (5, 45) to (9, 49). The exact copies 40 to 44 are absent on purpose: they must
	// not come out as matched pairs, and an extra pair fails the comparison at the end.
	std::set<std::pair<int, int>> expected;
	for (const CPlantedCopy& copy : plantedCopies()) {
		expected.insert({copy.SceneId, copy.CopyId});
		const auto pair = found.find({copy.SceneId, copy.CopyId});
		// A pair that was not found is passed over here, since the comparison of the two sets
		// reports it.
		if (pair != found.end()) {
			expectNearTransformation(pair->second, collection().Applied(copy.CopyId),
			                         "copy " + std::to_string(copy.CopyId));
		}
	}
	std::set<std::pair<int, int>> foundPairs;
	for (const auto& [pair, transformation] : found) {
		foundPairs.insert(pair);
	}
	EXPECT_EQ(foundPairs, expected);
}

class CRecordingCallback : public IImageRetrievalIndexCallback
{
public:
	void ReportMessage(double progress, const LObj::CUnicodeString& message) const override
	{
		reports.emplace_back(progress, message);
	}
	// Mutable because the overridden method is const.
	mutable std::vector<std::pair<double, LObj::CUnicodeString>> reports;
};

// The vocabularies of type 0 in a patterns folder, and a folder for an index.
class TarfIndexTest : public testing::Test
{
protected:
	// GoogleTest makes a new fixture object for each test, so both folders are set up anew every
	// time.
	TestSupport::CPatternsFolder patterns{"TarfIndexPatterns"};
	TestSupport::CTestFolder indexFolder{"TarfIndex"};

	void SetUp() override { WriteTarfVocabularies(patterns); }
	LObj::CUnicodeString directory() const { return indexFolder.Root().wstring(); }
};

// Runs in an empty working folder and tells whether it stayed empty.
class CWorkingFolder
{
public:
	// Members are initialised in the order of their declaration: the folder exists and the old
	// working path is saved before the body switches over.
	CWorkingFolder() : previous(std::filesystem::current_path())
	{
		std::filesystem::current_path(folder.Root());
	}
	// The destructor body runs before the members are destroyed, so the process has left the
	// folder by the time its object goes.
	~CWorkingFolder() { std::filesystem::current_path(previous); }
	bool IsEmpty() const { return std::filesystem::is_empty(folder.Root()); }

private:
	TestSupport::CTestFolder folder{"TarfWorking"};
	std::filesystem::path previous;
};

} // namespace

// Goes through the whole life of an index in a folder: fill, close, reopen, sort, search for
// duplicates, and the progress reported meanwhile.
TEST_F(TarfIndexTest, DuplicatesOfRenderedScenesInADirectoryIndex)
{
	{
		const auto index = newIndex();
		index->Initialize(directory());
		collection().AddTo(*index);
		index->Close();
	}
	// Compares the whole folder, so a leftover temporary file fails as much as a missing one.
	EXPECT_EQ(filesIn(indexFolder.Root()), std::set<std::string>(indexFiles.begin(), indexFiles.end()));

	const auto index = newIndex();
	ASSERT_TRUE(index->Open(directory()));
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), 50);
	// The five exact copies count as images but not as unique ones: 50 - 5 = 45.
	EXPECT_EQ(index->GetNumberOfUniqueImagesInIndex(), 45);
	EXPECT_EQ(index->GetImageStringId(47), L"image 47");
	for (int id = 0; id < 5; id++) {
		LObj::CArray<int> identical;
		index->GetListOfIdenticalImages(id, identical);
		EXPECT_EQ(std::vector<int>(identical.begin(), identical.end()), std::vector<int>{40 + id});
	}
	LObj::CArray<int> identical;
	index->GetListOfIdenticalImages(45, identical);
	// Image 45 is a transformed copy of scene 5, so its pixels differ and it has no identical
	// image.
	EXPECT_TRUE(identical.IsEmpty());

	// A freshly filled and reopened index is unsorted; only the explicit sort below changes that.
	EXPECT_FALSE(index->AreIndexTablesSorted());
	index->SortIndexTables(nullptr);
	EXPECT_TRUE(index->AreIndexTablesSorted());
	const LObj::CPtr<CRecordingCallback> callback(new CRecordingCallback());
	expectPlantedPairs(*index->FindDuplicates(callback.Ptr()));

	// Progress: the search up to 90, the count at 90, then the sort of the matched pairs.
	const auto& reports = callback->reports;
	ASSERT_FALSE(reports.empty());
	// Splits the reports at the message that ends the search: those before it belong to the
	// search, those after it to the sort.
	const auto done = std::find_if(reports.begin(), reports.end(), [](const auto& report) {
		return report.second.starts_with(
		    L"Search in inverse index done. Collecting data for all image pairs, ");
	});
	// Has to stop the test, because the code below dereferences done and steps past it.
	ASSERT_NE(done, reports.end());
	EXPECT_EQ(done->first, 90);
	for (auto report = reports.begin(); report != done; ++report) {
		EXPECT_TRUE(report->second.starts_with(L"Searching in inverted index. "))
		    << std::string(LObj::Utf8FromUnicode(report->second));
		EXPECT_LE(report->first, 90);
	}
	for (auto report = done + 1; report != reports.end(); ++report) {
		// Empty messages are allowed in this phase, but their progress must still lie between 90
		// and 100.
		EXPECT_TRUE(report->second.empty() ||
		            report->second.starts_with(L"Sorting matched descriptors. Sorting table: row "))
		    << std::string(LObj::Utf8FromUnicode(report->second));
		EXPECT_GE(report->first, 90);
		EXPECT_LE(report->first, 100);
	}
}

TEST_F(TarfIndexTest, InMemoryIndexFindsTheSamePairsAndWritesNothing)
{
	// An index that took its keyword for a relative folder name, or wrote anything by a relative
	// path, would leave a trace in this folder.
	const CWorkingFolder working;
	const auto index = newIndex();
	index->Initialize(L"Hash Tables");
	collection().AddTo(*index);
	expectPlantedPairs(*index->FindDuplicates(nullptr));

	// One image, a new copy of scene 10: the best match's transformation maps the scene onto it.
	CPlanarTransformationParams applied;
	const cv::Mat query = TransformedCopy(collection().Scene(10), 9, 1.1, 0.03, applied);
	LObj::CArray<CMatchedImage> matches;
	CPlanarTransformationParams transformation;
	index->FindMatchedImages(TestImages::GrayImage(query).Ptr(), matches, transformation);
	// Stops the test on an empty answer, for which max_element would return the end and best could
	// not be read.
	ASSERT_FALSE(matches.IsEmpty());
	// The matches come ordered by image id and not by score, so the best one has to be looked for.
	const auto best = std::max_element(matches.begin(), matches.end(),
	                                   [](const auto& a, const auto& b) { return a.Score < b.Score; });
	EXPECT_EQ(best->ImageId, 10);
	expectNearTransformation(transformation, applied, "query");
	for (int i = 1; i < matches.Size(); i++) {
		// Strictly rising ids also mean that no image is listed twice.
		EXPECT_LT(matches[i - 1].ImageId, matches[i].ImageId);
	}
	// A query that shares no key: nothing, and the transformation stays.
	CPlanarTransformationParams untouched{2.5, 1, 3, 4};
	index->FindMatchedImages(TestImages::GrayImage(cv::Mat(300, 300, CV_8U, cv::Scalar(128))).Ptr(), matches,
	                         untouched);
	EXPECT_TRUE(matches.IsEmpty());
	EXPECT_EQ(untouched.Scale, 2.5);
	EXPECT_EQ(untouched.ShiftY, 4);
	index->Close();
	EXPECT_TRUE(working.IsEmpty());
}

namespace {

CDescribedPoint describedPoint(double x, double y, LObj::CPtr<const IPointDescriptor> descriptor)
{
	CDescribedPoint point;
	point.Point = CFPoint(x, y);
	// The same angle for every point, so the hand-made features differ only in position and
	// descriptor.
	point.Angle = 0.5;
	point.Descriptor = std::move(descriptor);
	return point;
}

// A triplet of type 0 (a SIFT blob, BRISK corners) around the point, with descriptors of the seed.
CTARFFeature tripletAround(double x, double y, uint64_t seed)
{
	// The offsets cancel out, so the mean of the three points is (x, y) itself: for (100, 200) the
	// x values 97, 103 and 100 average 100, and the y values 200, 202 and 198 average 200.
	CTARFFeature feature;
	feature.Blob = describedPoint(x - 3, y, RandomFloatDescriptor(seed, 128).Ptr());
	// A triplet uses the ids seed to seed + 2, so triplets meant to be distinct need seeds at
	// least three apart.
	feature.BlobId = static_cast<int>(seed);
	feature.BlobScale = 4;
	feature.Corner1 = describedPoint(x + 3, y + 2, RandomBinaryDescriptor(seed + 1, 512).Ptr());
	feature.Corner1Id = static_cast<int>(seed) + 1;
	feature.Corner2 = describedPoint(x, y - 2, RandomBinaryDescriptor(seed + 2, 512).Ptr());
	feature.Corner2Id = static_cast<int>(seed) + 2;
	return feature;
}

// Tells whether a name still stands for the same file: one written separately and renamed into
// place would have another inode. If stat fails, the zeroed structure gives 0.
ino_t inodeOf(const std::filesystem::path& file)
{
	struct stat status = {};
	EXPECT_EQ(stat(file.c_str(), &status), 0) << file;
	return status.st_ino;
}

} // namespace

// Covers the limits of the packed point id, the refusals that follow from them, and the calls
// refused by an index in the wrong state.
TEST_F(TarfIndexTest, EdgeCases)
{
	{
		// The keyword in any case: in memory, and nothing written.
		const CWorkingFolder working;
		const auto index = newIndex();
		index->Initialize(L"HASH TABLES");
		index->AddDescriptors(3, L"three", {tripletAround(100, 200, 1)});
		EXPECT_EQ(index->GetNumberOfImagesInIndex(), 1);
		// AddDescriptors receives features but no picture, so the image is counted without being
		// counted as unique.
		EXPECT_EQ(index->GetNumberOfUniqueImagesInIndex(), 0);
		index->Close();
		EXPECT_TRUE(working.IsEmpty());
	}
	{
		// Centres: the means rounded half away from zero.
		const struct
		{
			CFPoint Blob, Corner1, Corner2;
			LObj::CPoint Centre;
		} cases[] = {
		    {{10, 10}, {11, 10}, {11, 11}, {11, 10}},
		    {{0, 0}, {0, 0}, {1.5, 4.5}, {1, 2}},
		    {{-1.5, 0}, {0, 0}, {0, 0}, {-1, 0}},
		    {{4095, 4095}, {4095, 4095}, {4095.4, 4095}, {4095, 4095}},
		};
		for (const auto& c : cases) {
			CTARFFeature feature;
			feature.Blob.Point = c.Blob;
			feature.Corner1.Point = c.Corner1;
			feature.Corner2.Point = c.Corner2;
			EXPECT_EQ(TarfFeatureCentre(feature), c.Centre) << c.Centre.x << ", " << c.Centre.y;
		}
	}
	const auto index = newIndex();
	index->Initialize(L"hash tables");
	{
		// Two triplets of image 3 on the centre (100, 200) get the counters 0 and 1, another centre 0 again.
		const LObj::CArray<CIdentifiedHashKeys> items = TarfFeaturesItems(
		    3, {tripletAround(100, 200, 1), tripletAround(100, 200, 10), tripletAround(101, 200, 20)}, [] {
			    static const LObj::CPtr<CTARFDescriptorsHashKeys> keys(new CTARFDescriptorsHashKeys());
			    keys->Initialize(TDDT_Sift);
			    return std::cref(*keys);
		    }());
		ASSERT_EQ(items.Size(), 3);
		// The packed id holds the image id from bit 32 up, x in bits 20 to 31, y in bits 8 to 19
		// and the counter in the low 8 bits. For image 3 at (100, 200) that is 12884901888 +
		// 104857600 + 51200 = 12989810688. Twelve bits for a coordinate explain the limit of 4095.
		const long long first = 3LL * (1LL << 32) + 100 * (1 << 20) + 200 * (1 << 8);
		EXPECT_EQ(items[0].PackedPointId, first);
		EXPECT_EQ(items[1].PackedPointId, first + 1);
		// One step in x adds 1 << 20, and the counter starts again at 0 for the new centre.
		EXPECT_EQ(items[2].PackedPointId, first + (1 << 20));
		EXPECT_EQ(items[0].Keys.Keys.Size(), 1);
		EXPECT_EQ(items[0].AuxData >> 60, 0);
	}
	// Refusals raise before anything is kept.
	LObj::CArray<CTARFFeature> crowded;
	// The 8-bit counter tells 256 triplets on one centre apart, 0 to 255, so the 257th is one too
	// many. Seeds in steps of three keep the point ids of the triplets distinct.
	for (int i = 0; i < 257; i++) {
		crowded.Add(tripletAround(50, 50, static_cast<uint64_t>(3 * i)));
	}
	ExpectInternalError([&] { index->AddDescriptors(1, L"crowded", crowded); }, "duplicateCounter");
	ExpectInternalError([&] { index->AddDescriptors(2, L"outside", {tripletAround(4097, 50, 1)}); },
	                    "x <= 4095");
	ExpectInternalError([&] { index->AddDescriptors(-1, L"negative", {tripletAround(50, 50, 1)}); },
	                    "imageId >= 0");
	// The same limit reached through real detection: a scene 5000 pixels wide has features beyond
	// x = 4095.
	ExpectInternalError(
	    [&] { index->AddImage(4, L"wide", TestImages::GrayImage(TarfScene(3, 5000, 420)).Ptr()); },
	    "x <= 4095");
	// Four refused images have left nothing behind, which is also why ids 1 and 4 can be used just
	// below.
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), 0);
	index->AddDescriptors(1, L"one", {tripletAround(50, 50, 1)});
	index->AddImage(4, L"four", TestImages::GrayImage(TarfScene(3)).Ptr());
	LObj::CArray<int> ids;
	index->GetImagesInIndex(ids);
	EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{1, 4}));
	// Id 4 was taken by AddImage, and AddDescriptors refuses it as well: both share one set of
	// ids.
	ExpectInternalError([&] { index->AddDescriptors(4, L"again", {tripletAround(60, 50, 1)}); },
	                    "stringIds.Has");
	ExpectInternalError([&] { index->Initialize(L"hash tables"); }, "!isOpen");
	const auto other = LObj::CastOrFail<IImageRetrievalIndex>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash"));
	// An index of another class cannot serve as the query, even though it has the same interface.
	ExpectInternalError([&] { index->FindMatchedImages(other.Ptr(), nullptr); }, "query != nullptr");
	index->Close();
	// Here Close ends an index in memory too, unlike the GIST index, which stays open.
	ExpectInternalError([&] { index->GetNumberOfImagesInIndex(); }, "isOpen");
}

TEST_F(TarfIndexTest, FilesOfADirectoryIndex)
{
	const auto index = newIndex();
	// Initialize does not create a missing folder but raises, while Open on the same path just
	// returns false.
	ExpectInternalError([&] { index->Initialize((indexFolder.Root() / "missing").wstring()); }, "AccessDir");
	ExpectInternalError([&] { index->Open(L""); }, "!path.IsEmpty()");
	EXPECT_FALSE(index->Open((indexFolder.Root() / "missing").wstring()));

	// A new index closed without images opens again, empty.
	index->Initialize(directory());
	index->Close();
	EXPECT_EQ(filesIn(indexFolder.Root()), std::set<std::string>(indexFiles.begin(), indexFiles.end()));
	ASSERT_TRUE(index->Open(directory()));
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), 0);
	// Close after Open rewrites none of the four files.
	std::map<std::string, ino_t> inodes;
	for (const char* name :
	     {"tarfDetectorParams.dat", "tarfHashKeys.dat", "imagesStringIds.dat", "imagesHashesIds.dat"}) {
		// Taken while the index is open, to be compared after Close. The two files left out of
		// this list are "aux_inv.dat" and "inverted_lsh_index.dat".
		inodes[name] = inodeOf(indexFolder.Root() / name);
	}
	index->Close();
	for (const auto& [name, inode] : inodes) {
		EXPECT_EQ(inodeOf(indexFolder.Root() / name), inode) << name;
	}

	// Without its hash keys the index does not open.
	const std::string keys = indexFolder.Read("tarfHashKeys.dat");
	std::filesystem::remove(indexFolder.Root() / "tarfHashKeys.dat");
	EXPECT_FALSE(index->Open(directory()));
	ExpectInternalError([&] { index->GetNumberOfImagesInIndex(); }, "isOpen");
	// Hash keys of a refused version raise naming the file, and change nothing.
	for (const char version : {'\x01', '\x04'}) {
		// Only the first byte, the version, is exchanged; the rest stays valid, so the version
		// alone must cause the refusal.
		indexFolder.Write("tarfHashKeys.dat", version + keys.substr(1));
		const std::set<std::string> before = filesIn(indexFolder.Root());
		TestSupport::ExpectCheckError(
		    [&] { index->Open(directory()); }, LObj::ERR_BAD_ARCHIVE_VERSION,
		    LObj::CUnicodeString((indexFolder.Root() / "tarfHashKeys.dat").wstring()));
		// The failed Open must neither add files to the folder nor remove any.
		EXPECT_EQ(filesIn(indexFolder.Root()), before);
		ExpectInternalError([&] { index->GetNumberOfImagesInIndex(); }, "isOpen");
	}
	indexFolder.Write("tarfHashKeys.dat", keys);
	// The same object opens after several failed attempts, so a refusal leaves no state in it that
	// blocks the next Open.
	EXPECT_TRUE(index->Open(directory()));
}

TEST_F(TarfIndexTest, ReinitialisedAndKilledIndices)
{
	const auto image = [](const cv::Mat& pixels) { return TestImages::GrayImage(pixels); };
	{
		const auto old = newIndex();
		old->Initialize(directory());
		old->AddImage(11, L"old 11", image(collection().Scene(11)).Ptr());
		old->AddImage(12, L"old 12", image(collection().Scene(12)).Ptr());
		old->Close();
	}
	{
		// A new index in place of the old one keeps nothing of it.
		const auto index = newIndex();
		// Initialising in a folder that already holds an index starts an empty one in its place;
		// images 11 and 12 must not show up again.
		index->Initialize(directory());
		// Scene 5 and its transformed copy go in as 0 and 1, so the only pair to expect is (0, 1).
		index->AddImage(0, L"scene", image(collection().Scene(5)).Ptr());
		index->AddImage(1, L"copy", image(collection().Scene(45)).Ptr());
		index->Close();
	}
	// Run twice, after reinitialising and after the kill, with the same expectations. A failed
	// ASSERT leaves only this lambda, and the test goes on after the call.
	const auto expectOnlyTheNewImages = [&](const std::string& when) {
		const auto index = newIndex();
		ASSERT_TRUE(index->Open(directory())) << when;
		LObj::CArray<int> ids;
		index->GetImagesInIndex(ids);
		EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), (std::vector<int>{0, 1})) << when;
		index->SortIndexTables(nullptr);
		const auto found = pairsOf(*index->FindDuplicates(nullptr));
		// Exactly one pair: features left over from an earlier state of the database would add
		// pairs with images that are no longer listed.
		ASSERT_EQ(found.size(), 1u) << when;
		EXPECT_EQ(found.begin()->first, std::make_pair(0, 1)) << when;
		LObj::CArray<CMatchedImage> matches;
		index->FindMatchedImages(image(collection().Scene(11)).Ptr(), matches);
		// Scene 11 was stored only in the replaced index, so a match would come from its old
		// features.
		EXPECT_TRUE(matches.IsEmpty()) << when;
		index->FindMatchedImages(image(collection().Scene(5)).Ptr(), matches);
		for (const CMatchedImage& match : matches) {
			EXPECT_TRUE(match.ImageId == 0 || match.ImageId == 1) << when << ": " << match.ImageId;
		}
		index->Close();
	};
	expectOnlyTheNewImages("re-initialised");

	// A process that dies after adding images past the last Close: its features are in the database,
	// its images in no bookkeeping.
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		try {
			const auto index = newIndex();
			if (index->Open(directory())) {
				CPlanarTransformationParams applied;
				// Another copy of scene 5, which would match images 0 and 1 if its features were
				// still taken into account.
				index->AddImage(2, L"lost copy",
				                image(TransformedCopy(collection().Scene(5), 6, 0.9, 0.02, applied)).Ptr());
				index->AddImage(3, L"lost scene", image(collection().Scene(12)).Ptr());
				// SIGKILL cannot be caught, so neither Close nor a destructor gets to run and the
				// index is left as it stands after the two additions.
				kill(getpid(), SIGKILL);
			}
		} catch (...) {
		}
		// Reached only if Open failed or something was thrown. Leaves without running destructors
		// or exit handlers, so the child does not clean up folders the parent still uses.
		_exit(1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// A normal exit with code 1 fails here, so the check below runs only if both images were added
	// before the death.
	ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child did not get to its end";
	expectOnlyTheNewImages("after the kill");
}

TEST_F(TarfIndexTest, OtherIndicesMustMatch)
{
	const auto index = newIndex();
	index->Initialize(L"hash tables");
	index->AddImage(0, L"scene", TestImages::GrayImage(collection().Scene(5)).Ptr());
	const auto copy = newIndex();
	copy->Initialize(L"hash tables");
	copy->AddImage(7, L"copy", TestImages::GrayImage(collection().Scene(45)).Ptr());
	// The images come from two indices, so ids 0 and 7 meet in one pair; pairsOf puts the lower
	// one first whichever side it belongs to.
	const auto found = pairsOf(*index->FindMatchedImages(copy.Ptr(), nullptr));
	ASSERT_EQ(found.size(), 1u);
	EXPECT_EQ(found.begin()->first, std::make_pair(0, 7));

	// An index of the other kind of inverted index.
	const auto inBTrees = newIndex();
	inBTrees->Initialize(L"");
	ExpectInternalError([&] { index->FindMatchedImages(inBTrees.Ptr(), nullptr); }, "invertedIndexClassName");
	// Hash keys over a corner vocabulary of another version.
	const LObj::CUnicodeString blobs = patterns.Path("clusters.sift.256.1.icp");
	const std::string blobBytes = patterns.Read("clusters.sift.256.1.icp");
	const std::string cornerBytes = patterns.Read("clusters.brisk.128.1.icp");
	const TestSupport::CPatternsFolder otherPatterns("TarfIndexOtherPatterns");
	// The blob vocabulary is copied byte for byte, so the two folders differ only in the version
	// of the corner vocabulary.
	otherPatterns.Write("clusters.sift.256.1.icp", blobBytes);
	LObj::CMemoryFile file(reinterpret_cast<const unsigned char*>(cornerBytes.data()),
	                       static_cast<int>(cornerBytes.size()), L"corners");
	LObj::CArchive archive(&file, LObj::CArchive::load);
	const auto corners = archive.ReadObjectOf<CDescriptorsClustersPattern>();
	// The words stay the same. A changed version string is enough to make the hash keys
	// incompatible.
	corners->SetPatternVersion(L"brisk-test-2");
	WriteVocabulary(otherPatterns, "clusters.brisk.128.1.icp", *corners);
	// Made only after both files are written, so that it picks up the changed corner vocabulary.
	const auto incompatible = newIndex();
	incompatible->Initialize(L"hash tables");
	ExpectInternalError([&] { index->FindMatchedImages(incompatible.Ptr(), nullptr); }, "IsCompatible");
}

// Each file of a kept index mutated in turn (the database cut, with damaged pages, or its bytes
// moved): the index opens or refuses with its own errors, and an index that opens lists, adds and
// searches its images.
TEST_F(TarfIndexTest, MutatedFilesOfAKeptIndexRaiseOnlyItsErrors)
{
	const TestSupport::CTestFolder pristine("TarfIndexPristine");
	{
		const auto index = newIndex();
		index->Initialize(pristine.Root().wstring());
		// The id is used as the seed here, so image 45 is a scene of its own and not the
		// transformed copy of scene 5 from the collection.
		for (const int id : {5, 45}) {
			index->AddImage(id, L"image " + std::to_wstring(id),
			                TestImages::GrayImage(TarfScene(static_cast<uint64_t>(id), 200, 150)).Ptr());
		}
		index->Close();
	}
	const LObj::CPtr<IImage> added = TestImages::GrayImage(TarfScene(7, 200, 150));
	const auto use = [&] {
		const auto index = newIndex();
		if (!index->Open(directory())) {
			return;
		}
		LObj::CArray<int> ids;
		index->GetImagesInIndex(ids);
		for (const int id : ids) {
			index->GetImageStringId(id);
		}
		// Ids 5 and 45 give 46 for the new image. The test against INT_MAX guards the addition
		// when a mutated file lists that id.
		if (ids.IsEmpty() || ids.Last() < INT_MAX) {
			index->AddImage(ids.IsEmpty() ? 0 : ids.Last() + 1, L"added", added.Ptr());
		}
		index->BuildSearchIndex(nullptr);
		const LObj::CPtr<IMatchedImagesPairs> pairs = index->FindDuplicates(nullptr);
		// Reads on to the end marker, so that errors raised only while pairs are fetched come to
		// light as well.
		while (!pairs->GetNextMatchedImagesPair().IsEndMarker()) {
		}
		index->Close();
	};
	for (const std::string& name : indexFiles) {
		SCOPED_TRACE(name);
		const std::string original = pristine.Read(name);
		// The database file is given 150 where the other files get 60.
		TestSupport::ExpectOnlyNamedErrors({original}, name == "inverted_lsh_index.dat" ? 150 : 60,
		                                   [&](const std::string& bytes) {
			                                   // Starts every mutation from the untouched files,
			                                   // since use() itself changes the folder by adding an
			                                   // image and closing.
			                                   std::filesystem::remove_all(indexFolder.Root());
			                                   std::filesystem::copy(pristine.Root(), indexFolder.Root());
			                                   indexFolder.Write(name, bytes);
			                                   use();
		                                   },
		                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
	}
}

// The vocabularies of the patterns folder mutated in turn (of three words, so that mutations meet
// their counts, kinds and sizes as often as their words): an index refuses them with archive errors,
// or adds and searches images with them.
TEST_F(TarfIndexTest, MutatedVocabulariesRaiseOnlyArchiveErrors)
{
	const LObj::CArray<CTARFFeature> features = TarfFeatures(TarfScene(1000));
	// The words are taken from features 0, 10 and 20, so the list must reach at least that far.
	ASSERT_GE(features.Size(), 30);
	const auto write = [&](const std::string& name, bool ofBlobs) {
		LObj::CArray<CDescriptorsCluster> clusters;
		for (int i = 0; i < 3; i++) {
			const CTARFFeature& feature = features[i * 10];
			// Blob words come from the blob descriptors and corner words from the first corner,
			// each in line with the kind of its file. The numbers beside them are 0.5, 1.5 and
			// 2.5.
			clusters.Add({0.5 + i, ofBlobs ? feature.Blob.Descriptor : feature.Corner1.Descriptor});
		}
		CDescriptorsClustersPattern vocabulary;
		vocabulary.SetClusterCentroids(clusters);
		vocabulary.SetPatternVersion(L"small-1");
		vocabulary.SetIdfStopListSize(1);
		WriteVocabulary(patterns, name, vocabulary);
		// Returns the bytes as they were written, to serve both as the start of the mutations and
		// as the content to restore.
		return patterns.Read(name);
	};
	const std::map<std::string, std::string> originals = {
	    {"clusters.sift.256.1.icp", write("clusters.sift.256.1.icp", true)},
	    {"clusters.brisk.128.1.icp", write("clusters.brisk.128.1.icp", false)},
	};
	const LObj::CPtr<IImage> scene = TestImages::GrayImage(TarfScene(5, 200, 150));
	const LObj::CPtr<IImage> other = TestImages::GrayImage(TarfScene(6, 200, 150));
	for (const auto& [name, original] : originals) {
		SCOPED_TRACE(name);
		TestSupport::ExpectOnlyNamedErrors({original}, 120,
		                                   [&](const std::string& bytes) {
			                                   patterns.Write(name, bytes);
			                                   // Stands between the write and the new index, so
			                                   // that a vocabulary loaded in an earlier round is
			                                   // not used in place of the mutated file.
			                                   CImageAnalysisPatternsManager::ReleaseObject();
			                                   const auto index = newIndex();
			                                   index->Initialize(L"hash tables");
			                                   index->AddImage(1, L"scene", scene.Ptr());
			                                   index->AddImage(2, L"other", other.Ptr());
			                                   const LObj::CPtr<IMatchedImagesPairs> pairs =
			                                       index->FindDuplicates(nullptr);
			                                   while (!pairs->GetNextMatchedImagesPair().IsEndMarker()) {
			                                   }
		                                   },
		                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
		// Restores the file before the next one is mutated, so that only one vocabulary is damaged
		// at a time.
		patterns.Write(name, original);
	}
}
