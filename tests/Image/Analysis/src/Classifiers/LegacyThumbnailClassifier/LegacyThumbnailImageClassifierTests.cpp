/*
 * Checks the legacy thumbnail path end to end: a black-and-white page becomes a small square
 * thumbnail, training reduces the thumbnails of a class to a few cluster images, and scoring
 * compares a new thumbnail with them. The helpers build flat gray thumbnails and hand-made
 * patterns, so distances and confidences can be worked out on paper, while real pages are checked
 * against a slow reference calculation. Further tests store and load patterns in two archive
 * forms, feed in damaged bytes, and drive trainer and classifier through their registered
 * interfaces, where a pattern is trained first and then given to a classifier once.
 */
#include "LegacyThumbnailImageClassifier.h"
#include "StretchedImageClassifier.h"

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <MutationFuzzer.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <functional>
#include <vector>

using namespace Image;
using TestSupport::ExpectInternalError;

namespace {

using CResult = IThumbnailImageClassifier::CResult;

cv::Mat thumbnailPixels(const LObj::CPtr<const IImage>& thumbnail)
{
	return TestImages::MatOf(thumbnail.Ptr());
}

// The thumbnail by brute force: the page padded to a square as the legacy family pads it, then each
// pixel the rounded share of black in its window, counted pixel by pixel.
cv::Mat bruteForceThumbnail(const cv::Mat& mask)
{
	// The longer side sets the square. A 2001 x 1000 page gives side 2001 and extra 1001, split
	// into 500 lines above and 501 below, so an odd line goes to the bottom or to the right.
	const int side = std::max(mask.cols, mask.rows);
	const int extra = side - std::min(mask.cols, mask.rows);
	cv::Mat square;
	// The border arguments run top, bottom, left, right, so a tall page is widened and a wide one
	// is heightened. A square page takes the second branch with no padding at all.
	if (mask.cols < mask.rows) {
		cv::copyMakeBorder(mask, square, 0, 0, extra / 2, extra - extra / 2, cv::BORDER_CONSTANT,
		                   cv::Scalar(0));
	} else {
		cv::copyMakeBorder(mask, square, extra / 2, extra - extra / 2, 0, 0, cv::BORDER_CONSTANT,
		                   cv::Scalar(0));
	}
	// The output side comes from the classifier's own function, so this reference checks the pixel
	// values independently but not the choice of side; the table of pages in the first test checks
	// that.
	const int n = CStretchedImageClassifier::CalculateStretchedDimension(side);
	// The window is 5/4 of the step side / n, rounded up, so neighbouring windows overlap. Side
	// 600 with n = 50 gives (3000 + 199) / 200 = 15, and side 3000 with n = 100 gives 37.5, hence
	// 38.
	const int window = (5 * side + 4 * n - 1) / (4 * n);
	// Exclusive end of each window, shared by rows and columns because the page is square by now.
	// The first is the window itself and the last is the side, so the windows reach both edges
	// without leaving the image.
	std::vector<int> ends(n);
	for (int i = 0; i < n; i++) {
		// window + round(i (side − window) / (n − 1)), halves up
		const double exact = static_cast<double>(i) * (side - window) / (n - 1);
		// The tiny addend keeps a half that floating point leaves just below .5 from being rounded
		// down.
		ends[i] = window + static_cast<int>(std::floor(exact + 0.5 + 1e-9));
	}
	cv::Mat thumbnail(n, n, CV_8U);
	for (int r = 0; r < n; r++) {
		for (int j = 0; j < n; j++) {
			// Column j picks the horizontal position and row r the vertical one; each box starts
			// one window before its end.
			const cv::Rect box(ends[j] - window, ends[r] - window, window, window);
			const int black = cv::countNonZero(square(box));
			thumbnail.at<uint8_t>(r, j) =
			    static_cast<uint8_t>((255 * black + window * window / 2) / (window * window));
		}
	}
	return thumbnail;
}

// The size test has to come first: OpenCV raises an error when matrices of different sizes are
// compared, and the short circuit turns that case into a plain false.
bool same(const cv::Mat& a, const cv::Mat& b)
{
	return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

// A flat image makes distances easy to predict: two of side 50 whose levels differ by d are 2500 d
// apart.
LObj::CPtr<const IImage> grayThumbnail(int side, int level)
{
	return TestImages::GrayImage(side, side, [level](int, int) { return level; }).Ptr();
}

// A pattern of hand-made classes.
LObj::CPtr<CThumbnailImageTrainingResult>
patternOf(const std::vector<std::pair<int, std::vector<LObj::CPtr<const IImage>>>>& classes)
{
	// Bypasses training, so the cluster images are exactly the given ones, including classes with
	// none. Class results keep the order of the argument, which lets tests address them by
	// position.
	const LObj::CPtr<CThumbnailImageTrainingResult> pattern = new CThumbnailImageTrainingResult();
	for (const auto& [classId, images] : classes) {
		LObj::CArray<CThumbnailImageTrainingResultForClass::CClusterImage> clusterImages;
		for (const auto& image : images) {
			clusterImages.Add({image});
		}
		pattern->GetClassResultsRW().Add(
		    std::make_unique<CThumbnailImageTrainingResultForClass>(classId, std::move(clusterImages)));
	}
	return pattern;
}

LObj::CPtr<CThumbnailImageTrainingResult>
train(const std::vector<std::pair<int, std::vector<LObj::CPtr<const IImage>>>>& classes)
{
	// Sized once and not grown afterwards, because the pointers collected below refer to its
	// elements and a reallocation would leave them dangling. It also has to outlive the call to
	// Train.
	std::vector<CTrainingImagesForClass> training(classes.size());
	LObj::CArray<const CTrainingImagesForClass*> pointers;
	for (size_t i = 0; i < classes.size(); i++) {
		training[i].ClassId = classes[i].first;
		for (const auto& image : classes[i].second) {
			training[i].Thumbnails.Add(image);
		}
		pointers.Add(&training[i]);
	}
	return CStretchedImageClassifier().Train(pointers);
}

// The index is the position of the class in the pattern, not its class id.
std::vector<cv::Mat> clusterImagesOf(const CThumbnailImageTrainingResult& pattern, int index)
{
	std::vector<cv::Mat> images;
	for (const auto& image : pattern.GetClassResults()[index]->GetClusterImages()) {
		images.push_back(TestImages::MatOf(image.Image.Ptr()));
	}
	return images;
}

} // namespace

// Each expected side is listed by hand, and the pixels are compared with the reference. The pages
// cover tall, square and wide shapes, and two of them have an odd amount of padding.
TEST(LegacyThumbnailTests, PagesBecomeStretchedThumbnailsOfTheirSquare)
{
	// A page whose longer side is 500 is too small for a thumbnail. The answer is a null pointer
	// and not an error, so callers have to test for it.
	EXPECT_EQ(createThumbnailImage(TestImages::FromMask(cv::Mat(500, 300, CV_8U, cv::Scalar(0))).Ptr()),
	          nullptr);
	const struct
	{
		int Width;
		int Height;
		int Side;
	} pages[] = {{400, 600, 50}, {600, 600, 50}, {2000, 3000, 100}, {3001, 2000, 100}, {2001, 1000, 100}};
	unsigned seed = 1;
	for (const auto& page : pages) {
		// A new seed for each page gives each its own noise. At a density strictly between none
		// and full, a window shifted by one pixel tends to change the count and so shows up in the
		// comparison.
		const cv::Mat mask = TestImages::RandomMask(page.Width, page.Height, 0.3, seed++);
		const LObj::CPtr<const IImage> thumbnail = createThumbnailImage(TestImages::FromMask(mask).Ptr());
		ASSERT_NE(thumbnail, nullptr);
		EXPECT_EQ(thumbnail->GetImageInfo()->GetWidth(), page.Side);
		EXPECT_TRUE(same(thumbnailPixels(thumbnail), bruteForceThumbnail(mask)))
		    << page.Width << " x " << page.Height;
	}
	// Black and white pages; a black block at the bottom right of a wide page lands in the bottom
	// right pixels (the odd line goes to the bottom).
	const cv::Mat black(600, 600, CV_8U, cv::Scalar(255));
	EXPECT_EQ(
	    cv::countNonZero(thumbnailPixels(createThumbnailImage(TestImages::FromMask(black).Ptr())) != 255), 0);
	EXPECT_EQ(cv::countNonZero(thumbnailPixels(createThumbnailImage(TestImages::WhiteImage(600, 700).Ptr()))),
	          0);
	// A gray page and a null page are broken preconditions and raise internal errors, unlike the
	// small page above, which is ordinary input.
	ExpectInternalError(
	    [] { createThumbnailImage(TestImages::GrayImage(600, 600, [](int, int) { return 0; }).Ptr()); },
	    "IF_BlackAndWhite");
	ExpectInternalError([] { createThumbnailImage(nullptr); }, "image != nullptr");
}

TEST(LegacyThumbnailTests, ClustersMergeClosestFirstWithinTheirClassDownToFivePerClass)
{
	// Two classes of five: no merge at all, however alike.
	std::vector<LObj::CPtr<const IImage>> five(5, grayThumbnail(50, 10));
	// The limit counts per class: ten thumbnails in total stay ten because neither class has more
	// than five.
	const auto ten = train({{1, five}, {2, five}});
	EXPECT_EQ(clusterImagesOf(*ten, 0).size() + clusterImagesOf(*ten, 1).size(), 10u);
	// Seven equal thumbnails: exactly two merges.
	const auto seven = train({{3, std::vector<LObj::CPtr<const IImage>>(7, grayThumbnail(50, 10))}});
	EXPECT_EQ(clusterImagesOf(*seven, 0).size(), 5u);
	// Sides 50 and 100 never merge together.
	std::vector<LObj::CPtr<const IImage>> mixed(4, grayThumbnail(50, 10));
	mixed.insert(mixed.end(), 3, grayThumbnail(100, 10));
	// Seven thumbnails have to lose two, and the merges may fall on either side, so only the total
	// of five and the survival of both sides are fixed. Merging equal images has to keep their
	// level of 10.
	const auto sides = train({{4, mixed}});
	int fifty = 0;
	int hundred = 0;
	for (const cv::Mat& image : clusterImagesOf(*sides, 0)) {
		(image.cols == 50 ? fifty : hundred)++;
		EXPECT_EQ(cv::countNonZero(image != 10), 0);
	}
	EXPECT_EQ(fifty + hundred, 5);
	EXPECT_GE(fifty, 1);
	EXPECT_GE(hundred, 1);
	// Merges stay within a class even where another class holds the closer pair: six of 10 and six
	// of 11 (distance 2500 between the classes, 0 within them) keep their own levels.
	const auto classes = train({{5, std::vector<LObj::CPtr<const IImage>>(6, grayThumbnail(50, 10))},
	                            {6, std::vector<LObj::CPtr<const IImage>>(6, grayThumbnail(50, 11))}});
	// Position c holds the images of level 10 + c. One merge across the classes would mix the
	// levels and leave pixels that differ from the expected one.
	for (int c = 0; c < 2; c++) {
		for (const cv::Mat& image : clusterImagesOf(*classes, c)) {
			EXPECT_EQ(cv::countNonZero(image != 10 + c), 0) << c;
		}
	}
	EXPECT_EQ(clusterImagesOf(*classes, 0).size() + clusterImagesOf(*classes, 1).size(), 10u);
}

TEST(LegacyThumbnailTests, ConfidenceFallsWithTheDistanceToTheNearestClusterImage)
{
	// Class 2 holds images of both sides and class 3 holds none, so the cases also show that a
	// class without a comparable image scores 0 and still keeps its place in the result.
	const LObj::CPtr<CThumbnailImageTrainingResult> pattern = patternOf(
	    {{1, {grayThumbnail(50, 0)}}, {2, {grayThumbnail(100, 0), grayThumbnail(50, 100)}}, {3, {}}});
	// The distance is the sum of absolute pixel differences. Level 16 is 16 × 2500 = 40000 from
	// class 1, half of the 80000 threshold, hence 50; from class 2's level 100 it is 84 × 2500 =
	// 210000, hence 0.
	const struct
	{
		LObj::CPtr<const IImage> Thumbnail;
		std::vector<int> Confidences;
	} cases[] = {
	    {grayThumbnail(50, 16), {50, 0, 0}},  // 40000 from class 1
	    {grayThumbnail(50, 32), {0, 0, 0}},   // 80000: the threshold itself
	    {grayThumbnail(50, 0), {100, 0, 0}},  // class 2's 50 image is 250000 away
	    {grayThumbnail(100, 0), {0, 100, 0}}, // scored against the 100 image only
	    {grayThumbnail(60, 0), {0, 0, 0}},    // no threshold for side 60
	    {grayThumbnail(50, 84), {0, 50, 0}},  // 40000 from class 2's 50 image
	};
	for (const auto& test : cases) {
		LObj::CArray<int> confidences;
		CStretchedImageClassifier().Classify(pattern.Ptr(), test.Thumbnail.Ptr(), confidences);
		EXPECT_EQ(std::vector<int>(confidences.begin(), confidences.end()), test.Confidences);
	}
	// 80001 is beyond the threshold too.
	const LObj::CPtr<const IImage> beyond =
	    TestImages::GrayImage(50, 50, [](int x, int y) { return x == 0 && y == 0 ? 33 : 32; }).Ptr();
	// One pixel of 33 among 2499 of 32 makes 79968 + 33 = 80001, the smallest step past the
	// threshold. It must give 0 and not a negative value.
	LObj::CArray<int> confidences;
	CStretchedImageClassifier().Classify(pattern.Ptr(), beyond.Ptr(), confidences);
	EXPECT_EQ(confidences[0], 0);
}

TEST(LegacyThumbnailTests, ArchivesInBothFormsAndTheirFaults)
{
	// One class with both sides and one empty class, so the round trip covers a count of zero as
	// well as several images.
	const LObj::CPtr<CThumbnailImageTrainingResult> pattern =
	    patternOf({{7, {grayThumbnail(50, 3), grayThumbnail(100, 4)}}, {9, {}}});
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*pattern, L"legacy.pat");
	CThumbnailImageTrainingResult loaded;
	TestSupport::LoadFromBytes(loaded, bytes, L"legacy.pat");
	ASSERT_EQ(loaded.GetClassResults().Size(), 2);
	EXPECT_EQ(loaded.GetClassResults()[0]->GetClassId(), 7);
	EXPECT_EQ(loaded.GetClassResults()[1]->GetClassId(), 9);
	EXPECT_TRUE(same(clusterImagesOf(loaded, 0)[1], clusterImagesOf(*pattern, 0)[1]));
	EXPECT_TRUE(clusterImagesOf(loaded, 1).empty());

	// The services write single images and regions into archives built by hand, which allows
	// counts, indices and ids that storing a real pattern would not produce.
	const auto services = LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	// Archives written by hand: the slots (index, then the body), closed by the slot count.
	const auto archive = [&](bool versioned, int count,
	                         const std::vector<std::pair<int, std::function<void(LObj::CArchive&)>>>& slots) {
		// Only the versioned form begins with a small value of 0; the older form starts directly
		// with the count. Both end with the count again, where a further slot index would
		// otherwise stand.
		LObj::CMemoryFile file(L"legacy.pat");
		LObj::CArchive out(&file, LObj::CArchive::store);
		if (versioned) {
			out.WriteSmallValue(0);
		}
		out << int32_t{count};
		for (const auto& [index, body] : slots) {
			out << int32_t{index};
			body(out);
		}
		out << int32_t{count};
		// Closed before the buffer is taken, so that everything written has reached the file.
		out.Close();
		return std::vector<unsigned char>(file.GetBuffer().begin(), file.GetBuffer().end());
	};
	// The returned function runs after this one has returned, so the two numbers are captured by
	// value; the services live in the test and may be held by reference. With images = −1 the loop
	// writes nothing and only the bad count remains.
	const auto current = [&](int classId, int images) {
		return [&services, classId, images](LObj::CArchive& out) {
			out << int32_t{classId} << int32_t{images};
			for (int i = 0; i < images; i++) {
				services->WriteImage(out, grayThumbnail(50, i).Ptr(), 1);
			}
		};
	};
	// No class id is written here, and each image is followed by a region that the loader has to
	// read past to find the next image.
	const auto older = [&](int images) {
		return [&services, images](LObj::CArchive& out) {
			out << int32_t{images};
			for (int i = 0; i < images; i++) {
				services->WriteImage(out, grayThumbnail(50, i).Ptr(), 1);
				services->WriteRegion(out, TestImages::RectRegion(LObj::CRect(0, 0, 5, 5)).Ptr());
			}
		};
	};
	// The older form: slot i is class i, the regions are dropped.
	{
		// The slot with no images in the middle checks that an empty class keeps its position, and
		// with it its id.
		const std::vector<unsigned char> old =
		    archive(false, 3, {{0, older(2)}, {1, older(0)}, {2, older(1)}});
		LObj::CMemoryFile file(old.data(), static_cast<int>(old.size()), L"old.pat");
		LObj::CArchive in(&file, LObj::CArchive::load);
		CThumbnailImageTrainingResult fromOld;
		fromOld.LoadNoVersion(in);
		ASSERT_EQ(fromOld.GetClassResults().Size(), 3);
		for (int i = 0; i < 3; i++) {
			EXPECT_EQ(fromOld.GetClassResults()[i]->GetClassId(), i);
		}
		EXPECT_EQ(clusterImagesOf(fromOld, 0).size(), 2u);
		EXPECT_EQ(clusterImagesOf(fromOld, 2).size(), 1u);
	}
	const struct
	{
		std::vector<unsigned char> Bytes;
		bool Versioned;
		const char* Error;
	} refused[] = {
	    {archive(true, 1, {{0, current(1, -1)}}), true, "ERR_BAD_ARCHIVE"},
	    {archive(true, 2, {{1, current(1, 1)}}), true, "ERR_BAD_ARCHIVE"},  // slot 0 skipped
	    {archive(true, 1, {{0, current(-1, 1)}}), true, "ERR_BAD_ARCHIVE"}, // class id −1
	    {archive(false, 1, {{0, older(-1)}}), false, "ERR_BAD_ARCHIVE"},
	    {archive(false, 2, {{1, older(1)}}), false, "ERR_BAD_ARCHIVE"},
	};
	for (const auto& test : refused) {
		LObj::CMemoryFile file(test.Bytes.data(), static_cast<int>(test.Bytes.size()), L"bad.pat");
		LObj::CArchive in(&file, LObj::CArchive::load);
		// Caught by hand and not with EXPECT_THROW, because the message id and the archive name
		// carried by the error are checked too.
		try {
			test.Versioned ? loaded.Serialize(in) : loaded.LoadNoVersion(in);
			ADD_FAILURE() << "loaded";
		} catch (const LObj::CCheckError& error) {
			EXPECT_EQ(error.MessageId(), test.Error);
			EXPECT_EQ(error.Param(0), L"bad.pat");
		}
		// A failed load must leave the object as it was. The same object is used for each refused
		// archive, so a partial load would show here.
		EXPECT_EQ(loaded.GetClassResults().Size(), 2);
	}
	std::vector<unsigned char> newer = bytes;
	// The first byte is the version, 0 in what is stored today, so 1 stands for a form this loader
	// does not know.
	newer[0] = 1;
	EXPECT_THROW(TestSupport::LoadFromBytes(loaded, newer, L"legacy.pat"), LObj::CCheckError);
	// Every truncation is an error, and the pattern stays.
	for (size_t length = 0; length < bytes.size(); length++) {
		EXPECT_THROW(
		    TestSupport::LoadFromBytes(
		        loaded, std::vector<unsigned char>(bytes.begin(), bytes.begin() + length), L"cut.pat"),
		    LObj::CException)
		    << length;
	}
	EXPECT_EQ(loaded.GetClassResults().Size(), 2);
}

TEST(LegacyThumbnailTests, TrainerAndClassifierThroughTheInterfaces)
{
	const auto trainer = LObj::CastOrFail<IThumbnailImageClassifierTrainer>(
	    LObj::DoCreateObject(L"Image.LegacyThumbnailImageClassifierTrainer"));
	// Drives the trainer in its required order: initialize, add pages with their class ids, then
	// train.
	trainer->Initialize(nullptr);
	const LObj::CPtr<IImage> pageA = TestImages::FromMask(TestImages::RandomMask(600, 800, 0.2, 5));
	const LObj::CPtr<IImage> pageB = TestImages::FromMask(TestImages::RandomMask(600, 800, 0.6, 6));
	trainer->AddImage(pageA.Ptr(), 1);
	trainer->AddImage(pageB.Ptr(), 2);
	trainer->AddImage(TestImages::WhiteImage(300, 400).Ptr(), 3); // too small: an empty class
	ExpectInternalError([&] { trainer->AddImage(pageA.Ptr(), -1); }, "classId != -1");
	ExpectInternalError(
	    [&] { trainer->AddImage(TestImages::GrayImage(600, 600, [](int, int) { return 0; }).Ptr(), 1); },
	    "IF_BlackAndWhite");
	const LObj::CPtr<IThumbnailImageClassifierPattern> pattern = trainer->Train(nullptr);
	// Training again from the same pages must give the same bytes, so Train neither uses up the
	// collected thumbnails nor depends on chance.
	EXPECT_EQ(TestSupport::StoreToBytes(*trainer->Train(nullptr), L"a.pat"),
	          TestSupport::StoreToBytes(*pattern, L"a.pat"));
	// The cast to a reference throws if the trainer returns another pattern type, so the checks
	// below cannot run on the wrong object.
	const auto& own = dynamic_cast<const CThumbnailImageTrainingResult&>(*pattern);
	ASSERT_EQ(own.GetClassResults().Size(), 3);
	EXPECT_EQ(own.GetClassResults()[2]->GetClassId(), 3);
	EXPECT_TRUE(own.GetClassResults()[2]->GetClusterImages().IsEmpty());

	const auto classifier = LObj::CastOrFail<IThumbnailImageClassifier>(
	    LObj::DoCreateObject(L"Image.LegacyThumbnailImageClassifier"));
	classifier->Initialize(pattern.Ptr());
	LObj::CArray<CResult> results;
	// The page is one that was trained, and its class has no other, so the distance is 0 and the
	// confidence 100. The best class is expected first.
	classifier->Classify(pageB.Ptr(), nullptr, results, nullptr);
	ASSERT_FALSE(results.IsEmpty());
	EXPECT_EQ(results[0].ClassId, 2);
	EXPECT_EQ(results[0].Confidence, 100);
	// Class 3 is in the pattern but has no cluster image, so it must not be reported at all.
	for (const CResult& result : results) {
		EXPECT_NE(result.ClassId, 3);
	}
	// The results of the previous call are still in the array, and Classify demands an empty one.
	// The array is therefore cleared before it is used again.
	ExpectInternalError([&] { classifier->Classify(pageB.Ptr(), nullptr, results, nullptr); },
	                    "results.IsEmpty()");
	results.DeleteAll();
	// A page too small for a thumbnail gives no results and no error.
	classifier->Classify(TestImages::WhiteImage(300, 300).Ptr(), nullptr, results, nullptr);
	EXPECT_TRUE(results.IsEmpty());
	// A classifier accepts one pattern for its lifetime, which is why the cases below create new
	// classifiers.
	ExpectInternalError([&] { classifier->Initialize(pattern.Ptr()); }, "pattern == nullptr");

	// An empty pattern gives nothing; a pattern of the current family is refused.
	const auto empty = LObj::CastOrFail<IThumbnailImageClassifier>(
	    LObj::DoCreateObject(L"Image.LegacyThumbnailImageClassifier"));
	empty->Initialize(LObj::CastOrFail<IThumbnailImageClassifierPattern>(
	                      LObj::DoCreateObject(L"Image.ThumbnailImageTrainingResultClassName"))
	                      .Ptr());
	empty->Classify(pageA.Ptr(), nullptr, results, nullptr);
	EXPECT_TRUE(results.IsEmpty());
	const auto wrongFamily = LObj::CastOrFail<IThumbnailImageClassifier>(
	    LObj::DoCreateObject(L"Image.LegacyThumbnailImageClassifier"));
	ExpectInternalError(
	    [&] {
		    wrongFamily->Initialize(LObj::CastOrFail<IThumbnailImageClassifierPattern>(
		                                LObj::DoCreateObject(L"Image.ThumbnailImageClassifierPattern"))
		                                .Ptr());
	    },
	    "own != nullptr");
}

// A mutated pattern loads and scores thumbnails of both sides (confidences in 0 … 100, one per
// class), or raises archive errors.
TEST(LegacyThumbnailTests, MutatedPatternsScoreOrRaiseArchiveErrors)
{
	// Both classes have a side 50 image and one has a side 100 image, so mutated bytes can reach
	// the scoring of either side.
	const LObj::CPtr<CThumbnailImageTrainingResult> pattern =
	    patternOf({{7, {grayThumbnail(50, 3), grayThumbnail(100, 4)}}, {9, {grayThumbnail(50, 90)}}});
	const std::vector<unsigned char> bytes = TestSupport::StoreToBytes(*pattern, L"legacy.pat");
	const LObj::CPtr<const IImage> thumbnails[] = {grayThumbnail(50, 0), grayThumbnail(100, 0)};
	TestSupport::ExpectOnlyNamedErrors(
	    {std::string(bytes.begin(), bytes.end())}, 3000,
	    [&](const std::string& mutated) {
		    // A new object for each mutation, so that nothing left from an earlier one can hide or
		    // cause a failure.
		    CThumbnailImageTrainingResult loaded;
		    TestSupport::LoadFromBytes(loaded, std::vector<unsigned char>(mutated.begin(), mutated.end()),
		                               L"legacy.pat");
		    for (const LObj::CPtr<const IImage>& thumbnail : thumbnails) {
			    LObj::CArray<int> confidences;
			    CStretchedImageClassifier().Classify(&loaded, thumbnail.Ptr(), confidences);
			    // The number of classes may change under mutation, so it is compared with what was
			    // loaded and not with the original two.
			    EXPECT_EQ(confidences.Size(), loaded.GetClassResults().Size());
			    for (const int confidence : confidences) {
				    EXPECT_TRUE(confidence >= 0 && confidence <= 100) << confidence;
			    }
		    }
	    },
	    {&LObj::ERR_BAD_ARCHIVE, &LObj::ERR_BAD_ARCHIVE_VERSION});
}
