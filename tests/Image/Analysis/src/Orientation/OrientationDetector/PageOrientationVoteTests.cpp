/*
 * Feeds made-up fragment results to the page orientation vote and checks its answers; no image or
 * network takes part. `fragment` builds one result from a class and its probability, and `voted`
 * adds a given number per class to a fresh calculator. The calculator first accepts or rejects a
 * fragment by its probabilities, then says whether the accepted ones are enough to stop, and at
 * last combines their majorities with the lines orientation of the page. The tests follow these
 * three stages in that order, with counts chosen just on both sides of the bounds.
 */
#include <PageOrientationByTextFragmentsCalculator.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Image::CFragmentOrientation;
using Image::CPageOrientationByTextFragmentsCalculator;

namespace {

// A fragment whose class `best` has the probability; the rest share what is left.
CFragmentOrientation fragment(int best, float probability = 0.9f)
{
	// The incoming orientation is wrong on purpose: 3 - best differs from best for all four
	// classes. An answer equal to `best` can therefore come only from the probabilities.
	CFragmentOrientation result;
	result.Orientation = 3 - best;
	for (float& value : result.Probabilities) {
		// The loop fills the place of `best` too, so the line after it must come second. With 0.9
		// the other three get about 0.033 each.
		value = (1 - probability) / 3;
	}
	result.Probabilities[best] = probability;
	return result;
}

// Fragments per class, accepted.
CPageOrientationByTextFragmentsCalculator voted(const std::vector<int>& counts)
{
	// Needs four counts, in class order. The expectation inside the loop makes sure that no
	// fragment is lost to the threshold, since the tests below reason with exact counts.
	CPageOrientationByTextFragmentsCalculator calculator;
	for (int orientation = 0; orientation < 4; orientation++) {
		for (int i = 0; i < counts[orientation]; i++) {
			EXPECT_EQ(calculator.AddFragmentResult(fragment(orientation)).Orientation, orientation);
		}
	}
	return calculator;
}

// Text for failure messages; the counts stand in class order, 0 to 3.
std::string label(const std::vector<int>& counts)
{
	return std::to_string(counts[0]) + " HN, " + std::to_string(counts[1]) + " HI, " +
	       std::to_string(counts[2]) + " VN, " + std::to_string(counts[3]) + " VI";
}

} // namespace

TEST(PageOrientationVoteTests, FragmentsCountFromTheirOwnThresholdOn)
{
	struct CCase
	{
		// One probability per class, four in number; `Accepted` is the class expected back, or -1
		// for a rejected fragment.
		std::vector<float> Probabilities;
		int Accepted;
	};
	const std::vector<CCase> cases = {
	    // The classifier's own threshold is not enough here.
	    {{0.85f, 0.1f, 0.03f, 0.02f}, -1},
	    {{0.85197f, 0.1f, 0.03f, 0.02f}, -1},
	    {{0.85197204f, 0.1f, 0.03f, 0.018f}, 0},
	    {{0.25f, 0.25f, 0.25f, 0.25f}, -1},
	    // Ties go to the lower class; the incoming orientation plays no part.
	    {{0, 0.9f, 0, 0.9f}, 1},
	};
	for (const CCase& test : cases) {
		CPageOrientationByTextFragmentsCalculator calculator;
		CFragmentOrientation result;
		// No row expects class 2, so an orientation handed through unchanged would fail the test.
		result.Orientation = 2;
		std::copy(test.Probabilities.begin(), test.Probabilities.end(), result.Probabilities.begin());
		const CFragmentOrientation answer = calculator.AddFragmentResult(result);
		EXPECT_EQ(answer.Orientation, test.Accepted) << test.Probabilities[0];
		// The probabilities come back untouched for a rejected fragment as well; only the
		// orientation tells that it was refused, and it is not counted.
		EXPECT_EQ(answer.Probabilities, result.Probabilities);
		EXPECT_EQ(calculator.AcceptedFragments(), test.Accepted >= 0 ? 1 : 0) << test.Probabilities[0];
	}
}

TEST(PageOrientationVoteTests, EnoughFragmentsOnceBothSplitsAreClear)
{
	struct CCase
	{
		std::vector<int> Counts;
		bool Enough;
	};
	// Ten fragments do not suffice even when they agree, eleven do. The last two rows both have 95
	// fragments, so moving a single one across flips the answer.
	const std::vector<CCase> cases = {
	    {{10, 0, 0, 0}, false},
	    {{11, 0, 0, 0}, true},
	    // Minority 3 / 11 = 0.2727 against 2 / 11 = 0.1818, in either split.
	    {{8, 3, 0, 0}, false},
	    {{9, 2, 0, 0}, true},
	    {{8, 0, 3, 0}, false},
	    {{9, 0, 0, 2}, true},
	    {{0, 9, 0, 2}, true},
	    {{6, 0, 0, 5}, false},
	    // 25.26 % is the bound: 24 of 95 is more, 23 of 95 is not.
	    {{71, 24, 0, 0}, false},
	    {{72, 23, 0, 0}, true},
	};
	for (const CCase& test : cases) {
		EXPECT_EQ(voted(test.Counts).HasEnoughFragments(), test.Enough) << label(test.Counts);
	}
}

TEST(PageOrientationVoteTests, ResultFromTheMajorities)
{
	using Image::TLinesOrientation;
	using Image::TLinesReadingDirection;
	using Image::TOrientation;
	struct CCase
	{
		std::vector<int> Counts;
		TLinesOrientation Lines;
		TOrientation Orientation;
		TLinesReadingDirection Direction;
	};
	// The larger of classes 0 + 1 and 2 + 3 sets the reading direction. Upright is classes 0 + 2
	// together: {2, 1, 2, 0} has a share of 4 / 5 = 0.8, while 2 / 3 among the horizontal ones
	// alone would miss the bound. Two fragments give no result, three do. In the last rows 16 / 23
	// = 0.69565 and 237 / 329 = 0.72036 fall just short, 263 / 378 = 0.69577 and 152 / 211 =
	// 0.72038 just pass.
	const std::vector<CCase> cases = {
	    {{0, 0, 0, 0}, Image::LO_RowBased, Image::O_Unknown, Image::LRD_Unknown},
	    {{2, 0, 0, 0}, Image::LO_RowBased, Image::O_Unknown, Image::LRD_Unknown},
	    {{0, 0, 2, 0}, Image::LO_ColumnBased, Image::O_Unknown, Image::LRD_Unknown},
	    {{3, 0, 0, 0}, Image::LO_RowBased, Image::O_Normal, Image::LRD_LeftToRight},
	    {{3, 1, 0, 0}, Image::LO_RowBased, Image::O_Normal, Image::LRD_LeftToRight},
	    {{1, 3, 0, 0}, Image::LO_RowBased, Image::O_Inverted, Image::LRD_LeftToRight},
	    {{3, 1, 0, 0}, Image::LO_ColumnBased, Image::O_RotatedToRight, Image::LRD_LeftToRight},
	    {{1, 3, 0, 0}, Image::LO_ColumnBased, Image::O_RotatedToLeft, Image::LRD_LeftToRight},
	    {{2, 1, 2, 0}, Image::LO_RowBased, Image::O_Normal, Image::LRD_LeftToRight},
	    {{2, 0, 3, 0}, Image::LO_RowBased, Image::O_RotatedToLeft, Image::LRD_TopToBottom},
	    {{0, 2, 0, 3}, Image::LO_RowBased, Image::O_RotatedToRight, Image::LRD_TopToBottom},
	    {{0, 0, 3, 0}, Image::LO_ColumnBased, Image::O_Normal, Image::LRD_TopToBottom},
	    {{0, 0, 0, 3}, Image::LO_ColumnBased, Image::O_Inverted, Image::LRD_TopToBottom},
	    // An unknown lines orientation counts as columns.
	    {{3, 0, 0, 0}, Image::LO_Unknown, Image::O_RotatedToRight, Image::LRD_LeftToRight},
	    // No clear majority.
	    {{2, 2, 0, 0}, Image::LO_RowBased, Image::O_Unknown, Image::LRD_Unknown},
	    // Around the bounds: upright from a share of 0.6957250423500775, inverted from 0.720371795023848.
	    {{16, 7, 0, 0}, Image::LO_RowBased, Image::O_Unknown, Image::LRD_Unknown},
	    {{263, 115, 0, 0}, Image::LO_RowBased, Image::O_Normal, Image::LRD_LeftToRight},
	    {{92, 237, 0, 0}, Image::LO_RowBased, Image::O_Unknown, Image::LRD_Unknown},
	    {{59, 152, 0, 0}, Image::LO_RowBased, Image::O_Inverted, Image::LRD_LeftToRight},
	};
	for (const CCase& test : cases) {
		const std::pair<TOrientation, TLinesReadingDirection> result =
		    voted(test.Counts).AccumulateResult(test.Lines);
		// The lines orientation belongs in the message because the same counts occur with
		// different ones: {3, 1, 0, 0} is normal for rows but rotated for columns.
		EXPECT_EQ(result.first, test.Orientation) << label(test.Counts) << ", lines " << test.Lines;
		EXPECT_EQ(result.second, test.Direction) << label(test.Counts) << ", lines " << test.Lines;
	}
}
