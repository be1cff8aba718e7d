/*
 * Pins down the run-time sized vector and matrix types: construction, copy and move, arithmetic,
 * inversion and the transform of a point. Dimensions are fixed when an object is built, but whole
 * assignment and moving change them. Breaches of a precondition are expected as CInternalError,
 * and several tests then compare the operand with its old value to show that the check runs before
 * any element is written. Matrices are compared through expectMatrix, vectors through their
 * arrays.
 */
#include <FixedSizeMatrix.h>
#include <FixedSizeVector.h>

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using Image::CFixedSizeMatrix;
using Image::CFixedSizeVector;
using LObj::CInternalError;

namespace {

// Takes the expected values row by row and checks both sizes before touching elements, so a wrong
// size never leads to an index outside the matrix. A failed ASSERT leaves only this helper, and
// the calling test goes on. An empty list asks for height 0 and skips the width.
void expectMatrix(const CFixedSizeMatrix& matrix, std::initializer_list<std::initializer_list<double>> rows)
{
	ASSERT_EQ(matrix.Height(), static_cast<int>(rows.size()));
	int i = 0;
	for (const auto& row : rows) {
		ASSERT_EQ(matrix.Width(), static_cast<int>(row.size()));
		int j = 0;
		for (double value : row) {
			EXPECT_DOUBLE_EQ(matrix(i, j), value) << i << ", " << j;
			j++;
		}
		i++;
	}
}

} // namespace

TEST(FixedSizeVectorTests, ConstructionAndValueSemantics)
{
	EXPECT_THROW(CFixedSizeVector(0), CInternalError);
	EXPECT_THROW(CFixedSizeVector(-1), CInternalError);
	const CFixedSizeVector zeros(3);
	EXPECT_EQ(zeros.Size(), 3);
	EXPECT_EQ(zeros(2), 0.0);
	// An empty list gives a vector of size 0, although the sized constructor refuses 0.
	EXPECT_EQ(CFixedSizeVector({}).Size(), 0);

	CFixedSizeVector source{1, 2, 3};
	CFixedSizeVector copy(source);
	copy(0) = 10;
	EXPECT_EQ(source(0), 1);
	CFixedSizeVector moved(std::move(source));
	EXPECT_EQ(moved.Size(), 3);
	// A moved-from vector has to be empty in both its size and its buffer, not merely valid.
	EXPECT_EQ(source.Size(), 0);
	EXPECT_EQ(source.GetArray().BufferSize(), 0);
	copy = moved;
	EXPECT_EQ(copy(0), 1);
	CFixedSizeVector& self = copy;
	// Through the alias both assignments have the same object on each side; releasing the target's
	// elements before reading the source would lose all three.
	copy = self;
	copy = std::move(self);
	EXPECT_EQ(copy.Size(), 3);
	// Whole assignment replaces the size too.
	copy = CFixedSizeVector{5};
	EXPECT_EQ(copy.Size(), 1);
	moved.SetZeros();
	EXPECT_EQ(moved(1), 0.0);
}

TEST(FixedSizeVectorTests, Arithmetic)
{
	const CFixedSizeVector a{1, 2, 3};
	const CFixedSizeVector b{4, 5, 6};
	EXPECT_EQ((a + b).GetArray(), (LObj::CArray<double>{5, 7, 9}));
	EXPECT_EQ((b - a).GetArray(), (LObj::CArray<double>{3, 3, 3}));
	EXPECT_EQ((a * 2).GetArray(), (LObj::CArray<double>{2, 4, 6}));
	EXPECT_EQ((2 * a).GetArray(), (LObj::CArray<double>{2, 4, 6}));
	EXPECT_EQ((b / 2).GetArray(), (LObj::CArray<double>{2, 2.5, 3}));
	// 1·4 + 2·5 + 3·6 = 32; the product of two vectors is a scalar, and 0 for two empty ones.
	EXPECT_EQ(a * b, 32.0);
	EXPECT_EQ(CFixedSizeVector({}) * CFixedSizeVector({}), 0.0);

	const CFixedSizeVector negated = -CFixedSizeVector(2);
	// The vector starts as +0.0, so negation must give −0.0. Plain equality can't tell the two
	// apart, and computing 0 − x would yield +0.0, hence the sign bit.
	EXPECT_TRUE(std::signbit(negated(0)) && std::signbit(negated(1)));

	// Failed checks leave the operand unchanged.
	CFixedSizeVector target{1, 2};
	EXPECT_THROW(target += a, CInternalError);
	EXPECT_THROW(target -= a, CInternalError);
	EXPECT_THROW(target /= 0.0, CInternalError);
	EXPECT_THROW(static_cast<void>(target * a), CInternalError);
	EXPECT_EQ(target.GetArray(), (LObj::CArray<double>{1, 2}));

	// Empty vectors add, but cannot be negated and so cannot be subtracted.
	CFixedSizeVector empty({});
	empty += CFixedSizeVector({});
	EXPECT_EQ(empty.Size(), 0);
	EXPECT_THROW(empty -= CFixedSizeVector({}), CInternalError);
	EXPECT_THROW(-empty, CInternalError);
}

TEST(FixedSizeMatrixTests, ConstructionAndAccess)
{
	EXPECT_THROW(CFixedSizeMatrix(0, 3), CInternalError);
	EXPECT_THROW(CFixedSizeMatrix(3, 0), CInternalError);
	EXPECT_THROW(CFixedSizeMatrix({}), CInternalError);
	EXPECT_THROW(CFixedSizeMatrix({{1, 2}, {3}}), CInternalError);

	// The constructor takes width before height, while element access takes row before column:
	// this matrix has valid indices (0..1, 0..2).
	CFixedSizeMatrix matrix(3, 2);
	EXPECT_EQ(matrix.Width(), 3);
	EXPECT_EQ(matrix.Height(), 2);
	matrix.SetRow(1, {1, 2, 3});
	// Column 0 is set after row 1, so the shared element (1, 0) ends as 8 rather than 1.
	matrix.SetColumn(0, {7, 8});
	expectMatrix(matrix, {{7, 0, 0}, {8, 2, 3}});
	EXPECT_EQ(matrix.GetColumn(2).GetArray(), (LObj::CArray<double>{0, 3}));
	EXPECT_EQ(matrix.GetRow(1)(2), 3);
	// A row needs as many values as the width (3) and a column as many as the height (2).
	EXPECT_THROW(matrix.SetRow(0, {1, 2}), CInternalError);
	EXPECT_THROW(matrix.SetColumn(0, {1, 2, 3}), CInternalError);

	CFixedSizeMatrix moved(std::move(matrix));
	EXPECT_EQ(moved.Height(), 2);
	EXPECT_EQ(matrix.Height(), 0);
	// The emptied matrix still answers Height() with 0 but refuses Width(), and it counts as an
	// identity.
	EXPECT_THROW(static_cast<void>(matrix.Width()), CInternalError);
	EXPECT_TRUE(matrix.IsIdentical());
}

TEST(FixedSizeMatrixTests, IdentityAndInverse)
{
	CFixedSizeMatrix identity(3, 3);
	identity.SetIdentical();
	EXPECT_TRUE(identity.IsIdentical());
	EXPECT_TRUE(identity.Inv3x3().IsIdentical());
	// The identity test is exact: even 1e-300 off the diagonal fails it.
	identity(0, 1) = 1e-300;
	EXPECT_FALSE(identity.IsIdentical());
	EXPECT_FALSE(CFixedSizeMatrix(3, 2).IsIdentical());
	CFixedSizeMatrix rectangle(3, 2);
	EXPECT_THROW(rectangle.SetIdentical(), CInternalError);
	EXPECT_THROW(rectangle.Inv3x3(), CInternalError);
	// The determinant here is 1e-17, which is not zero but still too small to invert.
	EXPECT_THROW(CFixedSizeMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1e-17}}).Inv3x3(), CInternalError);

	const CFixedSizeMatrix matrix{{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
	const CFixedSizeMatrix product = matrix * matrix.Inv3x3();
	for (int i = 0; i < 3; i++) {
		for (int j = 0; j < 3; j++) {
			EXPECT_NEAR(product(i, j), i == j ? 1 : 0, 1e-15);
		}
	}
	// det = 25; the first row of the inverse is (12, 1, −3)/25.
	const CFixedSizeMatrix inverse = matrix.Inv3x3();
	// Cofactors over the determinant: 3·4 − 0·1 = 12, −(0·4 − 1·1) = 1 and 0·0 − 1·3 = −3.
	EXPECT_DOUBLE_EQ(inverse(0, 0), 12.0 / 25);
	EXPECT_DOUBLE_EQ(inverse(0, 1), 1.0 / 25);
	EXPECT_DOUBLE_EQ(inverse(0, 2), -3.0 / 25);
}

TEST(FixedSizeMatrixTests, Arithmetic)
{
	CFixedSizeMatrix square{{1, 2}, {3, 4}};
	// The right operand is the target itself, so the result must not overwrite elements still
	// needed: (0, 1) is 1·2 + 2·4 = 10, but would be 7·2 + 2·4 = 22 if (0, 0) had already been
	// replaced.
	square *= square;
	expectMatrix(square, {{7, 10}, {15, 22}});

	const CFixedSizeMatrix wide{{1, 2, 3}, {4, 5, 6}};
	const CFixedSizeMatrix tall{{1, 0}, {0, 1}, {1, 1}};
	expectMatrix(wide * tall, {{4, 5}, {10, 11}});
	expectMatrix(tall * wide, {{1, 2, 3}, {4, 5, 6}, {5, 7, 9}});
	// The left width must equal the right height; here it is 3 against 2.
	EXPECT_THROW(static_cast<void>(wide * wide), CInternalError);
	EXPECT_EQ((wide * CFixedSizeVector{1, 1, 1}).GetArray(), (LObj::CArray<double>{6, 15}));
	EXPECT_THROW(static_cast<void>(wide * CFixedSizeVector{1, 1}), CInternalError);

	expectMatrix(wide + wide, {{2, 4, 6}, {8, 10, 12}});
	expectMatrix(wide - wide * 2, {{-1, -2, -3}, {-4, -5, -6}});
	expectMatrix(0.5 * wide, {{0.5, 1, 1.5}, {2, 2.5, 3}});
	expectMatrix(wide / 2, {{0.5, 1, 1.5}, {2, 2.5, 3}});
	expectMatrix(-wide, {{-1, -2, -3}, {-4, -5, -6}});

	CFixedSizeMatrix target = wide;
	EXPECT_THROW(target += tall, CInternalError);
	// Same width, different height: one matching dimension is not enough.
	EXPECT_THROW(target -= CFixedSizeMatrix(3, 1), CInternalError);
	EXPECT_THROW(target /= 0.0, CInternalError);
	expectMatrix(target, {{1, 2, 3}, {4, 5, 6}});
	target.SetZeros();
	expectMatrix(target, {{0, 0, 0}, {0, 0, 0}});
}

TEST(FixedSizeMatrixTests, PointTimesMatrixDoesNotDivide)
{
	const CFixedSizeMatrix matrix{{1, 0, 5}, {0, 1, 7}, {0, 0, 2}};
	// The point acts as the column (1, 1, 1): 1 + 5 = 6, 1 + 7 = 8, and the third coordinate is 2.
	// Dividing by it would give (3, 4).
	EXPECT_EQ(CFPoint(1, 1) * matrix, CFPoint(6, 8));
	EXPECT_THROW(static_cast<void>(CFPoint(1, 1) * CFixedSizeMatrix(2, 3)), CInternalError);
	EXPECT_THROW(static_cast<void>(CFPoint(1, 1) * CFixedSizeMatrix(3, 2)), CInternalError);
}

TEST(FixedSizeMatrixTests, DebugBuildsCheckElementIndices)
{
#ifdef NDEBUG
	GTEST_SKIP() << "element access is unchecked in release builds";
#else
	CFixedSizeVector vector(2);
	EXPECT_THROW(vector(2), CInternalError);
	EXPECT_THROW(vector(-1), CInternalError);
	CFixedSizeMatrix matrix(2, 3);
	// Width 2 and height 3 allow rows 0..2 and columns 0..1, so each call is one past the end in a
	// single index.
	EXPECT_THROW(matrix(3, 0), CInternalError);
	EXPECT_THROW(matrix(0, 2), CInternalError);
	EXPECT_THROW(matrix.GetRow(3), CInternalError);
#endif
}
