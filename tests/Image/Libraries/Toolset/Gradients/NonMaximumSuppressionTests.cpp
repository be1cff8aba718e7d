// Non-maximum suppression against a brute-force search of every neighbourhood.

#include "CvBridge.h"

#include <NonMaximumSuppression.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Image;
using namespace Image::EngineServices;
using TMaxima = std::vector<CPointWithWeight>;

// Whether pixel a comes after pixel b: larger value, then larger x + y, then larger x.
bool After(const cv::Mat& image, int ax, int ay, int bx, int by)
{
	// Coordinates arrive as x, y but cv::Mat::at takes row then column, so they are swapped here.
	const int a = image.at<uint8_t>(ay, ax);
	const int b = image.at<uint8_t>(by, bx);
	if (a != b) {
		return a > b;
	}
	// Two different pixels never tie: the same x + y and the same x would also mean the same y. Of
	// (2, 1) and (1, 2) with equal values, both sums are 3 and the larger x puts (2, 1) after.
	// Hence a plateau has exactly one last pixel.
	return ax + ay != bx + by ? ax + ay > bx + by : ax > bx;
}

// Every pixel tested against its whole clipped neighbourhood; the weak form also needs the blocks,
// since a plateau keeps one candidate a block.
TMaxima BruteForce(const cv::Mat& image, int rx, int ry, bool isStrong)
{
	struct CFound
	{
		int BlockRow, BlockColumn;
		CPointWithWeight Point;
	};
	std::vector<CFound> found;
	for (int y = 0; y < image.rows; y++) {
		for (int x = 0; x < image.cols; x++) {
			const int value = image.at<uint8_t>(y, x);
			// Zero pixels are never maxima, so an all-zero image gives an empty list rather than
			// one point a block.
			if (value == 0) {
				continue;
			}
			// Blocks are rx + 1 by ry + 1 pixels and start at the image origin. With rx = 1, x = 5
			// gives 5 / 2 * 2 = 4, the block of columns 4 and 5.
			const int blockLeft = x / (rx + 1) * (rx + 1);
			const int blockTop = y / (ry + 1) * (ry + 1);
			bool isMax = true;
			// The window is clipped to the image, so radii larger than the image are fine. Having
			// isMax in both loop conditions ends the search at the first neighbour that beats the
			// pixel.
			for (int ny = std::max(y - ry, 0); isMax && ny <= std::min(y + ry, image.rows - 1); ny++) {
				for (int nx = std::max(x - rx, 0); isMax && nx <= std::min(x + rx, image.cols - 1); nx++) {
					const bool inBlock = nx >= blockLeft && nx < blockLeft + rx + 1 && ny >= blockTop &&
					                     ny < blockTop + ry + 1;
					// The strong form breaks ties by After over the whole window. The weak form
					// does so only inside the pixel's own block; beyond it an equal neighbour is
					// tolerated, so adjacent blocks can both keep a pixel of one plateau.
					if (isStrong || inBlock) {
						isMax = (nx == x && ny == y) || !After(image, nx, ny, x, y);
					} else {
						isMax = image.at<uint8_t>(ny, nx) <= value;
					}
				}
			}
			if (isMax) {
				found.push_back({y / (ry + 1), x / (rx + 1), {x, y, static_cast<uint8_t>(value)}});
			}
		}
	}
	// The scan above runs row by row, but the lists are compared element by element in block
	// order. Two pixels of one block lie within the radii of each other, so at most one of them
	// survives and the block position alone fixes the order.
	std::stable_sort(found.begin(), found.end(), [](const CFound& a, const CFound& b) {
		return a.BlockRow != b.BlockRow ? a.BlockRow < b.BlockRow : a.BlockColumn < b.BlockColumn;
	});
	TMaxima result;
	for (const CFound& item : found) {
		result.push_back(item.Point);
	}
	return result;
}

TMaxima Suppress(const cv::Mat& image, int rx, int ry, bool isStrong)
{
	const LObj::CPtr<IImage> source = MatToImage(image, 300, 300);
	CNonMaximumSuppressioner suppressioner(rx, ry);
	// Has to be empty when passed in: both methods throw on an array that already holds points.
	LObj::CArray<CPointWithWeight> maxima;
	if (isStrong) {
		suppressioner.DoNonMaximumSupression(source.Ptr(), maxima);
	} else {
		suppressioner.DoWeakNonMaximumSupression(source.Ptr(), maxima);
	}
	return TMaxima(maxima.begin(), maxima.end());
}

TEST(NonMaximumSuppressionTest, MatchesBruteForceOnRandomImages)
{
	// The standard fixes the output of mt19937 for a given seed, so the round number in a failure
	// trace leads back to the same image.
	std::mt19937 random(4);
	for (int round = 0; round < 260; round++) {
		// The later rounds wide enough for rows taken many pixels at a time.
		const int width =
		    round < 200 ? 1 + static_cast<int>(random() % 20) : 30 + static_cast<int>(random() % 70);
		const int height = 1 + static_cast<int>(random() % 20);
		// Radii run from 0 to 3 while a side may be a single pixel, so some windows are clipped on
		// both sides at once.
		const int rx = static_cast<int>(random() % 4);
		const int ry = static_cast<int>(random() % 4);
		// Few levels, so that plateaus and ties occur.
		const int levels = 1 + static_cast<int>(random() % 6);
		cv::Mat image(height, width, CV_8UC1);
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				// With one level every pixel is 0 and both lists must be empty. With six the
				// largest value is 5 * 40 = 200, which still fits a byte.
				image.at<uint8_t>(y, x) = static_cast<uint8_t>(random() % levels * 40);
			}
		}
		SCOPED_TRACE(testing::Message() << "round " << round << ": " << width << " x " << height << ", radii "
		                                << rx << ", " << ry);
		for (const bool isStrong : {true, false}) {
			ASSERT_EQ(Suppress(image, rx, ry, isStrong), BruteForce(image, rx, ry, isStrong))
			    << (isStrong ? "strong" : "weak") << "\n"
			    << image;
		}
	}
}

TEST(NonMaximumSuppressionTest, FixedCases)
{
	EXPECT_TRUE(Suppress(cv::Mat::zeros(6, 7, CV_8UC1), 1, 1, true).empty());

	cv::Mat single = cv::Mat::zeros(6, 7, CV_8UC1);
	single.at<uint8_t>(3, 4) = 9;
	for (const bool isStrong : {true, false}) {
		// A point is written x, y, value, so row 3, column 4 becomes {4, 3, 9}.
		EXPECT_EQ(Suppress(single, 1, 1, isStrong), (TMaxima{{4, 3, 9}}));
	}

	// A 2 x 2 plateau inside one block keeps its lower-right pixel.
	cv::Mat plateau = cv::Mat::zeros(6, 6, CV_8UC1);
	plateau(cv::Rect(2, 2, 2, 2)).setTo(50);
	// With radii of 1 the blocks are 2 x 2, and columns and rows 2 to 3 form one. The four values
	// tie, and (3, 3) has the largest sum, 6.
	EXPECT_EQ(Suppress(plateau, 1, 1, true), (TMaxima{{3, 3, 50}}));

	// Two equal pixels next to each other in different blocks.
	cv::Mat pair = cv::Mat::zeros(4, 6, CV_8UC1);
	pair.at<uint8_t>(1, 1) = 30;
	pair.at<uint8_t>(1, 2) = 30;
	// Column 1 is in block 0 and column 2 in block 1. The strong form compares across the
	// boundary, and the sum 3 beats 2. The weak form keeps both, left block first.
	EXPECT_EQ(Suppress(pair, 1, 1, true), (TMaxima{{2, 1, 30}}));
	EXPECT_EQ(Suppress(pair, 1, 1, false), (TMaxima{{1, 1, 30}, {2, 1, 30}}));

	// Maxima on every border, the bottom row too whatever the block height.
	for (const int height : {5, 6, 7}) {
		// With blocks 2 rows high, heights 5 and 7 leave a last block of one row and height 6
		// leaves none. The four pixels are more than one pixel apart, so none suppresses another.
		cv::Mat borders = cv::Mat::zeros(height, 9, CV_8UC1);
		borders.at<uint8_t>(0, 4) = 10;
		borders.at<uint8_t>(height / 2, 0) = 20;
		borders.at<uint8_t>(height / 2, 8) = 30;
		borders.at<uint8_t>(height - 1, 4) = 40;
		TMaxima maxima = Suppress(borders, 1, 1, true);
		EXPECT_EQ(maxima.size(), 4u) << "height " << height;
	}

	// Radii 0: every non-zero pixel is its own maximum, the bottom row included.
	cv::Mat dots = (cv::Mat_<uint8_t>(3, 3) << 1, 0, 2, 0, 3, 0, 4, 4, 0);
	// Blocks are single pixels here, so the order is a plain row scan, and the two adjacent 4s
	// both stay because neither is in the other's window.
	EXPECT_EQ(Suppress(dots, 0, 0, true), (TMaxima{{0, 0, 1}, {2, 0, 2}, {1, 1, 3}, {0, 2, 4}, {1, 2, 4}}));
}

TEST(NonMaximumSuppressionTest, ImageOutput)
{
	cv::Mat source = cv::Mat::zeros(7, 9, CV_8UC1);
	source.at<uint8_t>(1, 1) = 80;
	source.at<uint8_t>(5, 6) = 120;
	// Touches the 120 beside it and is smaller, so it must be missing from the result.
	source.at<uint8_t>(5, 7) = 60;
	CNonMaximumSuppressioner suppressioner;
	const LObj::CPtr<IImage> image = MatToImage(source, 300, 300);
	const LObj::CPtr<IImage> result = suppressioner.DoNonMaximumSupression(image.Ptr());
	ASSERT_NE(result, nullptr);
	ASSERT_EQ(result->GetFormat(), IF_Gray);
	const cv::Mat pixels = ImageToMat(result.Ptr());
	ASSERT_EQ(pixels.size(), source.size());
	EXPECT_EQ(pixels.at<uint8_t>(1, 1), 80);
	EXPECT_EQ(pixels.at<uint8_t>(5, 6), 120);
	// The other pixels keep what the image services put into a new image.
	const LObj::CPtr<IImage> blank =
	    suppressioner.DoNonMaximumSupression(MatToImage(cv::Mat::zeros(7, 9, CV_8UC1), 300, 300).Ptr());
	// The blank result comes from an all-zero source with no maxima, so it shows the background
	// alone. The two maxima are then written into a copy of it, and the suppressed 60 has to equal
	// that background.
	cv::Mat expected = ImageToMat(blank.Ptr()).clone();
	expected.at<uint8_t>(1, 1) = 80;
	expected.at<uint8_t>(5, 6) = 120;
	EXPECT_EQ(cv::countNonZero(pixels != expected), 0);
}

TEST(NonMaximumSuppressionTest, ContractViolations)
{
	const LObj::CPtr<IImage> gray = MatToImage(cv::Mat::zeros(4, 4, CV_8UC1), 300, 300);
	const LObj::CPtr<IImage> colour = MatToImage(cv::Mat::zeros(4, 4, CV_8UC3), 300, 300);
	CNonMaximumSuppressioner suppressioner;
	LObj::CArray<CPointWithWeight> maxima;
	EXPECT_THROW(suppressioner.DoNonMaximumSupression(nullptr, maxima), LObj::CInternalError);
	EXPECT_THROW(suppressioner.DoNonMaximumSupression(colour.Ptr(), maxima), LObj::CInternalError);
	EXPECT_THROW(suppressioner.DoNonMaximumSupression(colour.Ptr()), LObj::CInternalError);
	EXPECT_THROW(suppressioner.DoWeakNonMaximumSupression(nullptr, maxima), LObj::CInternalError);
	// Added only after the checks above, so that those throw because of the image and not because
	// of a filled array.
	maxima.Add({0, 0, 1});
	EXPECT_THROW(suppressioner.DoNonMaximumSupression(gray.Ptr(), maxima), LObj::CInternalError);
	EXPECT_THROW(suppressioner.DoWeakNonMaximumSupression(gray.Ptr(), maxima), LObj::CInternalError);
	// A negative radius is refused both on construction and by SetRadius, and one negative value
	// of the pair is enough.
	EXPECT_THROW(CNonMaximumSuppressioner(-1, 0), LObj::CInternalError);
	EXPECT_THROW(suppressioner.SetRadius(0, -2), LObj::CInternalError);
}

} // namespace
