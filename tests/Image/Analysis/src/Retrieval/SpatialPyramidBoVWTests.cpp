/*
 * Checks the spatial pyramid of visual words from its parts up to the whole descriptor: first the
 * cells, then the histograms over them, then grid points and image scale, and last the calculator
 * that joins these steps. Values lie cell after cell with one value per word, so word w of cell c
 * is at c * words + w, and the tests index by that rule. The vocabularies are built in memory and
 * handed over in the parameters.
 */
#include "HashKeysFixtures.h"
#include "MatcherScenes.h"

#include <DescriptorsClustersPattern.h>
#include <SpatialPyramidBoVWDescriptorCalculator.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <LObj/Registry.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

using namespace Image;
using namespace RetrievalTests;
using TestSupport::ExpectInternalError;

namespace {

// Makes a vocabulary of equally weighted words, 512 bits each if binary and 128 floats otherwise.
// The two kinds of descriptor are different types, so both branches are cast to the common pointer
// type.
LObj::CPtr<const IDescriptorsClustersPattern> vocabulary(bool binary, int words)
{
	LObj::CArray<CDescriptorsCluster> clusters;
	for (int w = 0; w < words; w++) {
		clusters.Add(
		    {1.0, binary ? LObj::CPtr<const IPointDescriptor>(RandomBinaryDescriptor(w + 1, 512).Ptr())
		                 : LObj::CPtr<const IPointDescriptor>(RandomFloatDescriptor(w + 1, 128).Ptr())});
	}
	LObj::CPtr<CDescriptorsClustersPattern> pattern(new CDescriptorsClustersPattern());
	pattern->SetClusterCentroids(clusters);
	pattern->SetPatternVersion(L"test");
	return LObj::CPtr<const IDescriptorsClustersPattern>(pattern.Ptr());
}

} // namespace

TEST(SpatialPyramidBoVWTests, CellsSplitEachSideWithRounding)
{
	// Each grid level halves both sides again: 1 + 4 + 16 = 21 cells. Strips cut one side at a
	// time, with 2 + 2 at level 1 and 4 + 4 at level 2: 1 + 4 + 8 = 13.
	EXPECT_EQ(BuildSpatialBins(3, SPM_Grid, 100, 60).Size(), 21);
	EXPECT_EQ(BuildSpatialBins(3, SPM_Strips, 100, 60).Size(), 13);
	// Level 1 of a 5 × 7 grid, column by column: the splits round 2.5 and 3.5 up.
	const LObj::CArray<LObj::CRect> grid = BuildSpatialBins(2, SPM_Grid, 5, 7);
	ASSERT_EQ(grid.Size(), 5);
	EXPECT_EQ(grid[0], LObj::CRect(0, 0, 5, 7));
	EXPECT_EQ(grid[1], LObj::CRect(0, 0, 3, 4));
	EXPECT_EQ(grid[2], LObj::CRect(0, 4, 3, 7));
	// The second column starts at x = 3, where the first one ends, so neighbouring cells share the
	// coordinate of their border.
	EXPECT_EQ(grid[3], LObj::CRect(3, 0, 5, 4));
	EXPECT_EQ(grid[4], LObj::CRect(3, 4, 5, 7));
	const LObj::CArray<LObj::CRect> strips = BuildSpatialBins(2, SPM_Strips, 5, 7);
	ASSERT_EQ(strips.Size(), 5);
	// After the whole image come the strips that split the height, then those that split the
	// width, with the same rounding as in the grid.
	EXPECT_EQ(strips[1], LObj::CRect(0, 0, 5, 4));
	EXPECT_EQ(strips[2], LObj::CRect(0, 4, 5, 7));
	EXPECT_EQ(strips[3], LObj::CRect(0, 0, 3, 7));
	EXPECT_EQ(strips[4], LObj::CRect(3, 0, 5, 7));
}

TEST(SpatialPyramidBoVWTests, HistogramsShareOutThePoints)
{
	const LObj::CArray<LObj::CRect> cells = BuildSpatialBins(2, SPM_Grid, 10, 10);
	// Each point is x, y and its word. Every point weighs 1/5 = 0.2, whichever cell it falls into.
	const LObj::CArray<CDescribedByVisualWordPoint> points{
	    {1, 1, 0}, {7, 2, 1}, {2.5, 8, 1}, {9.6, 5, 0}, {9.4, 9.4, 2}};
	const LObj::CArray<double> values = BuildHistogramsForAllScales(points, 3, cells);
	ASSERT_EQ(values.Size(), 15);
	// The point at x = 9.6 rounds to 10, outside every cell, but still counts among the five.
	const std::vector<double> whole(values.begin(), values.begin() + 3);
	// Word 0 belongs to two points, but the one at 9.6 is lost, which leaves 0.2. Word 1 keeps
	// both of its points, 0.4, and the whole sums to 0.8.
	EXPECT_EQ(whole, (std::vector<double>{0.2, 0.4, 0.2}));
	// (2.5, 8) rounds to (3, 8): the cell of the first column, second row.
	EXPECT_EQ(values[2 * 3 + 1], 0.2);
	// Cell 3 is the second column, first row, because the cells run down a column first.
	EXPECT_EQ(values[3 * 3 + 1], 0.2); // (7, 2)
	EXPECT_EQ(values[4 * 3 + 2], 0.2); // (9, 9)
	// With every point inside, level 0 of one level sums to 1.
	const LObj::CArray<double> one = BuildHistogramsForAllScales({{1, 1, 0}, {7, 2, 1}, {2.5, 8, 1}}, 3,
	                                                             BuildSpatialBins(1, SPM_Strips, 10, 10));
	EXPECT_DOUBLE_EQ(std::accumulate(one.begin(), one.end(), 0.0), 1.0);
	// No points must give 5 * 3 = 15 zeros and not the NaN of a division by zero.
	const LObj::CArray<double> none = BuildHistogramsForAllScales({}, 3, cells);
	EXPECT_EQ(std::vector<double>(none.begin(), none.end()), std::vector<double>(15, 0.0));
}

TEST(SpatialPyramidBoVWTests, GridPointsAndScale)
{
	// The points stand 8 apart from 8 on, with x running fastest: 12 columns up to 96 times 6 rows
	// up to 48 make 72.
	const LObj::CArray<CFeaturePoint> points = UniformlyArrangedPoints(100, 50, 2.0, true);
	ASSERT_EQ(points.Size(), 72);
	EXPECT_EQ(points[0].Point.x, 8);
	EXPECT_EQ(points[11].Point.x, 96);
	EXPECT_EQ(points.Last().Point.y, 48);
	EXPECT_EQ(points[0].Size, 8);
	EXPECT_EQ(points[0].Octave, 1);
	EXPECT_EQ(points[0].Angle, -1);
	EXPECT_EQ(UniformlyArrangedPoints(100, 50, 2.0, false)[0].Octave, 0);
	// With a width of 8 the first column, at x = 8, would already lie outside, so no point is
	// left.
	EXPECT_TRUE(UniformlyArrangedPoints(8, 50, 1.0, true).IsEmpty());

	// The factor applies to the sides, so it is the square root of the ratio of areas: 2000 * 1240
	// is four times 620000 and gives 0.5. An area 5% too large, 1050 * 620 = 651000, would give
	// about 0.976 but is left at 1.
	EXPECT_EQ(ScaleToPredefinedArea(1000, 620, 620000), 1);
	EXPECT_EQ(ScaleToPredefinedArea(2000, 1240, 620000), 0.5);
	EXPECT_EQ(ScaleToPredefinedArea(500, 310, 620000), 2);
	EXPECT_EQ(ScaleToPredefinedArea(1050, 620, 620000), 1);
}

TEST(SpatialPyramidBoVWTests, DescribesAPictureByItsWords)
{
	const LObj::CPtr<ISpatialPyramidBoVWDescriptorCalculator> calculator =
	    LObj::CheckedCast<ISpatialPyramidBoVWDescriptorCalculator>(
	        LObj::DoCreateObject(L"Image.Analysis.SpatialPyramidBoVWDescriptorCalculator"));
	// The image is set once and serves all the GetDescriptor calls below; only the parameters
	// change.
	calculator->SetImage(TestImages::GrayImage(PhotoLike(400, 300, 3, 60)).Ptr());
	CSpatialPyramidBoVWDescriptorParams params;
	params.Levels = 2;
	params.PointsOfInterest = SPPL_UniformGrid;
	params.Descriptors = SPDT_Sift;
	params.Vocabulary = vocabulary(false, 6);
	CSpatialPyramidBoVWDescriptor descriptor;
	calculator->GetDescriptor(params, descriptor);
	EXPECT_EQ(descriptor.Words, 6);
	EXPECT_EQ(descriptor.Levels, 2);
	EXPECT_EQ(descriptor.Reserved, 0);
	// Two levels have 1 + 4 = 5 cells, times 6 words.
	ASSERT_EQ(descriptor.Values.Size(), 30);
	// Every grid point lies inside: level 0 sums to 1, and each word's share is that of the four
	// cells of level 1 together.
	double total = 0;
	for (int w = 0; w < 6; w++) {
		total += descriptor.Values[w];
		double cells = 0;
		for (int c = 1; c <= 4; c++) {
			cells += descriptor.Values[c * 6 + w];
		}
		// The four shares are summed in floating point, so the sum may differ from the level 0
		// value in the last digits.
		EXPECT_NEAR(cells, descriptor.Values[w], 1e-12);
	}
	EXPECT_NEAR(total, 1, 1e-12);

	params.Descriptors = SPDT_Brisk;
	params.PointsOfInterest = SPPL_DetectedPoints;
	params.Vocabulary = vocabulary(true, 4);
	params.Levels = 3;
	params.PartitioningMethod = SPM_Strips;
	// The same descriptor object is filled again: its 30 values give way to 4 words in the 13
	// cells of three strip levels.
	calculator->GetDescriptor(params, descriptor);
	EXPECT_EQ(descriptor.Values.Size(), 4 * 13);

	// A BRISK vocabulary with SIFT descriptors.
	params.Descriptors = SPDT_Sift;
	ExpectInternalError([&] { calculator->GetDescriptor(params, descriptor); },
	                    "IsBinaryDescriptorsPattern() == point.Descriptor->IsBinaryDescriptor()");
	params.Vocabulary = nullptr;
	// The missing vocabulary is reported by its own condition, not by the mismatch of descriptor
	// kinds above.
	ExpectInternalError([&] { calculator->GetDescriptor(params, descriptor); },
	                    "params.Vocabulary != nullptr");
}
