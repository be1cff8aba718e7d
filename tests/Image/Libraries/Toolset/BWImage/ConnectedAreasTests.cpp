/*
 * Tests the connected-area calculator and the region extraction built on it, with OpenCV's
 * component labelling as the reference. Rows of strokes, each closed by a sentinel, are fed to
 * AddLine from top to bottom; areas are created, extended and merged in a list that the caller
 * owns. The calculator works either with its own row buffers or with one external buffer that
 * keeps a record for each stroke, and both ways must give the same areas. Hand-drawn pictures then
 * pin what random ones cannot: which area survives a merge, the order of regions, contact counts,
 * buffer limits and memory use.
 */
#include <TestImages.h>

#include <BWImageHelper.h>
#include <ConnectedAreasCalculator.h>

#include <Image/ImageServices.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

using Image::CBWImageHelper;
using Image::CRleStroke;

namespace {

using CEightCalculator = CConnectedAreasCalculator<CConnectedArea, CStandardConnectivityChecker>;
using CAreaList = CEightCalculator::CAreaList;
using CFourCalculator = CConnectedAreasCalculator<CConnectedArea, CFourConnectivityChecker>;

// Labels the rows of a picture without an external buffer.
template <class TCalculator> void label(const cv::Mat& mask, typename TCalculator::CAreaList& areas)
{
	// One array holds the strokes of the whole picture, a sentinel after each row. AddLine returns
	// the start of the next row, so its result is fed back in, and after the last row it must
	// point just past the array.
	const std::vector<CRleStroke> rows = TestImages::RowsOf(mask);
	TCalculator calculator(&areas, mask.cols, nullptr, 0, nullptr, nullptr);
	const CRleStroke* row = rows.data();
	for (int y = 0; y < mask.rows; y++) {
		row = calculator.AddLine(row);
	}
	EXPECT_EQ(row, rows.data() + rows.size());
	// An absorbed area must leave the list at once; otherwise the two counts drift apart.
	EXPECT_EQ(calculator.LiveAreaCount(), areas.ChildCount());
}

// Pixel count and bounds of each area (or component), sorted.
using CAreaStats = std::vector<std::tuple<int, int, int, int, int>>;

CAreaStats statsOf(const CAreaList& areas)
{
	CAreaStats stats;
	for (const CConnectedArea* area = areas.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		const LObj::CRect& b = area->Bounds;
		stats.emplace_back(area->BlackCount, b.left, b.top, b.right, b.bottom);
	}
	// The calculator and OpenCV number their components differently, so both sides are sorted
	// before they are compared.
	std::sort(stats.begin(), stats.end());
	return stats;
}

CAreaStats openCvStats(const cv::Mat& mask, int connectivity, cv::Mat& labels)
{
	cv::Mat stats;
	cv::Mat centroids;
	const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, connectivity, CV_32S);
	CAreaStats result;
	// Label 0 is OpenCV's background and is not a component.
	for (int k = 1; k < count; k++) {
		const int left = stats.at<int>(k, cv::CC_STAT_LEFT);
		const int top = stats.at<int>(k, cv::CC_STAT_TOP);
		// OpenCV gives widths and heights, while the bounds here have exclusive right and bottom
		// edges: left 2 and width 3 become right 5.
		result.emplace_back(stats.at<int>(k, cv::CC_STAT_AREA), left, top,
		                    left + stats.at<int>(k, cv::CC_STAT_WIDTH),
		                    top + stats.at<int>(k, cv::CC_STAT_HEIGHT));
	}
	std::sort(result.begin(), result.end());
	return result;
}

// The regions are exactly OpenCV's components: each region's pixels carry one label of its own,
// and the region has all the pixels of that label.
void expectSameComponents(const LObj::CArray<LObj::CPtr<const Image::IRegion>>& regions,
                          const cv::Mat& labels, const CAreaStats& components)
{
	ASSERT_EQ(regions.Size(), static_cast<int>(components.size()));
	// Indexed by label, with one extra place because the background uses index 0.
	std::vector<int> labelArea(components.size() + 1, 0);
	for (int y = 0; y < labels.rows; y++) {
		for (int x = 0; x < labels.cols; x++) {
			labelArea[labels.at<int>(y, x)]++;
		}
	}
	std::set<int> seen;
	CAreaStats regionStats;
	for (const auto& region : regions) {
		const LObj::CRect b = region->GetBoundingRect();
		// The first pixel of the region's top row decides which component the region is expected
		// to be.
		const int label = labels.at<int>(b.top, region->GetLine(b.top)->Start);
		ASSERT_GT(label, 0);
		// Insertion fails if an earlier region had this label, which catches a component split
		// into two regions.
		EXPECT_TRUE(seen.insert(label).second);
		// With the pixel loop below, this proves equality: each pixel of the region has the label,
		// and there are as many of them as the label has, so none is left out.
		EXPECT_EQ(region->GetArea(), labelArea[label]);
		for (int y = b.top; y < b.bottom; y++) {
			const CRleStroke* row = region->GetLine(y);
			// Every row of the region's range holds a stroke.
			EXPECT_FALSE(row->IsSentinel());
			for (; !row->IsSentinel(); row++) {
				for (int x = row->Start; x < row->End; x++) {
					ASSERT_EQ(labels.at<int>(y, x), label);
				}
			}
		}
		regionStats.emplace_back(static_cast<int>(region->GetArea()), b.left, b.top, b.right, b.bottom);
	}
	std::sort(regionStats.begin(), regionStats.end());
	EXPECT_EQ(regionStats, components);
}

// Both buffer modes of the calculator give the components' pixel counts and bounds; with the
// external buffer every record points at a live area of the list.
template <class TCalculator>
void checkCalculator(const cv::Mat& mask, const Image::IImage* image, const CAreaStats& components)
{
	// This list type is taken from the eight-connected calculator but also serves the
	// four-connected one, so both must go on sharing one list type.
	CAreaList inRows;
	label<TCalculator>(mask, inRows);
	EXPECT_EQ(statsOf(inRows), components);

	CAreaList inBuffer;
	LObj::CArray<typename TCalculator::CRLEStrokeExt> strokes;
	CBWImageHelper::ExtractObjects<TCalculator>(image, inBuffer, strokes, typename TCalculator::CChecker());
	EXPECT_EQ(statsOf(inBuffer), components);
	int strokeCount = 0;
	for (const CConnectedArea* area = inBuffer.GetFirstChild(); area != nullptr; area = area->GetNext()) {
		strokeCount += area->StrokeCount;
		// Next is separate from GetNext(), which walks the list. It must be null for an area that
		// is still listed.
		EXPECT_EQ(area->Next, nullptr);
	}
	// The buffer also keeps one sentinel record per row: a picture with 5 strokes in 3 rows fills
	// 8 records.
	EXPECT_EQ(strokeCount + mask.rows, strokes.Size());
	for (const auto& record : strokes) {
		if (!record.Stroke.IsSentinel()) {
			// A record left pointing at an absorbed area would fail here, because that area no
			// longer belongs to the list.
			ASSERT_EQ(record.Area->GetParentBase(), &inBuffer);
		}
	}
}

void checkAgainstOpenCv(const cv::Mat& mask)
{
	const auto image = TestImages::FromMask(mask);
	// Pairs each connectivity of the helper with the number OpenCV uses for the same rule.
	for (const auto& [type, connectivity] :
	     {std::pair{CBWImageHelper::CT_EightConnected, 8}, std::pair{CBWImageHelper::CT_FourConnected, 4}}) {
		SCOPED_TRACE(testing::Message() << connectivity << "-connected");
		cv::Mat labels;
		const CAreaStats components = openCvStats(mask, connectivity, labels);
		LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
		CBWImageHelper::ExtractConnectedAreas(image.Ptr(), regions, type);
		expectSameComponents(regions, labels, components);

		// The connectivity is a run-time value while the calculator is a template argument, so the
		// choice has to be spelled out.
		if (connectivity == 8) {
			checkCalculator<CEightCalculator>(mask, image.Ptr(), components);
		} else {
			checkCalculator<CFourCalculator>(mask, image.Ptr(), components);
		}
	}
}

} // namespace

TEST(ConnectedAreasTest, RandomImagesMatchOpenCv)
{
	struct CCase
	{
		int Width;
		int Height;
		double Black;
	};
	// Widths past 126 take row buffers from the heap; dense images merge long chains of areas.
	const CCase cases[] = {{1, 1, 1.0},    {1, 40, 0.5},    {40, 1, 0.5},   {17, 13, 0.3},  {64, 48, 0.5},
	                       {64, 48, 0.62}, {300, 90, 0.45}, {300, 90, 0.7}, {500, 20, 0.05}};
	unsigned seed = 7;
	for (const CCase& test : cases) {
		SCOPED_TRACE(testing::Message() << test.Width << "x" << test.Height << " black " << test.Black);
		checkAgainstOpenCv(TestImages::RandomMask(test.Width, test.Height, test.Black, seed++));
	}
}

TEST(ConnectedAreasTest, UShapeJoinsItsArmsIntoTheLeftArmsArea)
{
	const cv::Mat mask = TestImages::MaskOf({
	    "#...#..##", //
	    "#...#...#", //
	    "#####...#", //
	});
	const std::vector<CRleStroke> rows = TestImages::RowsOf(mask);
	CAreaList areas;
	CEightCalculator calculator(&areas, mask.cols, nullptr, 0, nullptr, nullptr);
	const CRleStroke* row = calculator.AddLine(rows.data());
	// Row 0 has three separate strokes and so starts three areas: the two arms of the U and the
	// piece on the right.
	ASSERT_EQ(calculator.LiveAreaCount(), 3);
	CConnectedArea* leftArm = areas.GetFirstChild();
	// The inner call adds row 1 and returns the start of row 2, which the outer call then adds.
	row = calculator.AddLine(calculator.AddLine(row));
	EXPECT_EQ(calculator.LiveAreaCount(), 2);
	// The object itself must survive, not just an equal one: the pointer was taken after row 0 and
	// is still used after the merge.
	ASSERT_EQ(areas.GetFirstChild(), leftArm);
	// The rows of the U have 2, 2 and 5 black pixels, in 2, 2 and 1 strokes, giving 9 and 5.
	EXPECT_EQ(leftArm->BlackCount, 9);
	EXPECT_EQ(leftArm->StrokeCount, 5);
	EXPECT_EQ(leftArm->Bounds, LObj::CRect(0, 0, 5, 3));
	// Row 1 shares one column with each arm, row 2 one with each arm above it.
	EXPECT_EQ(leftArm->ContactCount, 4);

	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	CBWImageHelper::ExtractConnectedAreas(TestImages::FromMask(mask).Ptr(), regions,
	                                      CBWImageHelper::CT_EightConnected);
	ASSERT_EQ(regions.Size(), 2);
	EXPECT_EQ(regions[0]->GetBoundingRect(), LObj::CRect(0, 0, 5, 3));
	EXPECT_EQ(regions[0]->GetArea(), 9);
	EXPECT_EQ(regions[1]->GetBoundingRect(), LObj::CRect(7, 0, 9, 3));
}

TEST(ConnectedAreasTest, StrokeBridgingThreeAreasLeavesOne)
{
	CAreaList areas;
	label<CEightCalculator>(TestImages::MaskOf({"#.##.#", "######"}), areas);
	ASSERT_EQ(areas.ChildCount(), 1);
	const CConnectedArea* area = areas.GetFirstChild();
	// The first row gives 1 + 2 + 1 pixels in three strokes and the second 6 in one. The contact
	// count is the number of shared columns, 1 + 2 + 1 = 4.
	EXPECT_EQ(area->BlackCount, 10);
	EXPECT_EQ(area->StrokeCount, 4);
	EXPECT_EQ(area->Bounds, LObj::CRect(0, 0, 6, 2));
	EXPECT_EQ(area->ContactCount, 4);
}

TEST(ConnectedAreasTest, CornersTouchOnlyUnderEightConnectivity)
{
	const std::vector<std::vector<std::string>> pictures = {
	    {"#.", ".#"},     // diagonal pixels
	    {"##..", "..##"}, // p.End = s.Start
	    {"..##", "##.."}, // s.End = p.Start
	};
	for (const auto& picture : pictures) {
		SCOPED_TRACE(picture[0] + "/" + picture[1]);
		CAreaList eight;
		CAreaList four;
		label<CEightCalculator>(TestImages::MaskOf(picture), eight);
		label<CFourCalculator>(TestImages::MaskOf(picture), four);
		ASSERT_EQ(eight.ChildCount(), 1);
		// Joined at a corner only, the strokes have no column in common, so an area can be
		// connected and still count no contacts.
		EXPECT_EQ(eight.GetFirstChild()->ContactCount, 0);
		// Four-connectivity needs a shared column. Stroke ends are exclusive, so an end equal to
		// the other stroke's start shares none.
		EXPECT_EQ(four.ChildCount(), 2);
	}
}

TEST(ConnectedAreasTest, OlderRecordsPointAtTheFinalArea)
{
	// The right arm's area is absorbed on the last row, then the left one's into the lower-left one.
	const cv::Mat mask = TestImages::MaskOf({
	    "...#...#", //
	    "...#...#", //
	    "#..#...#", //
	    "#..#####", //
	    "####....", //
	});
	const auto image = TestImages::FromMask(mask);
	CAreaList areas;
	LObj::CArray<CEightCalculator::CRLEStrokeExt> strokes;
	// Merges form a chain here: the area of column 7 joins that of column 3 on row 3, which in
	// turn joins that of column 0 on row 4. Records written for column 7 in the first rows
	// therefore have to be led through two merges to the survivor.
	CBWImageHelper::ExtractObjects<CEightCalculator>(image.Ptr(), areas, strokes,
	                                                 CStandardConnectivityChecker());
	ASSERT_EQ(areas.ChildCount(), 1);
	EXPECT_EQ(areas.GetFirstChild()->BlackCount, cv::countNonZero(mask));
	for (const auto& record : strokes) {
		EXPECT_TRUE(record.Stroke.IsSentinel() || record.Area == areas.GetFirstChild());
	}
	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	// Each join in this picture shares a column, so four-connectivity must give the same single
	// component.
	CBWImageHelper::ExtractConnectedAreas(image.Ptr(), regions, CBWImageHelper::CT_FourConnected);
	ASSERT_EQ(regions.Size(), 1);
	EXPECT_TRUE(TestImages::SameMasks(TestImages::ToMask(regions[0].Ptr(), mask.cols, mask.rows), mask));
}

TEST(ConnectedAreasTest, RegionsComeInTheOrderOfTheirSurvivingAreas)
{
	// The U's strokes meet on the last row, where the area of the left stroke (begun on row 2)
	// survives: so the dot begun on row 1 comes first.
	const cv::Mat mask = TestImages::MaskOf({
	    "....#....", //
	    "....#..#.", //
	    "#...#....", //
	    "#####....", //
	});
	for (const auto type : {CBWImageHelper::CT_FourConnected, CBWImageHelper::CT_EightConnected}) {
		LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
		CBWImageHelper::ExtractConnectedAreas(TestImages::FromMask(mask).Ptr(), regions, type);
		ASSERT_EQ(regions.Size(), 2);
		// The dot lies lower than the top of the U, so sorting by bounds would reverse the two.
		// The order follows the surviving areas, even though the U's bounds reach up to row 0
		// through the area it absorbed.
		EXPECT_EQ(regions[0]->GetBoundingRect(), LObj::CRect(7, 1, 8, 2));
		EXPECT_EQ(regions[1]->GetBoundingRect(), LObj::CRect(0, 0, 5, 4));
	}
}

TEST(ConnectedAreasTest, RowsThatDoNotFitRaiseTheInternalError)
{
	// Three strokes need four records; a row of width 4 has room for three.
	const CRleStroke tooLong[] = {{0, 1}, {2, 3}, {4, 5}, CRleStroke::Sentinel};
	CAreaList areas;
	// Four columns can hold at most two separate strokes, and the sentinel makes three records.
	CEightCalculator narrow(&areas, 4, nullptr, 0, nullptr, nullptr);
	EXPECT_THROW(narrow.AddLine(tooLong), LObj::CInternalError);

	const CRleStroke row[] = {{0, 2}, {5, 7}, CRleStroke::Sentinel};
	// Each row takes three records, two strokes and a sentinel. The first fits into the buffer of
	// five; the second would need a sixth, so it must be refused rather than written past the end.
	std::vector<CEightCalculator::CRLEStrokeExt> buffer(5);
	CEightCalculator calculator(&areas, 10, buffer.data(), static_cast<int>(buffer.size()), nullptr, nullptr);
	calculator.AddLine(row);
	EXPECT_THROW(calculator.AddLine(row), LObj::CInternalError);
}

TEST(ConnectedAreasTest, RefusesUnknownConnectivityAndOtherImages)
{
	LObj::CArray<LObj::CPtr<const Image::IRegion>> regions;
	const auto image = TestImages::FromPicture({"#.#"});
	// The cast builds a connectivity value that is neither of the two supported ones, which must
	// be refused rather than treated as one of them.
	EXPECT_THROW(CBWImageHelper::ExtractConnectedAreas(image.Ptr(), regions,
	                                                   static_cast<CBWImageHelper::TConnectivityType>(2)),
	             LObj::CInternalError);
	const auto services =
	    LObj::CheckedCast<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
	const auto gray = services->CreateGrayImage(4, 4, 300, 4);
	EXPECT_THROW(
	    CBWImageHelper::ExtractConnectedAreas(gray.Ptr(), regions, CBWImageHelper::CT_EightConnected),
	    LObj::CInternalError);
	EXPECT_THROW(CBWImageHelper::ExtractConnectedAreas(nullptr, regions, CBWImageHelper::CT_FourConnected),
	             LObj::CInternalError);

	// A picture without black is no error; it just gives no regions.
	CBWImageHelper::ExtractConnectedAreas(TestImages::WhiteImage(5, 5).Ptr(), regions,
	                                      CBWImageHelper::CT_EightConnected);
	EXPECT_TRUE(regions.IsEmpty());
}

TEST(ConnectedAreasTest, AreasComeFromTheMemoryManager)
{
	class CCountingManager : public LObj::IMemoryManager
	{
	public:
		// Live falls again when a block is freed, while Total only grows, so the two together tell
		// reuse and release apart.
		int Live = 0;
		int Total = 0;
		void* Alloc(size_t size) override
		{
			Live++;
			Total++;
			return ::operator new(size);
		}
		void Free(void* block) override
		{
			Live--;
			::operator delete(block);
		}
	};
	CCountingManager manager;
	{
		const std::vector<CRleStroke> rows =
		    TestImages::RowsOf(TestImages::MaskOf({"#.#.#", "#####", "....."}));
		// The list outlives the calculator and owns the areas, so the last one is freed when the
		// list is destroyed at the end of this block. The manager must therefore be declared
		// outside it.
		CAreaList areas;
		CEightCalculator calculator(&areas, 5, nullptr, 0, nullptr, &manager);
		const CRleStroke* row = rows.data();
		for (int y = 0; y < 3; y++) {
			row = calculator.AddLine(row);
		}
		// Three allocations, one for each stroke of row 0. The joining row and the blank one add
		// none, and the calculator's row buffers do not come from this manager at such a width.
		EXPECT_EQ(manager.Total, 3);
		// The absorbed areas went back to the manager after their row.
		EXPECT_EQ(manager.Live, 1);
	}
	EXPECT_EQ(manager.Live, 0);
}
