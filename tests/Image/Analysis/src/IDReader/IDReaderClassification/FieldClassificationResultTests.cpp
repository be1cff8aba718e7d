/*
 * Checks how a classification result picks its best class and probabilities from a single class, a
 * list of classes or a ready probability vector. A table of factories covers the accepted inputs
 * and their copies, and a second table pairs each refused input with the check that must stop it.
 * The last test covers the vector's own arithmetic, which the results are built on, and a vector
 * too long for its inline storage.
 */
#include <FieldClassificationResult.h>

#include <InternalErrors.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Image::IDReader::CFieldClassificationResult;
using CProbabilities = CFieldClassificationResult::CProbabilities;

std::vector<double> valuesOf(const CFieldClassificationResult& result)
{
	// A standard vector gives exact elementwise comparison and a readable printout when an
	// expectation fails.
	return std::vector<double>(result.GetProbabilities().begin(), result.GetProbabilities().end());
}

TEST(FieldClassificationResultTests, BestClassAndProbabilities)
{
	struct CCase
	{
		const char* What;
		// A factory rather than a ready result, so construction happens inside the loop, under the
		// trace that names the case.
		std::function<CFieldClassificationResult()> Make;
		int BestClass;
		std::vector<double> Probabilities;
	};
	const CCase cases[] = {
	    {"one-hot 3 of 5", [] { return CFieldClassificationResult(3, 5); }, 3, {0, 0, 0, 1, 0}},
	    {"the list {3}",
	     [] { return CFieldClassificationResult(LObj::CArray<int>{3}, 5); },
	     3,
	     {0, 0, 0, 1, 0}},
	    // Equal shares: the class listed first.
	    {"the list {4, 2}",
	     [] {
		     return CFieldClassificationResult(LObj::CArray<int>{4, 2}, 5);
	     },
	     4,
	     {0, 0, 0.5, 0, 0.5}},
	    {"the list {2, 4}",
	     [] {
		     return CFieldClassificationResult(LObj::CArray<int>{2, 4}, 5);
	     },
	     2,
	     {0, 0, 0.5, 0, 0.5}},
	    // A class listed twice gets twice the share, exactly 2 / 3.
	    {"the list {2, 5, 5}",
	     [] {
		     // Each of the three entries adds 1 / 3: class 2 gets one share and class 5 gets two,
		     // so 5 wins although 2 is listed first.
		     return CFieldClassificationResult(LObj::CArray<int>{2, 5, 5}, 6);
	     },
	     5,
	     {0, 0, 1.0 / 3, 0, 0, 2.0 / 3}},
	    {"(0, 0.3, 0.3, 0.4)",
	     [] {
		     return CFieldClassificationResult(CProbabilities{0, 0.3, 0.3, 0.4});
	     },
	     3,
	     {0, 0.3, 0.3, 0.4}},
	    {"(0.5, 0.5)",
	     [] {
		     // With ready probabilities a tie goes to the lower index, here 0, while in the list
		     // form {4, 2} above it goes to the class listed first, 4.
		     return CFieldClassificationResult(CProbabilities{0.5, 0.5});
	     },
	     0,
	     {0.5, 0.5}},
	    // Negative values never win, even when they are all there is besides one tiny positive one.
	    {"(-1, 0, 1e-9)",
	     [] {
		     // The values are kept as given, neither clipped at 0 nor scaled to sum to 1.
		     return CFieldClassificationResult(CProbabilities{-1, 0, 1e-9});
	     },
	     2,
	     {-1, 0, 1e-9}},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		const CFieldClassificationResult result = item.Make();
		EXPECT_EQ(result.GetBestClass(), item.BestClass);
		EXPECT_EQ(valuesOf(result), item.Probabilities);
		// Copies keep both members.
		const CFieldClassificationResult copy = result;
		EXPECT_EQ(copy.GetBestClass(), item.BestClass);
		EXPECT_EQ(valuesOf(copy), item.Probabilities);
	}
}

TEST(FieldClassificationResultTests, ContractViolations)
{
	struct CCase
	{
		const char* What;
		std::function<void()> Statement;
		const char* Check;
	};
	// Lives outside the table because the two arithmetic rows work on it in place; its three
	// values make the addition of two a size mismatch.
	CProbabilities three{0.1, 0.2, 0.3};
	const CCase cases[] = {
	    {"(0, 0)",
	     [] {
		     // A class must have a value above 0 to be chosen. Here none has, so the check on the
		     // best class fails, while 1e-9 was enough in the test above.
		     CFieldClassificationResult(CProbabilities{0, 0});
	     },
	     "bestClass >= 0"},
	    {"(-0.5, 0)",
	     [] {
		     CFieldClassificationResult(CProbabilities{-0.5, 0});
	     },
	     "bestClass >= 0"},
	    {"an empty vector", [] { CFieldClassificationResult(CProbabilities{}); }, "IsEmpty"},
	    {"one-hot of no classes", [] { CFieldClassificationResult(0, 0); }, "classCount >= 1"},
	    {"one-hot outside", [] { CFieldClassificationResult(5, 5); }, "bestClass < classCount"},
	    {"one-hot negative", [] { CFieldClassificationResult(-1, 5); }, "bestClass >= 0"},
	    {"an empty list", [] { CFieldClassificationResult(LObj::CArray<int>{}, 5); }, "IsEmpty"},
	    {"a listed class outside",
	     [] {
		     // Classes run from 0 to classCount - 1. The first entry, 2, is valid and only the
		     // second is not, so the check has to cover more than the head of the list.
		     CFieldClassificationResult(LObj::CArray<int>{2, 5}, 5);
	     },
	     "listed < classCount"},
	    {"a negative listed class", [] { CFieldClassificationResult(LObj::CArray<int>{-1}, 5); },
	     "listed >= 0"},
	    {"+= of unequal sizes",
	     [&] {
		     three += CProbabilities{1, 1};
	     },
	     "Size() == other.Size()"},
	    {"/= by 0", [&] { three /= 0; }, "divisor != 0"},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(item.What);
		TestSupport::ExpectInternalError(item.Statement, item.Check);
	}
}

TEST(FieldClassificationResultTests, VectorArithmetic)
{
	// By element: 0.25 + 0.75 = 1, 0.5 + 0.5 = 1 and 1 + 2 = 3; dividing by 4 gives 0.25, 0.25 and
	// 0.75. These numbers are exact in binary, so the comparison needs no tolerance.
	CProbabilities sum{0.25, 0.5, 1};
	sum += CProbabilities{0.75, 0.5, 2};
	EXPECT_EQ(std::vector<double>(sum.begin(), sum.end()), (std::vector<double>{1, 1, 3}));
	sum /= 4;
	EXPECT_EQ(std::vector<double>(sum.begin(), sum.end()), (std::vector<double>{0.25, 0.25, 0.75}));
	// More than the inline twenty classes.
	CProbabilities many;
	// Thirty entries of 0.01, with the one at index 27 raised to 0.5, put the winner beyond the
	// inline part.
	many.Add(0.01, 30);
	many[27] = 0.5;
	EXPECT_EQ(CFieldClassificationResult(many).GetBestClass(), 27);
}

} // namespace
