// Line helpers on raster points: the fixed cases and the agreement of the two intersection forms.

#include <LinesGeometry.h>

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

namespace {

using LObj::CPoint;
using namespace Image;

// Both forms work on infinite lines, not segments: the fourth case meets at (5, 5), beyond the
// ends of both pairs. In the INT_MIN case coordinate differences reach 2^32 - 1, whose product
// does not fit a signed 64-bit integer.
TEST(LinesGeometryTest, Intersections)
{
	struct CCase
	{
		CPoint A1, A2, B1, B2, Result;
	};
	const CCase cases[] = {
	    {{0, 0}, {10, 0}, {5, -5}, {5, 5}, {5, 0}},
	    {{0, 0}, {3, 1}, {0, 1}, {3, 0}, {2, 1}}, // (1.5, 0.5) rounded half away from zero
	    {{0, 0}, {-3, 1}, {0, 1}, {-3, 0}, {-2, 1}},
	    {{0, 0}, {1, 1}, {0, 10}, {1, 9}, {5, 5}},
	    // Far from the origin both forms keep exact products.
	    {{-2000000000, 7},
	     {2000000000, 7},
	     {123456789, -2000000000},
	     {123456789, 2000000000},
	     {123456789, 7}},
	    {{INT_MIN, 0}, {INT_MAX, 0}, {5, INT_MIN}, {5, INT_MAX}, {5, 0}},
	};
	for (const CCase& item : cases) {
		// The start value matches no expected result, so a call that returned true without writing
		// the point would fail.
		CPoint result(-99, -99);
		EXPECT_TRUE(CalculateLinesIntersection(item.A1, item.A2, item.B1, item.B2, result));
		EXPECT_EQ(result, item.Result);
		EXPECT_EQ(CalculateLinesIntersection(item.A1, item.A2, item.B1, item.B2), item.Result);
	}
	CPoint untouched(7, 8);
	// For parallel lines this form returns false and leaves the output as it was, while the form
	// returning a point throws.
	EXPECT_FALSE(CalculateLinesIntersection({0, 0}, {5, 0}, {0, 3}, {9, 3}, untouched));
	EXPECT_EQ(untouched, CPoint(7, 8));
	EXPECT_THROW(CalculateLinesIntersection({0, 0}, {5, 0}, {0, 3}, {9, 3}), LObj::CInternalError);
}

// The three-point form takes the vertex first and answers in radians; the four-point form compares
// two directed segments and answers in degrees. A zero-length arm or segment gives 0.
TEST(LinesGeometryTest, Angles)
{
	const double pi = std::numbers::pi;
	EXPECT_DOUBLE_EQ(GetAngle(CPoint(0, 0), CPoint(1, 0), CPoint(-1, 0)), pi);
	EXPECT_DOUBLE_EQ(GetAngle(CPoint(0, 0), CPoint(1, 0), CPoint(1, 0)), 0);
	EXPECT_DOUBLE_EQ(GetAngle(CPoint(0, 0), CPoint(0, 0), CPoint(1, 0)), 0);
	EXPECT_NEAR(GetAngle(CPoint(1, 1), CPoint(3, 1), CPoint(1, 5)), pi / 2, 1e-12);

	struct CDirection
	{
		int Dx, Dy;
		double Degrees;
	};
	const CDirection directions[] = {
	    {0, 0, 0}, {1, 0, 0}, {0, 1, 90}, {-1, 0, 180}, {0, -1, 270}, {1, -1, 315}, {1, 1, 45}, {-1, 1, 135},
	};
	for (const CDirection& item : directions) {
		// Directions cover the full circle from 0, with negative Dy landing above 180: (0, -1) is
		// 270, not -90.
		EXPECT_NEAR(GetDirectionAngle(item.Dx, item.Dy), item.Degrees, 1e-9) << item.Dx << ", " << item.Dy;
	}

	EXPECT_DOUBLE_EQ(GetAngle(CPoint(0, 0), CPoint(5, 0), CPoint(3, 3), CPoint(-2, 3)), 180);
	EXPECT_DOUBLE_EQ(GetAngle(CPoint(0, 0), CPoint(5, 0), CPoint(3, 3), CPoint(9, 3)), 0);
	EXPECT_NEAR(GetAngle(CPoint(0, 0), CPoint(5, 0), CPoint(0, 0), CPoint(0, -7)), 90, 1e-12);
	EXPECT_DOUBLE_EQ(GetAngle(CPoint(2, 2), CPoint(2, 2), CPoint(0, 0), CPoint(1, 1)), 0);
}

// Overlapping bounding boxes are not enough for an intersection, and collinear segments do not
// count even when they share points.
TEST(LinesGeometryTest, SegmentsAndParallels)
{
	struct CCase
	{
		const char* Name;
		CPoint A1, A2, B1, B2;
		bool Intersected;
	};
	const CCase cases[] = {
	    {"crossing diagonals", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
	    {"separate boxes", {0, 0}, {1, 1}, {2, 2}, {3, 3}, false},
	    {"collinear overlapping", {0, 0}, {4, 0}, {2, 0}, {6, 0}, false},
	    {"boxes overlap, no crossing", {0, 0}, {10, 10}, {6, 0}, {10, 3}, false},
	    {"T junction", {0, 0}, {10, 0}, {5, -5}, {5, 5}, true},
	};
	for (const CCase& item : cases) {
		EXPECT_EQ(AreSegmentsIntersected(item.A1, item.A2, item.B1, item.B2), item.Intersected) << item.Name;
	}

	// The tolerance is in degrees: a rise of 5 over 100 is about 2.86 and passes, while 10 over
	// 100 is about 5.71 and fails.
	EXPECT_TRUE(AreLinesParallel({0, 0}, {100, 0}, {0, 0}, {100, 5}, 5));
	EXPECT_FALSE(AreLinesParallel({0, 0}, {100, 0}, {0, 0}, {100, 10}, 5));
	EXPECT_TRUE(AreLinesParallel({0, 0}, {100, 0}, {50, 3}, {-50, 5}, 5)); // opposite senses
	EXPECT_TRUE(AreLinesParallel({0, 0}, {7, 7}, {1, 0}, {8, 7}, 0.001));
	// A segment without direction is parallel to nothing, even at a tolerance of 90, although
	// GetAngle reports 0 for it.
	EXPECT_FALSE(AreLinesParallel({0, 0}, {0, 0}, {0, 0}, {100, 0}, 90));
}

TEST(LinesGeometryTest, Distances)
{
	// The second segment's ends lie on opposite sides of the first line, so signed distances would
	// cancel to 0 here.
	EXPECT_NEAR(GetDistanceBetweenLines({0, 0}, {10, 10}, {0, 2}, {2, 0}), std::sqrt(2.0), 1e-12);
	// The ends are 2 and 4 away from the line, and the result is their mean, 3.
	EXPECT_NEAR(GetDistanceBetweenLines({0, 0}, {10, 0}, {3, 2}, {-8, -4}), 3, 1e-12);
	EXPECT_DOUBLE_EQ(GetOrientedDistanceToLine({0, 1}, {0, 0}, {1, 0}), 1);
	EXPECT_DOUBLE_EQ(GetOrientedDistanceToLine({0, -1}, {0, 0}, {1, 0}), -1);
	// Swapping the line's points flips the sign, so their order matters to callers.
	EXPECT_DOUBLE_EQ(GetOrientedDistanceToLine({0, -1}, {1, 0}, {0, 0}), 1);
	// The cross product 4 * 4 - 3 * 3 = 7 is divided by the line vector's length, 5.
	EXPECT_NEAR(GetOrientedDistanceToLine({3, 4}, {0, 0}, {4, 3}), 7.0 / 5, 1e-12);
	// Coinciding points define no line, so the call throws.
	EXPECT_THROW(GetOrientedDistanceToLine({0, 1}, {2, 2}, {2, 2}), LObj::CInternalError);
}

} // namespace
