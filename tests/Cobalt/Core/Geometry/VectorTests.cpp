/*
 * Checks the angle, product, rounding and normalising rules of the floating, 32-bit and 16-bit
 * vector classes, and how homogeneous points treat sign and infinity. The integer cases sit at the
 * ends of their ranges, where products saturate but additions, scaling and narrowing wrap around.
 */
#include <Cobalt.Geometry.HomogeneousPoint.h>
#include <Cobalt.Geometry.Vector.h>

#include <gtest/gtest.h>

#include <numbers>

using namespace Cobalt::Geometry;

namespace {
constexpr int32_t Min32 = std::numeric_limits<int32_t>::min();
constexpr double Pi = std::numbers::pi;
} // namespace

TEST(VectorTests, AnglesAreSignedClockwiseOnTheImage)
{
	struct
	{
		// The values are whole numbers, so the casts to int below lose nothing and one table
		// serves the three classes. Opposite vectors give +Pi, not -Pi.
		double ax, ay, bx, by, angle;
	} const cases[] = {
	    {1, 0, 0, 1, Pi / 2},
	    {0, 1, 1, 0, -Pi / 2},
	    {1, 0, -1, 0, Pi},
	    {2, 2, 3, 3, 0},
	};
	for (const auto& c : cases) {
		EXPECT_DOUBLE_EQ(CFVector::AngleInRadians({c.ax, c.ay}, {c.bx, c.by}), c.angle)
		    << c.ax << "," << c.ay;
		const CVector2D a(int(c.ax), int(c.ay));
		const CVector2D b(int(c.bx), int(c.by));
		EXPECT_DOUBLE_EQ(CVector2D::AngleInRadians(a, b), c.angle);
		EXPECT_DOUBLE_EQ(CSVector::AngleInRadians(CSVector(a), CSVector(b)), c.angle);
	}
	EXPECT_DOUBLE_EQ(CFVector::AngleSin({1, 0}, {0, 1}), 1);
}

TEST(VectorTests, CosineIsClampedAndRefusesZeroVectors)
{
	// Rounding puts the raw quotient a hair above 1 for these parallel vectors.
	const CFVector a(0.1, 3.5);
	const CFVector b(0.1 * 3 * 1.1, 3.5 * 3 * 1.1);
	// Guards the test itself: if the raw quotient were not above 1, the checks below would pass
	// without any clamping.
	ASSERT_GT((a.x * b.x + a.y * b.y) / std::sqrt((a.x * a.x + a.y * a.y) * (b.x * b.x + b.y * b.y)), 1.0);
	EXPECT_EQ(CFVector::AngleCosine(a, b), 1.0);
	EXPECT_EQ(CFVector::AngleInRadians(a, b), 0.0);
	EXPECT_EQ(CFVector::AngleCosine(a, {-b.x, -b.y}), -1.0);
	EXPECT_EQ(CVector2D::AngleCosine({Min32, Min32}, {Min32, Min32}), 1.0);

	EXPECT_THROW(CVector2D::AngleCosine({0, 0}, {1, 0}), LObj::CInternalError);
	EXPECT_THROW(CVector2D::AngleInRadians({1, 0}, {0, 0}), LObj::CInternalError);
	EXPECT_THROW(CSVector::AngleCosine({0, 0}, {0, 3}), LObj::CInternalError);
	EXPECT_THROW(CFVector::AngleCosine({0, 0}, {0, 3}), LObj::CInternalError);
	EXPECT_THROW(CFVector::AngleSin({1, 0}, {0, 0}), LObj::CInternalError);
}

TEST(VectorTests, IntegerProductsAreExact)
{
	const CVector2D smallest(Min32, Min32);
	// The exact sum is 2^62 + 2^62 = 2^63, one more than int64_t holds, so the result stops at the
	// maximum.
	EXPECT_EQ(CVector2D::ScalarProduct(smallest, smallest), std::numeric_limits<int64_t>::max());
	const CVector2D nearly(Min32 + 1, Min32);
	// Computed in 128 bits because this is the neighbouring case that still fits: 2^63 - 2^31 must
	// come out exact, not saturated.
	const __int128 exact = __int128{Min32 + 1} * Min32 + __int128{Min32} * Min32;
	EXPECT_EQ(CVector2D::ScalarProduct(nearly, smallest), static_cast<int64_t>(exact));
	EXPECT_EQ(CVector2D::VectorProduct({Min32, INT32_MAX}, {INT32_MAX, Min32}),
	          int64_t{Min32} * Min32 - int64_t{INT32_MAX} * INT32_MAX);

	const CSVector shortest(-32768, -32768);
	// The same limit in 16 bits: 2^30 + 2^30 = 2^31 is one above the int32_t maximum.
	EXPECT_EQ(CSVector::ScalarProduct(shortest, shortest), std::numeric_limits<int32_t>::max());
	EXPECT_EQ(CSVector::ScalarProduct({-32767, -32768}, shortest), 32767 * 32768 + 32768 * 32768);
	EXPECT_EQ(CSVector::VectorProduct({-32768, 32767}, {32767, -32768}), 32768 * 32768 - 32767 * 32767);
}

TEST(VectorTests, ConversionsRoundAndWrap)
{
	// Halves go away from zero, for negative values too.
	EXPECT_EQ(CFVector(-0.5, 0.5).CreateVector(), CVector2D(-1, 1));
	EXPECT_EQ(CFVector(0.49, -0.49).CreateVector(), CVector2D(0, 0));
	EXPECT_EQ(CFVector(2.5, -2.5).CreateVector(), CVector2D(3, -3));
	// Narrowing keeps the low 16 bits: 65537 = 65536 + 1 becomes 1, and 32768 becomes -32768.
	EXPECT_EQ(CSVector(CVector2D(65537, -1)), CSVector(1, -1));
	EXPECT_EQ(CSVector(CVector2D(32768, -32769)), CSVector(-32768, 32767));

	CVector2D v(INT32_MAX, 1);
	v += CVector2D(1, 0);
	EXPECT_EQ(v, CVector2D(Min32, 1));
	CSVector s(32767, 2);
	s *= 2;
	// 32767 * 2 = 65534, which wraps to 65534 - 65536 = -2.
	EXPECT_EQ(s, CSVector(-2, 4));
}

TEST(VectorTests, NormalisationAndNormal)
{
	// A vector this short is returned as it is instead of being scaled to length 1.
	EXPECT_EQ(CFVector(1e-9, 0).Normalized(), CFVector(1e-9, 0));
	const CFVector unit = CFVector(3, -4).Normalized();
	EXPECT_DOUBLE_EQ(unit.x, 0.6);
	EXPECT_DOUBLE_EQ(unit.y, -0.8);
	EXPECT_EQ(CFVector(1, 0).GetNormal(), CFVector(0, -1));
	CFVector halved(3, 5);
	halved /= 2;
	EXPECT_EQ(halved, CFVector(1.5, 2.5));
}

TEST(VectorTests, HomogeneousPoints)
{
	const CHomogeneousPoint p(1, 2, -2);
	// A negative w is made positive by negating all three values, which leaves the point itself,
	// (-0.5, -1), unchanged.
	EXPECT_EQ(p.x, -1);
	EXPECT_EQ(p.y, -2);
	EXPECT_EQ(p.w, 2);
	EXPECT_TRUE(p.IsEqual(CHomogeneousPoint(-0.5, -1, 1)));
	EXPECT_FALSE(p.IsEqual(CHomogeneousPoint(0.5, 1, 1)));
	EXPECT_EQ(p.GetPoint(), CFPoint(-0.5, -1));

	// So small a w counts as infinity: there is no finite point, only the direction (3, 4) / 5.
	const CHomogeneousPoint infinite(3, 4, 1e-9);
	EXPECT_THROW(infinite.GetPoint(), LObj::CInternalError);
	EXPECT_DOUBLE_EQ(infinite.CreateVector().x, 0.6);
	EXPECT_DOUBLE_EQ(infinite.CreateVector().y, 0.8);
}
