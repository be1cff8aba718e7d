/*
 * Pins down the arithmetic of the LObj value types: rectangles, fractions, the xorshift generator
 * and small matrices. The tests share no state, so they can run in any order. Results are compared
 * exactly, except where a fraction is compared as a double and a small tolerance is allowed.
 */
#include <LObj/Errors.h>
#include <LObj/Matrix.h>
#include <LObj/Random.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

#include <gtest/gtest.h>

using namespace LObj;

TEST(ValuesTests, RectIntersectionAndUnion)
{
	CRect result;
	EXPECT_TRUE(result.IntersectRect(CRect(0, 0, 10, 10), CRect(5, 5, 20, 20)));
	EXPECT_EQ(result, CRect(5, 5, 10, 10));
	// The two rectangles share just the edge x = 10, which does not count as an overlap. The
	// failed call must also clear the result left by the call before.
	EXPECT_FALSE(result.IntersectRect(CRect(0, 0, 10, 10), CRect(10, 0, 20, 10)));
	EXPECT_EQ(result, CRect());
	EXPECT_TRUE(result.UnionRect(CRect(), CRect(1, 2, 3, 4)));
	EXPECT_EQ(result, CRect(1, 2, 3, 4));
	EXPECT_EQ(CRect(0, 0, 100000, 100000).Area(), 10000000000LL);
}

TEST(ValuesTests, RationalArithmetic)
{
	const rational half(1, 2);
	EXPECT_EQ(half + rational(1, 3), rational(5, 6));
	EXPECT_EQ(rational(2, -4), rational(-1, 2));
	EXPECT_LT(rational(1, 3), half);
	EXPECT_EQ(rational(1, 3) * rational(3, 1), rational(1));
	// A product of two 32-bit fractions reduces back into range.
	EXPECT_EQ(rational(65536, 65537) * rational(65537, 65536), rational(1));
	// The exact denominator, 65537 * 65537 = 4295098369, needs more than 32 bits, so closeness is
	// tested instead of equality.
	const rational tiny = rational(1, 65537) * rational(1, 65537);
	EXPECT_NEAR(tiny.ToDouble(), 1.0 / 65537 / 65537, 1e-9);
	EXPECT_EQ(rational::FromDouble(0.75), rational(3, 4));
	EXPECT_NEAR(rational::FromDouble(3.14159265358979).ToDouble(), 3.14159265358979, 1e-6);
	EXPECT_EQ(CSize(3, 5) * rational(1, 2), CSize(2, 3)); // halves round up
	// Halves go towards positive infinity, not away from zero: -1.5 becomes -1 and 3.5 becomes 4.
	EXPECT_EQ(CSize(-3, 7) * rational(1, 2), CSize(-1, 4));
	try {
		rational(1, 0);
		FAIL();
	} catch (const CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_DIVIDE_ZERO));
	}
	EXPECT_THROW(half / rational(0), CCheckError);
}

TEST(ValuesTests, XorShiftStep)
{
	CXorShift64RandomGeneratorEngine engine(42);
	uint64_t x = 42;
	for (int i = 0; i < 5; i++) {
		x ^= x << 13;
		x ^= x >> 7;
		x ^= x << 17;
		EXPECT_EQ(engine.Next(), x);
	}
	EXPECT_EQ(engine.State, x);
	EXPECT_EQ(XorShift64Step(42), 45454805674ULL);
}

TEST(ValuesTests, MatrixProducts)
{
	CMatrix<double, 2, 3> a;
	for (int r = 0; r < 2; r++) {
		for (int c = 0; c < 3; c++) {
			a(r, c) = r * 3 + c;
		}
	}
	const CMatrix<double, 2, 2> product = a * a.Transposed();
	EXPECT_EQ(product(0, 0), 5);
	EXPECT_EQ(product(1, 0), 14);
	EXPECT_EQ(product(1, 1), 50);
	EXPECT_EQ((CMatrix<int, 3, 3>::Identity() * CVector<int, 3>{1, 2, 3}), (CVector<int, 3>{1, 2, 3}));
	EXPECT_THROW(a(2, 0), CInternalError);
}
