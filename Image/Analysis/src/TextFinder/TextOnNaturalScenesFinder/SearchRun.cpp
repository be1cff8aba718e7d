// The two searches of the finder: the full one from a photograph to word boxes, and the quick test
// for text around the image centre on fast binarisations.

#include "TextOnNaturalScenesFinder.h"

#include <ImageServicesFacades.h>
#include <LettersBuilder.h>
#include <RegionConvexHull.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

namespace Image {

using Cobalt::GeometryOld::CHomogeneousPoint;

namespace {

// Prepares the state for a search and runs its steps in order. Both searches handle light text by
// inverting the image and looking for dark letters again. The full one collects candidates, sorts
// them by the truncated rectangle when that is smaller than the image, builds words and turns them
// into the boxes left in TextRegions. The quick one counts text letters near the centre, widens
// the area if there are enough, and returns a rectangle around the letters or an empty one. Both
// write the same members, Params and the rectangles among them, so one object can run one search
// at a time.
int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}

// The gray or colour image's size, else the internal error.
LObj::CSize checkedSize(const IImage* image)
{
	LOBJ_CHECK(image != nullptr);
	const TImageFormat format = image->GetFormat();
	LOBJ_CHECK(format == IF_Gray || format == IF_Color);
	return LObj::CSize(image->GetImageInfo()->GetWidth(), image->GetImageInfo()->GetHeight());
}

// A rect of the share of the image's sides, centred.
LObj::CRect centralRect(const LObj::CSize& size, int width, int height)
{
	// For a 640 by 480 image and a size of 320 by 240 the corner is at 160, 120. An odd remainder
	// is halved downwards, which puts the rectangle half a pixel to the left or top.
	const int left = (size.cx - width) / 2;
	const int top = (size.cy - height) / 2;
	return LObj::CRect(left, top, left + width, top + height);
}

// The ends of the line through the point and the vanishing point inside the image, rounded; false
// when the line misses it.
bool clippedEnds(const LObj::CPoint& corner, const CHomogeneousPoint& point, const LObj::CRect& image,
                 LObj::CArray<LObj::CPoint>& ends)
{
	Cobalt::GeometryOld::CFLineSegment chord;
	const Cobalt::GeometryOld::CTwoDimensionalLine line =
	    Cobalt::GeometryOld::GetLineThroughTwoPoints(CHomogeneousPoint(CFPoint(corner.x, corner.y)), point);
	// On a miss nothing is appended, so the caller's list holds complete pairs of ends.
	if (!Cobalt::GeometryOld::FindIntersectionsWithRectangle(line, image, chord)) {
		return false;
	}
	ends.Add(LObj::CPoint(rounded(chord.start.x), rounded(chord.start.y)));
	ends.Add(LObj::CPoint(rounded(chord.end.x), rounded(chord.end.y)));
	return true;
}

bool meets(const LObj::CRect& first, const LObj::CRect& second)
{
	LObj::CRect common;
	return common.IntersectRect(first, second);
}

} // namespace

// Sets up the parameters, the classifiers and the objects kept between frames, then hands over to
// processImage. Only a downscale factor of 1 is accepted.
void CTextOnNaturalScenesFinder::ProcessImage(const IImage* image,
                                              const ITextOnNaturalScenesFinderParams* params,
                                              const ICoordinatesConverter* converter,
                                              const CFrameLowLevelObjects* previousFrameObjects)
{
	LOBJ_CHECK(params != nullptr);
	LOBJ_CHECK(params->GetDownscaleFactor() == 1);
	Params = params;
	loadClassifiers();
	PreviousFrameConverter = converter;
	PreviousFrameObjects = previousFrameObjects;
	const LObj::CSize size = checkedSize(image);
	// Components of a frame of another size are ignored, and the search runs as if there were no
	// previous frame.
	if (PreviousFrameObjects != nullptr && !(PreviousFrameObjects->GetFrameImageSize() == size)) {
		PreviousFrameObjects = nullptr;
	}
	// Checked after the size test, so the converter is required just when the previous frame's
	// components are really going to be used.
	LOBJ_CHECK(PreviousFrameObjects == nullptr || PreviousFrameConverter != nullptr);
	// A new object for each frame; processImage fills it with the components found, in the same
	// form as the previous frame's objects are read.
	CurrentFrameObjects = new CFrameLowLevelObjects(size);
	processImage(image);
}

void CTextOnNaturalScenesFinder::processImage(const IImage* image)
{
	const LObj::CSize size = checkedSize(image);
	LOBJ_CHECK(Params != nullptr);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	// Light letters are dark in the inverted image, so the search for dark letters serves both
	// kinds.
	const LObj::CPtr<IImage> inverted = InvertImage(gray.Ptr(), nullptr, nullptr);
	ImageRect = LObj::CRect(0, 0, size.cx, size.cy);
	// The rectangle starts as the whole image. Whether it is still so after the candidate search
	// decides between the two branches below.
	TruncatedRect = TextDetectionRect = ImageRect;
	// The results and grids of an earlier run are emptied here, before anything is added, so that
	// they cannot mix with those of this image.
	ReliableVanishingPoints.DeleteAll();
	TextRegions.DeleteAll();
	LettersQualityAnalysisResult = CLettersQualityAnalysisResult();
	DarkComponentsGrid.DeleteAll();
	LightComponentsGrid.DeleteAll();

	const int mode = Params->GetTextSearchMode();
	CCandidates darkCandidates;
	CCandidates lightCandidates;
	CComponents darkComponents;
	CComponents lightComponents;
	if (mode == ITextOnNaturalScenesFinderParams::TSM_DarkText ||
	    mode == ITextOnNaturalScenesFinderParams::TSM_DarkAndLightText) {
		// The earlier components are placed in the grid of their own polarity before the
		// candidates are searched for.
		if (PreviousFrameObjects != nullptr) {
			placePreviousFrameCachedComponentsToGrid(PreviousFrameObjects->GetDarkComponents(),
			                                         DarkComponentsGrid);
		}
		findAllDarkLetterCandidates(gray.Ptr(), darkCandidates, darkComponents, true);
		markPossiblyTextRegions(darkCandidates);
	}
	if (mode == ITextOnNaturalScenesFinderParams::TSM_LightText ||
	    mode == ITextOnNaturalScenesFinderParams::TSM_DarkAndLightText) {
		if (PreviousFrameObjects != nullptr) {
			placePreviousFrameCachedComponentsToGrid(PreviousFrameObjects->GetLightComponents(),
			                                         LightComponentsGrid);
		}
		findAllDarkLetterCandidates(inverted.Ptr(), lightCandidates, lightComponents, false);
		markPossiblyTextRegions(lightCandidates);
	}

	CLetters darkLetters;
	CLetters lightLetters;
	// With the whole image in use there is no outside, so the candidates just pass the garbage
	// filter. The lists of a polarity that was not searched are empty here.
	if (TruncatedRect == ImageRect) {
		filterOutGarbageComponentsAndCalcSupplData(darkCandidates, darkLetters);
		filterOutGarbageComponentsAndCalcSupplData(lightCandidates, lightLetters);
	} else {
		CCandidates darkOutside;
		CCandidates lightOutside;
		CLetters darkInside;
		CLetters lightInside;
		splitLettersInsideOutsideTruncatedRect(darkCandidates, darkInside, darkOutside);
		splitLettersInsideOutsideTruncatedRect(lightCandidates, lightInside, lightOutside);
		// In this mode the letters are built from their parts before the text direction is sought;
		// they are built again further down, once those from outside have joined.
		if (Params->GetIsCjkMode()) {
			buildLetters(darkInside);
			buildLetters(lightInside);
		}
		Cobalt::GeometryOld::CPolygon adjusted;
		Cobalt::GeometryOld::CPolygon extended;
		// The result is not needed here, because both polygons are set even when no direction is
		// found.
		findWordsDirectionAndAdjustedTruncatedArea(darkInside, lightInside, gray.Ptr(), adjusted, extended);
		TextDetectionRect.IntersectRect(Cobalt::GeometryOld::GetSurroundingRect(extended), ImageRect);
		// Candidates beyond the extended area are dropped first, so the classification that
		// follows does not have to deal with them.
		filterLettersOutsideExtendedArea(darkOutside, extended);
		filterLettersOutsideExtendedArea(lightOutside, extended);
		classifyConnectedComponents(darkOutside, DarkComponentsGrid, gray.Ptr(), adjusted, darkComponents);
		classifyConnectedComponents(lightOutside, LightComponentsGrid, inverted.Ptr(), adjusted,
		                            lightComponents);
		mergeLettersInsideOutside(darkInside, darkOutside, darkLetters);
		mergeLettersInsideOutside(lightInside, lightOutside, lightLetters);
	}
	if (Params->GetIsCjkMode()) {
		buildLetters(darkLetters);
		buildLetters(lightLetters);
	}
	// Stored after the classification of the outside candidates, which is also given these
	// component lists.
	CurrentFrameObjects->SetDarkComponents(darkComponents);
	CurrentFrameObjects->SetLightComponents(lightComponents);

	CFragments words;
	// The order matters from here on: buildWords also sets the reliable vanishing points used for
	// the dark areas below, and the fragments get their boxes before these are extracted.
	buildWords(darkLetters, lightLetters, gray.Ptr(), words);
	analyzeLettersSizesAndQuality(darkLetters, lightLetters, words, LettersQualityAnalysisResult);
	buildWordFragmentsBoundingBoxes(words);
	CBoxes boxes;
	CFragmentBoxes fragmentBoxes;
	extractWordsBoundingBoxes(words, boxes, fragmentBoxes);
	if (Params->GetTrustModelOfSmallDistortions()) {
		addDarkAreasConfirmedByVanishingPointModel(gray.Ptr(), boxes, fragmentBoxes);
	}
	// Comes after the dark areas have been added, so that the new words also compete with the
	// light ones they overlap.
	mergeNormalAndInvertedWordFragments(boxes);
	TextRegions = boxes;
}

void CTextOnNaturalScenesFinder::splitLettersInsideOutsideTruncatedRect(const CCandidates& candidates,
                                                                        CLetters& inside,
                                                                        CCandidates& outside) const
{
	CCandidates insideCandidates;
	// A candidate that crosses the border counts as outside. The inside ones are filtered at once,
	// the outside ones only in mergeLettersInsideOutside, after they have been classified.
	for (const LObj::CPtr<CTextLetter>& candidate : candidates) {
		(candidate->Region->LiesInRect(TruncatedRect) ? insideCandidates : outside).Add(candidate);
	}
	filterOutGarbageComponentsAndCalcSupplData(insideCandidates, inside);
}

// Draws lines from corners of the truncated rectangle towards the vanishing point and takes the
// hull of their ends at the image border, which gives a strip along the text. Without a direction
// it returns false, with the truncated rectangle as the adjusted area and the whole image as the
// extended one.
bool CTextOnNaturalScenesFinder::findWordsDirectionAndAdjustedTruncatedArea(
    const CLetters& darkLetters, const CLetters& lightLetters, const IImage* gray,
    Cobalt::GeometryOld::CPolygon& adjusted, Cobalt::GeometryOld::CPolygon& extended)
{
	CTextWordsBuilder builder(darkLetters, lightLetters, gray);
	CTextWordsBuilderParams params{ImageRect,
	                               TruncatedRect,
	                               CTextWordsBuilderParams::VPM_OnePoint,
	                               Params->GetIsCjkMode(),
	                               Params->GetOnlyHorizontalText(),
	                               Params->GetTrustModelOfSmallDistortions()};
	CHomogeneousPoint point;
	if (!builder.FindTextDirection(params, point)) {
		adjusted = makePolygon(TruncatedRect);
		extended = makePolygon(ImageRect);
		return false;
	}
	LObj::CArray<LObj::CRect> rects = {TruncatedRect};
	int64_t sizes = 0;
	int count = 0;
	for (const CLetters* letters : {&darkLetters, &lightLetters}) {
		for (const LObj::CPtr<const CTextLetter>& letter : *letters) {
			const LObj::CRect rect = letter->Region->GetBoundingRect();
			sizes += (rect.Width() + rect.Height()) / 2;
			count++;
			// Letters that reach beyond the truncated rectangle add their own rectangles, so that
			// the strip covers them too.
			if (!rect.IsRectEmpty() && (rect.left < TruncatedRect.left || rect.right > TruncatedRect.right ||
			                            rect.top < TruncatedRect.top || rect.bottom > TruncatedRect.bottom)) {
				rects.Add(rect);
			}
		}
	}
	// The mean letter size, rounded up: four letters with sizes adding up to 41 give 44 / 4 = 11.
	// Without letters it is 0, and the margin then depends on the rectangle alone.
	const int average = count == 0 ? 0 : static_cast<int>((sizes + count - 1) / count);
	// For a rectangle of 400 by 300 the first value is 35; with a mean letter size of 20 the
	// second is 40, so the margin is 40.
	const int margin =
	    std::max(rounded(0.1 * ((TruncatedRect.Width() + TruncatedRect.Height()) / 2)), 2 * average);
	LObj::CArray<LObj::CPoint> inner;
	LObj::CArray<LObj::CPoint> outer;
	for (const LObj::CRect& rect : rects) {
		// The right and bottom sides lie one past the last pixel, hence the minus one. These
		// corners are pixels of the image, so a line through one has to meet it, and a miss is an
		// error.
		for (const LObj::CPoint& corner :
		     {LObj::CPoint(rect.left, rect.top), LObj::CPoint(rect.right - 1, rect.top),
		      LObj::CPoint(rect.left, rect.bottom - 1), LObj::CPoint(rect.right - 1, rect.bottom - 1)}) {
			LOBJ_CHECK(clippedEnds(corner, point, ImageRect, inner));
		}
		for (const LObj::CPoint& corner : {LObj::CPoint(rect.left - margin, rect.top - margin),
		                                   LObj::CPoint(rect.right + margin, rect.top - margin),
		                                   LObj::CPoint(rect.left - margin, rect.bottom + margin),
		                                   LObj::CPoint(rect.right + margin, rect.bottom + margin)}) {
			// A corner moved out by the margin may lie beyond the image and its line may miss it;
			// such a corner simply adds no points.
			clippedEnds(corner, point, ImageRect, outer);
		}
	}
	// With the inner points included, the extended hull encloses the adjusted one even where lines
	// of the outer corners missed the image.
	outer.Add(inner);
	FindConvexHullUnorderedVertices(inner, adjusted);
	FindConvexHullUnorderedVertices(outer, extended);
	return true;
}

void CTextOnNaturalScenesFinder::filterLettersOutsideExtendedArea(
    CCandidates& candidates, const Cobalt::GeometryOld::CPolygon& area) const
{
	CCandidates kept;
	for (const LObj::CPtr<CTextLetter>& candidate : candidates) {
		if (isLetterInPolygon(candidate.Ptr(), area)) {
			kept.Add(candidate);
		}
	}
	candidates = kept;
}

void CTextOnNaturalScenesFinder::mergeLettersInsideOutside(const CLetters& inside, const CCandidates& outside,
                                                           CLetters& letters) const
{
	CLetters outsideLetters;
	// The outside candidates pass the same filter that the inside ones went through when they were
	// split off.
	filterOutGarbageComponentsAndCalcSupplData(outside, outsideLetters);
	letters = inside;
	letters.Add(outsideLetters);
}

void CTextOnNaturalScenesFinder::buildLetters(CLetters& letters) const
{
	CLetters built;
	// The result goes to a list of its own, as the builder works from the letters that are then
	// replaced.
	CLettersBuilder(letters).Build(built);
	letters = built;
}

// Builds the words from a seed rectangle in the middle of the image, and keeps the reliable
// vanishing points if the parameters trust the model of small distortions; otherwise their list
// ends up empty.
void CTextOnNaturalScenesFinder::buildWords(const CLetters& darkLetters, const CLetters& lightLetters,
                                            const IImage* gray, CFragments& words)
{
	CTextWordsBuilder builder(darkLetters, lightLetters, gray);
	const int width = ImageRect.Width();
	const int height = ImageRect.Height();
	// The seed takes its share of the image but is no larger than the truncated rectangle: an
	// image 1000 by 800 with a share of 0.5 and a truncated rectangle of 400 by 600 gives 400 by
	// 400.
	const int seedWidth = std::min(TruncatedRect.Width(), rounded(width * Params->GetSeedRectCoef()));
	const int seedHeight = std::min(TruncatedRect.Height(), rounded(height * Params->GetSeedRectCoef()));
	CTextWordsBuilderParams params{ImageRect,
	                               centralRect(ImageRect.Size(), seedWidth, seedHeight),
	                               CTextWordsBuilderParams::VPM_TwoPoints,
	                               Params->GetIsCjkMode(),
	                               Params->GetOnlyHorizontalText(),
	                               Params->GetTrustModelOfSmallDistortions()};
	builder.Build(params, words);
	ReliableVanishingPoints.DeleteAll();
	if (Params->GetTrustModelOfSmallDistortions()) {
		// Asked for after Build, on the same builder that has just made the words.
		builder.GetReliableVanishingPoints(ReliableVanishingPoints);
	}
}

// Sets up parameters of its own for the quick search, which take the place of any left from an
// earlier run. The share of the seed rectangle must lie between 0 and 1.
LObj::CRect CTextOnNaturalScenesFinder::IsThereTextOnImage(const IImage* image, double seedRectCoef)
{
	const LObj::CPtr<ITextOnNaturalScenesFinderParams> params =
	    LObj::CheckedCast<ITextOnNaturalScenesFinderParams>(
	        LObj::DoCreateObject(L"Image.TextOnNaturalScenesFinderParams", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(params != nullptr);
	params->SetSegmentationMethod(ITextOnNaturalScenesFinderParams::SM_FastBinarization);
	params->SetTextSearchMode(ITextOnNaturalScenesFinderParams::TSM_DarkAndLightText);
	params->SetCjkMode(false);
	params->SetMaxLettersInCentralArea(80);
	params->SetOmitNormalizedImages(true);
	params->SetOnlyHorizontalText(false);
	LOBJ_CHECK(seedRectCoef >= 0 && seedRectCoef <= 1);
	params->SetSeedRectCoef(seedRectCoef);
	params->SetDownscaleFactor(1);
	params->SetClipRegion(nullptr);
	Params = params.Ptr();
	LOBJ_CHECK(!Params->GetUseOldRegionsClassifier());
	loadClassifiers();
	return isThereTextOnImage(image);
}

// Works in two stages: candidates are first sought around the seed rectangle, and the area is
// widened and classified further only if at least two of them are text there.
LObj::CRect CTextOnNaturalScenesFinder::isThereTextOnImage(const IImage* image)
{
	const LObj::CSize size = checkedSize(image);
	const LObj::CPtr<IImage> gray = ConvertToGrayImage(image, nullptr);
	const LObj::CPtr<IImage> inverted = InvertImage(gray.Ptr(), nullptr, nullptr);
	const LObj::CPtr<IImage> bw = BinarizeFast(gray.Ptr(), nullptr);
	const LObj::CPtr<IImage> invertedBw = InvertImage(bw.Ptr(), nullptr, nullptr);
	ImageRect = LObj::CRect(0, 0, size.cx, size.cy);
	const LObj::CRect seed = centralRect(size, rounded(size.cx * Params->GetSeedRectCoef()),
	                                     rounded(size.cy * Params->GetSeedRectCoef()));
	TruncatedRect = seed;
	CCandidates dark;
	CCandidates light;
	CComponents darkComponents;
	CComponents lightComponents;
	findDarkLetterCandidatesInRect(gray.Ptr(), bw.Ptr(), dark, darkComponents, true);
	findDarkLetterCandidatesInRect(inverted.Ptr(), invertedBw.Ptr(), light, lightComponents, false);
	TextDetectionRect = TruncatedRect;
	int inSeed = 0;
	CRegions regions;
	for (const CCandidates* candidates : {&dark, &light}) {
		for (const LObj::CPtr<CTextLetter>& candidate : *candidates) {
			// Counts the candidates already classed as text whose bounding rectangle meets the
			// seed. The regions of all candidates are collected, whatever their class, for
			// adjusting the rectangle afterwards.
			inSeed +=
			    candidate->Class == LC_Text && meets(candidate->Region->GetBoundingRect(), seed) ? 1 : 0;
			regions.Add(candidate->Region);
		}
	}
	// A single letter is not enough to speak of text, and the return here saves the second
	// classification.
	if (inSeed < 2) {
		return LObj::CRect();
	}
	// Put back to the whole image first, so that the adjustment does not start from the small
	// rectangle of the first stage.
	TruncatedRect = ImageRect;
	adjustTruncatedRect(regions);
	classifyConnectedComponents(dark, DarkComponentsGrid, gray.Ptr(), makePolygon(TruncatedRect),
	                            darkComponents);
	classifyConnectedComponents(light, LightComponentsGrid, inverted.Ptr(), makePolygon(TruncatedRect),
	                            lightComponents);
	TextDetectionRect = TruncatedRect;
	markPossiblyTextRegions(dark);
	markPossiblyTextRegions(light);
	CLetters darkLetters;
	CLetters lightLetters;
	for (const auto& [candidates, letters] :
	     {std::pair{&dark, &darkLetters}, std::pair{&light, &lightLetters}}) {
		for (const LObj::CPtr<CTextLetter>& candidate : *candidates) {
			if (candidate->Class == LC_Text || candidate->Class == LC_PossiblyText) {
				letters->Add(LObj::CPtr<const CTextLetter>(candidate.Ptr()));
			}
		}
	}
	return analyzeLettersAndFindText(darkLetters, lightLetters, seed);
}

// Keeps the text letters of both polarities that fit a common size and lie densely, and returns
// the rectangle around them if at least two meet the given one. In every other case the result is
// an empty rectangle.
LObj::CRect CTextOnNaturalScenesFinder::analyzeLettersAndFindText(const CLetters& darkLetters,
                                                                  const CLetters& lightLetters,
                                                                  const LObj::CRect& rect) const
{
	CLetters text;
	for (const CLetters* letters : {&darkLetters, &lightLetters}) {
		for (const LObj::CPtr<const CTextLetter>& letter : *letters) {
			// Letters that are only possibly text are passed in as well, but neither the size
			// estimate nor the result takes them into account.
			if (letter->Class == LC_Text) {
				text.Add(letter);
			}
		}
	}
	bool stuck = false;
	const int size = estimateLettersSizesFromLetters(text, false, stuck);
	// Without an estimate of the letter size the limits below have no meaning, so the answer is no
	// text.
	if (size == -1) {
		return LObj::CRect();
	}
	CLetters sized;
	for (const LObj::CPtr<const CTextLetter>& letter : text) {
		const LObj::CRect box = letter->Region->GetBoundingRect();
		// For a size of 40 the shorter side must be at least 14 and the longer at least 20, which
		// removes specks as well as thin strokes such as 5 by 40.
		if (std::min(box.Width(), box.Height()) >= 0.35 * size &&
		    std::max(box.Width(), box.Height()) >= 0.5 * size) {
			sized.Add(letter);
		}
	}
	CLetters dense;
	filterOutNonDenseLetters(sized, size, dense);
	if (dense.Size() < 2) {
		return LObj::CRect();
	}
	LObj::CRect united;
	int meeting = 0;
	for (const LObj::CPtr<const CTextLetter>& letter : dense) {
		const LObj::CRect box = letter->Region->GetBoundingRect();
		united.UnionRect(united, box);
		meeting += meets(box, rect) ? 1 : 0;
	}
	// The rectangle covers all the dense letters, not just those that meet the given one, so it
	// may reach well beyond the seed.
	return meeting >= 2 ? united : LObj::CRect();
}

} // namespace Image
