/*
 * Tests the writing-type classifier from its class tables up to whole rendered pages. Most tests
 * write a small made network into a patterns folder, paint words as flat gray levels that stand
 * for classes, and read back fragments, counters and answers. The order is fixed: the network is
 * installed first, then the classifier gets its page and allowed types, then the words, and only
 * then is a block or page asked for its type. A network that fails on any run stands in where none
 * may be used. The two last tests use the shipped networks instead.
 */
#include "WritingTypeTestNetworks.h"

#include <TextBoxObjects.h>
#include <WritingTypeClasses.h>
#include <WritingTypeClassifier.h>

#include <OrientationDetector.TextObjectsManager.h>

#include <InternalErrors.h>
#include <ModelPackage.h>
#include <PatternsFolder.h>
#include <TestImages.h>
#include <WritingRenderer.h>

#include <Dt/TaskOptions.h>
#include <Image/TextDetectorBuilder.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

using Image::CWritingTypeClassifier;
using Image::CWritingTypes;
using Image::TWritingType;
using LObj::CPtr;
using LObj::CRect;
using TestSupport::ExpectInternalError;
using WritingTypeTest::ClassLevel;

namespace Image {

// Opens the classifier's fragments, vote counters and mask to the tests.
class CWritingTypeClassifierTestAccess
{
public:
	// Returns a reference to the classifier's own array: it must not outlive the classifier, and
	// it shows words added later.
	static const LObj::CArray<CWritingTypeClassifier::CClassifiedFragment>&
	Fragments(const CWritingTypeClassifier& classifier)
	{
		return classifier.fragments;
	}
	static const LObj::CVector<int, NetworkClassCount>& Counters(const CWritingTypeClassifier& classifier)
	{
		return classifier.counters;
	}
	// A temporary classifier does, since the mask depends on the allowed types alone and needs no
	// page.
	static CNetworkScores Mask(const CWritingTypes& types)
	{
		return CWritingTypeClassifier().createAllowedMask(types);
	}
};

} // namespace Image

namespace {

using Access = Image::CWritingTypeClassifierTestAccess;

// The network class after the ten writing types. It takes part in the network's decision but has
// no writing type of its own.
constexpr int Digits = Image::NumericClass;

void writeNetwork(const TestSupport::CPatternsFolder& folder, const Image::Cnn::CNetworkStorage& storage)
{
	Image::Cnn::WriteCnnModel(storage, folder.Path("Image.WritingTypeClassifier.cnnmodel"));
	// Lets go of the patterns already loaded, so that the next use reads the file just written.
	// Without it a test that installs a second network would go on with the first.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}

// A network whose run fails on any fragment: where it is installed no network may run.
void writeFailingNetwork(const TestSupport::CPatternsFolder& folder)
{
	writeNetwork(folder, *CnnTest::FailingImageNetwork(nullptr));
}

// A word painted in its class's gray level, with a margin wider than the fragment's growth.
struct CWord
{
	CRect Rect;
	// The network class whose gray is painted; the block test also uses -1, for a gray between two
	// classes.
	int Class;
	bool Vertical = false;
};

CPtr<Image::IImage> pageOf(int width, int height, const std::vector<CWord>& words)
{
	cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
	for (const CWord& word : words) {
		// Four pixels on every side are enough here: a word 10 thick grows by 1 and one 30 thick
		// by 3, so a fragment sees one flat gray and no white edge.
		const cv::Rect painted(word.Rect.left - 4, word.Rect.top - 4, word.Rect.Width() + 8,
		                       word.Rect.Height() + 8);
		// Cut to the page first, because OpenCV throws on a region that reaches outside the
		// matrix.
		page(painted & cv::Rect(0, 0, width, height)).setTo(ClassLevel(word.Class));
	}
	return TestImages::GrayImage(page);
}

// A classifier of the page of the words (all types allowed, or those given), every word added.
void addAll(CWritingTypeClassifier& classifier, const Image::IImage* page, const std::vector<CWord>& words,
            const CWritingTypes& allowed = Image::AllWritingTypes)
{
	// Must come before the words: adding one without a page raises an error. It does not clear
	// fragments that the classifier already holds for the page; `Reset` does.
	classifier.Initialize(page, allowed);
	for (const CWord& word : words) {
		classifier.AddWordFragment(word.Rect, word.Vertical);
	}
}

// Words of 60 x h pixels (t thick across the text) in a row from x, all of one class.
std::vector<CWord> row(int count, int x, int y, int networkClass, int h = 10)
{
	std::vector<CWord> words;
	for (int i = 0; i < count; i++) {
		// The step of 80 leaves 20 pixels between words, 12 after both painted margins. At the
		// default height the aspect is 6, so a word gives exactly one fragment, 12 pixels high
		// once grown.
		words.push_back({CRect(x + 80 * i, y, x + 80 * i + 60, y + h), networkClass});
	}
	return words;
}

std::vector<CWord> joined(std::vector<CWord> first, const std::vector<CWord>& second)
{
	// `first` is the function's own copy, so the caller's row is not changed and can be joined
	// again.
	first.insert(first.end(), second.begin(), second.end());
	return first;
}

} // namespace

TEST(WritingTypeClassesTests, ConversionNamesAndMasks)
{
	// The ten writing types have the same numbers as their network classes.
	for (int c = 0; c < 10; c++) {
		EXPECT_EQ(Image::ToWritingType(c), static_cast<TWritingType>(c));
		EXPECT_EQ(Image::ToNetworkClass(static_cast<TWritingType>(c)), c);
	}
	// Digits and "undecided", -1, both become Unknown, so the way back cannot restore both:
	// Unknown turns into the digits class, not into -1.
	EXPECT_EQ(Image::ToWritingType(Digits), Image::WT_Unknown);
	EXPECT_EQ(Image::ToWritingType(-1), Image::WT_Unknown);
	EXPECT_EQ(Image::ToNetworkClass(Image::WT_Unknown), Digits);
	// The valid classes run from -1 to 10; the first value past either end raises the error.
	ExpectInternalError([] { Image::ToWritingType(11); }, "conversion table");
	ExpectInternalError([] { Image::ToWritingType(-2); }, "conversion table");

	EXPECT_STREQ(Image::WritingTypeTrainName(-1).Name, L"Unknown");
	EXPECT_STREQ(Image::WritingTypeTrainName(4).LowerCaseName, L"cgl");
	EXPECT_STREQ(Image::WritingTypeTrainName(5).Name, L"ChinaJapanese");
	EXPECT_STREQ(Image::WritingTypeTrainName(10).Name, L"Numeric");
	// Outside the table the training names give a null name, whereas `WritingTypeName` below falls
	// back to "Unknown" for a value out of range.
	EXPECT_EQ(Image::WritingTypeTrainName(11).Name, nullptr);
	EXPECT_STREQ(Image::WritingTypeName(Image::WT_CyrillicGreekLatin), L"CyrillicGreekLatin");
	EXPECT_STREQ(Image::WritingTypeName(static_cast<TWritingType>(12)), L"Unknown");
	TWritingType type = Image::WT_Unknown;
	// Case and surrounding spaces do not matter. A name that is not found, such as part of a
	// longer one, returns false and leaves the output as it was.
	EXPECT_TRUE(Image::WritingTypeByName(L" hebrew ", type));
	EXPECT_EQ(type, Image::WT_Hebrew);
	EXPECT_FALSE(Image::WritingTypeByName(L"Latin", type));
	EXPECT_EQ(type, Image::WT_Hebrew);

	// 1023 is 2^10 - 1, one bit for each of the ten writing types; digits have none.
	EXPECT_EQ(Image::AllWritingTypes.Mask(), 1023u);
	// Digits are always allowed; "Unknown" allows nothing more.
	const Image::CNetworkScores mask = Access::Mask({Image::WT_Hebrew, Image::WT_Unknown});
	for (int c = 0; c < Image::NetworkClassCount; c++) {
		EXPECT_EQ(mask[c], c == 7 || c == Digits ? 1.f : 0.f) << c;
	}
}

TEST(WritingTypeClassesTests, DecisionIsTheFirstLargestScoreAboveTheDefaultThreshold)
{
	EXPECT_EQ(Image::UnknownThresholdProbability(), 0.5f);
	struct CCase
	{
		Image::CNetworkScores Scores;
		int Decision;
	};
	// The bound is strict: 0.5 gives -1 while 0.50001 gives class 1. Of two equal scores of 0.7
	// the lower class is taken, and digits can win like any other class.
	for (const CCase& test : {CCase{{0, 0, 0, 0.6f, 0.4f}, 3}, CCase{{0.5f, 0.5f}, -1}, CCase{{0, 0.5f}, -1},
	                          CCase{{0, 0.50001f}, 1}, CCase{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.9f}, Digits},
	                          CCase{{0.7f, 0.7f}, 0}, CCase{{}, -1}}) {
		EXPECT_EQ(Image::DecideNetworkClass(test.Scores), test.Decision);
	}
}

// The threshold is read once per process: another value is tested in a process of its own.
TEST(WritingTypeClassesTests, TheThresholdOptionIsReadOnFirstUse)
{
	// This style starts the test program anew for the child process. A plain fork could inherit a
	// threshold that an earlier test has already read.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The child sets 0.7 before the first read and checks scores on both sides of it. Setting 0.1
	// afterwards must change nothing. The result comes back only as the exit code, 0 for success,
	// and the parent process keeps its default of 0.5.
	EXPECT_EXIT(
	    {
		    Dt::SetOption("WritingType.UnknownThreshold", 0.7);
		    const bool read = Image::UnknownThresholdProbability() == 0.7f &&
		                      Image::DecideNetworkClass({0, 0.69f}) == -1 &&
		                      Image::DecideNetworkClass({0, 0.71f}) == 1;
		    Dt::SetOption("WritingType.UnknownThreshold", 0.1);
		    std::exit(read && Image::UnknownThresholdProbability() == 0.7f ? 0 : 1);
	    },
	    testing::ExitedWithCode(0), "");
}

// With one writing type allowed no network runs (the installed one would fail), so the fragments
// show the cutting alone.
TEST(WritingTypeClassifierTests, WordsBecomeGrownClippedFragments)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeFailingNetwork(folder);
	// A blank page will do, because the class comes from the allowed type and not from the pixels.
	const CPtr<Image::IImage> page = TestImages::GrayImage(400, 300, [](int, int) { return 255; });
	struct CCase
	{
		const char* Name;
		std::vector<CWord> Words;
		std::vector<CRect> Fragments;
	};
	// Growth is a tenth of the thickness on each side, rounded: 1 for 10, 3 for 30. Measured from
	// the start of the word, the 200 x 10 one gives pieces 0 to 90 and 80 to 180, which share 10
	// pixels, and its last 20 pixels get no fragment. In the near-duplicate row the long word's
	// first piece equals the fragment already there, so its second piece, 90 to 190, is not added
	// either.
	const std::vector<CCase> cases = {
	    {"4 pixels thick", {{CRect(10, 10, 110, 14), 7}}, {}},
	    {"aspect below 3", {{CRect(10, 10, 39, 20), 7}}, {}},
	    {"aspect 3", {{CRect(10, 10, 40, 20), 7}}, {CRect(10, 9, 40, 21)}},
	    {"vertical aspect 3", {{CRect(10, 10, 20, 40), 7, true}}, {CRect(9, 10, 21, 40)}},
	    {"vertical, wide", {{CRect(10, 10, 40, 20), 7, true}}, {}},
	    {"aspect 15 is one piece", {{CRect(10, 10, 160, 20), 7}}, {CRect(10, 9, 160, 21)}},
	    {"160 x 10", {{CRect(10, 10, 170, 20), 7}}, {CRect(10, 9, 100, 21), CRect(90, 9, 170, 21)}},
	    {"200 x 10 leaves the tail",
	     {{CRect(10, 10, 210, 20), 7}},
	     {CRect(10, 9, 100, 21), CRect(90, 9, 190, 21)}},
	    {"vertical 10 x 160",
	     {{CRect(10, 10, 20, 170), 7, true}},
	     {CRect(9, 10, 21, 100), CRect(9, 90, 21, 170)}},
	    {"30 thick grows by 3", {{CRect(10, 100, 200, 130), 7}}, {CRect(10, 97, 200, 133)}},
	    {"clipped to the page", {{CRect(300, 0, 400, 20), 7}}, {CRect(300, 0, 400, 22)}},
	    {"off the page", {{CRect(500, 10, 600, 20), 7}}, {}},
	    {"the same word twice",
	     {{CRect(10, 10, 110, 20), 7}, {CRect(10, 10, 110, 20), 7}},
	     {CRect(10, 9, 110, 21)}},
	    {"a near duplicate ends its word",
	     {{CRect(10, 10, 100, 20), 7}, {CRect(10, 10, 210, 20), 7}},
	     {CRect(10, 9, 100, 21)}},
	    // Overlap over hull 180 / 200, exactly 0.9, is new; 181 / 199 is a near duplicate.
	    {"nine tenths overlap is new",
	     {{CRect(10, 10, 200, 30), 7}, {CRect(20, 10, 210, 30), 7}},
	     {CRect(10, 8, 200, 32), CRect(20, 8, 210, 32)}},
	    {"above nine tenths",
	     {{CRect(10, 10, 200, 30), 7}, {CRect(19, 10, 209, 30), 7}},
	     {CRect(10, 8, 200, 32)}},
	    {"a shifted word is new",
	     {{CRect(10, 10, 110, 20), 7}, {CRect(20, 10, 120, 20), 7}},
	     {CRect(10, 9, 110, 21), CRect(20, 9, 120, 21)}},
	};
	for (const CCase& test : cases) {
		CWritingTypeClassifier classifier;
		addAll(classifier, page.Ptr(), test.Words, {Image::WT_Hebrew});
		const auto& fragments = Access::Fragments(classifier);
		// The loop below indexes the expected rectangles by the number of actual ones, so a wrong
		// count has to end the test here.
		ASSERT_EQ(fragments.Size(), static_cast<int>(test.Fragments.size())) << test.Name;
		for (int i = 0; i < fragments.Size(); i++) {
			EXPECT_EQ(fragments[i].Rect, test.Fragments[static_cast<size_t>(i)]) << test.Name << " " << i;
			EXPECT_EQ(fragments[i].Class, 7) << test.Name;
			EXPECT_TRUE(fragments[i].IsClassified) << test.Name;
			// The height is measured across the text after growth and clipping, which for a
			// vertical fragment is the width of its rectangle.
			EXPECT_EQ(fragments[i].FragmentHeight,
			          fragments[i].IsVertical ? fragments[i].Rect.Width() : fragments[i].Rect.Height());
		}
		// One vote per stored fragment: a word refused as a duplicate must not vote either.
		EXPECT_EQ(Access::Counters(classifier)[7], fragments.Size()) << test.Name;
	}
}

TEST(WritingTypeClassifierTests, OneAllowedTypeAnswersWithoutANetwork)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeFailingNetwork(folder);
	// Five words painted in the grays of classes 4 and 9. Neither is Hebrew, so a Hebrew answer
	// cannot come from the pixels.
	const std::vector<CWord> words = joined(row(3, 10, 10, 4), row(2, 10, 60, 9));
	const CPtr<Image::IImage> page = pageOf(400, 200, words);
	CWritingTypeClassifier classifier;
	addAll(classifier, page.Ptr(), words, {Image::WT_Hebrew});
	for (const auto& fragment : Access::Fragments(classifier)) {
		EXPECT_EQ(fragment.Class, 7);
		// The scores are the mask itself: 1 for Hebrew and for digits, 0 elsewhere.
		EXPECT_EQ(fragment.Probs, Access::Mask({Image::WT_Hebrew}));
	}
	EXPECT_EQ(classifier.PageWritingType(), CWritingTypes({Image::WT_Hebrew}));
	EXPECT_EQ(classifier.PageMainWritingType(), Image::WT_Hebrew);
	const CPtr<Image::IDetectedObjects> objects = OrientationTest::objectsOf({{CRect(10, 10, 110, 30)}});
	// A single object would be too few for a page vote, yet the only allowed type is returned.
	EXPECT_EQ(classifier.ClassifyPage(page.Ptr(), objects.Ptr(), {Image::WT_Hebrew}), Image::WT_Hebrew);
	// Two allowed types need the network, which fails here; the page keeps its fragments.
	classifier.Initialize(page.Ptr(), {Image::WT_Hebrew, Image::WT_Thai});
	// The network runs before the fragment is stored, so the exception leaves the five earlier
	// ones as they were.
	EXPECT_ANY_THROW(classifier.AddWordFragment(CRect(10, 150, 110, 160), false));
	EXPECT_EQ(Access::Fragments(classifier).Size(), 5);
}

TEST(WritingTypeClassifierTests, FragmentsAreClassifiedAmongTheAllowedTypes)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeNetwork(folder, *WritingTypeTest::GrayLevelNetwork());
	// One horizontal word, one vertical and one of digits, all with an aspect of 5 and therefore
	// one fragment each, in the order they are added.
	const std::vector<CWord> words = {
	    {CRect(10, 10, 110, 30), 7}, {CRect(10, 60, 30, 160), 9, true}, {CRect(150, 10, 250, 30), Digits}};
	const CPtr<Image::IImage> page = pageOf(300, 200, words);
	CWritingTypeClassifier classifier;
	addAll(classifier, page.Ptr(), words);
	const auto& fragments = Access::Fragments(classifier);
	ASSERT_EQ(fragments.Size(), 3);
	EXPECT_EQ(fragments[0].Class, 7);
	EXPECT_EQ(fragments[1].Class, 9);
	EXPECT_EQ(fragments[2].Class, Digits);
	EXPECT_GT(fragments[0].Probs[7], 0.9f);
	// The digits fragment is stored and classified, but adds no type to the page's answer.
	EXPECT_EQ(classifier.PageWritingType(), CWritingTypes({Image::WT_Hebrew, Image::WT_Thai}));

	// Hebrew not allowed: its fragment's scores are masked and renormalised, so that the nearest
	// allowed class, Thai, takes the decision.
	CWritingTypeClassifier masked;
	// The same page again with Hebrew missing from the allowed types; digits remain allowed
	// without being named.
	addAll(masked, page.Ptr(), words, {Image::WT_Arabic, Image::WT_Thai});
	const auto& maskedFragments = Access::Fragments(masked);
	ASSERT_EQ(maskedFragments.Size(), 3);
	EXPECT_EQ(maskedFragments[0].Class, 9);
	// The network's own scores are kept beside the masked ones, so they must match those of the
	// first classifier exactly.
	EXPECT_EQ(maskedFragments[0].Probs, fragments[0].Probs);
	float sum = 0;
	for (int c = 0; c < Image::NetworkClassCount; c++) {
		// What the mask leaves is divided by its sum, so the scores add up to 1 again. Only
		// Arabic, Thai and digits, classes 0, 9 and 10, may be other than 0.
		sum += maskedFragments[0].MaskedProbs[c];
		if (c != 0 && c != 9 && c != Digits) {
			EXPECT_EQ(maskedFragments[0].MaskedProbs[c], 0.f);
		}
	}
	EXPECT_NEAR(sum, 1.f, 1e-5f);
	EXPECT_EQ(maskedFragments[1].Class, 9);
	EXPECT_EQ(Access::Counters(masked)[7], 0);
	// The counters follow the masked decision: the painted Hebrew word votes for Thai, next to the
	// real Thai one.
	EXPECT_EQ(Access::Counters(masked)[9], 2);
	EXPECT_EQ(masked.PageWritingType(), CWritingTypes({Image::WT_Thai}));
}

TEST(WritingTypeClassifierTests, BlocksAnswerByTheirTypicalFragmentsOrByThePage)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeNetwork(folder, *WritingTypeTest::GrayLevelNetwork());
	// Ends at 45, well above the Thai row at 100, so Thai in an answer means that the whole page
	// was asked.
	const CRect block(0, 0, 400, 45);
	struct CCase
	{
		const char* Name;
		std::vector<CWord> Words; // the block's, then the rest of the page
		CWritingTypes Expected;
	};
	// A Thai line below the block makes the page's answer tell from the block's.
	const std::vector<CWord> thai = row(2, 10, 100, 9);
	// A block answers for itself from four fragments on that have a class and a height near the
	// median; with fewer the page answers. Three Hebrew words and one of digits make four, and the
	// answer names Hebrew alone. Four of digits are enough in number but name no type, so the
	// page's Thai is returned. In the last rows the bound is 12 + 6 = 18: the Korean word of
	// height 19 is left out and the one of 16 stays.
	const std::vector<CCase> cases = {
	    {"four Hebrew", joined(row(4, 10, 10, 7), thai), {Image::WT_Hebrew}},
	    {"three are too few", joined(row(3, 10, 10, 7), thai), {Image::WT_Hebrew, Image::WT_Thai}},
	    {"digits count",
	     joined(joined(row(3, 10, 10, 7), row(1, 250, 10, Digits)), thai),
	     {Image::WT_Hebrew}},
	    {"digits only", joined(row(4, 10, 10, Digits), thai), {Image::WT_Thai}},
	    {"undecided fragments do not count",
	     joined(joined(row(3, 10, 10, 7), {{CRect(250, 10, 310, 20), -1}}), thai),
	     {Image::WT_Hebrew, Image::WT_Thai}},
	    // Grown heights 12 (the median: 6 either side stay) and 34, 19 or 16 for the Korean word.
	    {"a word far from the median height",
	     joined(joined(row(4, 10, 10, 7), {{CRect(10, 26, 130, 54), 8}}), thai),
	     {Image::WT_Hebrew}},
	    {"just past the median's spread",
	     joined(joined(row(4, 10, 10, 7), {{CRect(10, 26, 80, 41), 8}}), thai),
	     {Image::WT_Hebrew}},
	    {"heights near the median stay",
	     joined(joined(row(4, 10, 10, 7), {{CRect(10, 26, 70, 40), 8}}), thai),
	     {Image::WT_Hebrew, Image::WT_Korean}},
	};
	for (const CCase& test : cases) {
		// Painted here and not by `pageOf`, since the undecided word has class -1 and needs a gray
		// of its own.
		cv::Mat gray(200, 400, CV_8UC1, cv::Scalar(255));
		for (const CWord& word : test.Words) {
			// Halfway between Arabic and Armenian for the undecided word.
			const int level = word.Class < 0 ? 30 : ClassLevel(word.Class);
			gray(cv::Rect(word.Rect.left - 4, word.Rect.top - 4, word.Rect.Width() + 8,
			              word.Rect.Height() + 8) &
			     cv::Rect(0, 0, 400, 200))
			    .setTo(level);
		}
		const CPtr<Image::IImage> page = TestImages::GrayImage(gray);
		CWritingTypeClassifier classifier;
		addAll(classifier, page.Ptr(), test.Words);
		EXPECT_EQ(classifier.BlockWritingType(block), test.Expected) << test.Name;
	}
	// An empty block, or one without fragments, answers with the page.
	CWritingTypeClassifier classifier;
	const std::vector<CWord> words = joined(row(4, 10, 10, 7), thai);
	addAll(classifier, pageOf(400, 200, words).Ptr(), words);
	const CWritingTypes all = {Image::WT_Hebrew, Image::WT_Thai};
	// The first block has no width; the second lies below the Thai row, which ends at 110.
	EXPECT_EQ(classifier.BlockWritingType(CRect(10, 10, 10, 40)), all);
	EXPECT_EQ(classifier.BlockWritingType(CRect(0, 150, 400, 200)), all);
}

TEST(WritingTypeClassifierTests, PageVotesLeaveDigitsOut)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeNetwork(folder, *WritingTypeTest::GrayLevelNetwork());
	struct CCase
	{
		const char* Name;
		std::vector<CWord> Words;
		// `Types` holds every type that got a vote, `Main` only the one with the most.
		CWritingTypes Types;
		TWritingType Main;
	};
	// Two votes each give Hebrew, class 7, before Thai, class 9, although the Thai words were
	// added first. Four digits against one Thai word still give Thai, because digits are left out
	// of both answers.
	const std::vector<CCase> cases = {
	    {"a tie goes to the lower class",
	     joined(row(2, 10, 10, 9), row(2, 10, 50, 7)),
	     {Image::WT_Hebrew, Image::WT_Thai},
	     Image::WT_Hebrew},
	    {"digits do not win",
	     joined(row(4, 10, 10, Digits), row(1, 10, 50, 9)),
	     {Image::WT_Thai},
	     Image::WT_Thai},
	    {"digits only", row(4, 10, 10, Digits), {}, Image::WT_Unknown},
	    {"no words", {}, {}, Image::WT_Unknown},
	};
	for (const CCase& test : cases) {
		CWritingTypeClassifier classifier;
		addAll(classifier, pageOf(400, 200, test.Words).Ptr(), test.Words);
		EXPECT_EQ(classifier.PageWritingType(), test.Types) << test.Name;
		EXPECT_EQ(classifier.PageMainWritingType(), test.Main) << test.Name;
	}
	// Reset forgets fragments and votes: the main type is then unknown, and the same words count again.
	const std::vector<CWord> words = row(3, 10, 10, 7);
	const CPtr<Image::IImage> page = pageOf(400, 200, words);
	CWritingTypeClassifier classifier;
	addAll(classifier, page.Ptr(), words);
	// The page and its allowed types outlive the reset: the questions below raise no error, and a
	// word can be added without another `Initialize`.
	classifier.Reset();
	EXPECT_EQ(classifier.PageMainWritingType(), Image::WT_Unknown);
	EXPECT_TRUE(classifier.PageWritingType().IsEmpty());
	// A block without fragments falls back on the page, which now has no types either.
	EXPECT_EQ(classifier.BlockWritingType(CRect(0, 0, 400, 200)), CWritingTypes());
	// The first word again, with the same rectangle. It would be refused as a duplicate if its old
	// fragment were still there.
	classifier.AddWordFragment(words[0].Rect, false);
	EXPECT_EQ(Access::Fragments(classifier).Size(), 1);
	EXPECT_EQ(classifier.PageMainWritingType(), Image::WT_Hebrew);
}

TEST(WritingTypeClassifierTests, ClassifiesFragmentsWiderThanThreeHeights)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeFailingNetwork(folder);
	const CWritingTypeClassifier classifier;
	// Too narrow, too thin or upright: the answer is Unknown without a run of the network, which
	// would fail. An aspect of exactly 3 is refused here, while a word of that aspect is accepted
	// on a page.
	for (const auto& [width, height] : {std::pair{30, 10}, {29, 10}, {100, 4}, {10, 100}}) {
		const CPtr<Image::IImage> fragment =
		    TestImages::GrayImage(width, height, [](int, int) { return ClassLevel(7); });
		EXPECT_EQ(classifier.ClassifyFragment(fragment.Ptr()), Image::WT_Unknown) << width << " x " << height;
	}
	// The same classifier goes on with the new network, so it has not held on to the failing one.
	writeNetwork(folder, *WritingTypeTest::GrayLevelNetwork());
	struct CCase
	{
		int Level;
		TWritingType Expected;
	};
	// Digits are a clear decision without a writing type and gray 30 is no decision; the caller
	// sees Unknown for both.
	for (const CCase& test : {CCase{ClassLevel(7), Image::WT_Hebrew}, CCase{ClassLevel(0), Image::WT_Arabic},
	                          CCase{ClassLevel(Digits), Image::WT_Unknown}, CCase{30, Image::WT_Unknown}}) {
		// With a height of 10, 31 is the smallest whole width above an aspect of 3.
		const CPtr<Image::IImage> fragment =
		    TestImages::GrayImage(31, 10, [&](int, int) { return test.Level; });
		EXPECT_EQ(classifier.ClassifyFragment(fragment.Ptr()), test.Expected) << test.Level;
	}
}

namespace {

// A page of objects that the text-objects manager keeps in its horizontal list, each painted in the
// gray level of the class at its place in that list (the order the page vote reads it in).
struct CVotePage
{
	CPtr<Image::IImage> Page;
	CPtr<Image::IDetectedObjects> Objects;
};

// Works backwards from the order of the vote: it places the boxes, asks a manager how it sorts
// them, and paints them only then. This lets a test say which class is read first, second and so
// on without knowing the sort's rule.
CVotePage votePage(const std::vector<int>& classesInOrder)
{
	std::vector<OrientationTest::CTextBox> boxes;
	for (size_t i = 0; i < classesInOrder.size(); i++) {
		// A grid of four columns. The boxes are 100 x 20, an elongation of 5, so the manager keeps
		// them whole and one box stands for one vote.
		const int x = 20 + static_cast<int>(i % 4) * 150;
		const int y = 20 + static_cast<int>(i / 4) * 60;
		boxes.push_back({CRect(x, y, x + 100, y + 20)});
	}
	const int width = 640;
	// The rows are rounded up: 13 boxes take (13 + 3) / 4 = 4 rows and a height of 280.
	const int height = 40 + static_cast<int>((classesInOrder.size() + 3) / 4) * 60;
	CVotePage result;
	result.Objects = OrientationTest::objectsOf(boxes);
	// A blank page of the same size serves to get the order, as the real one cannot be painted
	// before the order is known.
	const CPtr<Image::IImage> blank = TestImages::GrayImage(width, height, [](int, int) { return 255; });
	const Image::CTextObjectsManager manager(result.Objects.Ptr(), blank.Ptr());
	// If the manager dropped or cut a box, the classes would no longer match the list by index.
	EXPECT_EQ(manager.HorizontalObjects().Size(), static_cast<int>(classesInOrder.size()));
	cv::Mat gray(height, width, CV_8UC1, cv::Scalar(255));
	for (int i = 0; i < manager.HorizontalObjects().Size(); i++) {
		// These bounds already include the manager's growth of 3 pixels; the 3 more painted around
		// them keep white out of the fragment. Neighbours are far enough apart not to be painted
		// over.
		const CRect bounds = manager.HorizontalObjects()[i].GetRect();
		gray(cv::Rect(bounds.left - 3, bounds.top - 3, bounds.Width() + 6, bounds.Height() + 6) &
		     cv::Rect(0, 0, width, height))
		    .setTo(ClassLevel(classesInOrder[static_cast<size_t>(i)]));
	}
	result.Page = TestImages::GrayImage(gray);
	return result;
}

} // namespace

TEST(WritingTypeClassifierTests, PagesOfDetectedObjectsVoteAndStopOnceClear)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	writeNetwork(folder, *WritingTypeTest::GrayLevelNetwork());
	constexpr int H = 7;
	constexpr int T = 9;
	struct CCase
	{
		const char* Name;
		std::vector<int> Classes;
		TWritingType Expected;
	};
	// Fewer than five votes give no answer. From the sixth on, a share of 70 % ends the walk: 5 of
	// 6 is 83 %, so the eight Thai objects behind it are not counted. If the walk reaches the end,
	// the largest count wins without that share: the last row ends with 9 Thai against 7 Hebrew,
	// only 56 %. Digits vote here like a type, and their win means Unknown, unlike the page vote
	// over added words.
	const std::vector<CCase> cases = {
	    {"four votes are too few", {H, H, H, H}, Image::WT_Unknown},
	    {"five votes", {H, H, H, H, H}, Image::WT_Hebrew},
	    {"digits win", {Digits, Digits, Digits, H, H}, Image::WT_Unknown},
	    // Six agreeing votes stop the walk before the Thai majority.
	    {"six votes agree", {H, H, H, H, H, H, T, T, T, T, T, T, T}, Image::WT_Hebrew},
	    {"five of six agree", {H, H, H, H, H, T, T, T, T, T, T, T, T}, Image::WT_Hebrew},
	    // Four of six, of seven, five of eight, six of nine: the walk goes on to seven of ten, exactly
	    // 70 %, and stops there.
	    {"seventy percent", {T, T, T, H, H, H, H, H, H, H, T, T, T, T, T, T}, Image::WT_Hebrew},
	    {"under seventy percent", {T, T, T, H, H, H, H, H, H, T, H, T, T, T, T, T}, Image::WT_Thai},
	};
	// One classifier serves every page and is never initialized: `ClassifyPage` takes page,
	// objects and types as arguments and is callable on a const object.
	const CWritingTypeClassifier classifier;
	for (const CCase& test : cases) {
		const CVotePage page = votePage(test.Classes);
		EXPECT_EQ(classifier.ClassifyPage(page.Page.Ptr(), page.Objects.Ptr(), Image::AllWritingTypes),
		          test.Expected)
		    << test.Name;
	}
	// Thai not allowed: its objects decide nothing.
	const CVotePage page = votePage({H, H, H, H, T, T, T, T, T});
	EXPECT_EQ(
	    classifier.ClassifyPage(page.Page.Ptr(), page.Objects.Ptr(), {Image::WT_Hebrew, Image::WT_Arabic}),
	    Image::WT_Unknown);
}

TEST(WritingTypeClassifierTests, BadInputRaisesTheInternalErrorAndKeepsThePage)
{
	const TestSupport::CPatternsFolder folder("WritingTypeClassifierTests");
	const std::vector<CWord> words = row(2, 10, 10, 7);
	const CPtr<Image::IImage> page = pageOf(400, 100, words);
	const CPtr<Image::IDetectedObjects> objects = OrientationTest::objectsOf({{CRect(10, 10, 110, 30)}});
	// Nothing is initialized at first, and no network has been written yet, so the errors up to
	// the next network come from the checks on arguments and state.
	CWritingTypeClassifier classifier;
	ExpectInternalError([&] { classifier.Initialize(nullptr, Image::AllWritingTypes); },
	                    "pageImage != nullptr");
	// The failed `Initialize` above has left no page behind, so whatever depends on one must
	// refuse.
	ExpectInternalError([&] { classifier.AddWordFragment(words[0].Rect, false); }, "page != nullptr");
	ExpectInternalError([&] { classifier.BlockWritingType(CRect(0, 0, 10, 10)); }, "page != nullptr");
	ExpectInternalError([&] { classifier.PageWritingType(); }, "page != nullptr");
	ExpectInternalError([&] { classifier.PageMainWritingType(); }, "page != nullptr");
	// These two work on the images handed to them, so they check their arguments and not the
	// classifier's page.
	ExpectInternalError([&] { classifier.ClassifyFragment(nullptr); }, "fragment != nullptr");
	ExpectInternalError([&] { classifier.ClassifyPage(nullptr, objects.Ptr(), Image::AllWritingTypes); },
	                    "pageImage != nullptr");
	ExpectInternalError([&] { classifier.ClassifyPage(page.Ptr(), nullptr, Image::AllWritingTypes); },
	                    "objects != nullptr");
	ExpectInternalError([&] { classifier.ClassifyPage(page.Ptr(), objects.Ptr(), {}); },
	                    "!allowedTypes.IsEmpty()");

	writeNetwork(folder, *WritingTypeTest::GrayLevelNetwork());
	// One Hebrew fragment and its vote are put in place; the failures that follow must not change
	// either.
	addAll(classifier, page.Ptr(), {words[0]});
	ASSERT_EQ(Access::Fragments(classifier).Size(), 1);
	// Looks at fragments and counters together, so that a fragment stored without its vote, or a
	// vote without its fragment, is noticed.
	const auto unchanged = [&] {
		EXPECT_EQ(Access::Fragments(classifier).Size(), 1);
		EXPECT_EQ(Access::Counters(classifier)[7], 1);
	};
	// An empty set passes `Initialize`; the error is raised when a word is added.
	classifier.Initialize(page.Ptr(), {});
	ExpectInternalError([&] { classifier.AddWordFragment(words[1].Rect, false); }, "!allowed.IsEmpty()");
	unchanged();
	// Scores only where the mask is 0.
	classifier.Initialize(page.Ptr(), {Image::WT_Arabic, Image::WT_Thai});
	// Eleven scores with the whole weight on class 4, while the mask lets only classes 0, 9 and 10
	// through. The masked sum is then 0, and scaling the scores back to 1 would divide by it.
	std::vector<float> latin(11, 0.f);
	latin[4] = 1;
	writeNetwork(folder, *CnnTest::ConstantScoresNetwork(latin, nullptr));
	ExpectInternalError([&] { classifier.AddWordFragment(words[1].Rect, false); }, "sum != 0");
	unchanged();
	// Twelve scores where the classifier expects eleven. Words and whole pages both check the size
	// before they use the scores.
	writeNetwork(folder, *CnnTest::ConstantScoresNetwork(std::vector<float>(12, 0.1f), nullptr));
	ExpectInternalError([&] { classifier.AddWordFragment(words[1].Rect, false); },
	                    "GetDataSize() == NetworkClassCount");
	ExpectInternalError([&] { classifier.ClassifyPage(page.Ptr(), objects.Ptr(), Image::AllWritingTypes); },
	                    "GetDataSize() == NetworkClassCount");
	unchanged();
}

TEST(WritingTypeClassifierTests, DiagnosticTables)
{
	// Two scores, one of a writing type and one of digits, so that both kinds of name are looked
	// for in the table.
	Image::CNetworkScores scores;
	scores[7] = 0.75f;
	scores[10] = 0.25f;
	const LObj::CUnicodeString table = CWritingTypeClassifier::createLogString(scores);
	EXPECT_TRUE(table.starts_with(L"Type  "));
	EXPECT_NE(table.find(L"\r\n-"), std::wstring::npos);
	// The names are padded to a common column and the scores have six decimals; the test compares
	// the spaces as well, so a change of width shows up here.
	EXPECT_NE(table.find(L"Hebrew              0.750000\r\n"), std::wstring::npos);
	EXPECT_NE(table.find(L"Numeric             0.250000\r\n"), std::wstring::npos);
	CWritingTypeClassifier::CClassifiedFragment fragment;
	fragment.Probs = scores;
	fragment.MaskedProbs = scores;
	fragment.Class = 7;
	fragment.IsClassified = true;
	const LObj::CUnicodeString desc = CWritingTypeClassifier::createDesc(fragment);
	// The table's own lines end in \r\n, those of the description in \n. The original scores must
	// come before the masked ones.
	EXPECT_TRUE(desc.starts_with(L"Original fragment probs:\n" + table + L"\nMasked fragment probs:\n"));
	EXPECT_TRUE(desc.ends_with(
	    L"\nResult writing type = Hebrew\nIs vertical fragment = false\nIs classified fragment = true\n"));
}

// The shipped network on the words of lines that training never saw (render seeds from 1000000 on),
// cut and classified as the page's words are.
TEST(WritingTypeClassifierTests, TheShippedNetworkTellsTheWritingTypesOfHeldOutWords)
{
	ModelPackage::UsePatterns();
	// Drops what the tests before may have loaded, so that the shipped network is read now.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const TextRender::CWritingRenderer renderer;
	int right = 0;
	int all = 0;
	for (int type = 0; type < 10; type++) {
		int typeRight = 0;
		int typeAll = 0;
		for (int line = 0; line < 12; line++) {
			// The seed moves on by the class count from line to line, so no two lines of a type
			// share one, and the same lines come back on every run.
			const TextRender::CSample sample = renderer.RenderLine(
			    type, 1000000 + static_cast<uint64_t>(line * TextRender::WritingClassCount + type));
			const CPtr<Image::IImage> page = TestImages::ColorImage(sample.Image);
			// A new classifier for each line, so the fragments counted below belong to this line
			// only and no duplicate check reaches across lines.
			CWritingTypeClassifier classifier;
			classifier.Initialize(page.Ptr(), Image::AllWritingTypes);
			for (const TextRender::CWord& word : sample.Words) {
				// `AddWordFragment` takes an upright rectangle, so the word's four corners are
				// replaced by the box around them.
				const cv::Rect box =
				    cv::boundingRect(std::vector<cv::Point2f>(word.Quad.begin(), word.Quad.end()));
				classifier.AddWordFragment(CRect(box.x, box.y, box.x + box.width, box.y + box.height), false);
			}
			for (const auto& fragment : Access::Fragments(classifier)) {
				// Compares network classes, so a fragment read as digits or left undecided counts
				// as wrong.
				typeRight += fragment.Class == type ? 1 : 0;
				typeAll++;
			}
		}
		// Asks for as many fragments as there are lines; without it a type whose words were
		// filtered out would go unnoticed in the total.
		EXPECT_GE(typeAll, 12) << TextRender::WritingClassName(type);
		// Printed per type, because the final check looks at the sum alone and one weak type can
		// hide in it.
		std::printf("%s: %d of %d\n", TextRender::WritingClassName(type), typeRight, typeAll);
		right += typeRight;
		all += typeAll;
	}
	// Released before the last check, so that the shipped network does not stay loaded for other
	// tests.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	EXPECT_GE(right, 0.8 * all) << right << " of " << all;
}

// Whole rendered pages: the text-detector builder's detector (our trained FAST network) finds the
// lines, the shipped writing-type network votes.
TEST(WritingTypeClassifierTests, RenderedPagesOfHebrewAndOfLatinLines)
{
	ModelPackage::UsePatterns();
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	const TextRender::CWritingRenderer renderer;
	const CWritingTypeClassifier classifier;
	// The first number is the class to render, the second the type the vote must return: 7 is
	// Hebrew, 4 is Cyrillic, Greek and Latin.
	for (const auto& [type, expected] : {std::pair{7, Image::WT_Hebrew}, {4, Image::WT_CyrillicGreekLatin}}) {
		for (const uint64_t seed : {1000001u, 1000002u}) {
			const TextRender::CSample sample = renderer.RenderPage(type, seed);
			const CPtr<Image::IImage> page = TestImages::ColorImage(sample.Image);
			const auto builder = LObj::CheckedCast<Image::ITextDetectorBuilder>(
			    LObj::DoCreateObject(L"Image.Analysis.TextDetectorBuilder"));
			// The builder is told the size of this very page before it builds, so each page gets a
			// detector of its own.
			builder->SetSourceImageSize(LObj::CSize(sample.Image.cols, sample.Image.rows));
			const CPtr<Image::IDetectedObjects> objects = builder->Build()->DetectText(page.Ptr());
			// The vote needs at least five usable objects. The message gives the number found,
			// which tells a page where detection failed from one that was classified wrongly.
			EXPECT_EQ(classifier.ClassifyPage(page.Ptr(), objects.Ptr(), Image::AllWritingTypes), expected)
			    << TextRender::WritingClassName(type) << " " << seed << ", " << objects->Count()
			    << " objects";
		}
	}
	// Lets go of the shipped patterns, as the test before does, so that later tests start without
	// them.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
}
