/*
 * Tests two sorting helpers on small hand-checked arrays and then against std::sort.
 * SortParallelArrays reorders keys and values together in place, while GetSortingPermutation
 * leaves its input alone and writes indices into an output array. The fixed cases cover empty and
 * single-element input, fixed-size arrays, unequal lengths and a null comparer. The random test
 * runs both helpers on the same keys, so it takes the permutation and a copy of the keys before
 * the in-place sort.
 */
#include <Cobalt.ArrayExt.h>

#include <LObj/Values.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

using LObj::CArray;

TEST(ArrayExtTests, SortParallelArraysKeepsValuesWithTheirKeys)
{
	CArray<int> keys{3, 1, 2};
	CArray<std::string> values{"A", "B", "C"};
	const LObj::Ascending<int> ascending;
	Cobalt::SortParallelArrays(keys, values, &ascending);
	EXPECT_EQ(keys, (CArray<int>{1, 2, 3}));
	EXPECT_EQ(values, (CArray<std::string>{"B", "C", "A"}));

	// Arrays of zero and one element have nothing to reorder and must come back unchanged.
	CArray<int> empty;
	CArray<std::string> none;
	Cobalt::SortParallelArrays(empty, none, &ascending);
	EXPECT_TRUE(empty.IsEmpty());
	CArray<int> one{7};
	CArray<std::string> single{"x"};
	Cobalt::SortParallelArrays(one, single, &ascending);
	EXPECT_EQ(single, CArray<std::string>{"x"});

	// Fixed arrays of four, as quadrangle corners are sorted.
	LObj::CFastArray<double, 4> angles{0.5, -1.0, 2.0, 0.0};
	// The angles in ascending order come from indices 1, 3, 0, 2, so the corners become (2,2),
	// (4,4), (1,1), (3,3).
	LObj::CFastArray<LObj::CPoint, 4> corners{{1, 1}, {2, 2}, {3, 3}, {4, 4}};
	const LObj::Ascending<double> ascendingDouble;
	Cobalt::SortParallelArrays(angles, corners, &ascendingDouble);
	EXPECT_EQ(angles, (CArray<double>{-1.0, 0.0, 0.5, 2.0}));
	EXPECT_EQ(corners[0], LObj::CPoint(2, 2));
	EXPECT_EQ(corners[1], LObj::CPoint(4, 4));
	EXPECT_EQ(corners[3], LObj::CPoint(3, 3));
}

TEST(ArrayExtTests, ContractViolations)
{
	CArray<int> keys{1, 2};
	CArray<int> values{1};
	const LObj::Ascending<int> ascending;
	EXPECT_THROW(Cobalt::SortParallelArrays(keys, values, &ascending), LObj::CInternalError);
	// With the lengths now equal, only the null comparer is left to cause the next throw.
	values.Add(2);
	// The cast gives the template a comparer type, which a bare nullptr would not.
	EXPECT_THROW(Cobalt::SortParallelArrays(keys, values, static_cast<const LObj::Ascending<int>*>(nullptr)),
	             LObj::CInternalError);
}

TEST(ArrayExtTests, GetSortingPermutationLeavesTheArray)
{
	const CArray<double> scores{0.5, 2.0, 1.0};
	// Five stale entries against three scores: the call must replace the contents and shrink the
	// array, not just overwrite its start.
	CArray<int> permutation{9, 9, 9, 9, 9};
	Cobalt::GetSortingPermutation(scores, LObj::Descending<double>(), permutation);
	// Entry i is the index of the score that ranks i-th: 2.0 is at 1, 1.0 at 2 and 0.5 at 0.
	EXPECT_EQ(permutation, (CArray<int>{1, 2, 0}));
	EXPECT_EQ(scores, (CArray<double>{0.5, 2.0, 1.0}));
	Cobalt::GetSortingPermutation(CArray<double>(), LObj::Descending<double>(), permutation);
	EXPECT_TRUE(permutation.IsEmpty());
}

// Both templates against std::sort over random data of every length from 0 to 1000, on the small-range
// and the partitioning paths, with few distinct keys (many equal ones) and with many.
TEST(ArrayExtTests, AgreeWithStdSortOnRandomArrays)
{
	std::mt19937 random(12345);
	const LObj::Ascending<int> ascending;
	for (int length = 0; length <= 1000; length++) {
		for (const int distinct : {3, 1000000}) {
			std::uniform_int_distribution<int> draw(0, distinct - 1);
			CArray<int> keys;
			CArray<int> values;
			std::vector<std::pair<int, int>> expected;
			for (int i = 0; i < length; i++) {
				keys.Add(draw(random));
				// The value is the key's starting index, so each pair is unique and shows which
				// key a value belonged to.
				values.Add(i);
				expected.emplace_back(keys.Last(), i);
			}
			// The permutation refers to the order before sorting, which the in-place sort below
			// destroys in keys.
			const CArray<int> original = keys;
			CArray<int> permutation;
			Cobalt::GetSortingPermutation(keys, LObj::Descending<int>(), permutation);
			Cobalt::SortParallelArrays(keys, values, &ascending);

			std::sort(expected.begin(), expected.end());
			std::vector<std::pair<int, int>> sorted;
			for (int i = 0; i < length; i++) {
				sorted.emplace_back(keys[i], values[i]);
			}
			// Equal keys may come in any order: compare as sorted pairs and check the keys' order.
			ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << length;
			std::sort(sorted.begin(), sorted.end());
			ASSERT_EQ(sorted, expected) << length;

			EXPECT_EQ(original.Size(), permutation.Size());
			std::vector<int> seen(permutation.begin(), permutation.end());
			// Sorted, the permutation must read 0, 1, 2 and so on: no index missing or repeated.
			std::sort(seen.begin(), seen.end());
			for (int i = 0; i < length; i++) {
				ASSERT_EQ(seen[i], i) << length;
				if (i > 0) {
					ASSERT_GE(original[permutation[i - 1]], original[permutation[i]]) << length;
				}
			}
		}
	}
}
