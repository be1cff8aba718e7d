/*
 * Checks the Otsu threshold, blending and the line finder, which are created by their registered
 * names and fed small synthetic pages. The line tests draw strokes at known places, pass
 * parameters to the finder, run it and then fetch its lines, comparing end points within a few
 * pixels. Parameters are handed to the finder again after a change, before the next search.
 */
#include "CvBridge.h"
#include "Region.h"

#include <Image/LineAlgorithms.h>
#include <LObj/Registry.h>

#include <RegisteredObjects.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {

using namespace Image;
using namespace Image::EngineServices;

using TestSupport::CreateRegistered;

TEST(LineAlgorithms, OtsuThresholdAndBlending)
{
	// The top 8 rows are light and the other 12 dark, so there are two levels and nothing between
	// them.
	cv::Mat gray(20, 20, CV_8UC1, cv::Scalar(40));
	gray(cv::Rect(0, 0, 20, 8)).setTo(200);
	const int threshold = CreateRegistered<IOtsuThresholdFinder>(L"Image.OtsuThresholdFinder")
	                          ->GetThreshold(MatToImage(gray, 300, 300).Ptr());
	// Any threshold from 40 to 199 parts the levels when values above it count as light; 200 would
	// put both on one side.
	EXPECT_GE(threshold, 40);
	EXPECT_LT(threshold, 200);

	cv::Mat a(5, 6, CV_8UC1);
	cv::Mat b(5, 6, CV_8UC1);
	cv::randu(a, 0, 256);
	cv::randu(b, 0, 256);
	const auto params = CreateRegistered<IImageBlendingParams>(L"Image.ImageBlendingParamsClass");
	// The share is the weight of the first image: at 0.25, pixels of 100 and 200 blend to 175.
	params->SetShare(0.25);
	const LObj::CPtr<IImage> blended =
	    CreateRegistered<IImageBlending>(L"Image.Blending")
	        ->Blend(MatToImage(a, 300, 300).Ptr(), MatToImage(b, 300, 300).Ptr(), params.Ptr());
	const cv::Mat result = ImageToMat(blended.Ptr());
	for (int i = 0; i < 30; i++) {
		// Rounding to a byte moves the value by at most a half; the tiny extra absorbs
		// floating-point error.
		EXPECT_NEAR(result.at<uint8_t>(i), 0.25 * a.at<uint8_t>(i) + 0.75 * b.at<uint8_t>(i), 0.5 + 1e-9);
	}
	EXPECT_THROW(params->SetShare(1.5), LObj::CInternalError);
}

// Three dark strokes on a light page, one per direction, with a fresh finder for each test, so
// parameters set in one do not reach the next.
class LineFinderTest : public ::testing::Test
{
protected:
	cv::Mat page = cv::Mat(100, 160, CV_8UC1, cv::Scalar(235));
	LObj::CPtr<IImage> image;
	LObj::CPtr<ILineFinderNew> finder = CreateRegistered<ILineFinderNew>(L"Image.LineFinderNew");

	void SetUp() override
	{
		cv::line(page, {10, 20}, {140, 20}, cv::Scalar(20), 2);  // horizontal
		cv::line(page, {100, 30}, {100, 90}, cv::Scalar(20), 2); // vertical
		cv::line(page, {15, 40}, {70, 95}, cv::Scalar(20), 2);   // diagonal
		image = MatToImage(page, 300, 300);
	}

	// Searches the current image and copies out the end points, so the result does not depend on
	// the curves. It returns a value, which rules out the ASSERT macros; hence EXPECT.
	std::vector<std::pair<LObj::CPoint, LObj::CPoint>> find(int mode, const IRegion* region = nullptr)
	{
		finder->FindLines(image.Ptr(), mode, region);
		LObj::CArray<LObj::CPtr<const IImageCurve>> curves;
		finder->GetLines(curves);
		std::vector<std::pair<LObj::CPoint, LObj::CPoint>> lines;
		for (const auto& curve : curves) {
			EXPECT_EQ(curve->GetPointCount(), 2);
			lines.emplace_back(curve->GetPoints()[0], curve->GetPoints()[1]);
		}
		return lines;
	}
	// The two predicates allow 3 pixels of slant and ask for a minimum extent. The diagonal covers
	// 55 pixels both ways, so it satisfies neither.
	static bool isHorizontal(const std::pair<LObj::CPoint, LObj::CPoint>& line)
	{
		return std::abs(line.first.y - line.second.y) <= 3 && std::abs(line.first.x - line.second.x) > 50;
	}
	static bool isVertical(const std::pair<LObj::CPoint, LObj::CPoint>& line)
	{
		return std::abs(line.first.x - line.second.x) <= 3 && std::abs(line.first.y - line.second.y) > 30;
	}
};

TEST_F(LineFinderTest, ModesSelectDirections)
{
	const auto all = find(0);
	// A lower bound only: a stroke may come back as more than one line.
	EXPECT_GE(all.size(), 3u);
	const auto horizontal = find(1);
	ASSERT_FALSE(horizontal.empty());
	for (const auto& line : horizontal) {
		EXPECT_TRUE(isHorizontal(line));
	}
	// The longest comes first and spans the drawn line.
	EXPECT_NEAR(std::min(horizontal[0].first.x, horizontal[0].second.x), 10, 3);
	EXPECT_NEAR(std::max(horizontal[0].first.x, horizontal[0].second.x), 140, 3);
	EXPECT_NEAR(horizontal[0].first.y, 20, 2);
	const auto straight = find(2);
	// The loop would also pass with horizontal lines alone, so a vertical one is demanded
	// separately.
	bool foundVertical = false;
	for (const auto& line : straight) {
		EXPECT_TRUE(isHorizontal(line) || isVertical(line));
		foundVertical = foundVertical || isVertical(line);
	}
	EXPECT_TRUE(foundVertical);
}

TEST_F(LineFinderTest, RegionLengthAndCountLimits)
{
	CRegion right;
	// Left, top, right, bottom: the vertical stroke at x 100 is inside, the horizontal one at y 20
	// lies above, and the diagonal ends at x 70.
	right.SetRect({90, 25, 160, 100});
	for (const auto& line : find(0, &right)) {
		EXPECT_TRUE(isVertical(line));
	}
	const auto params = CreateRegistered<ILineFinderNewParams>(L"Image.LineFinderNewParams");
	// The horizontal stroke, 130 pixels long, must win over the diagonal of about 78 and the
	// vertical of 60.
	params->SetMaxLines(1);
	finder->SetParams(params.Ptr());
	const auto longest = find(0);
	ASSERT_EQ(longest.size(), 1u);
	EXPECT_TRUE(isHorizontal(longest[0]));
	// Zero lifts the count limit, leaving the length as the reason for an empty result. No line
	// can reach 200, as the page's own diagonal is about 189.
	params->SetMaxLines(0);
	params->SetMinLength(200);
	finder->SetParams(params.Ptr());
	EXPECT_TRUE(find(0).empty());
	EXPECT_THROW(params->SetMode(3), LObj::CInternalError);
}

TEST_F(LineFinderTest, ASideScaledToNoPixelHoldsNoLine)
{
	const auto params = CreateRegistered<ILineFinderNewParams>(L"Image.LineFinderNewParams");
	params->SetScale(0.5);
	finder->SetParams(params.Ptr());
	for (const cv::Size size : {cv::Size(640, 1), cv::Size(1, 640), cv::Size(1, 1)}) {
		cv::Mat strip(size, CV_8UC1, cv::Scalar(235));
		// Half of the strip is dark, so the long strips do contain an edge; the empty result comes
		// from their size and not from a blank image.
		strip.colRange(0, strip.cols / 2 + 1).setTo(20);
		image = MatToImage(strip, 300, 300);
		EXPECT_TRUE(find(0).empty()) << size;
	}
	// Two pixels scale to one, which the detector takes.
	image = MatToImage(cv::Mat(2, 640, CV_8UC1, cv::Scalar(235)), 300, 300);
	// The page is blank, so no line is due; what matters is that the search runs through at this
	// size.
	EXPECT_TRUE(find(0).empty());
}

// A ruled form's lines, 3 pixels wide, found on the page reduced by 5: each comes back once, as its
// centre line, the stem of a T running on into the bar; the page's height is no multiple of 5, so
// rows and columns scale back each by their own factor.
TEST(LineFinder, ThinLinesComeBackAsTheirCentreLinesThroughTheirCrossings)
{
	cv::Mat page(298, 400, CV_8UC1, cv::Scalar(255));
	cv::line(page, {50, 100}, {350, 100}, cv::Scalar(0), 3);
	cv::line(page, {200, 100}, {200, 280}, cv::Scalar(0), 3);
	cv::line(page, {50, 280}, {350, 280}, cv::Scalar(0), 3);
	const auto params = CreateRegistered<ILineFinderNewParams>(L"Image.LineFinderNewParams");
	params->SetLineWidth(5);
	params->SetMinLength(17);
	const auto finder = CreateRegistered<ILineFinderNew>(L"Image.LineFinderNew");
	finder->SetParams(params.Ptr());
	int mode = 2;
	// Three is the exact count: a stroke reported once for each of its two edges would fail here.
	ASSERT_EQ(finder->FindLines(MatToImage(page, 300, 300).Ptr(), mode, nullptr), 3);
	LObj::CArray<LObj::CPtr<const IImageCurve>> curves;
	finder->GetLines(curves);
	int bars = 0;
	for (const auto& curve : curves) {
		const LObj::CPoint a = curve->GetPoints()[0];
		const LObj::CPoint b = curve->GetPoints()[1];
		if (a.y == b.y || std::abs(a.y - b.y) < std::abs(a.x - b.x)) {
			bars++;
			// The first bar in the result is taken to be the upper one, so the test also fixes the
			// order of two bars of equal length.
			EXPECT_NEAR((a.y + b.y) / 2.0, bars == 1 ? 100 : 280, 1) << a.y << " " << b.y;
			EXPECT_NEAR(std::min(a.x, b.x), 50, 4);
			EXPECT_NEAR(std::max(a.x, b.x), 350, 4);
		} else {
			EXPECT_NEAR((a.x + b.x) / 2.0, 200, 1);
			// The stem's edges stop at the bars' ink; its centre line reaches into both bars.
			EXPECT_LE(std::min(a.y, b.y), 101);
			// The bars' ink covers rows 99 to 101 and 279 to 281, so these limits put both ends of
			// the stem inside it.
			EXPECT_GE(std::max(a.y, b.y), 279);
		}
	}
	// With three lines in all, two bars leave exactly one stem.
	EXPECT_EQ(bars, 2);
}

// Faint lines fall below a contrast; the border band drops what lies within it; the other
// parameters are kept as given.
TEST_F(LineFinderTest, BorderBandContrastAndKeptValues)
{
	// The faint stroke differs from the page by 30 levels, the others by 215; the contrast of 60
	// set below falls between.
	cv::line(page, {20, 8}, {80, 8}, cv::Scalar(205), 2); // faint
	image = MatToImage(page, 300, 300);
	const auto params = CreateRegistered<ILineFinderNewParams>(L"Image.LineFinderNewParams");
	const auto faint = [](const std::pair<LObj::CPoint, LObj::CPoint>& line) {
		return std::abs(line.first.y - 8) <= 2 && std::abs(line.second.y - 8) <= 2;
	};
	const auto hasFaint = [&](const std::vector<std::pair<LObj::CPoint, LObj::CPoint>>& lines) {
		return std::any_of(lines.begin(), lines.end(), faint);
	};
	// Found first without a contrast limit, so that its absence afterwards is due to that limit.
	EXPECT_TRUE(hasFaint(find(1)));
	const double contrast = 60;
	params->SetMinContrast(contrast);
	finder->SetParams(params.Ptr());
	const auto contrasted = find(1);
	EXPECT_FALSE(hasFaint(contrasted));
	// The strong line at y 20 must survive, or an empty result would pass as well.
	EXPECT_TRUE(std::any_of(contrasted.begin(), contrasted.end(),
	                        [](const auto& line) { return line.first.y > 15; }));

	// 24 pixels hold both lines at y 8 and 20 but not the vertical one.
	params->SetMinContrast(0.0);
	// The contrast limit was lifted first, so the band alone has to remove the faint line. The
	// vertical stroke ends at y 90, inside the lower band, but is kept because most of it lies
	// outside.
	params->SetBorderBand(24);
	finder->SetParams(params.Ptr());
	const auto inside = find(2);
	ASSERT_FALSE(inside.empty());
	for (const auto& line : inside) {
		EXPECT_TRUE(isVertical(line));
	}

	// These values are only read back from the parameters; no search is run with them.
	params->SetGradientAngleTolerance(31);
	const double sigmaScale = 1.0;
	params->SetSigmaScale(sigmaScale);
	params->SetJoinShift(1.0);
	params->SetSortByLength(0);
	EXPECT_EQ(params->GetGradientAngleTolerance(), 31);
	EXPECT_EQ(params->GetSigmaScale(), 1.0);
	EXPECT_EQ(params->GetJoinShift(), 1.0);
	EXPECT_EQ(params->GetSortByLength(), 0);
	// Values just past the accepted ones: 91 for the angle tolerance, and 2 for a setting that
	// took 0 above.
	EXPECT_THROW(params->SetGradientAngleTolerance(91), LObj::CInternalError);
	EXPECT_THROW(params->SetSortByLength(2), LObj::CInternalError);
}

} // namespace
