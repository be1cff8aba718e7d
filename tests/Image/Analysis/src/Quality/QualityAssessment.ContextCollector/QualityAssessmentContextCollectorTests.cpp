#include <QualityAssessmentContextCollector.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using Image::CBlockContext;
using Image::CImageContext;
using Image::CQualityAssessmentContextCollector;
using LObj::CPtr;

namespace {

std::vector<int> binsOf(const CBlockContext::CRunHistogram& histogram)
{
	return std::vector<int>(histogram.begin(), histogram.end());
}

// A block measured again from the pixels by plain loops, under its threshold.
struct CReference
{
	CReference(const cv::Mat& gray, const CBlockContext& block, int unsharpCoeff)
	{
		const int size = block.BlockSize;
		const int x0 = block.Position.x;
		const int y0 = block.Position.y;
		const auto black = [&](int x, int y) { return gray.at<uint8_t>(y, x) > block.Threshold; };
		for (int y = y0; y < y0 + size; y++) {
			for (int x = x0; x < x0 + size; x++) {
				if (black(x, y)) {
					Black++;
					Perimeter += !black(x - 1, y) || !black(x + 1, y) || !black(x, y - 1) || !black(x, y + 1);
				}
			}
		}
		// Maximal runs of each colour; a line that starts black adds a white run of length 0.
		for (auto& runs : Runs) {
			runs.assign(size + 1, 0);
		}
		const auto countLine = [&](const std::function<bool(int)>& isBlack, int white, int blackRuns) {
			if (isBlack(0)) {
				Runs[white][0]++;
			}
			int start = 0;
			for (int i = 1; i <= size; i++) {
				if (i == size || isBlack(i) != isBlack(start)) {
					Runs[isBlack(start) ? blackRuns : white][i - start]++;
					start = i;
				}
			}
		};
		for (int r = 0; r < size; r++) {
			countLine([&](int i) { return black(x0 + i, y0 + r); }, Image::BST_HorizontalWhite,
			          Image::BST_HorizontalBlack);
		}
		for (int c = 0; c < size; c++) {
			countLine([&](int i) { return black(x0 + c, y0 + i); }, Image::BST_VerticalWhite,
			          Image::BST_VerticalBlack);
		}

		// Differences per direction, then the strong level: the largest magnitude u below 255 above
		// which the four directions together hold four times the perimeter (0 when none does).
		const int offsets[Image::ED_Count][2] = {{-1, 0}, {0, -1}, {-1, -1}, {1, -1}};
		std::vector<int> magnitudes[Image::ED_Count];
		for (int d = 0; d < Image::ED_Count; d++) {
			for (int y = y0; y < y0 + size; y++) {
				for (int x = x0; x < x0 + size; x++) {
					magnitudes[d].push_back(std::abs(gray.at<uint8_t>(y, x) -
					                                 gray.at<uint8_t>(y + offsets[d][1], x + offsets[d][0])));
				}
			}
		}
		const auto above = [&](int d, int level) {
			return static_cast<int>(
			    std::count_if(magnitudes[d].begin(), magnitudes[d].end(), [&](int m) { return m > level; }));
		};
		StrongLevel = 0;
		for (int u = 254; u >= 0; u--) {
			if (above(0, u) + above(1, u) + above(2, u) + above(3, u) >= 4 * Perimeter) {
				StrongLevel = u;
				break;
			}
		}
		for (int d = 0; d < Image::ED_Count; d++) {
			Strong[d] = above(d, StrongLevel);
			Weak[d] = std::max(1, above(d, unsharpCoeff * StrongLevel / 100));
		}
	}

	int Black = 0;
	int Perimeter = 0;
	std::vector<int> Runs[Image::BST_Count];
	int StrongLevel = 0;
	Image::COrientedCounter Strong;
	Image::COrientedCounter Weak;
};

// A page of lines of text in dark letters on white.
cv::Mat textPage(int width, int height)
{
	return TestImages::TextPage(width, height, {"HELLO WORLD", "MINIMUM", "HOLLOW LINE", "UNWIND"}, 0.9, 3);
}

// The commonest length of the ink runs along the rows: the width of the letters' upright strokes.
int strokeWidth(const cv::Mat& gray)
{
	std::vector<int> lengths(gray.cols + 1, 0);
	for (int y = 0; y < gray.rows; y++) {
		int run = 0;
		for (int x = 0; x <= gray.cols; x++) {
			if (x < gray.cols && gray.at<uint8_t>(y, x) < 128) {
				run++;
			} else {
				lengths[run] += run > 0 ? 1 : 0;
				run = 0;
			}
		}
	}
	return static_cast<int>(std::max_element(lengths.begin(), lengths.end()) - lengths.begin());
}

} // namespace

TEST(QualityAssessmentContextCollectorTests, GridsAndKindsOfPlainPages)
{
	const struct
	{
		const char* Name;
		int Width;
		int Height;
		int Level;
		int BlockSize;
		int BorderPercent;
		std::vector<int> Lefts;
		std::vector<int> Tops;
	} cases[] = {
	    // Margins of one pixel at least.
	    {"100 x 100, block 32", 100, 100, 128, 32, 0, {1, 33, 65}, {1, 33, 65}},
	    {"border 10 %", 100, 120, 128, 32, 10, {10, 42}, {12, 44, 76}},
	    {"black page", 70, 40, 0, 16, 0, {1, 17, 33, 49}, {1, 17}},
	    {"narrower than a block and its margins", 33, 100, 128, 32, 0, {}, {1, 33, 65}},
	    {"one pixel, block 1", 1, 1, 128, 1, 0, {}, {}},
	};
	for (const auto& item : cases) {
		SCOPED_TRACE(item.Name);
		CQualityAssessmentContextCollector collector(item.BlockSize, 50, 80, item.BorderPercent);
		const int level = item.Level;
		const bool found = collector.BuildContext(
		    TestImages::GrayImage(item.Width, item.Height, [&](int, int) { return level; }).Ptr());
		const CImageContext& context = collector.GetImageContext();
		const int columns = static_cast<int>(item.Lefts.size());
		const int rows = static_cast<int>(item.Lefts.empty() ? 0 : item.Tops.size());
		EXPECT_EQ(found, columns * rows > 0);
		EXPECT_EQ(context.Width, item.Width);
		EXPECT_EQ(context.Height, item.Height);
		EXPECT_EQ(context.Columns, columns);
		EXPECT_EQ(context.Blocks, columns * rows);
		ASSERT_EQ(collector.GetBlocks().Size(), columns * rows);
		if (!found) {
			EXPECT_EQ(context.LowRangeBlocks, 0);
			continue;
		}
		EXPECT_EQ(context.Rows, rows);
		// A uniform page is all background: its blocks are of low dynamic range.
		EXPECT_EQ(context.LowRangeBlocks, columns * rows);
		EXPECT_EQ(context.TextBlocks, 0);
		EXPECT_EQ(context.LowRangeLuminanceSum, level * columns * rows);
		const int size = item.BlockSize;
		for (int i = 0; i < collector.GetBlocks().Size(); i++) {
			const CBlockContext& block = collector.GetBlocks()[i];
			EXPECT_EQ(block.Column, i % columns);
			EXPECT_EQ(block.Row, i / columns);
			EXPECT_EQ(block.Position, LObj::CPoint(item.Lefts[i % columns], item.Tops[i / columns]));
			EXPECT_EQ(block.Flags, Image::BK_LowDynamicRange);
			EXPECT_EQ(block.Threshold, 0);
			EXPECT_EQ(block.Range, 0);
			EXPECT_EQ(block.Mean, level);
			// Under threshold 0 a grey block is all black: each row and column starts black, which
			// counts a white run of length 0, and is one black run; a black page is all white.
			std::vector<int> fullRuns(size + 1, 0);
			fullRuns[size] = size;
			std::vector<int> zeroRuns(size + 1, 0);
			zeroRuns[0] = size;
			const bool grey = level > 0;
			EXPECT_EQ(binsOf(block.Runs[Image::BST_HorizontalWhite]), grey ? zeroRuns : fullRuns);
			EXPECT_EQ(binsOf(block.Runs[Image::BST_VerticalWhite]), grey ? zeroRuns : fullRuns);
			EXPECT_EQ(binsOf(block.Runs[Image::BST_HorizontalBlack]),
			          grey ? fullRuns : std::vector<int>(size + 1));
			EXPECT_EQ(block.BlackPixels, grey ? size * size : 0);
			// Every difference is 0.
			EXPECT_EQ(block.Differences[Image::ED_Count][255], 4 * size * size);
		}
	}
}

TEST(QualityAssessmentContextCollectorTests, LowDynamicRangeAndPerimeterBoundaries)
{
	// One 32-pixel block at (1, 1) of a 34 x 34 page.
	using CPixels = std::vector<std::pair<int, int>>;
	const auto page = [](int background, int level, const CPixels& pixels, int secondLevel = 0,
	                     const CPixels& secondPixels = {}) {
		cv::Mat mat(34, 34, CV_8UC1, cv::Scalar(background));
		for (const auto& [x, y] : pixels) {
			mat.at<uint8_t>(y, x) = static_cast<uint8_t>(level);
		}
		for (const auto& [x, y] : secondPixels) {
			mat.at<uint8_t>(y, x) = static_cast<uint8_t>(secondLevel);
		}
		return mat;
	};
	const auto spread = [](int count, int from = 0) {
		CPixels pixels;
		for (int i = from; i < from + count; i++) {
			pixels.emplace_back(4 + 5 * (i % 6), 4 + 5 * (i / 6));
		}
		return pixels;
	};
	CPixels lowerHalf;
	for (int y = 17; y <= 32; y++) {
		for (int x = 1; x <= 32; x++) {
			lowerHalf.emplace_back(x, y);
		}
	}
	// Seven single ink pixels (4 paper neighbours each) and three pairs of ink pixels one pixel
	// apart (7 paper neighbours each): a perimeter of 49.
	CPixels pairs = spread(7);
	for (const auto& [x, y] : spread(3, 7)) {
		pairs.emplace_back(x, y);
		pairs.emplace_back(x + 2, y);
	}
	const struct
	{
		const char* Name;
		cv::Mat Page;
		int Range;
		float Sigma;
		int Perimeter;
		int Kind;
	} cases[] = {
	    // The paper above the lower half is black, its edge 32 pixels long.
	    {"range 30", page(130, 100, lowerHalf), 30, -1, -1, Image::BK_LowDynamicRange},
	    {"range 31, sigma 15.5", page(131, 100, lowerHalf), 31, -1, 32, Image::BK_FewEdges},
	    // 7 of 1024 pixels 31 levels above the rest: sigma √(7 · (131² - 100²) / 1023) = 7 exactly.
	    {"range 31, sigma 7", page(100, 131, spread(7)), 31, 7.0f, -1, Image::BK_LowDynamicRange},
	    {"range 31, sigma 7.014", page(100, 131, spread(7), 101, {{20, 30}}), 31, -1, 0, Image::BK_FewEdges},
	    // Ink pixels on paper: the paper around them is the perimeter, 48 being the least for text.
	    {"perimeter 48", page(200, 0, spread(12)), 200, -1, 48, Image::BK_FewEdges},
	    {"perimeter 49", page(200, 0, pairs), 200, -1, 49, Image::BK_Text},
	};
	for (const auto& item : cases) {
		SCOPED_TRACE(item.Name);
		CQualityAssessmentContextCollector collector(32, 50, 100, 0);
		ASSERT_TRUE(collector.BuildContext(TestImages::GrayImage(item.Page).Ptr()));
		ASSERT_EQ(collector.GetBlocks().Size(), 1);
		const CBlockContext& block = collector.GetBlocks()[0];
		EXPECT_EQ(block.Range, item.Range);
		if (item.Sigma >= 0) {
			EXPECT_EQ(block.Sigma, item.Sigma);
		} else {
			EXPECT_GT(block.Sigma, 7.0f);
		}
		if (item.Perimeter >= 0) {
			EXPECT_EQ(block.PerimeterPixels, item.Perimeter);
		}
		EXPECT_EQ(block.Flags, item.Kind);
		EXPECT_EQ(collector.GetImageContext().TextBlocks, item.Kind == Image::BK_Text ? 1 : 0);
		EXPECT_EQ(collector.GetImageContext().FewEdgeBlocks, item.Kind == Image::BK_FewEdges ? 1 : 0);
		// Raised to 1 when no block is of low range.
		EXPECT_EQ(collector.GetImageContext().LowRangeBlocks, 1);
	}
}

TEST(QualityAssessmentContextCollectorTests, StrongEdgeLevelIsWhereTheDifferencesFirstReachFourPerimeters)
{
	// The 32-pixel block of a 34 x 34 paper page (200) with ink pixels (0) that make a perimeter of
	// 49: seven alone, three pairs one pixel apart. Each ink pixel has 2 differences of 200 in each
	// direction: 26 per direction.
	cv::Mat page(34, 34, CV_8UC1, cv::Scalar(200));
	for (int i = 0; i < 10; i++) {
		const int x = 4 + 5 * (i % 6);
		const int y = 4 + 5 * (i / 6);
		page.at<uint8_t>(y, x) = 0;
		if (i >= 7) {
			page.at<uint8_t>(y, x + 2) = 0;
		}
	}
	// A 3 x 19 checkerboard of 196 and 204 (still paper) adds 2 x 19 horizontal and 3 x 18 vertical
	// differences of 8, and differences of 4 against the paper around it: the differences above 7
	// are then 64 + 80 + 26 + 26 = 196, four times the perimeter exactly, so the strong level is 7.
	for (int y = 13; y < 32; y++) {
		for (int x = 10; x < 13; x++) {
			page.at<uint8_t>(y, x) = (x + y) % 2 == 0 ? 196 : 204;
		}
	}
	CQualityAssessmentContextCollector collector(32, 50, 100, 0);
	ASSERT_TRUE(collector.BuildContext(TestImages::GrayImage(page).Ptr()));
	const CBlockContext& block = collector.GetBlocks()[0];
	ASSERT_EQ(block.Flags, Image::BK_Text);
	ASSERT_EQ(block.PerimeterPixels, 49);
	EXPECT_EQ(block.StrongEdges, (Image::COrientedCounter{64, 80, 26, 26}));
	const CReference reference(page, block, 50);
	EXPECT_EQ(reference.StrongLevel, 7);
	EXPECT_EQ(block.WeakEdges, reference.Weak);
}

TEST(QualityAssessmentContextCollectorTests, TextBlocksCountTheirPaperAsBlackAndTheirStrokesAsWhite)
{
	const cv::Mat gray = textPage(194, 162);
	// OpenCV draws strokes of thickness 3 five pixels wide.
	const int rendered = strokeWidth(gray);
	EXPECT_EQ(rendered, 5);
	CQualityAssessmentContextCollector collector(32, 60, 90, 0);
	ASSERT_TRUE(collector.BuildContext(TestImages::GrayImage(gray).Ptr()));
	const CImageContext& context = collector.GetImageContext();
	int textBlocks = 0;
	CImageContext sums;
	std::vector<int> whiteStrokes(33, 0);
	for (const CBlockContext& block : collector.GetBlocks()) {
		if (!block.IsText()) {
			continue;
		}
		SCOPED_TRACE(block.Column);
		SCOPED_TRACE(block.Row);
		textBlocks++;
		EXPECT_EQ(block.Flags, Image::BK_Text);
		// The threshold lies between the ink and the paper.
		EXPECT_GE(block.Threshold, 0);
		EXPECT_LT(block.Threshold, 255);
		// The paper (255; the letters are drawn without smoothing) is what counts as black.
		const cv::Rect area(block.Position.x, block.Position.y, block.BlockSize, block.BlockSize);
		EXPECT_EQ(block.BlackPixels, cv::countNonZero(gray(area) == 255));
		const CReference reference(gray, block, 60);
		EXPECT_EQ(block.BlackPixels, reference.Black);
		EXPECT_EQ(block.PerimeterPixels, reference.Perimeter);
		for (int type = 0; type < Image::BST_Count; type++) {
			EXPECT_EQ(binsOf(block.Runs[type]), reference.Runs[type]) << type;
		}
		EXPECT_EQ(block.StrongEdges, reference.Strong);
		EXPECT_EQ(block.WeakEdges, reference.Weak);
		for (int d = 0; d < Image::ED_Count; d++) {
			EXPECT_EQ(block.Sharpness[d], reference.Strong[d] * 100 / reference.Weak[d]) << d;
		}
		whiteStrokes[std::min(block.WhiteStrokes, 32)]++;
		sums.PerimeterSum += block.PerimeterPixels;
		sums.BlackSum += block.BlackPixels;
		sums.StrongEdgeSums += block.StrongEdges;
		sums.WhiteStrokes += block.WhiteStrokes;
		sums.WhiteSpace += block.WhiteSpace;
		sums.LettersWidth += block.LettersWidth;
		sums.TextSigmaSum += block.Sigma;
	}
	EXPECT_GE(textBlocks, 6);
	// The strokes are the white runs: the blocks' commonest white-stroke measure is the rendered
	// width, their mean within a pixel of it (blocks dense in ink measure less).
	EXPECT_EQ(std::max_element(whiteStrokes.begin(), whiteStrokes.end()) - whiteStrokes.begin(), rendered);
	EXPECT_NEAR(static_cast<double>(context.WhiteStrokes) / textBlocks, rendered, 1);
	int sharpnessEntries = 0;
	for (int d = 0; d < Image::ED_Count; d++) {
		int entries = 0;
		for (const int count : context.SharpnessByDirection[d]) {
			entries += count;
		}
		EXPECT_EQ(entries, textBlocks);
	}
	for (const int count : context.SharpnessAllDirections) {
		sharpnessEntries += count;
	}
	EXPECT_EQ(sharpnessEntries, 4 * textBlocks);
	EXPECT_EQ(context.TextBlocks, textBlocks);
	EXPECT_EQ(context.PerimeterSum, sums.PerimeterSum);
	EXPECT_EQ(context.BlackSum, sums.BlackSum);
	EXPECT_EQ(context.StrongEdgeSums, sums.StrongEdgeSums);
	EXPECT_EQ(context.WhiteStrokes, sums.WhiteStrokes);
	EXPECT_EQ(context.WhiteSpace, sums.WhiteSpace);
	EXPECT_EQ(context.LettersWidth, sums.LettersWidth);
	EXPECT_FLOAT_EQ(context.TextSigmaSum, sums.TextSigmaSum);
}

TEST(QualityAssessmentContextCollectorTests, UnsharpCoefficientSetsTheWeakEdgeLevel)
{
	const cv::Mat crisp = textPage(194, 162);
	cv::Mat blurred;
	cv::GaussianBlur(crisp, blurred, cv::Size(7, 7), 1.5);
	const struct
	{
		const char* Name;
		const cv::Mat& Page;
		int Coefficient;
		bool AllSharp;
	} cases[] = {
	    // At 100 the weak level is the strong one: every direction is as sharp as it gets.
	    {"blurred, 100", blurred, 100, true},
	    // At 2 it is near 0: a blurred edge has many weak differences for each strong one...
	    {"blurred, 2", blurred, 2, false},
	    // ...a crisp one (ink 0 on paper 255) none.
	    {"crisp, 2", crisp, 2, true},
	};
	for (const auto& item : cases) {
		SCOPED_TRACE(item.Name);
		CQualityAssessmentContextCollector collector(32, item.Coefficient, 90, 0);
		ASSERT_TRUE(collector.BuildContext(TestImages::GrayImage(item.Page).Ptr()));
		int sharp = 0;
		int directions = 0;
		for (const CBlockContext& block : collector.GetBlocks()) {
			if (!block.IsText()) {
				continue;
			}
			// Graded edges put the strong level inside the range of differences.
			const CReference reference(item.Page, block, item.Coefficient);
			EXPECT_EQ(block.StrongEdges, reference.Strong);
			EXPECT_EQ(block.WeakEdges, reference.Weak);
			for (int d = 0; d < Image::ED_Count; d++) {
				ASSERT_GE(block.StrongEdges[d], 1);
				directions++;
				sharp += block.Sharpness[d] == 100 ? 1 : 0;
				EXPECT_EQ(block.WeakEdges[d] == block.StrongEdges[d], block.Sharpness[d] == 100);
			}
		}
		ASSERT_GT(directions, 0);
		EXPECT_EQ(sharp == directions, item.AllSharp) << sharp << " of " << directions;
		EXPECT_EQ(collector.GetImageContext().SharpnessAllDirections[100], sharp);
	}
}

TEST(QualityAssessmentContextCollectorTests, EachPassStartsAfresh)
{
	const CPtr<Image::IImage> text = TestImages::GrayImage(textPage(194, 162));
	const CPtr<Image::IImage> plain = TestImages::GrayImage(100, 100, [](int, int) { return 90; });
	CQualityAssessmentContextCollector collector(32, 60, 90, 0);
	ASSERT_TRUE(collector.BuildContext(text.Ptr()));
	const CImageContext first = collector.GetImageContext();
	ASSERT_GT(first.TextBlocks, 0);

	collector.SetBlockSize(16);
	ASSERT_TRUE(collector.BuildContext(plain.Ptr()));
	const CImageContext& context = collector.GetImageContext();
	EXPECT_EQ(context.Blocks, 36);
	EXPECT_EQ(collector.GetBlocks().Size(), 36);
	EXPECT_EQ(collector.GetBlocks()[0].BlockSize, 16);
	EXPECT_EQ(context.TextBlocks, 0);
	EXPECT_EQ(context.PerimeterSum, 0);
	EXPECT_EQ(context.LowRangeBlocks, 36);
	EXPECT_EQ(context.SharpnessAllDirections.Size(), CImageContext::SharpnessBins);
	EXPECT_EQ(std::count(context.SharpnessAllDirections.begin(), context.SharpnessAllDirections.end(), 0),
	          CImageContext::SharpnessBins);

	collector.SetBlockSize(32);
	ASSERT_TRUE(collector.BuildContext(text.Ptr()));
	EXPECT_EQ(collector.GetImageContext().TextBlocks, first.TextBlocks);
	EXPECT_EQ(collector.GetImageContext().PerimeterSum, first.PerimeterSum);
	EXPECT_EQ(collector.GetImageContext().SharpnessAllDirections, first.SharpnessAllDirections);
}

TEST(QualityAssessmentContextCollectorTests, BadImagesAndParametersAreInternalErrors)
{
	const CPtr<Image::IImage> color =
	    TestImages::ColorImage(64, 64, [](int, int) { return Image::CRGBColor{}; });
	CQualityAssessmentContextCollector collector(32, 60, 90, 0);
	const struct
	{
		const char* Fragment;
		std::function<void()> Action;
	} cases[] = {
	    {"value >= 1", [] { CQualityAssessmentContextCollector(0, 60, 90, 0); }},
	    {"value >= 2 && value <= 100", [] { CQualityAssessmentContextCollector(32, 1, 90, 0); }},
	    {"value >= 2 && value <= 100", [] { CQualityAssessmentContextCollector(32, 101, 90, 0); }},
	    {"value >= 0 && value <= 100", [] { CQualityAssessmentContextCollector(32, 60, -1, 0); }},
	    {"value >= 0 && value <= 100", [] { CQualityAssessmentContextCollector(32, 60, 101, 0); }},
	    {"value >= 1", [&] { collector.SetBlockSize(0); }},
	    {"value >= 2 && value <= 100", [&] { collector.SetUnsharpCoeff(101); }},
	    {"value >= 0 && value <= 100", [&] { collector.SetBlackThreshold(-1); }},
	    {"grayImage != nullptr", [&] { collector.BuildContext(nullptr); }},
	    {"IF_Gray", [&] { collector.BuildContext(color.Ptr()); }},
	};
	for (const auto& item : cases) {
		TestSupport::ExpectInternalError(item.Action, item.Fragment);
	}
	// The refused values were not taken.
	EXPECT_EQ(collector.GetBlockSize(), 32);
	EXPECT_EQ(collector.GetUnsharpCoeff(), 60);
	EXPECT_EQ(collector.GetBlackThreshold(), 90);
}
