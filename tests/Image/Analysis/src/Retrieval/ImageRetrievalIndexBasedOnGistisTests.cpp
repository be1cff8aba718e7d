/*
 * Tests the GIST-based image retrieval index from the outside, on pictures drawn from seeds, so
 * nothing is read from sample files. A vocabulary computed from seeds the tests never store is put
 * in place first; then indices are initialised, filled, searched, closed and reopened through the
 * helpers at the top. The same seed gives the same picture again, which lets a query repeat a
 * stored picture without keeping it. The later tests overwrite bytes of a closed index and check
 * that opening it fails only in the expected ways.
 */
#include "GistVocabulary.h"

#include <GaborFilterBank.h>
#include <ImageRetrievalIndexBasedOnGistis.h>

#include <CheckErrors.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <TestFolder.h>
#include <TestImages.h>

#include <LObj/FileSystem.h>
#include <LObj/Random.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectCheckError;
using TestSupport::ExpectInternalError;

namespace {

// A picture of its own for every seed: a background, rectangles, discs and a line of text.
cv::Mat rendered(uint64_t seed)
{
	// The + 1 keeps seed 0 from giving the engine a zero state, from which a xorshift generator
	// never leaves zero.
	LObj::CXorShift64RandomGeneratorEngine engine(seed * 7919 + 1);
	const auto draw = [&](int range) {
		// Gives 0 to range - 1, so range must be positive.
		return static_cast<int>(engine.Next() % static_cast<uint64_t>(range));
	};
	cv::Mat picture(240 + draw(80), 320 + draw(160), CV_8UC1, cv::Scalar(draw(256)));
	// Three rectangles and three discs alternate. A corner may lie near the edge and the shape run
	// past it; OpenCV clips what falls outside the picture.
	for (int i = 0; i < 6; i++) {
		const cv::Point corner(draw(picture.cols), draw(picture.rows));
		const cv::Size size(10 + draw(picture.cols / 2), 10 + draw(picture.rows / 2));
		if (i % 2 == 0) {
			cv::rectangle(picture, cv::Rect(corner, size), cv::Scalar(draw(256)), cv::FILLED);
		} else {
			cv::circle(picture, corner, size.width / 2, cv::Scalar(draw(256)), cv::FILLED);
		}
	}
	// The text holds the seed. Its baseline lies between 30 and rows - 11, for example 30 to 229
	// in a picture of 240 rows.
	cv::putText(picture, "page " + std::to_string(seed),
	            cv::Point(draw(picture.cols / 2), 30 + draw(picture.rows - 40)), cv::FONT_HERSHEY_SIMPLEX,
	            1.0 + draw(3) * 0.5, cv::Scalar(draw(256)), 2);
	return picture;
}

LObj::CPtr<IImage> renderedImage(uint64_t seed)
{
	return TestImages::GrayImage(rendered(seed));
}

// The GIST descriptors of a few pictures none of the tests stores.
std::vector<std::vector<float>> gistWords()
{
	const LObj::CPtr<IGaborFilterBankBuilder> builder = LObj::CheckedCast<IGaborFilterBankBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.GaborFilterBankBuilder"));
	const CGistDescriptorParams params{
	    builder->BuildFromFrequencyRange(0.05, 6.0, 9, 8).Ptr(), {256, 256}, {4, 4}};
	const LObj::CPtr<IGistDescriptorCalculator> calculator = LObj::CheckedCast<IGistDescriptorCalculator>(
	    LObj::DoCreateObject(L"Image.Analysis.GistDescriptorCalculator"));
	std::vector<std::vector<float>> words;
	// Seeds 1000 to 1003 give four words, far from the seeds 0 to 29 that fill uses, so no stored
	// picture is itself a word.
	for (uint64_t seed = 1000; seed < 1004; seed++) {
		calculator->SetImage(renderedImage(seed).Ptr());
		LObj::CArray<double> values;
		calculator->GetDescriptor(params, values);
		// The calculator delivers doubles, while the vocabulary takes floats; the range
		// constructor narrows them one by one.
		words.emplace_back(values.begin(), values.end());
	}
	return words;
}

const std::vector<std::vector<float>>& sharedGistWords()
{
	// A function-local static, so the descriptors are computed once per process, at the first test
	// that asks for them.
	static const std::vector<std::vector<float>> words = gistWords();
	return words;
}

LObj::CPtr<IImageRetrievalIndex> newIndex()
{
	return LObj::CheckedCast<IImageRetrievalIndex>(
	    LObj::DoCreateObject(L"Image.Analysis.ImageRetrievalIndexBasedOnGistis"));
}

std::vector<CMatchedImage> find(const IImageRetrievalIndex& index, const IImage* image)
{
	LObj::CArray<CMatchedImage> matches;
	index.FindMatchedImages(image, matches);
	return std::vector<CMatchedImage>(matches.begin(), matches.end());
}

std::vector<int> identicalTo(const IImageRetrievalIndex& index, int imageId)
{
	LObj::CArray<int> ids;
	index.GetListOfIdenticalImages(imageId, ids);
	return std::vector<int>(ids.begin(), ids.end());
}

class CRecordingCallback : public IImageRetrievalIndexCallback
{
public:
	// Mutable because ReportMessage is const in the interface and still has to record.
	mutable std::vector<std::pair<double, LObj::CUnicodeString>> Reports;
	void ReportMessage(double progress, const LObj::CUnicodeString& message) const override
	{
		Reports.emplace_back(progress, message);
	}
};

constexpr int storedCount = 30;

// 30 pictures under ids 10, 20, …, and the first again under 999.
void fill(IImageRetrievalIndex& index)
{
	for (int i = 0; i < storedCount; i++) {
		index.AddImage(10 * (i + 1), LObj::UnicodeStr("picture " + std::to_string(i)),
		               renderedImage(i).Ptr());
	}
	// The same pixels as id 10. The other ids end at 300, so 999 is both the highest id and the
	// last one added.
	index.AddImage(999, L"the first again", renderedImage(0).Ptr());
}

} // namespace

// Answers are taken from the index before it is closed and compared, match by match, with those of
// a second object that opens the same folder.
TEST(ImageRetrievalIndexBasedOnGistisTests, ReopenedIndexAnswersAsBefore)
{
	const CGistVocabularyFolder folder("GistIndexReopened", sharedGistWords());
	const TestSupport::CTestFolder directory("GistIndexDirectory");
	const LObj::CUnicodeString path = directory.Root().wstring();
	std::vector<std::vector<CMatchedImage>> answers;
	{
		const auto index = newIndex();
		index->Initialize(path);
		fill(*index);
		// The second copy of picture 0 counts as an image but not as a unique one: 31 against 30.
		EXPECT_EQ(index->GetNumberOfImagesInIndex(), storedCount + 1);
		EXPECT_EQ(index->GetNumberOfUniqueImagesInIndex(), storedCount);
		EXPECT_TRUE(index->HasSearchIndex());
		for (int i = 0; i < storedCount; i += 3) {
			answers.push_back(find(*index, renderedImage(i).Ptr()));
		}
		// Closing comes before the file checks and the reopening, both of which need the finished
		// files on disk.
		index->Close();
	}
	for (const char* name :
	     {"gist.dat", "imagesStringIdsFileName.dat", "imagesHashesFileName.dat", "gistis.dat"}) {
		EXPECT_TRUE(LObj::FileSystem::AccessFile(directory.Path(name))) << name;
	}

	const auto reopened = newIndex();
	ASSERT_TRUE(reopened->Open(path));
	EXPECT_EQ(reopened->GetNumberOfImagesInIndex(), storedCount + 1);
	EXPECT_EQ(reopened->GetNumberOfUniqueImagesInIndex(), storedCount);
	EXPECT_EQ(reopened->GetImageStringId(20), L"picture 1");
	// The list leaves out the image asked about: 10 yields 999 alone.
	EXPECT_EQ(identicalTo(*reopened, 10), (std::vector<int>{999}));
	LObj::CArray<int> ids;
	reopened->GetImagesInIndex(ids);
	ASSERT_EQ(ids.Size(), storedCount + 1);
	EXPECT_EQ(ids.Last(), 999);
	// Here q numbers the stored answers while i steps by three, so picture 6 is compared with
	// answers[2].
	for (int i = 0, q = 0; i < storedCount; i += 3, q++) {
		const std::vector<CMatchedImage> matches = find(*reopened, renderedImage(i).Ptr());
		ASSERT_EQ(matches.size(), answers[q].size());
		// The stored picture first, with score 1; its copy under 999 adds no descriptor of its own.
		EXPECT_EQ(matches[0].ImageId, 10 * (i + 1));
		EXPECT_EQ(matches[0].Score, 1.0);
		for (size_t k = 0; k < matches.size(); k++) {
			EXPECT_EQ(matches[k].ImageId, answers[q][k].ImageId);
			// In this index the field carries the rank of the match, 0 for the best, and not a
			// number of points.
			EXPECT_EQ(matches[k].MatchedPointsCount, static_cast<int>(k));
			// Compared exactly, with no tolerance: storing and loading the descriptors must not
			// change a score by even one bit.
			EXPECT_EQ(matches[k].Score, answers[q][k].Score);
			EXPECT_NE(matches[k].ImageId, 999);
		}
	}
	reopened->Close();
	// An index kept in a folder is no longer open after Close, so even a plain count is refused.
	ExpectInternalError([&] { reopened->GetNumberOfImagesInIndex(); }, "isOpen");
}

// Re-compressed and slightly cropped copies find their picture among the first three.
TEST(ImageRetrievalIndexBasedOnGistisTests, FindsAlteredCopiesOfStoredPictures)
{
	const CGistVocabularyFolder folder("GistIndexAltered", sharedGistWords());
	const auto index = newIndex();
	index->Initialize(LObj::CUnicodeString());
	fill(*index);
	for (int i = 0; i < storedCount; i += 2) {
		SCOPED_TRACE(testing::Message() << "picture " << i);
		const cv::Mat picture = rendered(i);
		std::vector<unsigned char> jpeg;
		// Quality 40 is clearly lossy, so the decoded picture differs from the stored one in its
		// pixels but not in its layout.
		cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 40});
		const cv::Mat recompressed = cv::imdecode(jpeg, cv::IMREAD_GRAYSCALE);
		const int dx = picture.cols / 40;
		const int dy = picture.rows / 40;
		// Cuts a fortieth from each side: a picture of 320 by 240 loses 8 columns left and right
		// and 6 rows above and below, leaving 304 by 228. The clone gives the crop continuous
		// pixels of its own instead of a view with the row stride of the whole picture.
		const cv::Mat cropped =
		    picture(cv::Rect(dx, dy, picture.cols - 2 * dx, picture.rows - 2 * dy)).clone();
		for (const cv::Mat& copy : {recompressed, cropped}) {
			const std::vector<CMatchedImage> matches = find(*index, TestImages::GrayImage(copy).Ptr());
			std::vector<int> firstThree;
			// The bound handles answers of fewer than three matches; an empty answer leaves the
			// list empty and fails the check below.
			for (size_t k = 0; k < std::min<size_t>(3, matches.size()); k++) {
				firstThree.push_back(matches[k].ImageId);
			}
			EXPECT_NE(std::find(firstThree.begin(), firstThree.end(), 10 * (i + 1)), firstThree.end());
		}
	}
	// An index in memory writes nothing on Close and stays open.
	index->Close();
	EXPECT_EQ(index->GetNumberOfImagesInIndex(), storedCount + 1);
	// Since Close left the index open, it cannot be initialised a second time.
	ExpectInternalError([&] { index->Initialize(LObj::CUnicodeString()); }, "!isOpen");
}

// Uses one index as the set of queries for another. Both hold the same four pictures, under ids 0
// to 3 in one and 100 to 103 in the other, so an id tells which side it came from.
TEST(ImageRetrievalIndexBasedOnGistisTests, SearchesAnotherIndexWithProgressUpTo90)
{
	const CGistVocabularyFolder folder("GistIndexOther", sharedGistWords());
	const auto stored = newIndex();
	stored->Initialize(LObj::CUnicodeString());
	const auto queries = newIndex();
	queries->Initialize(LObj::CUnicodeString());
	for (int i = 0; i < 4; i++) {
		stored->AddImage(i, L"stored", renderedImage(i).Ptr());
		queries->AddImage(100 + i, L"query", renderedImage(i).Ptr());
	}
	CRecordingCallback callback;
	const LObj::CPtr<IMatchedImagesPairs> pairs = stored->FindMatchedImages(queries.Ptr(), &callback);
	std::vector<std::pair<int, int>> firsts;
	int count = 0;
	for (CMatchedImages pair = pairs->GetNextMatchedImagesPair(); !pair.IsEndMarker();
	     pair = pairs->GetNextMatchedImagesPair()) {
		// Rank 0 marks the best match of a query, which has to be the same picture with the full
		// score.
		if (pair.MatchedPointsCount == 0) {
			firsts.emplace_back(pair.ImageIdInQuery, pair.ImageIdInIndex);
			EXPECT_EQ(pair.Score, 1.0);
		}
		count++;
	}
	EXPECT_EQ(firsts, (std::vector<std::pair<int, int>>{{100, 0}, {101, 1}, {102, 2}, {103, 3}}));
	ASSERT_FALSE(callback.Reports.empty());
	for (const auto& [progress, message] : callback.Reports) {
		EXPECT_GE(progress, 0);
		EXPECT_LE(progress, 90);
	}
	// The search ends at 90, and its last message states the number of pairs, which must agree
	// with the pairs counted in the loop above.
	EXPECT_EQ(callback.Reports.back().first, 90);
	EXPECT_EQ(callback.Reports.back().second,
	          LObj::UnicodeStr("Search in inverse index done. Collecting data for all image pairs, " +
	                           std::to_string(count) + " matched paris found\n"));

	// Texts of what a GIST index does not do.
	callback.Reports.clear();
	stored->BuildSearchIndex(&callback);
	stored->DropSearchIndex(&callback);
	EXPECT_TRUE(stored->AreIndexTablesSorted());
	// FindDuplicates reports its message first and then raises, which is why three reports are
	// expected below although one of the calls fails.
	ExpectInternalError([&] { stored->FindDuplicates(&callback); }, "duplicates");
	ASSERT_EQ(callback.Reports.size(), 3u);
	EXPECT_EQ(callback.Reports[0], std::make_pair(100.0, LObj::CUnicodeString(L"Index already exists")));
	EXPECT_EQ(callback.Reports[1],
	          std::make_pair(100.0, LObj::CUnicodeString(L"Can't drop index. Operation is unsupported.")));
	EXPECT_EQ(callback.Reports[2], std::make_pair(0.0, LObj::CUnicodeString(L"Operation is unsupported")));

	// A never initialised object has no search index to search with.
	ExpectInternalError([&] { newIndex()->FindMatchedImages(queries.Ptr(), nullptr); },
	                    "searchIndex != nullptr");
}

TEST(ImageRetrievalIndexBasedOnGistisTests, OpenRefusesMissingAndDamagedFiles)
{
	const CGistVocabularyFolder folder("GistIndexDamaged", sharedGistWords());
	const TestSupport::CTestFolder directory("GistIndexDamagedDirectory");
	const LObj::CUnicodeString path = directory.Root().wstring();
	{
		const auto index = newIndex();
		index->Initialize(path);
		index->AddImage(1, L"one", renderedImage(1).Ptr());
		index->Close();
	}
	// A missing folder is an ordinary false, whereas damaged content raises an error.
	EXPECT_FALSE(newIndex()->Open(directory.Path("missing")));

	struct CCase
	{
		const char* File;
		// The bytes to write over the start of the file.
		std::string Bytes;
		const LObj::CError* Error;
	};
	// Lays the values out as they stand in memory, four bytes each, so {0, 4} becomes eight bytes.
	const auto int32s = [](std::initializer_list<int32_t> values) {
		std::string bytes;
		for (const int32_t value : values) {
			bytes.append(reinterpret_cast<const char*>(&value), 4);
		}
		return bytes;
	};
	// As the cases show, "gist.dat" begins with grid columns, grid rows, width, height and the
	// number of filters. A height of 250 fails because 250 / 4 leaves a remainder of 2. In the
	// last case the explicit length 2 is needed, since a string built from the literal alone would
	// stop at its first zero byte.
	const CCase cases[] = {
	    {"gist.dat", int32s({4, 4, 256, 256, -1}), &LObj::ERR_BAD_ARCHIVE}, // a negative filter count
	    {"gist.dat", int32s({0, 4}), &LObj::ERR_BAD_ARCHIVE},               // no grid columns
	    {"gist.dat", int32s({4, 4, 256, 250}), &LObj::ERR_BAD_ARCHIVE}, // rows that do not divide the height
	    {"gist.dat", int32s({4, 4, 256, 256, 0}), &LObj::ERR_BAD_ARCHIVE}, // no filters
	    {"imagesStringIdsFileName.dat", std::string(1, '\x02'), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"gistis.dat", std::string(1, '\x01'), &LObj::ERR_BAD_ARCHIVE_VERSION},
	    {"gistis.dat", std::string("\x00\x00", 2), &LObj::ERR_BAD_ARCHIVE}, // not initialised
	};
	for (const CCase& c : cases) {
		SCOPED_TRACE(testing::Message() << c.File << " " << c.Error->MessageId());
		const std::string good = directory.Read(c.File);
		std::string bad = good;
		// Replaces as many bytes as it writes, so the file keeps its length and only its start is
		// wrong.
		bad.replace(0, c.Bytes.size(), c.Bytes);
		directory.Write(c.File, bad);
		const auto index = newIndex();
		// The error must also name the file at fault, not just the folder.
		ExpectCheckError([&] { index->Open(path); }, *c.Error, directory.Path(c.File));
		ExpectInternalError([&] { index->GetNumberOfImagesInIndex(); }, "isOpen");
		// A refused Open must leave the damaged file as it was.
		EXPECT_EQ(directory.Read(c.File), bad);
		// Puts the good bytes back, so that the next case meets exactly one damaged file.
		directory.Write(c.File, good);
	}

	// Without "gistis.dat" the index does not open.
	LObj::FileSystem::Remove(directory.Path("gistis.dat"));
	const auto index = newIndex();
	EXPECT_FALSE(index->Open(path));
	ExpectInternalError([&] { index->HasSearchIndex(); }, "isOpen");
}

// Each file of a kept index mutated in turn: the index opens or refuses with archive errors, and an
// index that opens lists, adds and searches its pictures.
TEST(ImageRetrievalIndexBasedOnGistisTests, MutatedFilesOfAKeptIndexRaiseOnlyArchiveErrors)
{
	const CGistVocabularyFolder vocabulary("GistIndexMutatedVocabulary", sharedGistWords());
	const TestSupport::CTestFolder pristine("GistIndexPristine");
	{
		const auto index = newIndex();
		index->Initialize(pristine.Root().wstring());
		index->AddImage(3, L"three", renderedImage(3).Ptr());
		index->AddImage(8, L"eight", renderedImage(8).Ptr());
		index->AddImage(9, L"three again", renderedImage(3).Ptr());
		index->Close();
	}
	const TestSupport::CTestFolder directory("GistIndexMutated");
	const LObj::CPtr<IImage> added = renderedImage(12);
	const LObj::CPtr<IImage> query = renderedImage(8);
	const auto use = [&] {
		const auto index = newIndex();
		// False is an accepted outcome for a mutated file; errors travel out of the lambda to the
		// caller that checks their kind.
		if (!index->Open(directory.Root().wstring())) {
			return;
		}
		LObj::CArray<int> ids;
		index->GetImagesInIndex(ids);
		for (const int id : ids) {
			index->GetImageStringId(id);
			identicalTo(*index, id);
		}
		// The new id follows the last listed one: 3, 8, 9 gives 10, and an empty index gets 0. A
		// mutated file may hold INT_MAX as an id, and adding 1 to that would overflow.
		if (ids.IsEmpty() || ids.Last() < INT_MAX) {
			index->AddImage(ids.IsEmpty() ? 0 : ids.Last() + 1, L"added", added.Ptr());
		}
		find(*index, query.Ptr());
		index->Close();
	};
	for (const char* name :
	     {"gist.dat", "imagesStringIdsFileName.dat", "imagesHashesFileName.dat", "gistis.dat"}) {
		SCOPED_TRACE(name);
		TestSupport::ExpectOnlyNamedErrors({pristine.Read(name)}, 60,
		                                   [&](const std::string& bytes) {
			                                   // The folder is rebuilt for every mutation, because
			                                   // use() adds an image and closes the index, which
			                                   // changes the files. It is removed first since copy
			                                   // without options fails on files that already exist.
			                                   std::filesystem::remove_all(directory.Root());
			                                   std::filesystem::copy(pristine.Root(), directory.Root());
			                                   directory.Write(name, bytes);
			                                   use();
		                                   },
		                                   {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
	}
}
