/*
 * Checks iterators that give a fixed count of values from a start, multiplying by a factor or
 * adding a step.
 */
#include <SpaceIterators.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Image;

namespace {

template <class T> std::vector<T> walk(CBaseSpaceIterator<T>& iterator)
{
	std::vector<T> values;
	// Restart comes first, so an iterator that is already used up can be walked again.
	for (iterator.Restart(); iterator.HasNext();) {
		values.push_back(iterator.Next());
	}
	return values;
}

} // namespace

TEST(SpaceIteratorsTests, WalksGiveCountValues)
{
	CLogSpaceIterator<double> logarithmic(1, 10, 3);
	EXPECT_EQ(walk(logarithmic), (std::vector<double>{1, 10, 100}));
	// Walked again from the start.
	EXPECT_EQ(walk(logarithmic), (std::vector<double>{1, 10, 100}));
	CLinearSpaceIterator<float> linear(0.5f, 0.5f, 5);
	EXPECT_EQ(walk(linear), (std::vector<float>{0.5f, 1.f, 1.5f, 2.f, 2.5f}));
	CLogSpaceIterator<double> single(-1, 0, 1);
	EXPECT_EQ(walk(single), (std::vector<double>{-1}));

	// The walk above took the single value, so another Next is an error.
	EXPECT_THROW(single.Next(), LObj::CInternalError);
	EXPECT_THROW(CLinearSpaceIterator<float>(0.f, 1.f, 0), LObj::CInternalError);
}
