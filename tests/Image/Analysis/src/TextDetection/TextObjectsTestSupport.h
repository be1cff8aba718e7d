/*
 * Turns polygons, polylines and optional values into plain vectors and integers, which gtest can
 * compare and print in one expectation. QuadOf goes the other way and builds the quadrangle a test
 * passes in. ExpectSameTextObject applies these conversions to a pair of objects and reports each
 * difference separately.
 */
#pragma once
// Shared helpers of the text-detection tests: quadrangles from corner lists and a comparison of
// every accessor of two text objects.

#include <Image/DetectedObjects.h>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace LObj {
// Must stay in the namespace of CPoint, because gtest finds it by argument-dependent lookup;
// failures and traces then show corners as (10, 20).
inline void PrintTo(const CPoint& point, std::ostream* stream)
{
	*stream << "(" << point.x << ", " << point.y << ")";
}
} // namespace LObj

namespace TextDetectionTests {

using TCorners = std::vector<LObj::CPoint>;

// Expects exactly four corners and keeps their order, so a test can pass them shuffled on purpose.
inline Cobalt::Geometry::CFixedPolygon<4> QuadOf(const TCorners& corners)
{
	return Cobalt::Geometry::CFixedPolygon<4>(Cobalt::Geometry::CPolygon::ConstructFromPointsArray(
	    corners.data(), static_cast<int>(corners.size())));
}

template <class TList> TCorners PointsOf(const TList& list)
{
	return TCorners(list.begin(), list.end());
}

inline TCorners CornersOf(const Cobalt::Geometry::CFixedPolygon<4>& quad)
{
	return PointsOf(quad.Polygon());
}

// Separate from PointsOf, whose result holds integer points and would lose the fractions.
inline std::vector<CFPoint> FloatPointsOf(const Cobalt::Geometry::CFPolygon& polygon)
{
	return std::vector<CFPoint>(polygon.begin(), polygon.end());
}

// -1 for an unknown direction, else 1 for vertical and 0 for horizontal.
inline int DirectionOf(const LObj::COptional<bool>& vertical)
{
	return vertical.IsValid() ? static_cast<int>(*vertical) : -1;
}

template <class T> void ExpectSamePolyline(const LObj::COptional<T>& a, const LObj::COptional<T>& b)
{
	// ASSERT leaves only this helper, so the caller goes on to its next comparison. Two missing
	// polylines count as the same.
	ASSERT_EQ(a.IsValid(), b.IsValid());
	if (a.IsValid()) {
		// With both ends given, std::equal answers false for different lengths instead of reading
		// past the shorter one.
		EXPECT_TRUE(std::equal(a->begin(), a->end(), b->begin(), b->end()));
	}
}

// Every accessor answers the same for both objects.
inline void ExpectSameTextObject(const Image::IDetectedTextObject& a, const Image::IDetectedTextObject& b)
{
	EXPECT_EQ(CornersOf(a.Quadrangle()), CornersOf(b.Quadrangle()));
	EXPECT_EQ(FloatPointsOf(a.FQuadrangle().Polygon()), FloatPointsOf(b.FQuadrangle().Polygon()));
	EXPECT_EQ(a.Rect(), b.Rect());
	EXPECT_EQ(a.Quality(), b.Quality());
	// Compares the content of the regions, since two objects may hold separate ones; both must
	// have a region, as the left one is dereferenced.
	EXPECT_TRUE(a.Region()->IsEqual(b.Region().Ptr()));
	EXPECT_EQ(PointsOf(a.Polygon()), PointsOf(b.Polygon()));
	EXPECT_EQ(FloatPointsOf(a.FPolygon()), FloatPointsOf(b.FPolygon()));
	ExpectSamePolyline(a.CentralPolyline(), b.CentralPolyline());
	ExpectSamePolyline(a.CentralFPolyline(), b.CentralFPolyline());
	ExpectSamePolyline(a.LowerBasePolyline(), b.LowerBasePolyline());
	ExpectSamePolyline(a.UpperBaseFPolyline(), b.UpperBaseFPolyline());
	EXPECT_EQ(a.UpperBaseSegment(), b.UpperBaseSegment());
	EXPECT_EQ(a.UpperBaseFSegment(), b.UpperBaseFSegment());
	EXPECT_EQ(a.LowerBaseSegment(), b.LowerBaseSegment());
	EXPECT_EQ(a.LowerBaseFSegment(), b.LowerBaseFSegment());
	EXPECT_EQ(a.CentralBaseSegment(), b.CentralBaseSegment());
	EXPECT_EQ(a.CentralBaseFSegment(), b.CentralBaseFSegment());
	EXPECT_EQ(DirectionOf(a.IsVerticalFragment()), DirectionOf(b.IsVerticalFragment()));
}

} // namespace TextDetectionTests
