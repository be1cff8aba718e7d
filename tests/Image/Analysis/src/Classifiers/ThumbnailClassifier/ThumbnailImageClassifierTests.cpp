/*
 * Runs pages through the thumbnail classifier and checks the results, the progress reports, the
 * processor's cache and the refused calls. The path is the same throughout: patternOf turns a list
 * of classes into a pattern, a classifier takes that pattern in Initialize, and classify passes it
 * a page with freshly made params. Initialize has to come before Classify and succeeds once per
 * classifier. Expected scores come from expectedPercent, which uses a processor of its own, so the
 * classifier is not measured against its own cache.
 */
#include "ThumbnailImageClassifier.h"
#include "ThumbnailImageClassifierPattern.h"
#include "ThumbnailTestImages.h"
#include <TestImages.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace ThumbnailTests;
using Image::CThumbnailImageClassifierPattern;
using Image::CThumbnailImageClassifierSingleClassPattern;
using Image::CThumbnailImageProcessor;
using Image::IThumbnailImageClassificationParams;
using Image::IThumbnailImageClassifier;
using CResult = IThumbnailImageClassifier::CResult;
using CThumbnailPtr = LObj::CPtr<const Image::CThumbnailImage>;

// With Processor left null just the percents are kept. Once it is set, entry i of CachedThumbnails
// belongs to entry i of Reported.
struct CProgressRecorder : public Image::IThumbnailClassifierCallback
{
	// Mutable because OnProgress is const in the callback interface and still has to record.
	mutable std::vector<int> Reported;
	// What the processor caches at each report.
	const CThumbnailImageProcessor* Processor = nullptr;
	mutable std::vector<int> CachedThumbnails;

	void OnProgress(int percent) const override
	{
		Reported.push_back(percent);
		if (Processor != nullptr) {
			CachedThumbnails.push_back(Processor->CachedThumbnailCount());
		}
	}
};

// Goes through the registry by name, so the tests also cover the registration of the class, and a
// wrong type fails in the cast.
LObj::CPtr<IThumbnailImageClassifier> createClassifier()
{
	return LObj::CastOrFail<IThumbnailImageClassifier>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifier"));
}

// The mode is a plain int so that a test can loop over 0, 1 and 2. The cast to the enum does no
// range check here.
LObj::CPtr<IThumbnailImageClassificationParams> createParams(int mode, bool rotations)
{
	const auto params = LObj::CastOrFail<IThumbnailImageClassificationParams>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassificationParams"));
	params->SetAlignmentMode(
	    static_cast<IThumbnailImageClassificationParams::TThumbnailsAlignmentMode>(mode));
	params->SetEnable90DegreesRotations(rotations);
	return params;
}

struct CClass
{
	int Id;
	std::vector<CThumbnailPtr> Thumbnails;
};

// Classes and thumbnails keep the order of the list. A class with no thumbnails still gets its
// record, which is how a test puts an empty class before the classifier.
LObj::CPtr<CThumbnailImageClassifierPattern> patternOf(const std::vector<CClass>& classes,
                                                       const Image::CThumbnailsCreateParams& params = {})
{
	LObj::CPtr<CThumbnailImageClassifierPattern> pattern(new CThumbnailImageClassifierPattern(params));
	for (const CClass& item : classes) {
		auto* record =
		    pattern->ResultsByClassRW().Add(new CThumbnailImageClassifierSingleClassPattern(item.Id));
		for (const CThumbnailPtr& thumbnail : item.Thumbnails) {
			record->ThumbnailsRW().Add(thumbnail);
		}
	}
	return pattern;
}

// Uses default create params, the same default that patternOf gives its pattern, so thumbnails and
// pattern agree as long as neither is changed alone.
CThumbnailPtr pageThumbnail(const cv::Mat& page)
{
	return CThumbnailImageProcessor(Image::CThumbnailsCreateParams{})
	    .CreateImageThumbnail(PageImage(page).Ptr());
}

std::vector<CResult> classify(IThumbnailImageClassifier& classifier, const cv::Mat& page, int mode,
                              bool rotations = false,
                              const Image::IThumbnailClassifierCallback* callback = nullptr)
{
	LObj::CArray<CResult> results;
	// A leftover result, under an id that no test class uses. Classify has to drop it: if it
	// merely appended, the empty pattern test would find one result instead of none.
	results.Add(CResult(50, 12345));
	classifier.Classify(PageImage(page).Ptr(), createParams(mode, rotations).Ptr(), results, callback);
	return std::vector<CResult>(results.begin(), results.end());
}

// The percent a fresh processor gives the best pair of a class.
int expectedPercent(const std::vector<CThumbnailPtr>& thumbnails, const CThumbnailPtr& query, int mode)
{
	// A new processor per call starts with nothing cached, so a wrong cached value in the
	// classifier would show up as a difference.
	CThumbnailImageProcessor processor(Image::CThumbnailsCreateParams{});
	// Starting from 0 means that a class without thumbnails yields 0 percent.
	double best = 0;
	for (const CThumbnailPtr& thumbnail : thumbnails) {
		LObj::CPoint shift;
		double correlation = 0;
		double overlap = 0;
		best = std::max(best, processor.GetMatchConfidence(thumbnail.Ptr(), query.Ptr(), mode, shift,
		                                                   correlation, overlap));
	}
	// Adding 0.5 before the truncating cast rounds to the nearest percent: 0.969 gives 97.4 and
	// then 97, while 0.0003 gives 0.53 and then 0.
	return static_cast<int>(best * 100 + 0.5);
}

// Five classes go in and three come out: 30 has no thumbnails and 40 has a blank one. Class 20
// holds two thumbnails, so its score must be the better of the two, not the first or the last.
TEST(ThumbnailImageClassifierTests, ClassesComeSortedByTheirBestMatch)
{
	const cv::Mat page = RenderedPage(900, 900, {0, 0}, 1);
	const std::vector<CClass> classes = {
	    {10, {pageThumbnail(RenderedPage(900, 900, {0, 0}, 2))}},
	    {20,
	     {pageThumbnail(RenderedPage(900, 900, {120, 90}, 3)),
	      pageThumbnail(RenderedPage(900, 900, {40, -20}, 1))}},
	    {30, {}},
	    {40, {Thumbnail(40, 40, [](int, int) { return 0; })}},
	    {50, {pageThumbnail(page)}},
	};
	const LObj::CPtr<IThumbnailImageClassifier> classifier = createClassifier();
	classifier->Initialize(patternOf(classes).Ptr());
	const CThumbnailPtr query = pageThumbnail(page);
	for (int mode = 0; mode <= 2; mode++) {
		SCOPED_TRACE(mode);
		const std::vector<CResult> results = classify(*classifier, page, mode);
		// No class without thumbnails and none below half a percent (the empty thumbnail gives 0.03 %).
		ASSERT_EQ(results.size(), 3u);
		// The page itself: 0.969 (equal confidences stand in no fixed order).
		EXPECT_EQ(results[0].Confidence, 97);
		// Class 50 holds the page itself but may share 97 with another class, so it is looked for
		// anywhere in the list, not just in front.
		EXPECT_TRUE(std::any_of(results.begin(), results.end(),
		                        [](const CResult& r) { return r.ClassId == 50 && r.Confidence == 97; }));
		// Equal neighbours are allowed, since ties have no fixed order.
		for (size_t i = 1; i < results.size(); i++) {
			EXPECT_GE(results[i - 1].Confidence, results[i].Confidence);
		}
		for (const CResult& result : results) {
			const CClass& item = *std::find_if(classes.begin(), classes.end(),
			                                   [&](const CClass& c) { return c.Id == result.ClassId; });
			EXPECT_EQ(result.Confidence, expectedPercent(item.Thumbnails, query, mode)) << result.ClassId;
		}
	}
}

TEST(ThumbnailImageClassifierTests, RotatedQueriesFindAPageStoredUpsideDown)
{
	const cv::Mat page = RenderedPage(900, 600);
	cv::Mat upsideDown;
	cv::rotate(page, upsideDown, cv::ROTATE_180);
	const LObj::CPtr<IThumbnailImageClassifier> classifier = createClassifier();
	classifier->Initialize(patternOf({{3, {pageThumbnail(upsideDown)}}}).Ptr());

	// The same classifier serves both calls, so the difference between them comes from the
	// rotation flag alone.
	const std::vector<CResult> plain = classify(*classifier, page, 2, false);
	const std::vector<CResult> rotated = classify(*classifier, page, 2, true);
	// With rotations on, the page is compared in several orientations, yet the class must appear
	// once, not once per orientation.
	ASSERT_EQ(rotated.size(), 1u);
	EXPECT_EQ(rotated[0].ClassId, 3);
	EXPECT_GE(rotated[0].Confidence, 95);
	// Without rotations the class may fall out altogether or stay with a low score. The empty
	// check comes first so that plain[0] is not read from an empty list.
	EXPECT_TRUE(plain.empty() || plain[0].Confidence < 50);
}

// The callback is passed in and rotations are on, yet with no classes there is no share of work to
// report.
TEST(ThumbnailImageClassifierTests, EmptyPatternGivesNoResultAndNoProgress)
{
	const LObj::CPtr<IThumbnailImageClassifier> classifier = createClassifier();
	classifier->Initialize(patternOf({}).Ptr());
	CProgressRecorder progress;
	EXPECT_TRUE(classify(*classifier, RenderedPage(300, 300), 1, true, &progress).empty());
	EXPECT_TRUE(progress.Reported.empty());
}

TEST(ThumbnailImageClassifierTests, ProgressReportsEveryChangeAndOnlyPatternThumbnailsStayCached)
{
	// 300 classes of distinct 40 × 40 thumbnails, compared in mode 2 (each one cached once).
	const Image::CThumbnailsCreateParams params{0, {40, 40}, 8};
	std::vector<CClass> classes;
	const cv::Mat pixels = [] {
		cv::Mat page = RenderedPage(400, 400);
		cv::Mat reduced;
		cv::resize(page, reduced, cv::Size(40, 40), 0, 0, cv::INTER_AREA);
		return reduced;
	}();
	// Thumbnail is called anew for each class, so the pixels are equal but the objects are
	// distinct. The cache must count 300 entries, not one.
	for (int i = 0; i < 300; i++) {
		classes.push_back({i, {Thumbnail(pixels)}});
	}
	// Created as the concrete class, because the test needs GetProcessor to look into the cache.
	const LObj::CPtr<Image::CThumbnailImageClassifier> classifier(new Image::CThumbnailImageClassifier());
	classifier->Initialize(patternOf(classes, params).Ptr());
	CProgressRecorder progress;
	progress.Processor = classifier->GetProcessor();
	// The order matters: the run without rotations fills the cache that the second run expects to
	// find.
	for (const bool rotations : {false, true}) {
		SCOPED_TRACE(rotations);
		progress.Reported.clear();
		progress.CachedThumbnails.clear();
		const std::vector<CResult> results =
		    classify(*classifier, RenderedPage(400, 400), 2, rotations, &progress);
		EXPECT_EQ(results.size(), 300u);
		// round(100 · 1 / 300) = 0 is no change; round(100 · 2 / 300) = 1 comes at the second class.
		ASSERT_EQ(progress.Reported.size(), 100u);
		// Each percent from 1 to 100 comes once. The last one comes at class 299, where 99.67
		// rounds to 100, and class 300 then brings no change.
		for (int i = 0; i < 100; i++) {
			EXPECT_EQ(progress.Reported[i], i + 1);
		}
		// Queries are cached too while a call runs. At the first report that makes 2 + 1 = 3
		// thumbnails in the first run and 300 + 4 = 304 in the second.
		const int queries = rotations ? 4 : 1;
		// The first call caches the pattern as it goes; the second finds it cached.
		EXPECT_EQ(progress.CachedThumbnails[0], (rotations ? 300 : 2) + queries);
		// The queries have left the cache by the end of the call, so repeated calls do not make it
		// grow.
		EXPECT_EQ(classifier->GetProcessor()->CachedThumbnailCount(), 300);
		EXPECT_EQ(classifier->GetProcessor()->CachedMicroThumbnailCount(), 0);
	}
}

// Satisfies the pattern interface without being the classifier's own pattern class, so Initialize
// has to check the actual type and not just for null.
class CForeignPattern : public Image::IThumbnailImageClassifierPattern
{
public:
	void Serialize(LObj::CArchive&) override {}
};

TEST(ThumbnailImageClassifierTests, ContractViolationsAreInternalErrors)
{
	const LObj::CPtr<CThumbnailImageClassifierPattern> pattern =
	    patternOf({{1, {pageThumbnail(RenderedPage(300, 300))}}});
	const LObj::CPtr<IThumbnailImageClassificationParams> params = createParams(1, false);
	const LObj::CPtr<Image::IImage> page = PageImage(RenderedPage(300, 300));
	LObj::CArray<CResult> results;

	const LObj::CPtr<IThumbnailImageClassifier> uninitialised = createClassifier();
	EXPECT_THROW(uninitialised->Classify(page.Ptr(), params.Ptr(), results, nullptr), LObj::CInternalError);
	EXPECT_THROW(uninitialised->Initialize(nullptr), LObj::CInternalError);
	const LObj::CPtr<CForeignPattern> foreign(new CForeignPattern());
	EXPECT_THROW(uninitialised->Initialize(foreign.Ptr()), LObj::CInternalError);

	const LObj::CPtr<IThumbnailImageClassifier> classifier = createClassifier();
	classifier->Initialize(pattern.Ptr());
	// A second Initialize is refused even with the very same pattern.
	EXPECT_THROW(classifier->Initialize(pattern.Ptr()), LObj::CInternalError);
	EXPECT_THROW(classifier->Classify(page.Ptr(), nullptr, results, nullptr), LObj::CInternalError);
	EXPECT_THROW(classifier->Classify(nullptr, params.Ptr(), results, nullptr), LObj::CInternalError);
	const LObj::CPtr<Image::IImage> gray = TestImages::GrayImage(300, 300, [](int, int) { return 0; });
	EXPECT_THROW(classifier->Classify(gray.Ptr(), params.Ptr(), results, nullptr), LObj::CInternalError);
	// The first argument is the confidence, which may not exceed 100, and the second is the class
	// id, which may not be -1.
	EXPECT_THROW(CResult(101, 1), LObj::CInternalError);
	EXPECT_THROW(CResult(5, -1), LObj::CInternalError);

	// The refused calls above must leave the classifier usable, so a valid call on the same object
	// still finds its class.
	classifier->Classify(page.Ptr(), params.Ptr(), results, nullptr);
	ASSERT_EQ(results.Size(), 1);
	EXPECT_EQ(results[0].ClassId, 1);
}

} // namespace
