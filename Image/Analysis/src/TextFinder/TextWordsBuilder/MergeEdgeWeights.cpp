// The weights on the words builder's graph edges: how likely two letters, a word and a letter, two
// words, or two words across a gap belong to one word. Cheap terms come first; fragments are
// merged, and base lines searched, only while the cheap terms leave the merge possible.

#include "TextWordsBuilder.h"
#include <ScoreShapes.h>

#include <LObj/Errors.h>
#include <LObj/Map.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Image {

using ScoreShapes::Falloff;
using ScoreShapes::Lift;

namespace {

// Starting value for running minimums and, negated, for running maximums, so the first measured
// value replaces it.
constexpr double Largest = std::numeric_limits<double>::max();

// A letter's box enlarged by 1.4, as the side of a square.
double enlargedBoxSide(const CTextWordFragment* fragment)
{
	// A letter box of 20 by 10 gives a side of 28. Being a square, the result does not depend on
	// the direction of the text line.
	LOBJ_CHECK(fragment->Letters.Size() == 1);
	const LObj::CRect box = fragment->Letters[0]->Region->GetBoundingRect();
	return 1.4 * std::max(box.Width(), box.Height());
}

CFSize sizeOf(const CFRect& rect)
{
	return CFSize(rect.right - rect.left, rect.bottom - rect.top);
}

// The letter's centre lies strictly inside the word's span of letter centres along its line.
bool liesInsideSpan(const CTextWordFragment* word, const CTextLetter* letter)
{
	// With letter centres at 10, 30 and 50 along the line, a letter at 20 is inside and one at 50
	// is not. A one-letter word has equal ends, so nothing lies inside it.
	double low = Largest;
	double high = -Largest;
	for (const LObj::CPtr<const CTextLetter>& wordLetter : word->Letters) {
		const double along = word->Frame.Transform(wordLetter->Center).x;
		low = std::min(low, along);
		high = std::max(high, along);
	}
	const double along = word->Frame.Transform(letter->Center).x;
	return along > low && along < high;
}

// max / min of a part's measure against the merged one, 1 when the merged one is 0.
double worseningRatio(double firstPart, double secondPart, double merged)
{
	// The numerator is the larger of the two parts' measures. Parts of 2 and 3 merged into 6 give
	// 0.5, a worse alignment; a result of 1 or more means the merge is no worse than its worse
	// part.
	return merged == 0 ? 1 : std::max(firstPart, secondPart) / merged;
}

} // namespace

// Returns a new fragment with its parameters already calculated, leaving both inputs untouched.
// The weights below read its frame measures directly, so the calculation can't be left to the
// caller.
LObj::CPtr<CTextWordFragment> CTextWordsBuilder::mergeFragments(const CTextWordFragment* first,
                                                                const CTextWordFragment* second) const
{
	LOBJ_CHECK(Calculator != nullptr);
	const LObj::CPtr<CTextWordFragment> merged =
	    CTextWordFragmentPropertiesCalculator::MergeFragments(first, second);
	Calculator->CalcFragmentParameters(merged.Ptr(), false);
	return merged;
}

// Sorts the merged word's letters back into their two parts by pointer and measures both on the
// merged rectangles, so sizes and gap share one frame even if the parts had different directions.
CLettersGeometricAlignment CTextWordsBuilder::getLettersGeometricAlignment(
    const CTextWordFragment* merged, const CTextWordFragment* first, const CTextWordFragment* second) const
{
	LOBJ_CHECK(merged->Letters.Size() >= 2);
	struct CPart
	{
		LObj::CHashTable<const CTextLetter*> Letters;
		double Widths = 0;
		double Heights = 0;
		double Left = Largest;
		double Right = -Largest;
		int Count = 0;

		explicit CPart(const CTextWordFragment* fragment)
		{
			for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
				Letters.Add(letter.Ptr());
			}
		}
		void Add(const CFRect& rect)
		{
			Widths += rect.right - rect.left;
			Heights += rect.bottom - rect.top;
			Left = std::min(Left, rect.left);
			Right = std::max(Right, rect.right);
			Count++;
		}
		CFSize MeanSize() const { return CFSize(Widths / Count, Heights / Count); }
	};
	CPart firstPart(first);
	CPart secondPart(second);
	for (int i = 0; i < merged->Letters.Size(); i++) {
		const CTextLetter* letter = merged->Letters[i].Ptr();
		if (firstPart.Letters.Has(letter)) {
			firstPart.Add(merged->LetterRects[i]);
		} else {
			LOBJ_CHECK(secondPart.Letters.Has(letter));
			secondPart.Add(merged->LetterRects[i]);
		}
	}
	// Every letter must belong to exactly one part. One found in both fragments is credited to the
	// first and leaves the counts wrong. The next check keeps MeanSize from dividing by zero.
	LOBJ_CHECK(firstPart.Count == first->Letters.Size() && secondPart.Count == second->Letters.Size());
	LOBJ_CHECK(firstPart.Count >= 1 && secondPart.Count >= 1);
	CLettersGeometricAlignment alignment;
	// Works whichever part comes first. Parts spanning 0 to 40 and 55 to 70 give max(0, -70, 15) =
	// 15, and overlapping parts give 0.
	alignment.Gap = std::max({0.0, firstPart.Left - secondPart.Right, secondPart.Left - firstPart.Right});
	alignment.FirstPartLetterSize = firstPart.MeanSize();
	alignment.SecondPartLetterSize = secondPart.MeanSize();
	return alignment;
}

// Starts with a gap estimate from boxes and centres alone, because merging is the costly step and
// this runs for each pair of nearby letters.
CQuality CTextWordsBuilder::getTwoLettersMergeQualityAsEdgeWeight(const CTextWordFragment* first,
                                                                  const CTextWordFragment* second) const
{
	const double firstSide = enlargedBoxSide(first);
	const double secondSide = enlargedBoxSide(second);
	const double centres = std::hypot(first->Center.x - second->Center.x, first->Center.y - second->Center.y);
	// Boxes of 20 by 10 and 10 by 10 have enlarged sides 28 and 14, so with centres 30 apart the
	// estimated gap is 30 - 21 = 9. Squares that overlap along this distance give 0, not a
	// negative gap.
	const double boxGap = std::max(0.0, centres - (firstSide + secondSide) / 2);
	const CQuality roughGap =
	    getGapQuality(boxGap, CFSize(firstSide, firstSide), CFSize(secondSide, secondSide));
	// The graph builder gives no edge to weights up to 0.1, so a pair stopped here, or at the same
	// limit below, would not be linked.
	if (roughGap < 0.1) {
		return roughGap;
	}
	const bool bothText = first->Letters[0]->Class == LC_Text && second->Letters[0]->Class == LC_Text;
	const LObj::CPtr<CTextWordFragment> merged = mergeFragments(first, second);
	LOBJ_CHECK(merged->Letters.Size() == 2);
	const CFRect& firstRect = merged->LetterRects[0];
	const CFRect& secondRect = merged->LetterRects[1];
	const CFSize firstSize = sizeOf(firstRect);
	const CFSize secondSize = sizeOf(secondRect);
	// A doubtful letter faces the strict gap measure as well as the reduced factor below, so it
	// needs better evidence than a pair of text letters.
	const CQuality gap = bothText ? getGapQuality(merged->MeanGap, firstSize, secondSize)
	                              : getStrictGapQuality(merged->MeanGap, firstSize, secondSize);
	if (gap < 0.1) {
		return gap;
	}
	const CQuality sizes = getSizesMatchQuality(firstSize, secondSize);
	const CQuality overlap = getOverlapQuality(firstRect, secondRect);
	const CQuality strokes = getStrokeWidthMatchQuality(first, second);
	const CQuality proportions =
	    getLetterProporionsQuality(firstSize) * getLetterProporionsQuality(secondSize);
	const CQuality direction = getDirectionQuality(merged.Ptr());
	// The 4/5 can decide how an edge counts in pruning: a product of 0.24 becomes 0.192, enough to
	// keep the edge but short of the 0.2 that makes it strong.
	const CQuality doubt(bothText ? LObj::rational(1) : LObj::rational(4, 5));
	return overlap * sizes * gap * strokes * proportions * direction * doubt;
}

// Tests first whether the letter continues the word's line from endLetter, using just the existing
// word and the letter. The merged fragment is built only when that placement reaches 0.2.
CQuality
CTextWordsBuilder::getWordToLetterMergeQualityAsEdgeWeight(const CTextWordFragment* word,
                                                           const CTextLetter* endLetter,
                                                           const CTextWordFragment* letterFragment) const
{
	LOBJ_CHECK(letterFragment->Letters.Size() == 1);
	const CTextLetter* letter = letterFragment->Letters[0].Ptr();
	const bool isText = letter->Class == LC_Text;
	const CQuality centralLine = getCentralLineQuality(word, letter);
	const CQuality rects = getSurroundingRectsQuality(word, letter);
	const CQuality step = getNewEdgeDirectionQuality(word, endLetter, letter);
	const CQuality placement = centralLine * rects * step;
	if (placement < 0.2) {
		return placement;
	}
	const LObj::CPtr<CTextWordFragment> merged = mergeFragments(word, letterFragment);
	// The word goes in as the first part and the letter as the second, which is what gives the two
	// sizes below their meaning.
	const CLettersGeometricAlignment parts = getLettersGeometricAlignment(merged.Ptr(), word, letterFragment);
	const CFSize& wordSize = parts.FirstPartLetterSize;
	const CFSize& letterSize = parts.SecondPartLetterSize;
	const CQuality sizes = getSizesMatchQuality(wordSize, letterSize);
	const CQuality gap = isText ? getGapQuality(parts.Gap, wordSize, letterSize)
	                            : getStrictGapQuality(parts.Gap, wordSize, letterSize);
	const CQuality strokes = getStrokeWidthMatchQuality(letterFragment, word);
	// Only the new letter's proportions are judged here; the word takes part through its mean
	// letter size.
	const CQuality proportions = getLetterProporionsQuality(letterSize);
	const CQuality direction = getDirectionQuality(merged.Ptr());
	const CQuality doubt(isText ? LObj::rational(1) : LObj::rational(4, 5));
	return centralLine * rects * step * sizes * gap * strokes * proportions * direction * doubt;
}

// Unlike the letter weights, this one has no early exit, so each call merges the two words. It
// also applies no proportions or doubt factor, even when a word holds possibly-text letters.
CQuality CTextWordsBuilder::getWordToWordMergeQualityAsEdgeWeight(const CTextWordFragment* first,
                                                                  const CTextLetter* firstEnd,
                                                                  const CTextWordFragment* second,
                                                                  const CTextLetter* secondEnd) const
{
	const CQuality centralLines = getCentralLineQuality(first, second);
	// Each word must continue towards the other's end letter.
	const CQuality steps = getNewEdgeDirectionQuality(first, firstEnd, secondEnd) *
	                       getNewEdgeDirectionQuality(second, secondEnd, firstEnd);
	const LObj::CPtr<CTextWordFragment> merged = mergeFragments(first, second);
	const CLettersGeometricAlignment parts = getLettersGeometricAlignment(merged.Ptr(), first, second);
	const CQuality sizes = getSizesMatchQuality(parts.FirstPartLetterSize, parts.SecondPartLetterSize);
	const CQuality gap = getGapQuality(parts.Gap, parts.FirstPartLetterSize, parts.SecondPartLetterSize);
	const CQuality strokes = getStrokeWidthMatchQuality(first, second);
	const CQuality direction = getDirectionQuality(merged.Ptr());
	return centralLines * steps * sizes * gap * strokes * direction;
}

// Judges a merge across a wider gap in stages: placement first, then the central lines, and the
// base lines only if those are undecided. It takes non-const fragments because the last stage may
// find and store base lines in them.
CQuality CTextWordsBuilder::getWeightOfTwoFragmentsMergeGap(CTextWordFragment* first,
                                                            CTextWordFragment* second, double distance) const
{
	const bool firstIsLetter = first->Letters.Size() == 1;
	const bool secondIsLetter = second->Letters.Size() == 1;
	// Two single letters define no line to compare, so at least one side must be a word. Later
	// branches rely on this: at most one of the two flags can be true.
	if (firstIsLetter && secondIsLetter) {
		return CQuality();
	}
	// A letter whose centre falls between the word's own letters is not across a gap from it, so
	// no merge is weighed.
	if (firstIsLetter && liesInsideSpan(second, first->Letters[0].Ptr())) {
		return CQuality();
	}
	if (secondIsLetter && liesInsideSpan(first, second->Letters[0].Ptr())) {
		return CQuality();
	}
	const LObj::CPtr<CTextWordFragment> merged = mergeFragments(first, second);
	const double height = merged->MeanLetterHeight;
	LOBJ_CHECK(height > 0);
	// Both deviations are divided by the mean letter height, which makes the limits independent of
	// text size: a largest centre distance of 8 at height 20 counts as 0.4.
	const double alignmentValue = Falloff(merged->CentersDeviation / height, 0.1, 0.05) *
	                              Falloff(merged->MaxCenterDistance / height, 0.4, 0.2);
	const CQuality alignment(alignmentValue);
	// A merge that does not worsen the parts' alignment is not penalised a second time.
	const double maxRatio =
	    worseningRatio(first->MaxCenterDistance, second->MaxCenterDistance, merged->MaxCenterDistance);
	const double rmsRatio =
	    worseningRatio(first->CentersDeviation, second->CentersDeviation, merged->CentersDeviation);
	// The ratios are passed negated, so a larger ratio, meaning a better kept alignment, becomes a
	// smaller argument. Ratios of 1 land exactly on the -1 mark.
	const double keptAlignment = Falloff(-maxRatio, -1, 0.3) * Falloff(-rmsRatio, -1, 0.3);
	const CQuality liftedAlignment(Lift(alignment, keptAlignment));

	// Stays at 1 for two words, so the surrounding rectangles influence the result only when one
	// side is a single letter.
	CQuality rects(LObj::rational(1));
	if (firstIsLetter) {
		rects = getSurroundingRectsQuality(second, first->Letters[0].Ptr());
	} else if (secondIsLetter) {
		rects = getSurroundingRectsQuality(first, second->Letters[0].Ptr());
	}
	LOBJ_CHECK(first->MeanLetterHeight > 0 && second->MeanLetterHeight > 0);
	// Heights of 20 and 30 give about 0.67 in either order. The check above rules out a zero
	// divisor.
	const double heightRatio = std::min(first->MeanLetterHeight, second->MeanLetterHeight) /
	                           std::max(first->MeanLetterHeight, second->MeanLetterHeight);
	const CQuality heights(Falloff(-heightRatio, -1, 0.3));
	const double spacing = 2 * std::max(first->MeanLetterSpacing, second->MeanLetterSpacing);
	// Measures the distance in units of twice the larger letter spacing: spacings 4 and 6 with
	// distance 18 give 18 / 12 = 1.5, and the falloff is then also divided by 1.375. Without any
	// spacing the stretch is set to 100, which makes that divisor 26.
	const double stretch = spacing == 0 ? 100 : distance / spacing;
	const CQuality gap(Falloff(stretch, 1, 0.5) / (1 + 0.25 * stretch));

	const CQuality placement = rects * alignment * liftedAlignment * heights * gap;
	// Below 0.5 the placement alone is returned, without a central line factor, and the line
	// searches are skipped.
	if (placement < 0.5) {
		return placement;
	}
	CQuality centralLines;
	if (!firstIsLetter && !secondIsLetter) {
		centralLines = getTwoFragmentsStrictCenterLinesQuality(first, second);
	} else if (firstIsLetter) {
		centralLines = getFragmentAndLetterStrictCenterLinesQuality(second, first->Letters[0].Ptr());
	} else {
		centralLines = getFragmentAndLetterStrictCenterLinesQuality(first, second->Letters[0].Ptr());
	}
	if (centralLines > 0.8 || centralLines < 0.2) {
		return placement * centralLines;
	}
	// The central lines do not decide: the base lines do.
	for (CTextWordFragment* fragment : {first, second}) {
		// Single letters are skipped, since they are compared with the other side's lines. The
		// flag spares a new search for a fragment whose base lines were found earlier.
		if (fragment->Letters.Size() >= 2 && !fragment->AreBaseLinesFound) {
			Calculator->FindBaseLines(fragment);
		}
	}
	CQuality baseLines;
	if (!firstIsLetter && !secondIsLetter) {
		baseLines = getTwoFragmentsBaseLinesQuality(first, second);
	} else if (firstIsLetter) {
		baseLines = getFragmentAndLetterBaseLinesQuality(second, first->Letters[0].Ptr());
	} else {
		baseLines = getFragmentAndLetterBaseLinesQuality(first, second->Letters[0].Ptr());
	}
	return placement * baseLines;
}

} // namespace Image
