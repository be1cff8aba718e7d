// The two public runs of the words builder: the whole pipeline from letters to words in reading
// order, and the quick words of the seed rect that give the text direction; with them the return of
// filtered-out words that the vanishing points confirm.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"

#include <LObj/Errors.h>

namespace Image {

// Each polarity goes through the same steps, but its words are collected against the filled
// letters of the opposite polarity, so both regions must exist before either collecting call.
// Filtered words are kept aside because the vanishing points may still bring them back.
void CTextWordsBuilder::Build(CTextWordsBuilderParams& params,
                              LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words)
{
	beginRun(params);
	DarkLettersGrid = makeGridWithLetters(DarkLetters);
	LightLettersGrid = makeGridWithLetters(LightLetters);
	DarkLettersRegion = makeFilledLettersRegion(DarkLetters);
	LightLettersRegion = makeFilledLettersRegion(LightLetters);
	LObj::CPtr<CGraph> darkGraph = buildPrunedInitialGraph(DarkLettersGrid.Ptr());
	LObj::CPtr<CGraph> lightGraph = buildPrunedInitialGraph(LightLettersGrid.Ptr());
	VanishingPoints.DeleteAll();

	CWords darkWords;
	CWords darkFilteredWords;
	CWords lightWords;
	CWords lightFilteredWords;
	buildAndCollectWords(darkGraph.Ptr(), DarkLettersGrid.Ptr(), true, LightLettersRegion.Ptr(), darkWords,
	                     darkFilteredWords);
	buildAndCollectWords(lightGraph.Ptr(), LightLettersGrid.Ptr(), true, DarkLettersRegion.Ptr(), lightWords,
	                     lightFilteredWords);
	mergeWords(darkWords, lightWords, words);
	if (VanishingPointModel != CTextWordsBuilderParams::VPM_None) {
		findAndApplyVanishingPointsModel(words, darkWords, darkFilteredWords, darkGraph, lightWords,
		                                 lightFilteredWords, lightGraph);
	}
	findWordsBaseLines(words);
	// Returned words join after findWordsBaseLines because they arrive with base lines already
	// calculated from a vanishing point, which the check in the loop enforces. Sorting follows, so
	// they take their place among the other words.
	if (TrustModelOfSmallDistortions) {
		LObj::CArray<LObj::CPtr<const CTextWordFragment>> filtered;
		mergeWords(darkFilteredWords, lightFilteredWords, filtered);
		LObj::CArray<LObj::CPtr<const CTextWordFragment>> returned;
		tryToReturnFilteredOutWords(words, filtered, returned);
		for (const LObj::CPtr<const CTextWordFragment>& word : returned) {
			LOBJ_CHECK(word->AreBaseLinesFound);
			words.Add(word);
		}
	}
	SortResults(words);
	// No fragment may be added or merged after this: addOneLetterWordFragment and mergeFragments
	// both check for a Calculator.
	Calculator = nullptr;
	endRun();
	ResultWords = words;
}

// Works only on the letters inside SeedRect and takes the first vanishing point of the words they
// form. With no words it returns false and leaves point as the caller passed it.
bool CTextWordsBuilder::FindTextDirection(CTextWordsBuilderParams& params,
                                          Cobalt::GeometryOld::CHomogeneousPoint& point)
{
	beginRun(params);
	DarkLettersGrid = makeGridWithLettersInSeedRect(DarkLetters);
	LightLettersGrid = makeGridWithLettersInSeedRect(LightLetters);
	const LObj::CPtr<CGraph> darkGraph = buildPrunedInitialGraph(DarkLettersGrid.Ptr());
	const LObj::CPtr<CGraph> lightGraph = buildPrunedInitialGraph(LightLettersGrid.Ptr());
	VanishingPoints.DeleteAll();

	CWords darkWords;
	CWords lightWords;
	buildFastAndCollectWords(darkGraph.Ptr(), darkWords);
	buildFastAndCollectWords(lightGraph.Ptr(), lightWords);
	LObj::CArray<LObj::CPtr<const CTextWordFragment>> words;
	mergeWords(darkWords, lightWords, words);
	if (!words.IsEmpty()) {
		CPoints points;
		FindVanishingPoints(words, points);
		LOBJ_CHECK(!points.IsEmpty());
		point = points[0];
	}
	endRun();
	return !words.IsEmpty();
}

void CTextWordsBuilder::tryToReturnFilteredOutWords(
    const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
    const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& filteredWords,
    LObj::CArray<LObj::CPtr<const CTextWordFragment>>& returnedWords) const
{
	returnedWords.DeleteAll();
	// One vanishing point is enough to go on, while two must also describe small distortions.
	// returnedWords is already empty here, so an early exit hands back no words.
	if (VanishingPoints.IsEmpty() ||
	    (VanishingPoints.Size() == 2 && !checkVanishingPointsModelHasSmallDistortions())) {
		return;
	}
	const LObj::CPtr<IRegion> confirmRegion = WordsBuilderHelpers::NewRegion();
	const LObj::CPtr<IRegion> occupiedRegion = WordsBuilderHelpers::NewRegion();
	LObj::CArray<CConfirmationArea> areas;
	// Both regions are built from the accepted words before the first filtered word is tested. A
	// returned word is not added to them, so it does not help to confirm or block the filtered
	// words after it.
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		areas.Add(constructConfirmArea(word.Ptr()));
		confirmRegion->Union(areas.Last().Area.Ptr());
		occupiedRegion->Union(getSkewedSurroundingRectRegion(word.Ptr()).Ptr());
	}
	for (const LObj::CPtr<const CTextWordFragment>& filtered : filteredWords) {
		int point = -1;
		if (!isWordFragmentConfirmed(filtered.Ptr(), areas, confirmRegion.Ptr(), occupiedRegion.Ptr(),
		                             point)) {
			continue;
		}
		LOBJ_CHECK(point != -1);
		// The filtered fragment is const, so the base lines go into a copy. The index in point
		// comes from the confirmation and selects the vanishing point they are calculated from.
		const LObj::CPtr<CTextWordFragment> copy(new CTextWordFragment(*filtered));
		calculateBaseLinesBasedOnVanishingPoint(copy.Ptr(), VanishingPoints[point]);
		returnedWords.Add(LObj::CPtr<const CTextWordFragment>(copy.Ptr()));
	}
}

} // namespace Image
