/*
 * Checks the voting that groups point matches by a common scale and turn, one step at a time
 * through the test access class. In the order the data takes, repeated matches are dropped,
 * descriptors are compared, the rest vote into a histogram of size ratio and angle difference,
 * clusters are found around its maxima, and the matches of each cluster are extracted with their
 * mean scale and angle. Helpers build packed points, descriptors and histograms by hand, and the
 * last cases cover the histogram's diagnostic image and text.
 */
#include "LogoFinderTestAccess.h"

#include <TestImages.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Image::CLogoFinderTestAccess;
using Image::CMatchedPackedPoints;
using Access = CLogoFinderTestAccess;
using CHistogram = Access::CHistogram;

// Pattern points are stored under this id, and page points under id 0.
constexpr int PatternId = 5;
constexpr double Degree = std::numbers::pi / 180;

// The layout is 12 bits of x, 12 bits of y and 8 bits of duplicate counter, so packed(1, 2, 3) is
// 0x00100203. Nothing is masked: x and y must lie in 0 to 4095 and the counter in 0 to 255, or
// they spill into the neighbouring field.
uint32_t packed(int x, int y, int duplicate = 0)
{
	return static_cast<uint32_t>(x) << 20 | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(duplicate);
}

// Sets the first setBits bits, high bit first within each byte, so the Hamming distance to
// bitsDescriptor(0) is exactly setBits. For 89 that means eleven full bytes and the top bit of the
// twelfth. The count must not exceed the 512 bits of the buffer.
LObj::CPtr<const Image::IPointDescriptor> bitsDescriptor(int setBits)
{
	unsigned char bytes[64] = {};
	for (int j = 0; j < setBits; j++) {
		bytes[j / 8] |= static_cast<unsigned char>(0x80 >> (j % 8));
	}
	const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
	descriptor->InitializeAsBinary(bytes, 64, 512);
	return LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
}

// Only the first value varies, so the L2 distance between two of these is simply the difference of
// their arguments.
LObj::CPtr<const Image::IPointDescriptor> floatDescriptor(float first)
{
	const float values[3] = {first, 0, 0};
	const LObj::CPtr<Image::CPointDescriptor> descriptor(new Image::CPointDescriptor);
	descriptor->InitializeAsNonBinary(values, 3);
	return LObj::CPtr<const Image::IPointDescriptor>(descriptor.Ptr());
}

// The angle is in radians. Points that take the default descriptor are at distance 0 from one
// another, so descriptor comparison never drops their matches.
Image::CDescribedPoint point(int x, int y, double size, double angle,
                             LObj::CPtr<const Image::IPointDescriptor> descriptor = bitsDescriptor(0))
{
	Image::CDescribedPoint p;
	p.Point = CFPoint(x, y);
	p.Size = size;
	p.Angle = angle;
	p.Descriptor = std::move(descriptor);
	return p;
}

// Matches between pattern points and page points stored in the two forward indices.
struct CMatches
{
	Access::CForwardIndex Pattern;
	Access::CForwardIndex Page;
	LObj::CArray<CMatchedPackedPoints> Packed;

	void Add(const Image::CDescribedPoint& pattern, const Image::CDescribedPoint& page)
	{
		// The running number gives each match its own pair of positions: (10, 20) with (100, 200),
		// then (11, 20) with (101, 200), and so on. The coordinates inside the described points
		// play no part in the ids, so the cases can leave them at (0, 0).
		const int n = Packed.Size();
		const uint32_t p = packed(10 + n, 20);
		const uint32_t q = packed(100 + n, 200);
		Pattern.Set(Image::PointIdFromPackedPoint(PatternId, p), pattern);
		Page.Set(Image::PointIdFromPackedPoint(0, q), page);
		Packed.Add(CMatchedPackedPoints{p, q});
	}
};

// Each entry is a scale bin, an angle bin and a count; bins that are not listed stay empty.
CHistogram histogramOf(const std::vector<std::array<int, 3>>& counts)
{
	CHistogram histogram;
	for (const auto& [scale, angle, count] : counts) {
		histogram(scale, angle) = count;
	}
	return histogram;
}

// Keeps the clusters in the order they were found, which several cases depend on.
std::vector<Access::C2DHistogramCluster> clustersOf(const CHistogram& histogram, int minMatches)
{
	const Image::CLogoFinder finder;
	Access::SetParams(finder, Image::CLogoFinderParams{minMatches, 0.85});
	LObj::CArray<Access::C2DHistogramCluster> clusters;
	Access::FindClusters(finder, histogram, clusters);
	return std::vector<Access::C2DHistogramCluster>(clusters.begin(), clusters.end());
}

// The shorter way round the circle, at most pi. Angles of 359.9 and 0.1 degrees are 0.2 apart,
// where a plain difference would give 359.8.
double circularDistance(double a, double b)
{
	const double d = std::fmod(std::abs(a - b), 2 * std::numbers::pi);
	return std::min(d, 2 * std::numbers::pi - d);
}

struct CCase
{
	const char* Name;
	std::function<void()> Run;
};

const CCase Cases[] = {
    {"repeated matches count once, in their order",
     [] {
	     // The third match repeats the first: its positions are the same and only the duplicate
	     // counters differ. The fourth shares the pattern point but leads to another page point,
	     // so it is kept.
	     const LObj::CArray<CMatchedPackedPoints> matches = {{packed(1, 2, 0), packed(3, 4, 0)},
	                                                         {packed(5, 6), packed(7, 8)},
	                                                         {packed(1, 2, 3), packed(3, 4, 9)},
	                                                         {packed(1, 2), packed(3, 5)}};
	     LObj::CArray<CMatchedPackedPoints> unique;
	     Access::SelectUniqueMatches(matches, unique);
	     ASSERT_EQ(unique.Size(), 3);
	     // Of equal matches the first one survives, with its own counters.
	     EXPECT_EQ(unique[0].PointInIndex, packed(1, 2, 0));
	     EXPECT_EQ(unique[1].PointInIndex, packed(5, 6));
	     EXPECT_EQ(unique[2].PointInQuery, packed(3, 5));
     }},
    {"Hamming 89 is kept, 90 dropped; L2 0.5 dropped, 0.49 kept",
     [] {
	     CMatches m;
	     m.Add(point(0, 0, 10, 0, bitsDescriptor(0)), point(0, 0, 10, 0, bitsDescriptor(89)));
	     m.Add(point(0, 0, 10, 0, bitsDescriptor(0)), point(0, 0, 10, 0, bitsDescriptor(90)));
	     // Both 1 and 1.5 are exact in floating point, so the distance is exactly 0.5 and shows
	     // that the limit itself is excluded.
	     m.Add(point(0, 0, 10, 0, floatDescriptor(1)), point(0, 0, 10, 0, floatDescriptor(1.5f)));
	     m.Add(point(0, 0, 10, 0, floatDescriptor(1)), point(0, 0, 10, 0, floatDescriptor(1.49f)));
	     const Image::CLogoFinder finder;
	     // VerifyMatches removes entries from the array it is given, so it works on a copy and the
	     // original list can still identify the survivors.
	     LObj::CArray<CMatchedPackedPoints> matches = m.Packed;
	     Access::VerifyMatches(finder, matches, PatternId, 0, m.Pattern, m.Page);
	     ASSERT_EQ(matches.Size(), 2);
	     EXPECT_EQ(matches[0].PointInIndex, m.Packed[0].PointInIndex);
	     EXPECT_EQ(matches[1].PointInIndex, m.Packed[3].PointInIndex);
	     // A binary descriptor against a float one is a broken contract.
	     CMatches mixed;
	     mixed.Add(point(0, 0, 10, 0, bitsDescriptor(0)), point(0, 0, 10, 0, floatDescriptor(1)));
	     LObj::CArray<CMatchedPackedPoints> mixedMatches = mixed.Packed;
	     EXPECT_THROW(Access::VerifyMatches(finder, mixedMatches, PatternId, 0, mixed.Pattern, mixed.Page),
	                  LObj::CInternalError);
     }},
    {"histogram bins of angle and size",
     [] {
	     struct CBin
	     {
		     double PatternAngle, PageAngle, PatternSize, PageSize;
		     int Scale, Angle;
	     };
	     // The ratio is pattern size over page size, with bin edges at 0.95, 1.45, 1.95 and 2.45.
	     // The angle is pattern minus page, brought into 0 to 360 degrees, rounded to a whole
	     // degree and divided by 10. In the first row, 0.1 - 0.2 rad is -5.73 degrees, or 354.27,
	     // which gives bin 35.
	     const CBin bins[] = {
	         {0.1, 0.2, 12, 10, 1, 35},          // 354.27 degrees, ratio 1.2
	         {0, 0, 9.4, 10, 0, 0},              // below 0.95
	         {0, 0, 9.5, 10, 1, 0},              // 0.95
	         {0, 0, 14.4, 10, 1, 0},             // below 1.45
	         {0, 0, 14.5, 10, 2, 0},             // 1.45
	         {0, 0, 24.5, 10, 4, 0},             // 2.45
	         {0, 0, 30, 10, 4, 0},               // beyond: the last bin
	         {14.4 * Degree, 0, 10, 10, 1, 1},   // 14 degrees
	         {14.6 * Degree, 0, 10, 10, 1, 1},   // rounds to 15
	         {359.6 * Degree, 0, 10, 10, 1, 35}, // rounds to 360: the last bin
	     };
	     for (const CBin& bin : bins) {
		     SCOPED_TRACE(testing::Message() << bin.PatternAngle << " " << bin.PatternSize);
		     // No bin is -1, so an output that was never written would show up.
		     int scale = -1;
		     int angle = -1;
		     Access::CalculateHistoIndices(point(0, 0, bin.PatternSize, bin.PatternAngle),
		                                   point(0, 0, bin.PageSize, bin.PageAngle), scale, angle);
		     EXPECT_EQ(scale, bin.Scale);
		     EXPECT_EQ(angle, bin.Angle);
	     }
     }},
    {"counts 6, 2 and 5 with MinMatchesCount 4: clusters of 8 and 5",
     [] {
	     const auto clusters = clustersOf(histogramOf({{1, 35, 6}, {1, 0, 2}, {2, 17, 5}}), 4);
	     ASSERT_EQ(clusters.size(), 2u);
	     // The maximum at (1, 35) gathers the 3 × 3 cells around it. Angle bins wrap, so bin 0 is
	     // next to bin 35 and its 2 votes join the 6.
	     EXPECT_EQ(clusters[0].PointsCount, 8);
	     EXPECT_TRUE(clusters[0].Cells.Has(LObj::CPoint(1, 0)));
	     EXPECT_TRUE(clusters[0].Cells.Has(LObj::CPoint(0, 34)));
	     EXPECT_EQ(clusters[0].Cells.Size(), 9);
	     EXPECT_EQ(clusters[1].PointsCount, 5);
	     EXPECT_TRUE(clusters[1].Cells.Has(LObj::CPoint(2, 17)));
     }},
    {"a too-small first cluster gives none, though a later one would qualify",
     [] {
	     // The first maximum is 3 with no neighbours, below the minimum of 4, and the search stops
	     // there. Bins (0, 5) and (0, 6) would have reached 4 together.
	     EXPECT_TRUE(clustersOf(histogramOf({{2, 10, 3}, {0, 5, 2}, {0, 6, 2}}), 4).empty());
     }},
    {"a later maximum below half the first ends the search",
     [] {
	     // 7 at the first maximum; the next, 3, is below 7 / 2 = 3? No: 3 is not below 3, so it is taken.
	     EXPECT_EQ(clustersOf(histogramOf({{0, 0, 7}, {3, 20, 3}}), 3).size(), 2u);
	     // Half of 8 is 4, so the 3 ends the search even though it meets the minimum of 3 matches.
	     EXPECT_EQ(clustersOf(histogramOf({{0, 0, 8}, {3, 20, 3}}), 3).size(), 1u);
     }},
    {"equal maxima: the lower scale bin, then the lower angle bin, first",
     [] {
	     // The winner (1, 20) has the higher angle bin, which shows that the scale bin is compared
	     // first.
	     const auto byScale = clustersOf(histogramOf({{3, 10, 5}, {1, 20, 5}}), 4);
	     ASSERT_EQ(byScale.size(), 2u);
	     EXPECT_TRUE(byScale[0].Cells.Has(LObj::CPoint(1, 20)));
	     const auto byAngle = clustersOf(histogramOf({{2, 30, 5}, {2, 3, 5}}), 4);
	     ASSERT_EQ(byAngle.size(), 2u);
	     EXPECT_TRUE(byAngle[0].Cells.Has(LObj::CPoint(2, 3)));
     }},
    {"angles 350, 0 and 10 degrees form one cluster at bin 0 whose angle is 0",
     [] {
	     CMatches m;
	     for (const double turn : {350.0, 0.0, 10.0}) {
		     // The size ratio is 10 / 12 = 0.83, scale bin 0. Pattern minus page reverses the
		     // turn, so page turns of 350, 0 and 10 degrees vote for angle bins 1, 0 and 35.
		     m.Add(point(0, 0, 10, 1), point(0, 0, 12, 1 + turn * Degree));
	     }
	     Image::CLogoFinder finder;
	     // All three votes are needed to reach this minimum. The bins tie at 1, and taking the
	     // lowest first centres the cluster on bin 0, whose neighbours are 35 and 1; centred on
	     // bin 1 it would miss the vote in bin 35.
	     Access::SetParams(finder, Image::CLogoFinderParams{3, 0.85});
	     CHistogram histogram;
	     Access::BuildHistogram(finder, m.Packed, PatternId, 0, m.Pattern, m.Page, histogram);
	     EXPECT_EQ(histogram(0, 1), 1);
	     EXPECT_EQ(histogram(0, 0), 1);
	     EXPECT_EQ(histogram(0, 35), 1);
	     LObj::CArray<Access::C2DHistogramCluster> clusters;
	     Access::FindClusters(finder, histogram, clusters);
	     ASSERT_EQ(clusters.Size(), 1);
	     EXPECT_EQ(clusters[0].PointsCount, 3);
	     LObj::CArray<Access::CClusterMatches> clustered;
	     Access::ExtractClusterizedMatches(finder, m.Packed, clusters, PatternId, 0, m.Pattern, m.Page,
	                                       clustered);
	     ASSERT_EQ(clustered.Size(), 1);
	     ASSERT_EQ(clustered[0].Matches.Size(), 3);
	     // The packed positions come back as plain coordinates, with the matches in their original
	     // order.
	     EXPECT_EQ(clustered[0].Matches[0].PointInIndex, LObj::CPoint(10, 20));
	     EXPECT_EQ(clustered[0].Matches[0].PointInQuery, LObj::CPoint(100, 200));
	     // The cluster's scale is page size over pattern size, 12 / 10, the inverse of the ratio
	     // used for the bins.
	     EXPECT_DOUBLE_EQ(clustered[0].Scale, 1.2);
	     EXPECT_GE(clustered[0].Angle, 0);
	     EXPECT_LT(clustered[0].Angle, 2 * std::numbers::pi);
	     // The mean has to be taken on the circle, as a plain average of 350, 0 and 10 would be
	     // 120. Rounding may leave the result just below 2 pi instead of at 0, hence the circular
	     // comparison.
	     EXPECT_NEAR(circularDistance(clustered[0].Angle, 0), 0, 1e-9);
     }},
    {"the diagnostic image: 25 x 180, a 5 x 5 block per bin, shares of the greatest count",
     [] {
	     const LObj::CPtr<Image::IImage> image =
	         Access::HistogramImage(histogramOf({{0, 0, 4}, {2, 1, 1}, {4, 35, 2}}));
	     ASSERT_EQ(image->GetFormat(), Image::IF_Gray);
	     EXPECT_EQ(image->GetImageInfo()->GetHorizontalResolution(), 100);
	     const cv::Mat pixels = TestImages::MatOf(image.Ptr());
	     // Five scale bins run across and 36 angle bins run down, each 5 px wide and high. Pixels
	     // are read as (row, column), so bin (2, 1) starts at row 5, column 10.
	     ASSERT_EQ(pixels.size(), cv::Size(25, 180));
	     EXPECT_EQ(pixels.at<uint8_t>(0, 0), 255);
	     EXPECT_EQ(pixels.at<uint8_t>(4, 4), 255);
	     EXPECT_EQ(pixels.at<uint8_t>(5, 10), 64);    // bin (2, 1): 255 / 4 = 63.75
	     EXPECT_EQ(pixels.at<uint8_t>(179, 24), 128); // bin (4, 35): 127.5
	     EXPECT_EQ(pixels.at<uint8_t>(5, 4), 0);
	     // With no votes the greatest count is 0 and there are no shares to draw, so the image
	     // must be entirely black.
	     EXPECT_EQ(cv::countNonZero(TestImages::MatOf(Access::HistogramImage(CHistogram()).Ptr())), 0);
     }},
    {"the description text",
     [] {
	     // The description is appended, so the text already present has to survive in front of it.
	     LObj::CString text = "before\n";
	     Access::HistogramDescription(histogramOf({{0, 0, 4}, {2, 1, 1}, {4, 35, 2}}), text);
	     const std::string expected = "before\nmax histo value = 4\n\t\t\t\t\t0.5 - 3.0, step:0.5\n"
	                                  "0 - 10: \t4 \t0 \t0 \t0 \t0\n10 - 20: \t0 \t0 \t1 \t0 \t0\n";
	     EXPECT_EQ(text.substr(0, expected.size()), expected);
	     EXPECT_NE(text.find("\n340 - 350: \t0 \t0 \t0 \t0 \t0\n350 - 360: \t0 \t0 \t0 \t0 \t2\n"),
	               std::string::npos);
	     // One line was there before, two form the heading, and each of the 36 angle bins adds a
	     // row with its five scale counts.
	     EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + 36);
     }},
};

TEST(LogoFinderVotingTest, Cases)
{
	for (const CCase& c : Cases) {
		SCOPED_TRACE(c.Name);
		// An exception that leaves a case is not confined to it: it ends the whole test, and the
		// cases after it do not run.
		c.Run();
	}
}

} // namespace
