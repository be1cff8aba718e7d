/*
 * Steps pixel by pixel along line segments and checks the points visited, first against
 * written-out walks and then against rules that must hold for random end points. Next moves before
 * it returns, so the start point has to be read with GetCurrentPt. The end has two stages,
 * standing on the end point and one step past it, and walk leaves its iterator in the second.
 */
#include <RasterLineSegmentIterator.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

using Image::CRasterLineSegmentIterator;
using LObj::CPoint;

namespace {

// Every point from the start to the end, both included.
std::vector<CPoint> walk(CRasterLineSegmentIterator& iterator)
{
	std::vector<CPoint> points{iterator.GetCurrentPt()};
	// The step comes before the test, so the point that passes the end is fetched but not stored.
	for (CPoint point = iterator.Next(); !iterator.IsBeyondEnd(); point = iterator.Next()) {
		points.push_back(point);
	}
	return points;
}

} // namespace

TEST(RasterLineSegmentIteratorTests, KnownWalks)
{
	struct CCase
	{
		CPoint From;
		CPoint To;
		std::vector<CPoint> Points;
		// What the one permitted step past the end returns.
		CPoint Beyond;
	};
	const CCase cases[] = {
	    {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}}, {5, 1}},
	    {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {3, 1}, {4, 1}, {4, 2}}, {5, 2}},
	    {{0, 0}, {2, 2}, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}}, {3, 2}},
	    {{0, 0}, {1, 4}, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}}, {1, 5}},
	    {{3, 3}, {0, 1}, {{3, 3}, {2, 3}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, {-1, 1}},
	    {{5, 5}, {5, 5}, {{5, 5}}, {5, 4}},
	};
	for (const CCase& c : cases) {
		CRasterLineSegmentIterator iterator(c.From, c.To);
		std::vector<CPoint> points{iterator.GetCurrentPt()};
		while (!iterator.IsAtTheEnd()) {
			points.push_back(iterator.Next());
		}
		EXPECT_EQ(points, c.Points) << c.To.x << ", " << c.To.y;
		EXPECT_FALSE(iterator.IsBeyondEnd());
		EXPECT_EQ(iterator.Next(), c.Beyond);
		EXPECT_TRUE(iterator.IsBeyondEnd());
		// A second step past the end throws; ResetToStart makes the iterator usable again.
		EXPECT_THROW(iterator.Next(), LObj::CInternalError);

		iterator.ResetToStart();
		EXPECT_EQ(walk(iterator), c.Points);
	}
}

TEST(RasterLineSegmentIteratorTests, RandomWalksAreFourConnectedAndComplete)
{
	std::mt19937 random(9);
	std::uniform_int_distribution<int> coordinate(-50, 50);
	for (int round = 0; round < 2000; round++) {
		const CPoint from(coordinate(random), coordinate(random));
		const CPoint to(coordinate(random), coordinate(random));
		CRasterLineSegmentIterator iterator(from, to);
		const std::vector<CPoint> points = walk(iterator);
		// Moving along one axis at a time takes |dx| + |dy| steps, plus the start: (0, 0) to (4,
		// 2) has 4 + 2 + 1 = 7 points.
		ASSERT_EQ(points.size(), static_cast<size_t>(std::abs(to.x - from.x) + std::abs(to.y - from.y) + 1));
		EXPECT_EQ(points.front(), from);
		EXPECT_EQ(points.back(), to);
		std::set<std::pair<int, int>> distinct;
		for (size_t i = 0; i < points.size(); i++) {
			distinct.insert({points[i].x, points[i].y});
			if (i > 0) {
				ASSERT_EQ(std::abs(points[i].x - points[i - 1].x) + std::abs(points[i].y - points[i - 1].y),
				          1);
			}
		}
		EXPECT_EQ(distinct.size(), points.size());
	}
}
