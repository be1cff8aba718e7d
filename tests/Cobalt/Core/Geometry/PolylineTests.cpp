#include <Cobalt.Geometry.Polyline.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Cobalt::Geometry;
using LObj::CPoint;
using LObj::CRect;

namespace {

std::vector<CPoint> points(const CPolyline& polyline)
{
	return {polyline.begin(), polyline.end()};
}

} // namespace

TEST(PolylineTests, EdgesLengthAndRectangles)
{
	const CPolyline polyline = CPolyline::ConstructFromPointsArray({{0, 0}, {3, 4}, {3, 0}});
	EXPECT_EQ(polyline.Length(), 9);
	EXPECT_EQ(CFPolyline(polyline).Length(), 9);
	EXPECT_EQ(CPolyline::ConstructFromPointsArray({{1, 1}}).Length(), 0);
	EXPECT_EQ(CPolyline().Length(), 0);
	EXPECT_EQ(polyline.GetEdge(1), CSegment({3, 4}, {3, 0}));
	EXPECT_THROW(polyline.GetEdge(2), LObj::CInternalError);
	EXPECT_THROW(CPolyline::ConstructFromPointsArray({{1, 1}}).GetEdge(0), LObj::CInternalError);
	EXPECT_THROW(CFPolyline::ConstructFromPointsArray({{1, 1}, {2, 2}}).GetEdge(1), LObj::CInternalError);

	const CPolyline pair = CPolyline::ConstructFromPointsArray({{2, 3}, {7, 1}});
	EXPECT_EQ(pair.GetRect(), CRect(2, 1, 8, 4));
	EXPECT_EQ(CFPolyline(pair).GetRect(), CFRect(2, 1, 7, 3));
	EXPECT_EQ(CPolyline().GetRect(), CRect());

	CSPolyline shortPolyline;
	shortPolyline.Add(CSPoint(-2, 5));
	shortPolyline.Add(CSPoint(1, 1));
	EXPECT_EQ(CFPolyline(shortPolyline).Length(), 5);
	EXPECT_EQ(CFPolyline::ConstructFromPointsArray({{-1.5, 1.49}}).CreatePolyline()[0], CPoint(-2, 1));

	CPolyline grown = pair;
	grown.Add(LObj::CArray<CPoint>{{9, 9}, {10, 10}});
	EXPECT_EQ(grown.Size(), 4);
	EXPECT_EQ(pair.Size(), 2);
	EXPECT_EQ(grown.GetRect(), CRect(2, 1, 11, 11));
}

TEST(PolylineTests, EqualityAndContact)
{
	const CPolyline path = CPolyline::ConstructFromPointsArray({{0, 0}, {5, 0}, {5, 5}});
	EXPECT_TRUE(path.IsEqual(CPolyline::ConstructFromPointsArray({{5, 5}, {5, 0}, {0, 0}})));
	EXPECT_FALSE(path.IsEqual(CPolyline::ConstructFromPointsArray({{5, 0}, {5, 5}, {0, 0}})));
	EXPECT_TRUE(CPolyline().IsEqual(CPolyline()));
	EXPECT_TRUE(
	    CFPolyline(path).IsEqual(CFPolyline::ConstructFromPointsArray({{5, 5 + 1e-9}, {5, 0}, {0, 0}})));

	const CPolyline segment = CPolyline::ConstructFromPointsArray({{0, 0}, {5, 0}});
	EXPECT_TRUE(segment.Contact(CPolyline::ConstructFromPointsArray({{9, 9}, {5, 0}})));
	EXPECT_TRUE(segment.Contact(CPolyline::ConstructFromPointsArray({{0, 0}, {9, 9}})));
	EXPECT_FALSE(segment.Contact(CPolyline::ConstructFromPointsArray({{9, 9}, {2, 0}})));
	EXPECT_FALSE(segment.Contact(CPolyline()));
	EXPECT_FALSE(CPolyline().Contact(segment));
}

TEST(PolylineTests, PointsOnThePolyline)
{
	const CFPolyline segment = CFPolyline::ConstructFromPointsArray({{0, 0}, {5, 0}});
	struct
	{
		CFPoint point;
		bool on;
	} const cases[] = {{{2, 0}, true}, {{2, 1e-9}, true}, {{6, 0}, false}, {{2, 0.1}, false}, {{5, 0}, true}};
	for (const auto& c : cases) {
		EXPECT_EQ(segment.Contains(c.point), c.on) << c.point.x << "," << c.point.y;
	}
	const CPolyline bent = CPolyline::ConstructFromPointsArray({{0, 0}, {4, 4}, {8, 0}});
	EXPECT_TRUE(bent.Contains({6, 2}));
	EXPECT_FALSE(bent.Contains({4, 3}));
	EXPECT_FALSE(CPolyline::ConstructFromPointsArray({{1, 1}}).Contains({1, 1}));
	EXPECT_THROW(CPolyline::ConstructFromPointsArray({{1, 1}, {1, 1}}).Contains({1, 1}),
	             LObj::CInternalError);
}

TEST(PolylineTests, UnionAtCommonEnds)
{
	const CPolyline base = CPolyline::ConstructFromPointsArray({{0, 0}, {5, 0}});
	struct
	{
		std::vector<CPoint> other, expected;
	} const cases[] = {
	    {{{5, 0}, {5, 5}}, {{0, 0}, {5, 0}, {5, 5}}}, {{{0, 0}, {0, 5}}, {{5, 0}, {0, 0}, {0, 5}}},
	    {{{5, 5}, {5, 0}}, {{0, 0}, {5, 0}, {5, 5}}}, {{{0, 5}, {0, 0}}, {{5, 0}, {0, 0}, {0, 5}}},
	    {{{5, 0}, {0, 0}}, {{5, 0}, {0, 0}, {5, 0}}}, {{}, {{0, 0}, {5, 0}}},
	};
	for (const auto& c : cases) {
		CPolyline joined = base;
		joined.Union(CPolyline::ConstructFromPointsArray(c.other.data(), int(c.other.size())));
		EXPECT_EQ(points(joined), c.expected) << c.other.size();
		EXPECT_EQ(points(base), (std::vector<CPoint>{{0, 0}, {5, 0}}));
	}
	CPolyline empty;
	empty.Union(base);
	EXPECT_EQ(points(empty), points(base));
	CPolyline apart = base;
	EXPECT_THROW(apart.Union(CPolyline::ConstructFromPointsArray({{7, 7}, {8, 8}})), LObj::CInternalError);

	CFPolyline floatJoined = CFPolyline(base);
	floatJoined.Union(CFPolyline::ConstructFromPointsArray({{5, 1e-9}, {5, 5}}));
	EXPECT_EQ(floatJoined.Size(), 3);
	EXPECT_EQ(floatJoined[1], CFPoint(5, 1e-9));
}
