/*
 * Collects classifier answers for a page's fragments and turns them into a rotation and a reading
 * direction. AddFragmentResult filters and counts, HasEnoughFragments tells the caller when it may
 * stop, and AccumulateResult reads the same counts without changing them, so it also works when
 * the fragments ran out early.
 */
#include "PageOrientationByTextFragmentsCalculator.h"

#include "TextFragmentOrientationClassifier.h"

#include <algorithm>
#include <limits>

namespace Image {

namespace {

// A fragment needs a little more than the classifier's own threshold to count.
constexpr float acceptedProbability = 0.85197204f;
// At 11 fragments a minority of 2 is clear (0.18) but 3 is not (0.27).
constexpr int enoughFragments = 11;
constexpr double clearMinorityShare = 0.2526192253797932;
constexpr double normalMajority = 0.6957250423500775;
// Slightly stricter than for upright text: 5 of 7, about 0.714, suffices for normal but not for
// inverted.
constexpr double invertedMajority = 0.720371795023848;
constexpr int fewestFragments = 3;

// The orientation of an index when vertical fragments dominate.
constexpr TOrientation verticalOrientations[] = {O_RotatedToLeft, O_Normal, O_RotatedToRight, O_Inverted};

double minorityShare(int one, int other)
{
	const int total = one + other;
	if (total <= 0) {
		// Larger than any limit, so an empty split is never clear.
		return std::numeric_limits<double>::max();
	}
	return static_cast<double>(std::min(one, other)) / total;
}

} // namespace

CFragmentOrientation
CPageOrientationByTextFragmentsCalculator::AddFragmentResult(const CFragmentOrientation& result)
{
	CFragmentOrientation answer = result;
	const int best = MostProbableFragmentOrientation(result);
	// A rejected fragment leaves the counts untouched.
	if (result.Probabilities[best] < acceptedProbability) {
		answer.Orientation = FO_Unknown;
		return answer;
	}
	for (int i = 0; i < FragmentOrientationCount; i++) {
		probabilitySums[i] += result.Probabilities[i];
	}
	counts[best]++;
	accepted++;
	answer.Orientation = best;
	return answer;
}

bool CPageOrientationByTextFragmentsCalculator::HasEnoughFragments() const
{
	return AcceptedFragments() >= enoughFragments && calcOrientationDiff() <= clearMinorityShare &&
	       calcVerticalityDiff() <= clearMinorityShare;
}

std::pair<TOrientation, TLinesReadingDirection>
CPageOrientationByTextFragmentsCalculator::AccumulateResult(TLinesOrientation linesOrientation) const
{
	const int total = AcceptedFragments();
	if (total < fewestFragments) {
		return {O_Unknown, LRD_Unknown};
	}
	const double normalShare = static_cast<double>(normal()) / total;
	const double invertedShare = 1 - normalShare;
	// Columns add 1 and inverted text adds 2; the index holds only if the majority test below
	// passes.
	const int index = (linesOrientation != LO_RowBased ? 1 : 0) + (invertedShare >= invertedMajority ? 2 : 0);
	if (normalShare < normalMajority && invertedShare < invertedMajority) {
		return {O_Unknown, LRD_Unknown};
	}
	const TLinesReadingDirection direction = calculateReadingDirection();
	if (direction == LRD_TopToBottom) {
		return {verticalOrientations[index], direction};
	}
	return {static_cast<TOrientation>(index), direction};
}

int CPageOrientationByTextFragmentsCalculator::AcceptedFragments() const
{
	return counts[0] + counts[1] + counts[2] + counts[3];
}

TLinesReadingDirection CPageOrientationByTextFragmentsCalculator::calculateReadingDirection() const
{
	// A simple majority suffices here, unlike for the rotation; a tie reads left to right.
	return horizontal() < vertical() ? LRD_TopToBottom : LRD_LeftToRight;
}

double CPageOrientationByTextFragmentsCalculator::calcOrientationDiff() const
{
	return minorityShare(normal(), inverted());
}

double CPageOrientationByTextFragmentsCalculator::calcVerticalityDiff() const
{
	return minorityShare(horizontal(), vertical());
}

} // namespace Image
