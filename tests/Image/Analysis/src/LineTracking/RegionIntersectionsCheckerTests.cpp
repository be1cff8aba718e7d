/*
 * Checks that GetMaxIntersectionArea answers the 8-connected component of the checked region that
 * shares the most pixels with a query region, together with that pixel count. Drawn pictures or
 * random masks become regions, the checker is built on one and asked about the other, and the
 * answered component is turned back into a mask and compared pixel by pixel. Without a shared
 * pixel the area must be 0 and the component null.
 */
#include <RegionIntersectionsChecker.h>

#include <InternalErrors.h>
#include <TestImages.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace Image {
namespace {

using Picture = std::vector<std::string>;

LObj::CPtr<IRegion> regionOf(const Picture& picture)
{
	return TestImages::RegionOf(TestImages::MaskOf(picture));
}

struct CAnswer
{
	int Area;
	// The component's pixels, or empty.
	cv::Mat Component;
};

// A null component becomes an empty mask, which the tests recognise with empty(). Width and height
// must be those of the picture or mask the checked region came from, or the masks can't be
// compared.
CAnswer answerOf(const CRegionIntersectionsChecker& checker, const IRegion* other, int width, int height)
{
	const CConnectedComponentIntersectionArea answer = checker.GetMaxIntersectionArea(other);
	if (answer.ComponentRegion == nullptr) {
		return {answer.IntersectionArea, cv::Mat()};
	}
	return {answer.IntersectionArea, TestImages::ToMask(answer.ComponentRegion.Ptr(), width, height)};
}

TEST(RegionIntersectionsCheckerTests, AnswersTheComponentItOverlapsMost)
{
	struct CCase
	{
		const char* Name;
		Picture Region;
		Picture Query;
		int Area;
		// The expected component, or nothing.
		Picture Component;
	};
	// In the first case the left blob shares one pixel and the right one 3 + 3 = 6, so the right
	// blob is expected whole, with the bottom row the query misses. In the U case the run over
	// columns 0 to 5 meets both arms, 1 + 1 = 2, which beats the single pixel at the lower right.
	// No case with an overlap has a tie.
	const CCase cases[] = {
	    {"the second of two blobs",
	     {"##.....", "##..###", "....###", "....###"},
	     {"#......", "....###", "....###", "......."},
	     6,
	     {".......", "....###", "....###", "....###"}},
	    {"blobs touching at a corner are one",
	     {"##.....", "##.....", "..##...", "..##..."},
	     {".......", ".......", "...#...", "......."},
	     1,
	     {"##.....", "##.....", "..##...", "..##..."}},
	    // One query run over both arms of a U adds to both runs of its component.
	    {"a run over two runs of one row",
	     {"#...#..", "#...#..", "#####..", "......#"},
	     {"######.", ".......", ".......", "......#"},
	     2,
	     {"#...#..", "#...#..", "#####..", "......."}},
	    {"a run over the runs of two components",
	     {"#.###..", "#.###..", "......."},
	     {"#####..", ".......", "......."},
	     3,
	     {"..###..", "..###..", "......."}},
	    {"shared rows without shared pixels", {"##..##.", "##..##."}, {"..##..#", "..##..#"}, 0, {}},
	    {"rows above the region",
	     {".......", ".......", "..###.."},
	     {"###....", "..#....", "......."},
	     0,
	     {}},
	};
	for (const CCase& c : cases) {
		const CRegionIntersectionsChecker checker(regionOf(c.Region).Ptr());
		const int width = static_cast<int>(c.Region[0].size());
		const int height = static_cast<int>(c.Region.size());
		const CAnswer answer = answerOf(checker, regionOf(c.Query).Ptr(), width, height);
		EXPECT_EQ(answer.Area, c.Area) << c.Name;
		if (c.Component.empty()) {
			EXPECT_TRUE(answer.Component.empty()) << c.Name;
		} else {
			EXPECT_TRUE(TestImages::SameMasks(answer.Component, TestImages::MaskOf(c.Component))) << c.Name;
		}
	}
}

TEST(RegionIntersectionsCheckerTests, EmptyRegionsAnswerNothing)
{
	const CRegionIntersectionsChecker empty(TestImages::EmptyRegion().Ptr());
	EXPECT_EQ(empty.GetMaxIntersectionArea(TestImages::RectRegion({0, 0, 5, 5}).Ptr()).IntersectionArea, 0);
	const CRegionIntersectionsChecker square(TestImages::RectRegion({2, 2, 6, 6}).Ptr());
	const CConnectedComponentIntersectionArea none =
	    square.GetMaxIntersectionArea(TestImages::EmptyRegion().Ptr());
	EXPECT_EQ(none.IntersectionArea, 0);
	EXPECT_EQ(none.ComponentRegion, nullptr);
}

// On random masks the answers equal a count over OpenCV's 8-connected labels.
TEST(RegionIntersectionsCheckerTests, AgreesWithConnectedComponentLabels)
{
	std::mt19937 random(7);
	for (int round = 0; round < 100; round++) {
		const int width = 8 + static_cast<int>(random() % 60);
		const int height = 8 + static_cast<int>(random() % 40);
		// Steps through 0.2, 0.3, 0.4, 0.5 and 0.6, from sparse masks to dense ones.
		const double density = 0.2 + 0.4 * (round % 5) / 4.0;
		cv::Mat mask = TestImages::RandomMask(width, height, density, random());
		cv::Mat query = TestImages::RandomMask(width, height, 0.5, random());
		// Some regions share only part of their rows.
		if (round % 3 == 0) {
			// With a height of 30 the region keeps rows 10 to 29 and the query rows 0 to 19, which
			// leaves 10 to 19 in common.
			mask.rowRange(0, height / 3) = 0;
			query.rowRange(2 * height / 3, height) = 0;
		}
		cv::Mat labels;
		// Label 0 is the background and is included in count, so shared[0] gathers the query
		// pixels outside the region and the searches below start at 1.
		const int count = cv::connectedComponents(mask, labels, 8, CV_32S);
		std::vector<int> shared(count, 0);
		for (int y = 0; y < height; y++) {
			for (int x = 0; x < width; x++) {
				if (query.at<uint8_t>(y, x) != 0) {
					shared[labels.at<int>(y, x)]++;
				}
			}
		}
		int best = 0;
		for (int label = 1; label < count; label++) {
			best = std::max(best, shared[label]);
		}
		const CRegionIntersectionsChecker checker(TestImages::RegionOf(mask).Ptr());
		const CAnswer answer = answerOf(checker, TestImages::RegionOf(query).Ptr(), width, height);
		ASSERT_EQ(answer.Area, best) << "round " << round;
		if (best == 0) {
			EXPECT_TRUE(answer.Component.empty()) << "round " << round;
			continue;
		}
		// The answer is one of the labels with the largest overlap, pixel for pixel.
		bool matches = false;
		for (int label = 1; label < count && !matches; label++) {
			// The overlap is tested along with the shape, so a component that is answered whole
			// but shares fewer pixels than best doesn't pass.
			matches = shared[label] == best && TestImages::SameMasks(answer.Component, labels == label);
		}
		EXPECT_TRUE(matches) << "round " << round;
	}
}

TEST(RegionIntersectionsCheckerTests, RefusesNullRegions)
{
	TestSupport::ExpectInternalError([] { CRegionIntersectionsChecker checker(nullptr); },
	                                 "checked != nullptr");
	// Built on a valid region, so that the refusal can come only from the null query.
	const CRegionIntersectionsChecker checker(TestImages::RectRegion({0, 0, 3, 3}).Ptr());
	TestSupport::ExpectInternalError([&] { checker.GetMaxIntersectionArea(nullptr); }, "other != nullptr");
}

} // namespace
} // namespace Image
