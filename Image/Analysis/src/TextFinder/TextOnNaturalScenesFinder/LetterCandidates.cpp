// Letter candidates: the components of a segmentation of the gray image (maximally stable extremal
// regions or the connected areas of a fast binarisation), classified inside a polygon by the trained
// classifier or taken over from the previous frame, then given their stroke widths and
// supplementary data.

#include "TextOnNaturalScenesFinder.h"

#include <BWImageHelper.h>
#include <ImageServicesFacades.h>
#include <LettersBuilder.h>
#include <MSERBuilder.h>
#include <RegionFeaturesCalculator.h>
#include <TextOnNaturalScenesFinderParams.h>
#include <TextWordFragmentPropertiesCalculator.h>
#include <WordsBuilderHelpers.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>

namespace Image {

namespace {

// The features the finder reads of a candidate.
enum TLetterFeature
{
	LF_Contrast = 1050,
	LF_MeanGrayLevel = 1053,
	LF_StrokeCoverage = 1070,
	LF_StrokeWidth = 1071,
	LF_StrokeWidthDeviation = 1072,
};

// The candidate's class and the classifier's own verdict (1 + its answer) for each answer of the
// connected-components classifier: 0 text, 1 not text, 2 possibly text.
constexpr int ClassOfAnswer[] = {LC_Text, LC_NotText, LC_PossiblyText};
constexpr int VerdictOfAnswer[] = {2, 1, 3};
// Candidates of a lower contrast are never text.
constexpr double MinContrast = 25.0;
// The old region classifier's score from which a candidate is text.
constexpr double MinOldClassifierScore = 0.1;

} // namespace

// Rejects a component that is too long in either direction, or too short in both. A thin stroke
// that is short in one direction only passes.
bool CTextOnNaturalScenesFinder::isAprioryNotLetter(const IRegion* region)
{
	const LObj::CRect rect = region->GetBoundingRect();
	return rect.Width() > MaxTextRegionsSize || rect.Height() > MaxTextRegionsSize ||
	       (rect.Width() < MinTextRegionSize && rect.Height() < MinTextRegionSize);
}

void CTextOnNaturalScenesFinder::findConnectedComponentsUsingMSER(const IImage* image, CRegions& regions)
{
	// The candidates of a polarity are the regions darker than their surround on its image: the
	// bright extremal regions of the inverted image, which are the dark ones that our builder finds
	// on the image itself.
	CRegions found;
	CMSERBuilder().BuildMSERs(image, CTextOnNaturalScenesInternalParams::GetMserBuilderParams(), found);
	// Appends to the caller's list, so regions already in it stay.
	regions.Add(found);
}

void CTextOnNaturalScenesFinder::findConnectedComponentsUsingBinarization(const IImage* image,
                                                                          CRegions& regions)
{
	const LObj::CPtr<IImage> binarized = BinarizeFast(image, nullptr);
	CRegions found;
	CBWImageHelper::ExtractConnectedAreas(binarized.Ptr(), found, CBWImageHelper::CT_EightConnected);
	regions.Add(found);
}

// Runs the chosen segmentation and appends what it finds; an unknown method is an internal error.
void CTextOnNaturalScenesFinder::findConnectedComponents(
    const IImage* image, ITextOnNaturalScenesFinderParams::TSegmentationMethod method, CRegions& regions)
{
	switch (method) {
	case ITextOnNaturalScenesFinderParams::SM_Mser:
		findConnectedComponentsUsingMSER(image, regions);
		break;
	case ITextOnNaturalScenesFinderParams::SM_FastBinarization:
		findConnectedComponentsUsingBinarization(image, regions);
		break;
	default:
		LOBJ_CHECK(false);
	}
}

// Gives the components that pass the size test, without classifying them. The output list is
// emptied first, so nothing from an earlier call remains.
void CTextOnNaturalScenesFinder::FindClassifiableComponents(
    const IImage* image, ITextOnNaturalScenesFinderParams::TSegmentationMethod method,
    LObj::CArray<LObj::CPtr<const IRegion>>& components)
{
	CRegions regions;
	findConnectedComponents(image, method, regions);
	components.DeleteAll();
	for (const LObj::CPtr<const IRegion>& region : regions) {
		if (!isAprioryNotLetter(region.Ptr())) {
			components.Add(region);
		}
	}
}

// Keeps a component when more than three quarters of its bounding box lies in the clip region. The
// box is measured and not the component's own pixels: for a box of 10 by 10 the bound is 75, so 76
// pixels are needed.
void CTextOnNaturalScenesFinder::filterConnectedComponentsByClipRegion(CRegions& regions,
                                                                       const IRegion* clipRegion) const
{
	CRegions kept;
	for (const LObj::CPtr<const IRegion>& region : regions) {
		const LObj::CRect rect = region->GetBoundingRect();
		// The width is widened to 64 bits before the product, so large boxes do not overflow.
		const int64_t rectArea = std::abs(int64_t{rect.Width()} * rect.Height());
		if (clipRegion->GetAreaInRect(rect) > (3 * rectArea) / 4) {
			kept.Add(region);
		}
	}
	regions = kept;
}

// Segments the whole image, drops what lies outside the clip region and classifies the rest.
// Clipping comes before classification so that no features are calculated for components that
// would be thrown away.
void CTextOnNaturalScenesFinder::findAllDarkLetterCandidates(const IImage* image, CCandidates& candidates,
                                                             CComponents& components, bool isDark)
{
	CRegions regions;
	findConnectedComponents(image, Params->GetSegmentationMethod(), regions);
	const LObj::CPtr<const IRegion> clip = Params->GetClipRegion();
	if (clip != nullptr) {
		filterConnectedComponentsByClipRegion(regions, clip.Ptr());
	}
	classifyNewCandidates(image, regions, candidates, components, isDark);
}

// Takes its components from a ready black-and-white image instead of the configured segmentation,
// and applies no clip region; the gray image serves for the classification.
void CTextOnNaturalScenesFinder::findDarkLetterCandidatesInRect(const IImage* image, const IImage* bwImage,
                                                                CCandidates& candidates,
                                                                CComponents& components, bool isDark)
{
	CRegions regions;
	CBWImageHelper::ExtractConnectedAreas(bwImage, regions, CBWImageHelper::CT_EightConnected);
	classifyNewCandidates(image, regions, candidates, components, isDark);
}

// Replaces the candidates by one letter per region and classifies those inside the truncated
// rectangle. Candidates outside it stay in the list unclassified, so a later pass with another
// polygon can still reach them.
void CTextOnNaturalScenesFinder::classifyNewCandidates(const IImage* image, const CRegions& regions,
                                                       CCandidates& candidates, CComponents& components,
                                                       bool isDark)
{
	// Has to stay ahead of the classification, whose polygon is built from TruncatedRect.
	adjustTruncatedRect(regions);
	candidates.DeleteAll();
	for (int i = 0; i < regions.Size(); i++) {
		LObj::CPtr<CTextLetter> letter(new CTextLetter(regions[i].Ptr(), isDark));
		// The id is the region's index, and as letters are added in the same order it is also the
		// letter's index in the candidates.
		letter->RegionId = i;
		candidates.Add(letter);
	}
	classifyConnectedComponents(candidates, isDark ? DarkComponentsGrid : LightComponentsGrid, image,
	                            makePolygon(TruncatedRect), components);
}

// The marking must follow the classification, because it takes its size limits from the candidates
// already found to be text.
void CTextOnNaturalScenesFinder::findDarkLetterCandidates(const IImage* image, CCandidates& candidates,
                                                          CComponents& components, bool isDark)
{
	findAllDarkLetterCandidates(image, candidates, components, isDark);
	markPossiblyTextRegions(candidates);
}

// Settles each candidate that has no classification source yet, lies in the polygon and has a
// plausible size. A match from the previous frame is tried first and sets source 1; otherwise the
// classifier decides and sets source 2. Results are appended to the components for the next frame.
// Since settled candidates are skipped, the method can be called again on the same list with
// another polygon.
void CTextOnNaturalScenesFinder::classifyConnectedComponents(CCandidates& candidates,
                                                             const CComponentsGrid& grid, const IImage* image,
                                                             const Cobalt::GeometryOld::CPolygon& polygon,
                                                             CComponents& components) const
{
	// Stored components of a previous frame are usable only together with the converter to that
	// frame.
	LOBJ_CHECK(PreviousFrameObjects == nullptr || PreviousFrameConverter != nullptr);
	const bool useOld = Params->GetUseOldRegionsClassifier();
	// Only the classifier that the parameters select has to be present.
	LOBJ_CHECK(useOld ? RegionsClassifier != nullptr : ComponentsClassifier != nullptr);
	const LObj::CPtr<CRegionFeaturesCalculator> calculator(new CRegionFeaturesCalculator);
	calculator->SetImage(image);
	LObj::CArray<int> ids;
	if (!useOld) {
		ComponentsClassifier->GetFeaturesIds(ids);
	}
	for (const LObj::CPtr<CTextLetter>& candidate : candidates) {
		const IRegion* region = candidate->Region.Ptr();
		if (candidate->ClassificationSource != 0 || !isLetterInPolygon(candidate.Ptr(), polygon) ||
		    isAprioryNotLetter(region)) {
			continue;
		}
		// Remembered because a class given before this call limits how far the result may fall at
		// the end of the loop.
		const int classBefore = candidate->Class;
		const CDescription description(region);
		if (PreviousFrameObjects != nullptr) {
			const LObj::CRect& rect = description.Rect;
			// The centre of the bounding box selects the cell of stored components, so only those
			// are compared. A null cell means there is nothing to compare with.
			const CComponents* cell =
			    grid.Lookup(previousFrameCellKey((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
			for (int i = 0; cell != nullptr && i < cell->Size(); i++) {
				const CComponent& cached = (*cell)[i];
				if (!doRegionsMatch(description, cached.Description)) {
					continue;
				}
				// Only text or not text was stored, so a component that was possibly text comes
				// back as not text.
				candidate->Class = cached.IsText ? LC_Text : LC_NotText;
				candidate->ClassificationSource = 1;
				// Limits how long a verdict lives. A component classified with age 0 is stored
				// with ages 1 to 4 in the next four frames; the entry of age 4 still decides the
				// frame after that but is not stored again, so the component then goes back to the
				// classifier.
				if (cached.Age <= 3) {
					components.Add(CComponent{description, cached.IsText, cached.Age + 1});
				}
				// The first match wins, which also keeps the component from being stored twice.
				break;
			}
		}
		if (candidate->ClassificationSource == 0) {
			if (useOld) {
				LObj::CArray<CFeatureForClassifier> features;
				calculator->CalcFeatures(region, RFS_Letters, features);
				setLetterFeatures(candidate.Ptr(), features);
				candidate->Class =
				    RegionsClassifier->Classify(features) >= MinOldClassifierScore ? LC_Text : LC_NotText;
				candidate->ClassifierVerdict = candidate->Class + 1;
			} else {
				LObj::CArray<double> values;
				calculator->CalcFeatures(region, ids, values);
				setLetterFeatures(candidate.Ptr(), ids, values);
				const int answer = ComponentsClassifier->Classify(values);
				// The answer indexes the two tables below, which have three entries each.
				LOBJ_CHECK(answer >= 0 && answer <= 2);
				candidate->Class = ClassOfAnswer[answer];
				candidate->ClassifierVerdict = VerdictOfAnswer[answer];
			}
			candidate->ClassificationSource = 2;
			// Low contrast overrules the classifier for the class, but ClassifierVerdict keeps the
			// classifier's own answer. A contrast missing from the features is -1 and falls below
			// the limit too.
			if (candidate->Contrast < MinContrast) {
				candidate->Class = LC_NotText;
			}
			// Stored before the adjustment below, so the next frame receives the result itself and
			// not the softened class.
			components.Add(CComponent{description, candidate->Class == LC_Text, 0});
		}
		// A candidate that came in with a better class than not text, for instance one marked as
		// possibly text by its size, is lowered to possibly text at most.
		if (candidate->Class == LC_NotText && classBefore != LC_NotText) {
			candidate->Class = LC_PossiblyText;
		}
	}
}

// A further pass over candidates that may be partly settled; only those still without a
// classification source are worked on.
void CTextOnNaturalScenesFinder::additionallyClassifyLetterCandidates(
    CCandidates& candidates, const CComponentsGrid& grid, const IImage* image,
    const Cobalt::GeometryOld::CPolygon& polygon, CComponents& components) const
{
	classifyConnectedComponents(candidates, grid, image, polygon, components);
}

// Gives rejected candidates a second chance when their size fits the text found. If the text has
// longer sides from 20 to 50 and a largest area of 400, a rejected candidate with a longer side
// from 16 to 60 and an area up to 2000 becomes possibly text.
void CTextOnNaturalScenesFinder::markPossiblyTextRegions(CCandidates& candidates) const
{
	bool found = false;
	int smallestSide = 0;
	int largestSide = 0;
	int64_t largestArea = 0;
	for (const LObj::CPtr<CTextLetter>& candidate : candidates) {
		if (candidate->Class != LC_Text) {
			continue;
		}
		const LObj::CRect rect = candidate->Region->GetBoundingRect();
		const int side = std::max(rect.Width(), rect.Height());
		// The first text candidate sets both limits; starting from the initial 0 would pin the
		// minimum there.
		smallestSide = found ? std::min(smallestSide, side) : side;
		largestSide = found ? std::max(largestSide, side) : side;
		largestArea = std::max(largestArea, candidate->Region->GetArea());
		found = true;
	}
	// Without any text there is no size to compare with, and all classes stay as they are.
	if (!found) {
		return;
	}
	for (const LObj::CPtr<CTextLetter>& candidate : candidates) {
		if (candidate->Class != LC_NotText) {
			continue;
		}
		const LObj::CRect rect = candidate->Region->GetBoundingRect();
		const int side = std::max(rect.Width(), rect.Height());
		if (side >= 0.8 * smallestSide && side <= 1.2 * largestSide &&
		    candidate->Region->GetArea() <= 5 * largestArea) {
			candidate->Class = LC_PossiblyText;
		}
	}
}

// Rebuilds the letter list from the collected candidates that are text or possibly text, and
// completes their stroke width and supplementary data. The list points to the same letter objects,
// so these changes are seen through the collected candidates as well.
void CTextOnNaturalScenesFinder::filterOutGarbageComponentsAndCalcSupplData(const CCandidates& candidates,
                                                                            CLetters& letters) const
{
	CCandidates collected;
	CLettersBuilder::CollectEnclosedParts(candidates, collected);
	letters.DeleteAll();
	for (const LObj::CPtr<CTextLetter>& letter : collected) {
		if (letter->Class != LC_Text && letter->Class != LC_PossiblyText) {
			continue;
		}
		updateLetterFeaturesIfNeeded(letter.Ptr());
		CTextWordFragmentPropertiesCalculator::SetLetterSupplimentaryData(letter.Ptr());
		letters.Add(LObj::CPtr<const CTextLetter>(letter.Ptr()));
	}
}

// Splits the id and value pairs into two parallel arrays, so both classifiers share the rules of
// the overload below.
void CTextOnNaturalScenesFinder::setLetterFeatures(CTextLetter* letter,
                                                   const LObj::CArray<CFeatureForClassifier>& features)
{
	LObj::CArray<int> ids;
	LObj::CArray<double> values;
	for (const CFeatureForClassifier& feature : features) {
		ids.Add(feature.FeatureID);
		values.Add(feature.Value);
	}
	setLetterFeatures(letter, ids, values);
}

// Copies the needed features into the letter. Contrast and gray level become -1 when their ids are
// missing, while the stroke width is written only if the measurement looks reliable.
void CTextOnNaturalScenesFinder::setLetterFeatures(CTextLetter* letter, const LObj::CArray<int>& ids,
                                                   const LObj::CArray<double>& values)
{
	LOBJ_CHECK(ids.Size() == values.Size());
	letter->MeanGrayLevel = -1;
	letter->Contrast = -1;
	// Leaves the target untouched when the id is absent and tells whether it was found.
	const auto valueOf = [&](int id, double& value) {
		const int index = ids.Find(id);
		if (index >= 0) {
			value = values[index];
		}
		return index >= 0;
	};
	valueOf(LF_Contrast, letter->Contrast);
	valueOf(LF_MeanGrayLevel, letter->MeanGrayLevel);
	double coverage = 0;
	if (valueOf(LF_StrokeCoverage, coverage)) {
		double width = 0;
		double deviation = 0;
		// A coverage feature without its width and deviation is an internal error.
		LOBJ_CHECK(valueOf(LF_StrokeWidth, width) && valueOf(LF_StrokeWidthDeviation, deviation));
		// The width counts only if the strokes cover more than half and vary little: with a width
		// of 6, a deviation of 2 is accepted and 3 is not. A refused width leaves the field as it
		// was, and a negative one is estimated later.
		if (coverage > 0.5 && deviation < width / 2) {
			letter->StrokeWidth = width;
			letter->StrokeWidthDeviation = deviation;
		}
	}
}

// A negative width means that none was set; an existing one is kept, so repeated calls do not
// estimate again.
void CTextOnNaturalScenesFinder::updateLetterFeaturesIfNeeded(CTextLetter* letter)
{
	if (letter->StrokeWidth < 0) {
		letter->StrokeWidth = CTextWordFragmentPropertiesCalculator::EstimateStrokeWidth(
		    letter->Region.Ptr(), letter->StrokeWidthDeviation);
	}
}

// Unites the text candidates in another scale; possibly text is left out, and without any text the
// result is an empty region.
LObj::CPtr<IRegion> CTextOnNaturalScenesFinder::mergeAllTextRegions(const CCandidates& candidates,
                                                                    const LObj::rational& scale)
{
	const LObj::CPtr<IRegion> merged = WordsBuilderHelpers::NewRegion();
	for (const LObj::CPtr<CTextLetter>& candidate : candidates) {
		if (candidate->Class != LC_Text) {
			continue;
		}
		const LObj::CPtr<IRegion> scaled = WordsBuilderHelpers::NewRegion();
		// Scaling works in place, so it is done on a copy and the candidate's own region keeps its
		// size.
		scaled->CopyFrom(candidate->Region.Ptr());
		scaled->Scale(scale, scale);
		merged->Union(scaled.Ptr());
	}
	return merged;
}

// Compares both ways with a play of 2 pixels, which absorbs the rounding of scaled outlines. What
// sticks out of the other's grown shape must stay under 5 % of the larger area: for areas of 1000
// and 900 the bound is 50, so 49 pixels pass and 50 do not. Testing both directions keeps a small
// region inside a large one from counting as equal.
bool CTextOnNaturalScenesFinder::areDifferentScaleRegionsTheSame(const IRegion* first, const IRegion* second)
{
	const LObj::CPtr<IRegion> grownFirst = first->Duplicate();
	grownFirst->Inflate(2, 2);
	const LObj::CPtr<IRegion> grownSecond = second->Duplicate();
	grownSecond->Inflate(2, 2);
	const LObj::CPtr<IRegion> firstOnly = first->Duplicate();
	firstOnly->Subtract(grownSecond.Ptr());
	const LObj::CPtr<IRegion> secondOnly = second->Duplicate();
	secondOnly->Subtract(grownFirst.Ptr());
	const int64_t tolerance =
	    std::llround(0.05 * static_cast<double>(std::max(first->GetArea(), second->GetArea())));
	return firstOnly->GetArea() < tolerance && secondOnly->GetArea() < tolerance;
}

} // namespace Image
