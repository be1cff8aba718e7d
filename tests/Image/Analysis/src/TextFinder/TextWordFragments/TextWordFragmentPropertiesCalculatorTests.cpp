/*
 * Checks the measurements that later steps take from letters and letter fragments, using
 * rectangles small enough to work out by hand. Single letters come first: centre, radius, doubled
 * hull and stroke width, then boundary points with their gradient directions. Whole fragments
 * follow, where the calculator sorts the letters along a central line and measures gaps, overlaps
 * and spacing in a frame centred on the fragment. Letters need their supplementary data set before
 * a fragment is measured, which darkLetters does itself and the hand-built letters do explicitly.
 * Empty regions, empty fragments and colour images must raise an internal error.
 */
#include "TextFinderTestLetters.h"

#include <TextWordFragmentPropertiesCalculator.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace Image {
namespace {

using LObj::CPtr;
using TextFinderTests::darkLetters;
using TextFinderTests::fragmentOf;

CPtr<IImage> grayOf(const cv::Mat& mat)
{
	return TestImages::GrayImage(mat);
}

TEST(TextWordFragmentPropertiesCalculatorTests, LetterMeasures)
{
	struct CCase
	{
		// Right and bottom are exclusive, so {5, 7, 6, 8} is the single pixel (5, 7) and its
		// centre is (5 + 6 - 1) / 2 = 5.
		LObj::CRect Rect;
		double StrokeWidth;
		// The root of the summed variances of the pixel coordinates. A run of n pixels has
		// variance (n² - 1) / 12, so the 5 x 9 case gives √(24 / 12 + 80 / 12) ≈ 2.94 and a lone
		// pixel gives 0.
		double Radius;
	};
	// Filled rectangles whose one-pixel shrinks take a pixel off every side: the areas follow
	// (L - 2k)(W - 2k) exactly and the fit gives the shorter side.
	const CCase cases[] = {
	    {{5, 7, 6, 8}, 1, 0},
	    {{0, 0, 5, 9}, 5, std::sqrt((25.0 - 1) / 12 + (81.0 - 1) / 12)},
	    {{3, 4, 13, 10}, 6, std::sqrt((100.0 - 1) / 12 + (36.0 - 1) / 12)},
	    {{0, 0, 7, 7}, 7, std::sqrt(2 * (49.0 - 1) / 12)},
	};
	for (const CCase& testCase : cases) {
		const CPtr<IRegion> region = TestImages::RectRegion(testCase.Rect);
		CPtr<CTextLetter> letter(new CTextLetter(region.Ptr(), true));
		CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letter.Ptr());
		const LObj::CRect& r = testCase.Rect;
		EXPECT_TRUE(letter->HasSupplementaryData);
		EXPECT_DOUBLE_EQ(letter->Center.x, (r.left + r.right - 1) / 2.0);
		EXPECT_DOUBLE_EQ(letter->Center.y, (r.top + r.bottom - 1) / 2.0);
		EXPECT_NEAR(letter->EffectiveRadius, testCase.Radius, 1e-12);
		// Collected into a set because neither the starting vertex nor the direction of the hull
		// matters here.
		std::set<std::pair<int, int>> hull;
		for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
			hull.insert({vertex.x, vertex.y});
		}
		// Hull vertices are the outer pixel corners, half a pixel beyond the pixel centres, and
		// doubling keeps them integers: left - 0.5 becomes 2 * left - 1. The pixel (5, 7)
		// therefore spans 9 to 11 in x and 13 to 15 in y.
		const std::set<std::pair<int, int>> corners = {{2 * r.left - 1, 2 * r.top - 1},
		                                               {2 * r.right - 1, 2 * r.top - 1},
		                                               {2 * r.right - 1, 2 * r.bottom - 1},
		                                               {2 * r.left - 1, 2 * r.bottom - 1}};
		EXPECT_EQ(hull, corners);
		double deviation = 0;
		EXPECT_NEAR(CTextWordFragmentPropertiesCalculator::EstimateStrokeWidth(region.Ptr(), deviation),
		            testCase.StrokeWidth, 1e-9);
		// The deviation never drops below one pixel. The widest case, 7, would give only 0.7, so
		// the lower bound decides in all four cases.
		EXPECT_EQ(deviation, std::max(1.0, 0.1 * testCase.StrokeWidth));
	}

	// A region without pixels has no centre and no stroke width, so these calls must throw instead
	// of dividing by a zero area or returning a made-up value.
	const CPtr<IRegion> empty = TestImages::EmptyRegion();
	double deviation = 0;
	EXPECT_THROW(CTextWordFragmentPropertiesCalculator::EstimateStrokeWidth(empty.Ptr(), deviation),
	             LObj::CInternalError);
	EXPECT_THROW(CTextWordFragmentPropertiesCalculator::findLetterCenter(empty.Ptr()), LObj::CInternalError);
	EXPECT_THROW(CTextWordFragmentPropertiesCalculator::findLetterCenter(nullptr), LObj::CInternalError);
}

TEST(TextWordFragmentPropertiesCalculatorTests, BoundaryPointsIntoTheBackground)
{
	// A dark 6 x 6 square on white: its 20 outer pixels, the gradient pointing away from it.
	cv::Mat gray(20, 20, CV_8U, cv::Scalar(255));
	gray(cv::Rect(7, 5, 6, 6)).setTo(0);
	const CPtr<IImage> image = grayOf(gray);
	const LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(gray);
	ASSERT_EQ(letters.Size(), 1);
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(image.Ptr()));
	LObj::CArray<CBoundaryPoint> points;
	calculator->CalcLetterBoundaryGradient(letters[0].Ptr(), points);
	ASSERT_EQ(points.Size(), 20);
	for (const CBoundaryPoint& point : points) {
		// A positive dot product with the vector from the centre means the gradient points
		// outwards. The centre is (9.5, 7.5), between pixels, so this vector is never zero at a
		// pixel position.
		const double outX = point.Point.x - letters[0]->Center.x;
		const double outY = point.Point.y - letters[0]->Center.y;
		EXPECT_GT(outX * point.Direction.x + outY * point.Direction.y, 0)
		    << point.Point.x << " " << point.Point.y;
		EXPECT_NEAR(std::hypot(point.Direction.x, point.Direction.y), 1, 1e-12);
	}
	// The same square as a light letter on the inverted image points the same way.
	cv::Mat inverted = 255 - gray;
	const CPtr<IImage> invertedImage = grayOf(inverted);
	// Shares the region of the dark letter, so only the polarity flag and the image differ between
	// the two runs.
	CPtr<CTextLetter> light(new CTextLetter(letters[0]->Region.Ptr(), false));
	const CPtr<CTextWordFragmentPropertiesCalculator> lightCalculator(
	    new CTextWordFragmentPropertiesCalculator(invertedImage.Ptr()));
	LObj::CArray<CBoundaryPoint> lightPoints;
	lightCalculator->CalcLetterBoundaryGradient(light.Ptr(), lightPoints);
	ASSERT_EQ(lightPoints.Size(), points.Size());
	for (int i = 0; i < points.Size(); i++) {
		// Inverting the image negates the gradient and the light flag turns it back, so the
		// directions must agree exactly and in the same order.
		EXPECT_EQ(lightPoints[i].Direction, points[i].Direction);
	}

	const auto services = LObj::CastOrFail<IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const CPtr<IImage> colour = services->CreateColorImage(20, 20, 300, 4);
	const CPtr<CTextWordFragmentPropertiesCalculator> colourCalculator(
	    new CTextWordFragmentPropertiesCalculator(colour.Ptr()));
	// The constructor accepts a colour image; the error comes only when the gradient is asked for.
	EXPECT_THROW(colourCalculator->CalcLetterBoundaryGradient(letters[0].Ptr(), points),
	             LObj::CInternalError);
}

TEST(TextWordFragmentPropertiesCalculatorTests, RowOfEqualLetters)
{
	// Four 6 x 8 squares every 20 pixels, given out of order.
	cv::Mat gray(40, 100, CV_8U, cv::Scalar(255));
	for (const int left : {10, 30, 50, 70}) {
		gray(cv::Rect(left, 20, 6, 8)).setTo(0);
	}
	const CPtr<IImage> image = grayOf(gray);
	LObj::CArray<CPtr<CTextLetter>> letters = darkLetters(gray);
	ASSERT_EQ(letters.Size(), 4);
	// Only the two middle letters get a stroke width. The outer two keep their defaults and must
	// stay out of the mean, which is (2 + 4) / 2 = 3.
	letters[1]->StrokeWidth = 2;
	letters[1]->StrokeWidthDeviation = 1;
	letters[2]->StrokeWidth = 4;
	letters[2]->StrokeWidthDeviation = 3;
	const CPtr<CTextWordFragment> fragment = fragmentOf({letters[2], letters[0], letters[3], letters[1]});
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(image.Ptr()));
	calculator->CalcFragmentParameters(fragment.Ptr(), false);

	EXPECT_TRUE(fragment->AreParametersCalculated);
	EXPECT_FALSE(fragment->AreBaseLinesFound);
	EXPECT_NEAR(fragment->CentralLine.a, 0, 1e-12);
	EXPECT_NEAR(fragment->CentralLine.b, 1, 1e-12);
	// The central line is a * x + b * y + c = 0, so (0, 1, -23.5) is y = 23.5, the middle of pixel
	// rows 20 to 27.
	EXPECT_NEAR(fragment->CentralLine.c, -23.5, 1e-9);
	EXPECT_NEAR(fragment->Center.x, 42.5, 1e-9);
	EXPECT_NEAR(fragment->Angle, 0, 1e-12);
	for (int i = 0; i < 4; i++) {
		// Calculating the parameters reorders the fragment's own letters along the line, and
		// LetterRects follows the new order index by index.
		EXPECT_EQ(fragment->Letters[i], letters[i].Ptr());
		// Letter rects are relative to the fragment centre and run along pixel edges. The first
		// letter starts at 9.5 in the image, and 9.5 - 42.5 = -33.
		EXPECT_NEAR(fragment->LetterRects[i].left, -33 + 20 * i, 1e-9);
	}
	// The letters repeat every 20 pixels and are 6 wide, which leaves 20 - 6 = 14 between
	// neighbours, while the spacing below stays the full 20.
	EXPECT_NEAR(fragment->MeanGap, 14, 1e-9);
	EXPECT_NEAR(fragment->MaxGap, 14, 1e-9);
	EXPECT_NEAR(fragment->MeanOverlap, 0, 1e-9);
	EXPECT_NEAR(fragment->MeanLetterSpacing, 20, 1e-9);
	EXPECT_NEAR(fragment->MeanLetterWidth, 6, 1e-9);
	EXPECT_NEAR(fragment->MeanLetterHeight, 8, 1e-9);
	EXPECT_NEAR(fragment->CentersDeviation, 0, 1e-9);
	EXPECT_NEAR(fragment->RectInFrame.left, -33, 1e-9);
	EXPECT_NEAR(fragment->RectInFrame.bottom, 4, 1e-9);
	// The quadrangle is the frame rect taken back to image coordinates: corner 0 is (42.5 - 33,
	// 23.5 - 4) and corner 2, opposite it, is (42.5 + 33, 23.5 + 4).
	EXPECT_NEAR(fragment->Quadrangle[0].x, 9.5, 1e-9);
	EXPECT_NEAR(fragment->Quadrangle[0].y, 19.5, 1e-9);
	EXPECT_NEAR(fragment->Quadrangle[2].x, 75.5, 1e-9);
	EXPECT_NEAR(fragment->Quadrangle[2].y, 27.5, 1e-9);
	// Stroke widths 2 and 4: σ = 1, pooled √(1 + 9) / 2.
	EXPECT_EQ(fragment->MeanStrokeWidth, 3);
	EXPECT_NEAR(fragment->StrokeWidthSpread, std::sqrt(10.0) / 2, 1e-12);

	// One letter: its centre and the horizontal line through it, no base lines whatever is asked.
	const CPtr<CTextWordFragment> single =
	    CTextWordFragmentPropertiesCalculator::MakeOneLetterFragment(letters[1].Ptr());
	calculator->CalcFragmentParameters(single.Ptr(), true);
	EXPECT_TRUE(single->AreParametersCalculated);
	EXPECT_FALSE(single->AreBaseLinesFound);
	EXPECT_EQ(single->CentralLine.c, -letters[1]->Center.y);
	EXPECT_EQ(single->MeanStrokeWidth, 2);
	// With one measured letter there is no scatter between widths, so the spread is that letter's
	// own deviation.
	EXPECT_EQ(single->StrokeWidthSpread, 1);

	const CPtr<CTextWordFragment> empty(new CTextWordFragment);
	EXPECT_THROW(calculator->CalcFragmentParameters(empty.Ptr(), false), LObj::CInternalError);
}

TEST(TextWordFragmentPropertiesCalculatorTests, OverlappingLettersHaveNoGap)
{
	// Two 6 x 8 letters whose rects overlap by two pixels along the line.
	LObj::CArray<CPtr<CTextLetter>> letters;
	// Built from separate regions, since on one image the overlapping rectangles would join into a
	// single connected area. The right-hand letter comes first, so sorting is checked as well.
	for (const LObj::CRect& rect : {LObj::CRect(14, 20, 20, 28), LObj::CRect(10, 20, 16, 28)}) {
		letters.Add(CPtr<CTextLetter>(new CTextLetter(TestImages::RectRegion(rect).Ptr(), true)));
		CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letters.Last().Ptr());
	}
	const CPtr<CTextWordFragment> fragment = fragmentOf(letters);
	// A leftover value: with no gap to average, the calculator must still write zero here and not
	// leave the 7.
	fragment->MeanGap = 7;
	// Measuring without base lines works from the letters' regions alone, so no image is given.
	const CPtr<CTextWordFragmentPropertiesCalculator> calculator(
	    new CTextWordFragmentPropertiesCalculator(nullptr));
	calculator->CalcFragmentParameters(fragment.Ptr(), false);
	EXPECT_EQ(fragment->Letters[0], letters[1].Ptr());
	// The left letter ends at 16 and the right one starts at 14, so 2 pixels are shared while the
	// starts are 4 apart.
	EXPECT_NEAR(fragment->MeanOverlap, 2, 1e-9);
	EXPECT_EQ(fragment->MeanGap, 0);
	EXPECT_EQ(fragment->MaxGap, 0);
	EXPECT_NEAR(fragment->MeanLetterSpacing, 4, 1e-9);
	// No letter has a stroke width here. The mean is then -1, which cannot be mistaken for a
	// measured width, and the spread is 0.
	EXPECT_EQ(fragment->MeanStrokeWidth, -1);
	EXPECT_EQ(fragment->StrokeWidthSpread, 0);
}

} // namespace
} // namespace Image
