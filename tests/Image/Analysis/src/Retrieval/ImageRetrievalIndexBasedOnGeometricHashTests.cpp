/*
 * Tests the geometric-hash image index through IImageRetrievalIndex, with rendered text pages as
 * pictures. An index starts with Initialize, on a directory or in memory for an empty path, takes
 * images by id and answers searches; for a directory, Close leaves files that a new object can
 * Open. The tests cover distorted copies, the round trip through the directory, identical and
 * blank pictures, calls in the wrong state, and damaged files. Helpers turn results into standard
 * containers so that whole answers can be compared.
 */
#include "GeometricHashPages.h"

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <Image/ImageRetrievalIndex.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Map.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

// Page numbers passed to pages() and pageImage() must stay below this.
constexpr int PageCount = 50;

// Created by its registered name, so the tests depend on the interface alone and not on the class
// behind it.
LObj::CPtr<IImageRetrievalIndex> createIndex()
{
	return LObj::CastOrFail<IImageRetrievalIndex>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageRetrievalIndexBasedOnGeometricHash"));
}

// Rendered once, on the first call, and shared by the tests from then on. The pages are handed out
// as const because a change to one would reach every later test.
const std::vector<cv::Mat>& pages()
{
	static const std::vector<cv::Mat> rendered = [] {
		std::vector<cv::Mat> result;
		for (int page = 0; page < PageCount; page++) {
			result.push_back(GeometricHashPages::TextPage(1000 + page));
		}
		return result;
	}();
	return rendered;
}

LObj::CPtr<IImage> pageImage(int page)
{
	// The same 150 is used for queries in scoresOf(), so stored and searched pictures are
	// described alike.
	return TestImages::GrayImage(pages()[page], 150);
}

LObj::CUnicodeString stringId(int id)
{
	return L"page " + std::to_wstring(id);
}

// Score by image id.
std::map<int, double> scoresOf(const IImageRetrievalIndex& index, const cv::Mat& query)
{
	LObj::CArray<CMatchedImage> matches;
	index.FindMatchedImages(TestImages::GrayImage(query, 150).Ptr(), matches);
	std::map<int, double> scores;
	for (const CMatchedImage& match : matches) {
		// emplace reports false for an id already present, so this also checks that an image is
		// matched at most once.
		EXPECT_TRUE(scores.emplace(match.ImageId, match.Score).second);
		EXPECT_GT(match.MatchedPointsCount, 0);
	}
	return scores;
}

// The score of the expected image and the best score of any other.
std::pair<double, double> ownAndBestOther(const std::map<int, double>& scores, int expected)
{
	// Starting from 0 gives a defined answer without other matches. For scores {103: 0.9, 107:
	// 0.2} and 103 the result is {0.9, 0.2}; for 105, which is missing, it is {0, 0.9}.
	double other = 0;
	for (const auto& [id, score] : scores) {
		other = id == expected ? other : std::max(other, score);
	}
	const auto own = scores.find(expected);
	return {own == scores.end() ? 0 : own->second, other};
}

struct CMessages : IImageRetrievalIndexCallback
{
	// Mutable because ReportMessage is const in the interface.
	mutable std::vector<std::pair<double, std::wstring>> Messages;
	void ReportMessage(double progress, const LObj::CUnicodeString& message) const override
	{
		Messages.emplace_back(progress, message);
	}
};

// Reads up to the end marker and keeps the order, so comparing two results also compares the order
// of their pairs.
std::vector<std::pair<int, int>> pairIdsOf(IMatchedImagesPairs& pairs)
{
	std::vector<std::pair<int, int>> result;
	for (CMatchedImages pair = pairs.GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs.GetNextMatchedImagesPair()) {
		result.emplace_back(pair.ImageIdInQuery, pair.ImageIdInIndex);
	}
	return result;
}

// The tests expect these ids in ascending order, and one of them takes the last as the greatest.
std::vector<int> idsOf(const IImageRetrievalIndex& index)
{
	LObj::CArray<int> ids;
	index.GetImagesInIndex(ids);
	return {ids.begin(), ids.end()};
}

// File name to contents, a snapshot that shows whether a call changed, added or removed a file.
std::map<std::string, std::string> filesOf(const TestSupport::CTestFolder& folder)
{
	std::map<std::string, std::string> files;
	for (const auto& entry : std::filesystem::directory_iterator(folder.Root())) {
		files[entry.path().filename().string()] = folder.Read(entry.path().filename().string());
	}
	return files;
}

// Only CCheckError is caught. Another exception leaves this function and fails the test by itself.
// The first parameter of the error has to be the path of the refused file.
template <class TStatement>
void expectArchiveError(TStatement&& statement, const LObj::CError& expected,
                        const LObj::CUnicodeString& file)
{
	try {
		statement();
		ADD_FAILURE() << "no error";
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(expected)) << error.what();
		EXPECT_EQ(error.Param(0), file);
	}
}

} // namespace

TEST(GeometricHashIndexTests, FindsTurnedScaledAndRecompressedCopies)
{
	const auto index = createIndex();
	index->Initialize(L"");
	for (int page = 0; page < PageCount; page++) {
		// Ids are shifted by 100 so that they cannot be mistaken for page numbers.
		index->AddImage(100 + page, stringId(100 + page), pageImage(page).Ptr());
	}
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), PageCount);
	for (const int page : {7, 31}) {
		const struct
		{
			const char* Name;
			cv::Mat Query;
		} copies[] = {
		    {"turned by 5 degrees and scaled by 0.8", GeometricHashPages::Turned(pages()[page], 5, 0.8)},
		    {"JPEG at quality 30", GeometricHashPages::JpegCopy(pages()[page], 30)},
		};
		for (const auto& copy : copies) {
			const auto [own, other] = ownAndBestOther(scoresOf(*index, copy.Query), 100 + page);
			EXPECT_GT(own, 0.1) << copy.Name << ", page " << page;
			// The margin is relative: a score of 0.5 needs every other image below 0.125.
			EXPECT_GT(own, 4 * other) << copy.Name << ", page " << page;
		}
	}
	// The page itself: every described point finds its own hashes.
	EXPECT_DOUBLE_EQ(scoresOf(*index, pages()[3]).at(103), 1.0);
}

TEST(GeometricHashIndexTests, DirectoryRoundTrip)
{
	const TestSupport::CTestFolder folder("GeometricHashIndexTests");
	const LObj::CUnicodeString directory = folder.Root().wstring();
	const auto index = createIndex();
	index->Initialize(directory);
	for (int page = 0; page < 6; page++) {
		index->AddImage(10 + page, stringId(10 + page), pageImage(page).Ptr());
	}
	// The picture of image 12 under a smaller id, added last. It gives the index a pair of
	// identical images and shows below that ids are listed by value and not in the order of
	// adding.
	index->AddImage(5, stringId(5), pageImage(2).Ptr());
	const cv::Mat query = GeometricHashPages::Turned(pages()[4], -3, 0.9);
	const std::map<int, double> before = scoresOf(*index, query);
	// Without this check two empty results would pass as an equal answer after reopening.
	ASSERT_FALSE(before.empty());
	// Searched before Close, since an index kept in a directory refuses calls afterwards.
	const auto self = index->FindMatchedImages(index.Ptr(), nullptr);
	const std::vector<std::pair<int, int>> pairsBefore = pairIdsOf(*self);
	index->Close();
	ExpectInternalError([&] { index->GetNumberOfImagesInIndex(); }, "open");
	for (const char* name : {"geometricHashKeys.dat", "imagesStringIds.dat", "imagesHashesIds.dat"}) {
		EXPECT_TRUE(std::filesystem::exists(folder.Root() / name)) << name;
	}

	const auto reopened = createIndex();
	ASSERT_TRUE(reopened->Open(directory));
	EXPECT_EQ(idsOf(*reopened), (std::vector<int>{5, 10, 11, 12, 13, 14, 15}));
	EXPECT_EQ(reopened->GetImageStringId(13), stringId(13));
	// Seven images, of which 5 and 12 share one picture.
	EXPECT_EQ(reopened->GetNumberOfUniqueImagesInIndex(), 6);
	LObj::CArray<int> identical;
	reopened->GetListOfIdenticalImages(12, identical);
	// The list leaves out the image that was asked about.
	EXPECT_EQ(std::vector<int>(identical.begin(), identical.end()), std::vector<int>{5});
	EXPECT_EQ(scoresOf(*reopened, query), before);
	const CMessages progress;
	EXPECT_EQ(pairIdsOf(*reopened->FindMatchedImages(reopened.Ptr(), &progress)), pairsBefore);
	ASSERT_FALSE(progress.Messages.empty());
	EXPECT_EQ(progress.Messages.front().first, 0);
	EXPECT_EQ(progress.Messages.back().first, 100);
	// rfind with position 0 succeeds only at the start, so this tests the beginning of the message
	// without fixing the rest.
	EXPECT_EQ(progress.Messages.back().second.rfind(L"Search in inverse index done.", 0), 0u);
	// Added after reopening, kept by the next Close.
	reopened->AddImage(20, stringId(20), pageImage(20).Ptr());
	reopened->Close();
	const auto third = createIndex();
	ASSERT_TRUE(third->Open(directory));
	// The seven images from the first session and the one added after reopening.
	EXPECT_EQ(third->GetNumberOfImagesInIndex(), 8);
	EXPECT_EQ(ownAndBestOther(scoresOf(*third, pages()[20]), 20).first, 1.0);
}

TEST(GeometricHashIndexTests, IdenticalPicturesAndPagesWithoutText)
{
	const auto index = createIndex();
	index->Initialize(L"");
	index->AddImage(5, L"first", pageImage(1).Ptr());
	index->AddImage(9, L"second", pageImage(1).Ptr());
	index->AddImage(7, L"other", pageImage(2).Ptr());
	// A page without text. It is stored and counted like the others but gives a search nothing to
	// find.
	const cv::Mat white(900, 700, CV_8UC1, cv::Scalar(255));
	index->AddImage(3, L"blank", TestImages::GrayImage(white, 150).Ptr());
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), 4);
	// Images 5 and 9 count once, then 7 and the blank 3.
	EXPECT_EQ(index->GetNumberOfUniqueImagesInIndex(), 3);
	LObj::CArray<int> identical;
	index->GetListOfIdenticalImages(5, identical);
	EXPECT_EQ(std::vector<int>(identical.begin(), identical.end()), std::vector<int>{9});
	const std::map<int, double> scores = scoresOf(*index, pages()[1]);
	EXPECT_EQ(scores.count(5), 1u);
	// The picture is reported under 5 alone; its duplicate 9 is reached through
	// GetListOfIdenticalImages.
	EXPECT_EQ(scores.count(9), 0u);
	EXPECT_EQ(scores.count(3), 0u);
	// A blank query does not even find the blank image 3.
	EXPECT_TRUE(scoresOf(*index, white).empty());

	// A refused image leaves nothing behind.
	ExpectInternalError([&] { index->AddImage(7, L"again", pageImage(3).Ptr()); }, "");
	ExpectInternalError([&] { index->AddImage(8, L"none", nullptr); }, "image != nullptr");
	// Neither refused call adds an id, and the failed second use of 7 leaves its string id as it
	// was.
	EXPECT_EQ(idsOf(*index), (std::vector<int>{3, 5, 7, 9}));
	EXPECT_EQ(index->GetImageStringId(7), L"other");
	ExpectInternalError([&] { index->GetImageStringId(8); }, "");
}

// Walks through the states of an index: calls before it is open, a memory-only index that outlives
// Close, and operations that this kind of index answers with a message.
TEST(GeometricHashIndexTests, LifecycleAndFixedAnswers)
{
	const auto closed = createIndex();
	ExpectInternalError([&] { closed->GetNumberOfImagesInIndex(); }, "open");
	ExpectInternalError([&] { closed->Close(); }, "open");
	// An empty path is accepted by Initialize, where it means memory only, but not by Open.
	ExpectInternalError([&] { closed->Open(L""); }, "!path.IsEmpty()");
	ExpectInternalError([&] { closed->Initialize(L"/no/such/folder/here"); }, "AccessDir");
	// A missing directory is an ordinary "no" for Open, while Initialize raises an error for it.
	EXPECT_FALSE(closed->Open(L"/no/such/folder/here"));

	const auto index = createIndex();
	index->Initialize(L"");
	index->AddImage(1, L"one", pageImage(5).Ptr());
	index->Close();
	// A memory-only index stays open with its images.
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), 1);
	ExpectInternalError([&] { index->Initialize(L""); }, "!open");
	EXPECT_TRUE(index->HasSearchIndex());
	EXPECT_TRUE(index->AreIndexTablesSorted());
	index->SortIndexTables(nullptr);

	const CMessages messages;
	index->BuildSearchIndex(&messages);
	index->DropSearchIndex(&messages);
	// Unlike building and dropping, which only report a message, this call reports one and then
	// fails.
	ExpectInternalError([&] { index->FindDuplicates(&messages); }, "a supported operation");
	const std::vector<std::pair<double, std::wstring>> expected = {
	    {100, L"Index already exists"},
	    {100, L"Can't drop index. Operation is unsupported."},
	    {0, L"Operation is unsupported"}};
	// Compared as a whole, so the order and the number of messages count too.
	EXPECT_EQ(messages.Messages, expected);
	ExpectInternalError([&] { index->FindMatchedImages(nullptr, nullptr); }, "query != nullptr");
}

TEST(GeometricHashIndexTests, RefusedDirectories)
{
	const TestSupport::CTestFolder folder("GeometricHashIndexRefusals");
	const LObj::CUnicodeString directory = folder.Root().wstring();
	{
		const auto index = createIndex();
		index->Initialize(directory);
		index->AddImage(1, L"one", pageImage(8).Ptr());
		index->Close();
	}
	// The intact files, used to make the damaged versions and to restore the directory after each
	// case.
	const std::map<std::string, std::string> stored = filesOf(folder);
	const std::string keys = stored.at("geometricHashKeys.dat");

	// Only the keys file: not an index.
	const TestSupport::CTestFolder keysOnly("GeometricHashIndexKeysOnly");
	keysOnly.Write("geometricHashKeys.dat", keys);
	// With the id files absent Open returns false; it raises an error only when the files are
	// there but cannot be accepted.
	EXPECT_FALSE(createIndex()->Open(keysOnly.Root().wstring()));

	// The TARF index's id files carry version 1.
	std::string tarfIds = stored.at("imagesStringIds.dat");
	// The version is the first byte of the file, so it can be changed in place.
	tarfIds[0] = 1;
	std::string newerKeys = keys;
	newerKeys[0] = 1;
	// Offset 6 follows one byte of version, one of flag and four of parameter. It is the low byte
	// of the count, which is 1 in the intact file.
	std::string unknownImage = keys;
	// The number of images (after the version, the flag and the parameter) claims a second image.
	unknownImage[6] = 2;
	struct CCase
	{
		const char* Name;
		std::string File;
		std::string Bytes;
		const LObj::CError& Error;
	};
	// The garbage is built with an explicit length of 9, because a string made from the literal
	// alone would end at its leading zero byte.
	const CCase cases[] = {
	    {"TARF string ids", "imagesStringIds.dat", tarfIds, LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"newer keys", "geometricHashKeys.dat", newerKeys, LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"truncated keys", "geometricHashKeys.dat", keys.substr(0, keys.size() - 3), LObj::ERR_BAD_ARCHIVE},
	    {"inconsistent keys", "geometricHashKeys.dat", unknownImage, LObj::ERR_BAD_ARCHIVE},
	    {"garbage keys", "geometricHashKeys.dat", std::string("\0\1garbage", 9), LObj::ERR_BAD_ARCHIVE},
	};
	for (const CCase& c : cases) {
		folder.Write(c.File, c.Bytes);
		// Taken after the damage, so the comparison below shows that a refused Open leaves the
		// files as it found them.
		const std::map<std::string, std::string> damaged = filesOf(folder);
		const auto index = createIndex();
		SCOPED_TRACE(c.Name);
		expectArchiveError([&] { index->Open(directory); }, c.Error, folder.Path(c.File));
		EXPECT_EQ(filesOf(folder), damaged);
		// Still closed: it can be initialised.
		ExpectInternalError([&] { index->GetNumberOfImagesInIndex(); }, "open");
		// Restored before the next case, so that exactly one file is damaged at a time.
		folder.Write(c.File, stored.at(c.File));
	}
	const auto index = createIndex();
	// Opens once every file is restored, which shows that the refusals came from the damage.
	ASSERT_TRUE(index->Open(directory));
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), 1);
}

// Each file of a kept index mutated in turn: the index opens or refuses with archive errors, and an
// index that opens lists, adds and searches its images.
TEST(GeometricHashIndexTests, MutatedFilesOfAKeptIndexRaiseOnlyArchiveErrors)
{
	const TestSupport::CTestFolder pristine("GeometricHashIndexPristine");
	{
		const auto index = createIndex();
		index->Initialize(pristine.Root().wstring());
		index->AddImage(3, stringId(3), pageImage(3).Ptr());
		index->AddImage(8, stringId(8), pageImage(8).Ptr());
		// The same picture as image 3, so the files to be mutated also describe a group of
		// identical images.
		index->AddImage(9, stringId(9), pageImage(3).Ptr());
		index->Close();
	}
	const TestSupport::CTestFolder folder("GeometricHashIndexMutated");
	// Made once, outside the lambda, because the lambda runs for every mutation.
	const LObj::CPtr<IImage> added = pageImage(12);
	const auto use = [&] {
		const auto index = createIndex();
		// Not recognising the directory as an index is an accepted outcome as well.
		if (!index->Open(folder.Root().wstring())) {
			return;
		}
		for (const int id : idsOf(*index)) {
			index->GetImageStringId(id);
			LObj::CArray<int> identical;
			index->GetListOfIdenticalImages(id, identical);
		}
		const std::vector<int> ids = idsOf(*index);
		// A mutated file may hold INT_MAX as an id, and adding 1 to that would overflow. The ids
		// ascend, so the last one plus 1 is free.
		if (ids.empty() || ids.back() < INT_MAX) {
			index->AddImage(ids.empty() ? 0 : ids.back() + 1, L"added", added.Ptr());
		}
		// The scores are not compared, since a mutation may change them validly; the search just
		// has to finish without an error.
		scoresOf(*index, pages()[8]);
		pairIdsOf(*index->FindMatchedImages(index.Ptr(), nullptr));
		index->Close();
	};
	for (const auto& [name, original] : filesOf(pristine)) {
		SCOPED_TRACE(name);
		// `name` is captured by an initialiser because C++17 does not allow a structured binding
		// to be captured directly.
		TestSupport::ExpectOnlyNamedErrors({original}, 60,
		                                   [&, name = name](const std::string& bytes) {
			                                   // Rebuilt for each mutation: the previous run may
			                                   // have added an image and saved it on Close, and
			                                   // only the file under test may differ from the
			                                   // pristine ones.
			                                   std::filesystem::remove_all(folder.Root());
			                                   std::filesystem::copy(pristine.Root(), folder.Root());
			                                   folder.Write(name, bytes);
			                                   use();
		                                   },
		                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
	}
}
