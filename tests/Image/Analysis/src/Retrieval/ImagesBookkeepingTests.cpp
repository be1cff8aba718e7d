/*
 * Checks how images are registered under integer ids, recognised as copies by a hash of their gray
 * pixels, and stored in two files of one directory. A small index drives the bookkeeping and
 * records which images brought features, so a copy shows up as an id that is listed but not
 * recorded. The storage tests write with one object, cut, mix or rebuild the files on disk, and
 * then read them with an object whose earlier state is known. The last tests cover replacing a
 * file by way of a temporary one, first with a writer that throws and then with a child process
 * killed while it writes.
 */
#include <ImageServicesFacades.h>
#include <ImagesBookkeeping.h>
#include <IndexFiles.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Image;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// Order is kept, so the comparisons below check the order of the ids as well as their presence.
std::vector<int> asVector(const LObj::CArray<int>& ids)
{
	return std::vector<int>(ids.begin(), ids.end());
}

// The smallest index over the bookkeeping: images are kept in a directory, and each image that
// brings features adds its id to a list (or fails, when told to).
class CTestIndex
{
public:
	// The tests below read and overwrite the two files under these literal names, so a change here
	// has to be made there too.
	CImagesBookkeeping Bookkeeping{L"imagesStringIds.dat", L"imagesHashesIds.dat", 1};
	// Ids in the order their feature step finished, not sorted as in Images().
	std::vector<int> Featured;
	bool FailFeatures = false;

	void Add(int id, const wchar_t* stringId, const IImage* image)
	{
		// The lambda holds id by reference, so it may run only while Add is still on the stack. It
		// throws before the push_back, which keeps a failed id out of Featured.
		Bookkeeping.AddImage(id, stringId, image, [&] {
			if (FailFeatures) {
				throw std::runtime_error("feature extraction failed");
			}
			Featured.push_back(id);
		});
	}
	std::vector<int> Images() const
	{
		// The ids are expected in ascending order, whatever the order of adding.
		LObj::CArray<int> ids;
		Bookkeeping.GetImages(ids);
		return asVector(ids);
	}
	std::vector<int> Identical(int id) const
	{
		// The id asked about is not part of its own list, so an empty list means that the image
		// has no copies.
		LObj::CArray<int> ids;
		Bookkeeping.GetListOfIdenticalImages(id, ids);
		return asVector(ids);
	}
};

// The same seed and size give the same pixels, which is how the tests make a copy: two calls with
// seed 2 yield identical images.
LObj::CPtr<IImage> noise(uint64_t seed, int width = 40, int height = 30)
{
	return TestImages::GrayImage(TestImages::Noise(width, height, seed));
}

} // namespace

TEST(ImagesBookkeepingTests, Sha1TextOfTheGrayPixels)
{
	// The rows of a 3 × 1 gray image "abc" are the bytes of the text "abc".
	const auto abc = TestImages::GrayImage(3, 1, [](int x, int) { return 'a' + x; });
	// This is the well-known SHA-1 digest of "abc" in upper-case hex. It holds only if nothing but
	// the pixel bytes is hashed: adding the width or height would change it.
	EXPECT_EQ(CalculateImageSha1Text(abc.Ptr()), L"A9993E364706816ABA3E25717850C26C9CD0D89D");
	// A colour image and its gray rendering are the same image.
	const auto colour = TestImages::ColorImage(40, 30, [](int x, int y) {
		// The products stay within a byte: x reaches 39 * 6 = 234 and y reaches 29 * 8 = 232.
		return Image::CRGBColor{static_cast<uint8_t>(x * 6), static_cast<uint8_t>(y * 8), 90};
	});
	EXPECT_EQ(CalculateImageSha1Text(colour.Ptr()),
	          CalculateImageSha1Text(ConvertToGrayImage(colour.Ptr(), nullptr).Ptr()));
	EXPECT_NE(CalculateImageSha1Text(noise(1).Ptr()), CalculateImageSha1Text(noise(2).Ptr()));
}

TEST(ImagesBookkeepingTests, IdenticalImagesCountOnceAndBringFeaturesOnce)
{
	CTestIndex index;
	// The ids arrive unsorted, and seed 2 is used for 5, 9 and 2, so five images hold three
	// different contents.
	index.Add(7, L"seven", noise(1).Ptr());
	index.Add(5, L"five", noise(2).Ptr());
	index.Add(0, L"zero", noise(3).Ptr());
	index.Add(9, L"nine", noise(2).Ptr());
	index.Add(2, L"two", noise(2).Ptr());
	EXPECT_EQ(index.Bookkeeping.GetNumberOfImages(), 5);
	EXPECT_EQ(index.Bookkeeping.GetNumberOfUniqueImages(), 3);
	EXPECT_EQ(index.Images(), (std::vector<int>{0, 2, 5, 7, 9}));
	// 9 and 2 repeat the pixels of 5, so their feature step is skipped; the rest appear in the
	// order of adding.
	EXPECT_EQ(index.Featured, (std::vector<int>{7, 5, 0}));
	// Any member of a group can be asked, not just the one added first.
	EXPECT_EQ(index.Identical(5), (std::vector<int>{2, 9}));
	EXPECT_EQ(index.Identical(9), (std::vector<int>{2, 5}));
	EXPECT_TRUE(index.Identical(7).empty());
	EXPECT_EQ(index.Bookkeeping.GetImageStringId(9), L"nine");

	// A taken id is refused even though the pixels are new. Id 4 was never added, so the two
	// lookups after this fail as well.
	ExpectInternalError([&] { index.Add(5, L"again", noise(4).Ptr()); }, "stringIds.Has");
	ExpectInternalError([&] { index.Bookkeeping.GetImageStringId(4); }, "found");
	ExpectInternalError([&] { index.Identical(4); }, "stringIds.Has(imageId)");
	// The refused add has not replaced the earlier string id.
	EXPECT_EQ(index.Bookkeeping.GetImageStringId(5), L"five");
}

TEST(ImagesBookkeepingTests, FailedFeatureStepChangesNothing)
{
	CTestIndex index;
	index.Add(1, L"one", noise(1).Ptr());
	index.FailFeatures = true;
	// The exception of the feature step reaches the caller with its own type. The checks that
	// follow would fail if the id or the hash had been entered and not taken back.
	EXPECT_THROW(index.Add(2, L"two", noise(2).Ptr()), std::runtime_error);
	EXPECT_EQ(index.Bookkeeping.GetNumberOfImages(), 1);
	EXPECT_EQ(index.Bookkeeping.GetNumberOfUniqueImages(), 1);
	EXPECT_EQ(index.Images(), (std::vector<int>{1}));
	EXPECT_FALSE(index.Bookkeeping.HasImage(2));
	// The id is free again, and the image is not taken for a copy of itself.
	index.FailFeatures = false;
	index.Add(2, L"two", noise(2).Ptr());
	// A hash left behind by the failed add would make the second one look like a copy, and the
	// list would stay {1}.
	EXPECT_EQ(index.Featured, (std::vector<int>{1, 2}));
	EXPECT_TRUE(index.Identical(2).empty());
}

TEST(ImagesBookkeepingTests, WrittenAndReadBackAnswersTheSame)
{
	const TestSupport::CTestFolder folder("ImagesBookkeepingTests");
	const LObj::CUnicodeString directory = folder.Root().wstring();
	CTestIndex index;
	index.Add(7, L"seven", noise(1).Ptr());
	// The accented letter checks that string ids outside ASCII survive the round trip.
	index.Add(0, L"zéro", noise(2).Ptr());
	index.Add(2, L"two", noise(2).Ptr());
	index.Bookkeeping.Write(directory);

	CTestIndex reopened;
	EXPECT_TRUE(reopened.Bookkeeping.Read(directory));
	EXPECT_EQ(reopened.Images(), (std::vector<int>{0, 2, 7}));
	EXPECT_EQ(reopened.Bookkeeping.GetNumberOfUniqueImages(), 2);
	// Images 0 and 2 share seed 2, so the grouping has to come back from the files along with the
	// ids.
	EXPECT_EQ(reopened.Identical(0), (std::vector<int>{2}));
	EXPECT_EQ(reopened.Bookkeeping.GetImageStringId(0), L"zéro");
	// A copy of a stored image brings no features after reopening either.
	reopened.Add(3, L"three", noise(1).Ptr());
	EXPECT_TRUE(reopened.Featured.empty());

	const TestSupport::CTestFolder empty("ImagesBookkeepingTestsEmpty");
	// A folder without the files is answered with false, not an error, and the contents stay:
	// three images read plus the one added make four.
	EXPECT_FALSE(reopened.Bookkeeping.Read(empty.Root().wstring()));
	EXPECT_EQ(reopened.Bookkeeping.GetNumberOfImages(), 4);
}

// The string ids are replaced before the texts: a writer killed between the two leaves its newest
// images without texts, which are then identical to none; texts of images that the string ids do not
// list (the files swapped) are not taken.
TEST(ImagesBookkeepingTests, FilesOfTwoWritesAnswerForTheListedImages)
{
	const TestSupport::CTestFolder folder("ImagesBookkeepingTwoWrites");
	const LObj::CUnicodeString directory = folder.Root().wstring();
	CTestIndex index;
	index.Add(1, L"one", noise(1).Ptr());
	index.Add(2, L"two", noise(1).Ptr());
	index.Bookkeeping.Write(directory);
	// The older pair of files knows images 1 and 2, and the newer pair knows 1 to 4. Each half of
	// the test puts one older file beside one newer file.
	const std::string olderIds = folder.Read("imagesStringIds.dat");
	const std::string olderHashes = folder.Read("imagesHashesIds.dat");
	index.Add(3, L"three", noise(1).Ptr());
	index.Add(4, L"four", noise(2).Ptr());
	index.Bookkeeping.Write(directory);

	folder.Write("imagesHashesIds.dat", olderHashes);
	CTestIndex killed;
	ASSERT_TRUE(killed.Bookkeeping.Read(directory));
	EXPECT_EQ(killed.Images(), (std::vector<int>{1, 2, 3, 4}));
	EXPECT_EQ(killed.Identical(1), (std::vector<int>{2}));
	// Image 3 has the pixels of image 1, but without a text it is neither given copies nor listed
	// as one.
	EXPECT_TRUE(killed.Identical(3).empty());
	EXPECT_TRUE(killed.Identical(4).empty());
	// Unique images are counted by their texts: 1 and 2 share one, while 3 and 4 have none and add
	// nothing.
	EXPECT_EQ(killed.Bookkeeping.GetNumberOfUniqueImages(), 1);

	// Writes both newer files again, so that the string ids are the only older file in this half.
	index.Bookkeeping.Write(directory);
	folder.Write("imagesStringIds.dat", olderIds);
	CTestIndex swapped;
	ASSERT_TRUE(swapped.Bookkeeping.Read(directory));
	EXPECT_EQ(swapped.Images(), (std::vector<int>{1, 2}));
	EXPECT_EQ(swapped.Identical(1), (std::vector<int>{2}));
	EXPECT_EQ(swapped.Bookkeeping.GetNumberOfUniqueImages(), 1);
	// The image the texts alone named can be added again, and brings its features.
	swapped.Add(4, L"four", noise(2).Ptr());
	// The newer hashes file held this image's text under id 4. Had Read kept it, the add would
	// count as a copy and bring no features.
	EXPECT_EQ(swapped.Featured, (std::vector<int>{4}));
}

TEST(ImagesBookkeepingTests, BadFilesAreRefusedAndChangeNothing)
{
	const TestSupport::CTestFolder folder("ImagesBookkeepingTests");
	const LObj::CUnicodeString directory = folder.Root().wstring();
	CTestIndex written;
	written.Add(1, L"one", noise(1).Ptr());
	written.Add(2, L"two", noise(2).Ptr());
	written.Bookkeeping.Write(directory);
	// Genuine files serve as templates, so each case differs from a readable pair in one file
	// only.
	const std::string stringIds = folder.Read("imagesStringIds.dat");
	const std::string hashes = folder.Read("imagesHashesIds.dat");

	// The hashes file with another body: `edit` changes the two maps before they are written.
	const auto hashesFile = [&](int version,
	                            const std::function<void(LObj::CMap<LObj::CUnicodeString, int>&,
	                                                     LObj::CMap<int, LObj::CUnicodeString>&)>& edit) {
		// Starts from the maps that belong to images 1 and 2, so that the edit is the only thing
		// wrong with the body.
		LObj::CMap<LObj::CUnicodeString, int> hashesToIds;
		LObj::CMap<int, LObj::CUnicodeString> idsToHashes;
		const LObj::CUnicodeString first = CalculateImageSha1Text(noise(1).Ptr());
		const LObj::CUnicodeString second = CalculateImageSha1Text(noise(2).Ptr());
		// Add keeps several values under one key, while Set replaces the value; the cases below
		// use both to make the maps disagree.
		hashesToIds.Add(first, 1);
		hashesToIds.Add(second, 2);
		idsToHashes.Set(1, first);
		idsToHashes.Set(2, second);
		edit(hashesToIds, idsToHashes);
		LObj::CMemoryFile file;
		LObj::CArchive archive(&file, LObj::CArchive::store);
		archive.WriteSmallValue(version);
		archive << hashesToIds << idsToHashes;
		archive.Close();
		return std::string(file.GetBuffer().begin(), file.GetBuffer().end());
	};
	const auto unchanged = [](auto&, auto&) {};
	// Shows that the hand-built layout matches the real one in size. Otherwise the edited files
	// could be refused for a reason other than their edit.
	EXPECT_EQ(hashesFile(1, unchanged).size(), hashes.size());
	struct CCase
	{
		std::string StringIds;
		std::string Hashes;
		// The expected error, and below it the file whose path the error has to carry.
		const LObj::CError* Error;
		const char* Name;
	};
	// The first five cases spoil a version, cut a file short or give four 0xFF bytes with no
	// entries behind them. The next four edit one map and leave the other, so the two no longer
	// mirror each other. The last puts 4 in the header and repeats the entries of both images; its
	// explicit length of 5 is needed because the literal would otherwise end at the first zero
	// byte.
	const std::vector<CCase> cases = {
	    {std::string("\x02") + stringIds.substr(1), hashes, &LObj::ERR_BAD_ARCHIVE_VERSION,
	     "imagesStringIds.dat"},
	    {stringIds, hashesFile(2, unchanged), &LObj::ERR_BAD_ARCHIVE_VERSION, "imagesHashesIds.dat"},
	    {stringIds.substr(0, stringIds.size() - 3), hashes, &LObj::ERR_BAD_ARCHIVE, "imagesStringIds.dat"},
	    {std::string("\x01\xFF\xFF\xFF\xFF", 5), hashes, &LObj::ERR_BAD_ARCHIVE, "imagesStringIds.dat"},
	    {stringIds, hashes.substr(0, hashes.size() - 1), &LObj::ERR_BAD_ARCHIVE, "imagesHashesIds.dat"},
	    // Image 2 listed under the first text as well.
	    {stringIds,
	     hashesFile(1, [](auto& hashesToIds, auto&) { hashesToIds.Add(hashesToIds.begin()->first, 2); }),
	     &LObj::ERR_BAD_ARCHIVE, "imagesHashesIds.dat"},
	    {stringIds, hashesFile(1, [](auto&, auto& idsToHashes) { idsToHashes.Set(2, idsToHashes.Get(1)); }),
	     &LObj::ERR_BAD_ARCHIVE, "imagesHashesIds.dat"},
	    {stringIds, hashesFile(1, [](auto& hashesToIds, auto&) { hashesToIds.Add(L"X", 3); }),
	     &LObj::ERR_BAD_ARCHIVE, "imagesHashesIds.dat"},
	    {stringIds, hashesFile(1, [](auto&, auto& idsToHashes) { idsToHashes.Add(1, L"X"); }),
	     &LObj::ERR_BAD_ARCHIVE, "imagesHashesIds.dat"},
	    // Both ids twice.
	    {std::string("\x01\x04\x00\x00\x00", 5) + stringIds.substr(5) + stringIds.substr(5), hashes,
	     &LObj::ERR_BAD_ARCHIVE, "imagesStringIds.dat"},
	};
	// Id 9 is in none of the files, so anything taken over from a refused file would show. The
	// same object goes through all cases and must survive each one.
	CTestIndex index;
	index.Add(9, L"nine", noise(9).Ptr());
	for (const CCase& c : cases) {
		folder.Write("imagesStringIds.dat", c.StringIds);
		folder.Write("imagesHashesIds.dat", c.Hashes);
		ExpectCheckError([&] { index.Bookkeeping.Read(directory); }, *c.Error, folder.Path(c.Name));
		EXPECT_EQ(index.Images(), (std::vector<int>{9})) << c.Name;
		// A refused file is left on disk byte for byte, neither deleted nor rewritten.
		EXPECT_EQ(folder.Read("imagesStringIds.dat"), c.StringIds);
		EXPECT_EQ(folder.Read("imagesHashesIds.dat"), c.Hashes);
	}
}

TEST(IndexFilesTests, TemporaryNamesAndLeftovers)
{
	// The extension after the last dot is replaced. A dot in a directory name does not count, so
	// in the next line the suffix is appended.
	EXPECT_EQ(TemporaryIndexFileName(L"/a/b/imagesStringIds.dat"), L"/a/b/imagesStringIds.tmp");
	EXPECT_EQ(TemporaryIndexFileName(L"/a.b/gist"), L"/a.b/gist.tmp");

	const TestSupport::CTestFolder folder("IndexFilesTests");
	const LObj::CUnicodeString target = folder.Path("index.dat");
	folder.Write("index.dat", "old");
	// A failing writer leaves the old file and no temporary one.
	EXPECT_THROW(WriteIndexFile(target,
	                            [](LObj::CArchive& archive) {
		                            // Something is written before the throw, so the writer fails
		                            // midway rather than at its start.
		                            archive << int32_t{5};
		                            throw std::runtime_error("writer failed");
	                            }),
	             std::runtime_error);
	EXPECT_EQ(folder.Read("index.dat"), "old");
	EXPECT_FALSE(std::filesystem::exists(folder.Root() / "index.tmp"));
	// The bytes are stored lowest first: 0x61, 0x62, 0x63, 0x64 read as "abcd". The file holds
	// what the writer put in and nothing else.
	WriteIndexFile(target, [](LObj::CArchive& archive) { archive << int32_t{0x64636261}; });
	EXPECT_EQ(folder.Read("index.dat"), "abcd");

	folder.Write("index.tmp", "half");
	RemoveLeftoverIndexFile(target);
	EXPECT_FALSE(std::filesystem::exists(folder.Root() / "index.tmp"));
	// With no leftover present the call does nothing and does not fail.
	RemoveLeftoverIndexFile(target);
}

// A child process rewrites a large bookkeeping over and over, alternating two versions, and is
// killed at random moments: what is read afterwards is always one of them, whole, and reading removes
// the temporary files the child left.
TEST(IndexFilesTests, KilledWriterLeavesThePreviousOrTheNewFiles)
{
	const TestSupport::CTestFolder folder("IndexFilesKillTests");
	const LObj::CUnicodeString directory = folder.Root().wstring();
	const LObj::CPtr<IImage> image = noise(1, 8, 8);
	const auto fill = [&](CImagesBookkeeping& bookkeeping, int count) {
		bookkeeping.Clear(LObj::CUnicodeString());
		// Long ids make the file big, 3000 * 200 = 600,000 characters, so that writing lasts long
		// enough for a kill to hit it.
		const LObj::CUnicodeString longId(200, L'x');
		for (int id = 0; id < count; id++) {
			bookkeeping.AddImage(id, longId, image.Ptr(), [] {});
		}
	};
	// The versions differ by one image, so the count tells them apart, and id 2999 exists in both
	// and can be looked up whichever was read.
	constexpr int smaller = 3000;
	constexpr int larger = 3001;
	CImagesBookkeeping previous(L"imagesStringIds.dat", L"imagesHashesIds.dat", 1);
	CImagesBookkeeping next(L"imagesStringIds.dat", L"imagesHashesIds.dat", 1);
	fill(previous, smaller);
	fill(next, larger);
	// Written before the first fork, so that a whole pair exists even if the child is killed
	// before finishing anything.
	previous.Write(directory);
	std::mt19937 random(3);
	int killedWhileWriting = 0;
	for (int round = 0; round < 24; round++) {
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0) {
			// The loop has no end condition; the child is meant to end by the parent's SIGKILL.
			for (int i = 0;; i++) {
				(i % 2 == 0 ? next : previous).Write(directory);
			}
		}
		usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(2000, 60000)(random)));
		kill(child, SIGKILL);
		// kill only sends the signal. Waiting makes sure the child is gone before its files are
		// examined.
		waitpid(child, nullptr, 0);
		// Has to be looked at before Read, which removes the temporary files. The condition adds 0
		// or 1.
		killedWhileWriting += std::filesystem::exists(folder.Root() / "imagesStringIds.tmp") ||
		                      std::filesystem::exists(folder.Root() / "imagesHashesIds.tmp");

		CImagesBookkeeping read(L"imagesStringIds.dat", L"imagesHashesIds.dat", 1);
		ASSERT_TRUE(read.Read(directory));
		// The two files are replaced one after the other: each is whole, of either version.
		EXPECT_TRUE(read.GetNumberOfImages() == smaller || read.GetNumberOfImages() == larger);
		EXPECT_EQ(read.GetImageStringId(smaller - 1), LObj::CUnicodeString(200, L'x'));
		EXPECT_FALSE(std::filesystem::exists(folder.Root() / "imagesStringIds.tmp"));
		EXPECT_FALSE(std::filesystem::exists(folder.Root() / "imagesHashesIds.tmp"));
	}
	// Without a hit during a write, the rounds above would pass without having tested anything.
	EXPECT_GT(killedWhileWriting, 0) << "no kill came while a file was being written";
}
