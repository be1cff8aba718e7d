/*
 * Exercises the search for a known document on a photograph, from matching described points to the
 * corners and confidence of the hypothesis. The etalon comes from builtEtalon(), made once and
 * then shared, or from patternOfPage(), which describes a page directly. One test repeats the
 * search step by step and compares the results exactly, so its constants have to agree with the
 * finder's own. The rest cover searches without a result, reuse of one finder and broken
 * preconditions.
 */
#include "../OfficialDocumentScenes.h"

#include <OfficialDocumentFinder.h>
#include <OfficialDocumentPattern.h>
#include <OfficialDocumentPatternBuilder.h>

#include <ConjugateGradientMinimumFinder.h>

#include <ArchiveBytes.h>
#include <InternalErrors.h>
#include <TestImages.h>

#include <Image/FeaturePointsMatcher.h>
#include <ImageServicesFacades.h>

#include <gtest/gtest.h>

#include <array>
#include <opencv2/imgproc.hpp>
#include <vector>

using namespace Image;
using namespace OfficialDocumentScenes;
using TestSupport::ExpectInternalError;

namespace {

// Keeps the photographs beside the etalon because tests need to know which took part in it:
// indices 0 to 3 were used for building, index 4 was not.
struct CBuiltEtalon
{
	std::vector<CPhoto> Photos;
	LObj::CPtr<COfficialDocumentPatternImpl> Etalon;
};

// The etalon built from the page and the first four photographs, stored and loaded back.
const CBuiltEtalon& builtEtalon()
{
	// A function-local static runs the lambda once, on the first call, so the tests share one
	// build whichever of them runs first.
	static const CBuiltEtalon built = [] {
		CBuiltEtalon result;
		const cv::Mat page = DocumentPage();
		result.Photos = Photographs(page);
		LObj::CArray<LObj::CPtr<const IImage>> additional;
		for (int i = 0; i < 4; i++) {
			additional.Add(LObj::CPtr<const IImage>(TestImages::GrayImage(result.Photos[i].Image)));
		}
		COfficialDocumentPatternBuilder builder;
		// EXPECT_TRUE rather than ASSERT_TRUE: the fatal form returns without a value, which does
		// not compile in a lambda that returns CBuiltEtalon. After a failed build the code
		// therefore runs on.
		EXPECT_TRUE(builder.BuildOfficialDocumentPattern(TestImages::GrayImage(page).Ptr(), additional,
		                                                 COfficialDocumentPatternBuilderParams()));
		const LObj::CPtr<IOfficialDocumentPattern> pattern = builder.GetOfficialDocumentPattern();
		result.Etalon = new COfficialDocumentPatternImpl;
		TestSupport::LoadFromBytes(
		    *result.Etalon, TestSupport::StoreToBytes(*LObj::CastOrFail<LObj::IObject>(pattern), L"etalon"),
		    L"etalon");
		return result;
	}();
	return built;
}

std::array<LObj::CPoint, 4> cornersOf(const ICropHypothesis& hypothesis)
{
	return {hypothesis.GetCorner(0), hypothesis.GetCorner(1), hypothesis.GetCorner(2),
	        hypothesis.GetCorner(3)};
}

// A pattern of the page's own description, or of its first points.
LObj::CPtr<COfficialDocumentPatternImpl> patternOfPage(const IImage* page, int pointCount)
{
	LObj::CArray<CDescribedPoint> points;
	COfficialDocumentTools::GetImageDescription(page, 2000, ODPT_Sift, points);
	// Only the tail is cut, so the kept points retain their order; a pointCount at or above the
	// size leaves the description whole.
	if (pointCount < points.Size()) {
		points.DeleteAt(pointCount, points.Size() - pointCount);
	}
	const LObj::CPtr<COfficialDocumentPatternImpl> pattern(new COfficialDocumentPatternImpl(
	    ODPT_Sift, page->GetImageInfo()->GetWidth(), page->GetImageInfo()->GetHeight()));
	pattern->SetDocumentDescription(points);
	return pattern;
}

LObj::CArray<CIndexPair> matched(const LObj::CArray<CDescribedPoint>& first,
                                 const LObj::CArray<CDescribedPoint>& second)
{
	LObj::CArray<CIndexPair> pairs;
	// In each pair, first indexes the first array and second the second. The method and the value
	// 0.5 have to match the finder's, since a test divides by the number of these pairs to predict
	// the exact confidence.
	FacadesDetail::CreateByName<IFeaturePointsMatcher>(L"Image.Analysis.FeaturePointsMatcher")
	    ->MatchFeatures(first, second, IFeaturePointsMatcher::MT_NearestNeighbours, 0.5, pairs);
	return pairs;
}

COfficialDocumentFinderParams withHalving(bool halving, bool optimize = true)
{
	COfficialDocumentFinderParams params;
	params.ResizeByHalving = halving;
	params.OptimizeTransformation = optimize;
	return params;
}

} // namespace

TEST(OfficialDocumentFinderTests, ABuiltAndStoredEtalonIsFoundOnANewPhotograph)
{
	const CBuiltEtalon& built = builtEtalon();
	EXPECT_EQ(built.Etalon->GetEtalonSize(), LObj::CSize(PageWidth, PageHeight));
	EXPECT_GT(built.Etalon->GetDocumentDescription().Size(), 100);
	const CPhoto& fifth = built.Photos[4];
	const LObj::CPtr<IImage> photo = TestImages::GrayImage(fifth.Image);
	COfficialDocumentFinder finder;
	for (const bool halving : {true, false}) {
		const LObj::CPtr<ICropHypothesis> found =
		    finder.FindOfficialDocument(photo.Ptr(), built.Etalon.Ptr(), withHalving(halving));
		ASSERT_NE(found, nullptr) << halving;
		EXPECT_LT(CornerError(fifth.Corners, cornersOf(*found)), 5.0) << halving;
		EXPECT_TRUE(found->IsFound());
		EXPECT_EQ(found->GetAttribute(), 1.0);
		EXPECT_GT(found->GetConfidence(), 0.0);
		EXPECT_LE(found->GetConfidence(), 1.0);
	}
}

TEST(OfficialDocumentFinderTests, TheSearchIsTheRansacTransformationAndItsRefinementOnAPageOfItsOwnSize)
{
	// A photograph halved by the test: 900 × 1200, below the working size, so described as it is.
	const CBuiltEtalon& built = builtEtalon();
	cv::Mat small;
	// The factor 0.5 gives the 900 × 1200 that is passed to RANSAC below as a literal, so the two
	// change together.
	cv::resize(built.Photos[0].Image, small, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
	const LObj::CPtr<IImage> page = TestImages::GrayImage(small);
	const LObj::CArray<CDescribedPoint>& etalonPoints = built.Etalon->GetDocumentDescription();

	// The steps one by one: description, matches, RANSAC, and the refinement over the inliers.
	LObj::CArray<CDescribedPoint> pagePoints;
	COfficialDocumentTools::GetImageDescription(page.Ptr(), 2000, ODPT_Sift, pagePoints);
	const LObj::CArray<CIndexPair> pairs = matched(etalonPoints, pagePoints);
	CAdaptedRansac ransac(CAdaptedRansacParams::FinderSet());
	// The etalon comes first and the page second, so the estimated matrix leads from etalon
	// coordinates to page coordinates, the direction cornersBy needs.
	ransac.Apply(etalonPoints, pagePoints, pairs, built.Etalon->GetEtalonSize(), LObj::CSize(900, 1200));
	CProjectiveMatrix estimated;
	LObj::CArray<CIndexPair> inliers;
	ransac.GetResult(estimated, inliers);
	ASSERT_GE(inliers.Size(), 8);
	LObj::CArray<CFeaturePoint> source;
	LObj::CArray<CFeaturePoint> target;
	for (const CIndexPair& pair : inliers) {
		source.Add(etalonPoints[pair.first]);
		target.Add(pagePoints[pair.second]);
	}
	CEquationsSystem system;
	COfficialDocumentTools::BuildEquationsSystem(source, target, system);
	const CPerspectiveTransformationModel model(system);
	// The minimum is sought over eight variables, started from the first eight elements of the
	// RANSAC matrix. The constants here and the 10.0 given to FindMinimum must equal the finder's,
	// because its corners are compared exactly.
	CConjugateGradientMinimumFinder<CPerspectiveTransformationModel> minimizer(model, 8, 80, 1e-8, 1000);
	LObj::CArray<double> start;
	for (int i = 0; i < 8; i++) {
		start.Add(estimated.GetPtr()[i]);
	}
	minimizer.FindMinimum(start, 10.0);
	CProjectiveMatrix refined;
	COfficialDocumentTools::BuildProjectiveTransformationMatrix(minimizer.GetPoint(), refined);
	// The line search accepts only lower values: the algebraic error does not rise.
	EXPECT_LE(model.GetObjectiveFunction(minimizer.GetPoint()), model.GetObjectiveFunction(start));

	// The corners of each matrix at the scale 1.0 of a page described at its own size.
	const auto cornersBy = [](const CProjectiveMatrix& matrix) {
		const CRoundedProjectiveMapping mapping(matrix);
		std::array<LObj::CPoint, 4> corners;
		const LObj::CPoint rect[4] = {{0, 0}, {PageWidth, 0}, {PageWidth, PageHeight}, {0, PageHeight}};
		for (int i = 0; i < 4; i++) {
			const CFPoint p = mapping.Forward(rect[i].x, rect[i].y);
			// The cast cuts toward zero, so 412.9 becomes 412 and -0.6 becomes 0. Rounding here
			// instead could break the exact comparison with the finder's corners.
			corners[i] = LObj::CPoint(static_cast<int>(p.x), static_cast<int>(p.y));
		}
		return corners;
	};
	COfficialDocumentFinder finder;
	const LObj::CPtr<ICropHypothesis> plain =
	    finder.FindOfficialDocument(page.Ptr(), built.Etalon.Ptr(), withHalving(true, false));
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(cornersOf(*plain), cornersBy(estimated));
	// Confidence is the share of matches that ended as inliers: 45 of 60 would give 0.75. The cast
	// comes before the division, as integer division would give 0 for a share below one.
	EXPECT_EQ(plain->GetConfidence(), static_cast<double>(inliers.Size()) / pairs.Size());
	const LObj::CPtr<ICropHypothesis> optimized =
	    finder.FindOfficialDocument(page.Ptr(), built.Etalon.Ptr(), withHalving(true, true));
	ASSERT_NE(optimized, nullptr);
	EXPECT_EQ(cornersOf(*optimized), cornersBy(refined));
	// These two guard the comparisons above: if the refinement left the corners where they were,
	// both searches would pass the same checks and OptimizeTransformation would go untested.
	EXPECT_NE(refined, estimated);
	EXPECT_NE(cornersOf(*optimized), cornersOf(*plain));
}

TEST(OfficialDocumentFinderTests, TooFewMatchesOrNoPointsGiveNoHypothesis)
{
	const LObj::CPtr<IImage> page = TestImages::GrayImage(DocumentPage());
	COfficialDocumentFinder finder;
	// The page itself against its own description: found at its corners.
	const LObj::CPtr<ICropHypothesis> itself = finder.FindOfficialDocument(
	    page.Ptr(), patternOfPage(page.Ptr(), 2000).Ptr(), COfficialDocumentFinderParams());
	ASSERT_NE(itself, nullptr);
	EXPECT_LT(CornerError({cv::Point2f(0, 0), cv::Point2f(PageWidth, 0), cv::Point2f(PageWidth, PageHeight),
	                       cv::Point2f(0, PageHeight)},
	                      cornersOf(*itself)),
	          2.0);

	// The first of its points that match eleven times (the ratio test drops some): the four of a
	// sample leave at most seven inliers.
	LObj::CArray<CDescribedPoint> pagePoints;
	COfficialDocumentTools::GetImageDescription(page.Ptr(), 2000, ODPT_Sift, pagePoints);
	LObj::CPtr<COfficialDocumentPatternImpl> eleven;
	// Takes the first pattern with exactly eleven matches, since 11 - 4 = 7; with twelve, eight
	// inliers could remain and a hypothesis might come back. If no count below 100 fits, the
	// pointer stays null and the assertion after the loop reports it.
	for (int count = 11; count < 100 && eleven == nullptr; count++) {
		const LObj::CPtr<COfficialDocumentPatternImpl> candidate = patternOfPage(page.Ptr(), count);
		if (matched(candidate->GetDocumentDescription(), pagePoints).Size() == 11) {
			eleven = candidate;
		}
	}
	ASSERT_NE(eleven, nullptr);
	EXPECT_EQ(finder.FindOfficialDocument(page.Ptr(), eleven.Ptr(), COfficialDocumentFinderParams()),
	          nullptr);

	// A blank page has no points; neither has an empty pattern.
	const LObj::CPtr<IImage> blank = TestImages::WhiteImage(1000, 1400);
	EXPECT_EQ(
	    finder.FindOfficialDocument(blank.Ptr(), builtEtalon().Etalon.Ptr(), COfficialDocumentFinderParams()),
	    nullptr);
	const LObj::CPtr<COfficialDocumentPatternImpl> empty(
	    new COfficialDocumentPatternImpl(ODPT_Sift, 1000, 1400));
	EXPECT_EQ(finder.FindOfficialDocument(page.Ptr(), empty.Ptr(), COfficialDocumentFinderParams()), nullptr);
}

TEST(OfficialDocumentFinderTests, ASecondSearchKeepsNothingOfTheFirst)
{
	const CBuiltEtalon& built = builtEtalon();
	const LObj::CPtr<IImage> photo = TestImages::GrayImage(built.Photos[4].Image);
	const LObj::CPtr<IImage> page = TestImages::GrayImage(DocumentPage());
	const LObj::CPtr<COfficialDocumentPatternImpl> other = patternOfPage(page.Ptr(), 2000);
	COfficialDocumentFinder used;
	ASSERT_NE(used.FindOfficialDocument(photo.Ptr(), built.Etalon.Ptr(), COfficialDocumentFinderParams()),
	          nullptr);
	// Page, pattern and halving all change from the first search, so points or matches left in the
	// finder would not suit this one.
	const LObj::CPtr<ICropHypothesis> second =
	    used.FindOfficialDocument(page.Ptr(), other.Ptr(), withHalving(false));
	COfficialDocumentFinder fresh;
	const LObj::CPtr<ICropHypothesis> alone =
	    fresh.FindOfficialDocument(page.Ptr(), other.Ptr(), withHalving(false));
	ASSERT_NE(second, nullptr);
	ASSERT_NE(alone, nullptr);
	// Exact equality also needs a repeatable search: the same input has to lead to the same RANSAC
	// result in both finders.
	EXPECT_EQ(cornersOf(*second), cornersOf(*alone));
	EXPECT_EQ(second->GetConfidence(), alone->GetConfidence());
	// And one that finds nothing after one that found the document.
	EXPECT_EQ(used.FindOfficialDocument(TestImages::WhiteImage(600, 800).Ptr(), built.Etalon.Ptr(),
	                                    COfficialDocumentFinderParams()),
	          nullptr);
}

TEST(OfficialDocumentFinderTests, ContractViolations)
{
	const LObj::CPtr<IImage> page = TestImages::WhiteImage(100, 100);
	const LObj::CPtr<COfficialDocumentPatternImpl> surf(
	    new COfficialDocumentPatternImpl(static_cast<TOfficialDocumentPatternType>(1), 100, 100));
	COfficialDocumentFinder finder;
	ExpectInternalError(
	    [&] { finder.FindOfficialDocument(page.Ptr(), surf.Ptr(), COfficialDocumentFinderParams()); },
	    "GetEtalonType() == ODPT_Sift");
	// This call breaks two preconditions, a null page and a type other than ODPT_Sift. The
	// expected text names the page, so that check has to come first.
	ExpectInternalError(
	    [&] { finder.FindOfficialDocument(nullptr, surf.Ptr(), COfficialDocumentFinderParams()); },
	    "page != nullptr");
	const LObj::CPtr<LObj::IObject> created = LObj::DoCreateObject(L"Image.OfficialDocumentFinderClass");
	EXPECT_NE(dynamic_cast<IOfficialDocumentFinder*>(created.Ptr()), nullptr);
}
