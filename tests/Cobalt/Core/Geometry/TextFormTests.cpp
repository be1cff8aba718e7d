#include <Cobalt.Geometry.TextForm.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Cobalt::Geometry;
using LObj::CPoint;

namespace {

template <class TShape> std::vector<CPoint> points(const TShape& shape)
{
	return {shape.begin(), shape.end()};
}

} // namespace

TEST(TextFormTests, RoundTrips)
{
	const CPolygon polygon(LObj::CRect(-3, 2, 10, 5));
	const LObj::CUnicodeString text = LObj::UnicodeStr(polygon);
	EXPECT_EQ(text, L"-3,2;9,2;9,4;-3,4");
	CPolygon readPolygon;
	ASSERT_TRUE(LObj::Value(text, readPolygon));
	EXPECT_EQ(points(readPolygon), points(polygon));
	EXPECT_EQ(readPolygon.GetRect(), polygon.GetRect());

	const CPolyline polyline = CPolyline::ConstructFromPointsArray(polygon.begin(), polygon.Size());
	EXPECT_EQ(LObj::UnicodeStr(polyline), text);
	CPolyline readPolyline;
	ASSERT_TRUE(LObj::Value(text, readPolyline));
	EXPECT_EQ(points(readPolyline), points(polygon));

	EXPECT_EQ(LObj::UnicodeStr(CPolygon()), L"");
	CPolygon emptied(LObj::CRect(0, 0, 2, 2));
	ASSERT_TRUE(LObj::Value(L"", emptied));
	EXPECT_EQ(emptied.Size(), 0);
	ASSERT_TRUE(LObj::Value(L";;", emptied));
	EXPECT_EQ(emptied.Size(), 0);
}

TEST(TextFormTests, ExtraSeparatorsAndMalformedTexts)
{
	const std::vector<CPoint> expected{{1, 2}, {3, 4}};
	for (const wchar_t* text : {L"1,2;3,4", L";1,2;3,4", L"1,2;3,4;", L"1,2;;3,4"}) {
		CPolyline polyline;
		ASSERT_TRUE(LObj::Value(text, polyline)) << text;
		EXPECT_EQ(points(polyline), expected);
	}
	for (const wchar_t* text : {L"1,2;x,4", L"1,2; ;3,4", L"1,2;3", L"1;2"}) {
		CPolygon target(LObj::CRect(0, 0, 3, 3));
		const CPolygon before = target;
		EXPECT_FALSE(LObj::Value(text, target)) << text;
		EXPECT_EQ(&target[0], &before[0]);
		EXPECT_EQ(target.GetRect(), LObj::CRect(0, 0, 3, 3));
		CPolyline polyline = CPolyline::ConstructFromPointsArray({{7, 7}});
		EXPECT_FALSE(LObj::Value(text, polyline));
		EXPECT_EQ(points(polyline), (std::vector<CPoint>{{7, 7}}));
	}
}

TEST(TextFormTests, AreaOfExtremeCoordinatesIsExact)
{
	// Vertices at the ends of the int32 range: the shoelace sum does not fit 64 bits.
	CPolygon polygon;
	ASSERT_TRUE(LObj::Value(L"0,0;2147483647,0;2147483647,2147483647;0,2147483647;-2147483648,2147483647;"
	                        L"-2147483648,0;-2147483648,-2147483648;2147483647,-2147483648",
	                        polygon));
	// Half the exact shoelace sum 32281802113959329794 (Python's integers).
	EXPECT_EQ(polygon.Area(), 32281802113959329794.0 / 2);
}
