#pragma once
// The page's rotation and reading direction voted from the answers of the fragment classifier for
// many fragments of one page: a fragment counts only when its best probability is high, the vote
// can stop once both splits (upright against inverted, horizontal against vertical) are clear, and
// the result needs a clear majority.

#include <Image/Orientation.h>
#include <Image/TextFragmentOrientationClassifier.h>

#include <array>
#include <utility>

namespace Image {

class CPageOrientationByTextFragmentsCalculator
{
public:
	// The result with the accepted class as its orientation, or Unknown when the fragment is rejected.
	CFragmentOrientation AddFragmentResult(const CFragmentOrientation& result);
	// At least 11 fragments, and in both splits a minority of at most a quarter or so.
	bool HasEnoughFragments() const;
	// Orientation first; (Unknown, Unknown) with fewer than 3 fragments or no clear majority.
	std::pair<TOrientation, TLinesReadingDirection>
	AccumulateResult(TLinesOrientation linesOrientation) const;
	int AcceptedFragments() const;

private:
	friend class CPageOrientationByTextFragmentsCalculatorTestAccess;

	// Accepted fragments per fragment orientation.
	std::array<int, FragmentOrientationCount> counts{};
	// Per class the sum of its probability over the accepted fragments.
	std::array<double, FragmentOrientationCount> probabilitySums{};
	int accepted = 0;

	int normal() const { return counts[FO_HorizontalNormal] + counts[FO_VerticalNormal]; }
	int inverted() const { return counts[FO_HorizontalInverted] + counts[FO_VerticalInverted]; }
	int horizontal() const { return counts[FO_HorizontalNormal] + counts[FO_HorizontalInverted]; }
	int vertical() const { return counts[FO_VerticalNormal] + counts[FO_VerticalInverted]; }

	TLinesReadingDirection calculateReadingDirection() const;
	// The minority's share of the normal / inverted split; the largest double without fragments.
	double calcOrientationDiff() const;
	// The same for the horizontal / vertical split.
	double calcVerticalityDiff() const;
};

} // namespace Image
