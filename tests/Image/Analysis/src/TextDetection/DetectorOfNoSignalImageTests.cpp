/*
 * Runs the detector on painted gray images and compares both its verdict and its map of cell
 * ranges with a plain reference calculation. The reference sorts the pixels of each cell, walks
 * the cells row by row and stops at the first range above the maximum. Each case also states its
 * verdict by hand, so the reference is checked too. The detector's map can be read only after an
 * image has been tested.
 */
#include <DetectorOfNoSignalImage.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace Image {
namespace {

using CMap = std::vector<std::vector<int>>;

// The spread of a cell by sorting its pixels: the (t + 1)-th brightest level less the (t + 1)-th
// darkest, t the truncated half percent of the cell's pixels.
int sortedRange(const cv::Mat& cell)
{
	// The iterators follow the row step of the matrix, so a cell cut out of a larger image reads
	// correctly. The cell must not be empty, or the index of the last level would wrap around.
	std::vector<uchar> levels(cell.begin<uchar>(), cell.end<uchar>());
	std::sort(levels.begin(), levels.end());
	// A full 64 x 64 cell has 4096 pixels, and 20.48 truncates to 20. With 20 black pixels on
	// white, levels[20] is still 255 and the range is 0; the 21st makes it 255.
	const auto tail = static_cast<size_t>(static_cast<double>(levels.size()) * 0.005);
	return std::max(0, levels[levels.size() - 1 - tail] - levels[tail]);
}

// The map the test must leave: cells in band order up to the first one above the maximum, zeros after.
CMap expectedMap(const cv::Mat& gray, int cellSize, int maxRange, bool& blank)
{
	// Rounds up so that a partial cell at the edge counts: 200 pixels in cells of 64 give 4
	// columns, the last one 8 wide.
	const int columns = (gray.cols + cellSize - 1) / cellSize;
	const int rows = (gray.rows + cellSize - 1) / cellSize;
	CMap map(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(columns), 0));
	blank = true;
	for (int row = 0; row < rows && blank; row++) {
		for (int column = 0; column < columns && blank; column++) {
			const cv::Rect cell(column * cellSize, row * cellSize,
			                    std::min(cellSize, gray.cols - column * cellSize),
			                    std::min(cellSize, gray.rows - row * cellSize));
			const int range = sortedRange(gray(cell));
			// Stored before the check, so the cell that ends the walk keeps its range in the map.
			map[static_cast<size_t>(row)][static_cast<size_t>(column)] = range;
			// A range equal to the maximum still counts as blank. The flag also ends both loops.
			blank = range <= maxRange;
		}
	}
	return map;
}

CMap mapOf(const CDetectorOfNoSignalImage& detector)
{
	CMap map;
	for (const LObj::CArray<int>& row : detector.GetDynamicRangesMap()) {
		map.emplace_back(row.begin(), row.end());
	}
	return map;
}

cv::Mat whiteWith(cv::Size size, const cv::Rect& black)
{
	cv::Mat gray(size, CV_8UC1, cv::Scalar(255));
	// The cut-out shares its pixels with the image, so this paints the image itself.
	gray(black).setTo(0);
	return gray;
}

TEST(DetectorOfNoSignalImageTests, CellsMeasuredUpToTheFirstWithSignal)
{
	cv::Mat noise(300, 200, CV_8UC1);
	// A fixed state makes the noise the same on every run. The upper bound of randu is exclusive,
	// so levels are 100 to 139 and no range exceeds 39.
	cv::theRNG().state = 7;
	cv::randu(noise, 100, 140);
	cv::Mat column65(64, 65, CV_8UC1, cv::Scalar(200));
	// Column 64 forms a cell of its own with 64 pixels. Half a percent of that truncates to 0, so
	// this single pixel counts and the range is 200 - 190 = 10.
	column65.at<uchar>(10, 64) = 190;
	cv::Mat lateSignal(200, 200, CV_8UC1, cv::Scalar(90));
	// The patch lies in columns 128 to 191 and rows 64 to 127, so the expected second row is 0, 0,
	// 160, 0 and the later rows stay unmeasured.
	lateSignal(cv::Rect(140, 70, 30, 30)).setTo(250);
	struct CCase
	{
		std::string Name;
		cv::Mat Gray;
		int MaxRange;
		bool Blank;
	};
	const std::vector<CCase> cases = {
	    {"uniform 128", cv::Mat(130, 200, CV_8UC1, cv::Scalar(128)), 50, true},
	    {"a 10 x 10 black square in one cell", whiteWith({192, 128}, {70, 70, 10, 10}), 50, false},
	    {"20 black pixels in a cell", whiteWith({128, 128}, {3, 3, 4, 5}), 50, true},
	    {"21 black pixels in a cell", whiteWith({128, 128}, {3, 3, 3, 7}), 50, false},
	    {"a one-pixel column of two levels", column65, 5, false},
	    {"the same under a wider maximum", column65, 10, true},
	    {"noise of spread 39 below 40", noise, 40, true},
	    {"noise above 30", noise, 30, false},
	    {"signal in the second band, third column", lateSignal, 50, false},
	};
	for (const CCase& test : cases) {
		CDetectorOfNoSignalImage detector(64, test.MaxRange);
		const LObj::CPtr<IImage> image = TestImages::GrayImage(test.Gray);
		EXPECT_EQ(detector.IsBlankImage(image.Ptr()), test.Blank) << test.Name;
		bool blank = false;
		EXPECT_EQ(mapOf(detector), expectedMap(test.Gray, 64, test.MaxRange, blank)) << test.Name;
		EXPECT_EQ(blank, test.Blank) << test.Name;
	}
	// The square's cell (second band, second column): its 21st darkest pixel is black and its 21st
	// brightest white.
	CDetectorOfNoSignalImage detector(64, 50);
	// Called for the map it leaves; the verdict was checked above.
	detector.IsBlankImage(TestImages::GrayImage(whiteWith({192, 128}, {70, 70, 10, 10})).Ptr());
	EXPECT_EQ(mapOf(detector), (CMap{{0, 0, 0}, {0, 255, 0}}));
}

TEST(DetectorOfNoSignalImageTests, BadArgumentsAndImages)
{
	TestSupport::ExpectInternalError([] { CDetectorOfNoSignalImage(0, 50); }, "cellSize >= 1");
	TestSupport::ExpectInternalError([] { CDetectorOfNoSignalImage(64, 0); }, "maxRange >= 1");
	CDetectorOfNoSignalImage detector(64, 50);
	// No image has been tested yet, so there is no map to return.
	TestSupport::ExpectInternalError([&] { detector.GetDynamicRangesMap(); }, "IsEmpty");
	TestSupport::ExpectInternalError([&] { detector.IsBlankImage(nullptr); }, "image != nullptr");
	// Images that are not gray are refused, not converted.
	const cv::Mat colour(70, 70, CV_8UC3, cv::Scalar(10, 20, 30));
	TestSupport::ExpectInternalError([&] { detector.IsBlankImage(TestImages::ColorImage(colour).Ptr()); },
	                                 "IF_Gray");
	TestSupport::ExpectInternalError(
	    [&] {
		    detector.IsBlankImage(TestImages::FromPicture({"#.", ".#"}).Ptr());
	    },
	    "IF_Gray");
}

} // namespace
} // namespace Image
