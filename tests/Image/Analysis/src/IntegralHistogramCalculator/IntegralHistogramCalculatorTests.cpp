// Projections of the gradient magnitude against sums over the magnitude image itself.

#include "CvBridge.h"
#include "IntegralHistogramCalculator.h"

#include <ImageServicesFacades.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Image;
using namespace Image::EngineServices;

// Pairs the calculator with an independent reference: both start from the same Source, so X and Y
// can be compared entry by entry with ColumnSums and RowSums.
struct CFixture
{
	LObj::CPtr<IImage> Source;
	cv::Mat Gradient; // the engine's gradient magnitude of the source, as int
	CIntegralHistogramCalculator Calculator;

	explicit CFixture(const cv::Mat& pixels) : Source(MatToImage(pixels, 300, 300))
	{
		const LObj::CPtr<IImage> magnitude = CalculateGradientMagnitude(Source.Ptr(), nullptr);
		// Widened to int so that the sums are whole numbers and can be compared for exact
		// equality.
		ImageToMat(magnitude.Ptr()).convertTo(Gradient, CV_32S);
		Calculator.SetImage(Source.Ptr());
	}

	std::vector<int> X(LObj::CPoint p1, LObj::CPoint p2) const
	{
		// The stale -1 shows whether the call replaces the array's contents: if it only appended,
		// the result would have an extra leading entry.
		LObj::CArray<int> histogram{-1};
		Calculator.CalcXHist(p1, p2, histogram);
		return std::vector<int>(histogram.begin(), histogram.end());
	}
	std::vector<int> Y(LObj::CPoint p1, LObj::CPoint p2) const
	{
		LObj::CArray<int> histogram{-1};
		Calculator.CalcYHist(p1, p2, histogram);
		return std::vector<int>(histogram.begin(), histogram.end());
	}
	std::vector<int> ColumnSums(const cv::Rect& rect) const
	{
		std::vector<int> sums;
		for (int x = rect.x; x < rect.x + rect.width; x++) {
			sums.push_back(static_cast<int>(cv::sum(Gradient(cv::Rect(x, rect.y, 1, rect.height)))[0]));
		}
		return sums;
	}
	std::vector<int> RowSums(const cv::Rect& rect) const
	{
		std::vector<int> sums;
		for (int y = rect.y; y < rect.y + rect.height; y++) {
			sums.push_back(static_cast<int>(cv::sum(Gradient(cv::Rect(rect.x, y, rect.width, 1)))[0]));
		}
		return sums;
	}
};

// Draws from OpenCV's global generator, so the pixels depend on the seed set beforehand; the upper
// bound 256 is exclusive.
cv::Mat Pattern(int width, int height, int type)
{
	cv::Mat pixels(height, width, type);
	cv::randu(pixels, 0, 256);
	return pixels;
}

TEST(IntegralHistogramCalculatorTest, ProjectionsEqualSumsOfTheGradient)
{
	cv::setRNGSeed(8);
	for (const int type : {CV_8UC1, CV_8UC3}) {
		const CFixture fixture(Pattern(23, 17, type));
		// With an all-zero gradient the comparisons below could pass without testing anything.
		ASSERT_GT(cv::countNonZero(fixture.Gradient), 0);
		const cv::Rect whole(0, 0, 23, 17);
		EXPECT_EQ(fixture.X({0, 0}, {23, 17}), fixture.ColumnSums(whole));
		EXPECT_EQ(fixture.Y({0, 0}, {23, 17}), fixture.RowSums(whole));
		std::mt19937 random(1);
		for (int probe = 0; probe < 50; probe++) {
			const int left = static_cast<int>(random() % 23);
			const int top = static_cast<int>(random() % 17);
			// Keeps the rectangle at least one pixel wide and inside the image: left = 20 leaves
			// 23 - 20 = 3 choices, so right is 21 to 23. The second corner is exclusive, matching
			// cv::Rect.
			const int right = left + 1 + static_cast<int>(random() % (23 - left));
			const int bottom = top + 1 + static_cast<int>(random() % (17 - top));
			const cv::Rect rect(left, top, right - left, bottom - top);
			ASSERT_EQ(fixture.X({left, top}, {right, bottom}), fixture.ColumnSums(rect));
			ASSERT_EQ(fixture.Y({left, top}, {right, bottom}), fixture.RowSums(rect));
		}
		// One column wide.
		EXPECT_EQ(fixture.X({5, 3}, {6, 11}), fixture.ColumnSums(cv::Rect(5, 3, 1, 8)));
	}
}

TEST(IntegralHistogramCalculatorTest, ContractViolations)
{
	CIntegralHistogramCalculator fresh;
	LObj::CArray<int> histogram;
	EXPECT_THROW(fresh.CalcXHist({0, 0}, {1, 1}, histogram), LObj::CInternalError);
	EXPECT_THROW(fresh.CalcYHist({0, 0}, {1, 1}, histogram), LObj::CInternalError);
	EXPECT_THROW(fresh.SetImage(nullptr), LObj::CInternalError);

	const CFixture fixture(Pattern(8, 6, CV_8UC1));
	struct CCase
	{
		LObj::CPoint P1, P2;
	};
	// For an 8 x 6 image: corners outside it on each axis, then empty and reversed ranges. {3,
	// 0}-{3, 6} has no width, and {5, 1}-{2, 4} is reversed in x only.
	const CCase bad[] = {
	    {{8, 0}, {8, 6}}, {{-1, 0}, {3, 6}}, {{0, 0}, {9, 6}}, {{0, 6}, {8, 6}},
	    {{0, 0}, {8, 7}}, {{3, 0}, {3, 6}},  {{0, 4}, {8, 2}}, {{5, 1}, {2, 4}},
	};
	for (const CCase& item : bad) {
		EXPECT_THROW(fixture.Calculator.CalcXHist(item.P1, item.P2, histogram), LObj::CInternalError)
		    << item.P1.x << "," << item.P1.y << " " << item.P2.x << "," << item.P2.y;
		// Both projections must refuse every case, even when only the other axis is wrong.
		EXPECT_THROW(fixture.Calculator.CalcYHist(item.P1, item.P2, histogram), LObj::CInternalError);
	}
	// The last pixel is still valid, since the exclusive corner may equal the image size; it also
	// shows the calculator works after the refused calls.
	EXPECT_EQ(fixture.X({7, 5}, {8, 6}).size(), 1u);
}

} // namespace
