/*
 * Forwards calls from tests to the separate stages of the scene-text finder and lets tests set and
 * read the state those stages share. A test wraps its own finder, calls Begin with parameters and
 * an image size, puts classifiers in place through SetClassifiers or LoadClassifiers, and runs the
 * stages one at a time, handing the candidates, letters, fragments or boxes of one to the next.
 * Instance methods work on the wrapped finder, while the static ones need no finder object. Two
 * stub classifiers give constant answers, so a stage can be tested without trained patterns.
 */
#pragma once
// The scene-text finder's stages for its tests, with classifiers that answer by a rule.

#include <TextOnNaturalScenesFinder.h>
#include <TextOnNaturalScenesFinderParams.h>

#include <KelpML/Classic/Model.h>

namespace Image {

// Holds nothing but the reference, so a temporary works as well as a named object. The methods are
// const and still change the finder, because constness of the wrapper does not reach through a
// reference member.
class CTextOnNaturalScenesFinderTestAccess
{
public:
	using CCandidates = CTextOnNaturalScenesFinder::CCandidates;
	using CLetters = CTextOnNaturalScenesFinder::CLetters;
	using CRegions = CTextOnNaturalScenesFinder::CRegions;
	using CComponents = CTextOnNaturalScenesFinder::CComponents;
	using CComponentsGrid = CTextOnNaturalScenesFinder::CComponentsGrid;
	using CDescription = CTextOnNaturalScenesFinder::CDescription;
	using CHistogram = CTextOnNaturalScenesFinder::CHistogram;

	// Not owned: the finder must outlive this object.
	CTextOnNaturalScenesFinder& Finder;

	explicit CTextOnNaturalScenesFinderTestAccess(CTextOnNaturalScenesFinder& finder) : Finder(finder) {}

	// The state a search sets up for the image size.
	void Begin(const ITextOnNaturalScenesFinderParams* params, const LObj::CSize& size) const
	{
		Finder.Params = params;
		// All three rectangles start as the whole image: for a size of 480 by 360 each is (0, 0,
		// 480, 360). A finder reused for another image needs Begin again, or it keeps the old
		// bounds.
		Finder.ImageRect = LObj::CRect(0, 0, size.cx, size.cy);
		Finder.TruncatedRect = Finder.ImageRect;
		Finder.TextDetectionRect = Finder.ImageRect;
	}
	void SetClassifiers(const CClassifierWrapper* components, const IBinaryClassifier* regions) const
	{
		// Both fields are overwritten by each call; to change one and keep the other, pass the
		// current value back in.
		Finder.ComponentsClassifier = components;
		Finder.RegionsClassifier = regions;
	}
	// Takes the finder's own loading path, in contrast to SetClassifiers. The parameters decide
	// which classifier is loaded, so Begin must come first.
	void LoadClassifiers() const { Finder.loadClassifiers(); }
	const CClassifierWrapper* ComponentsClassifier() const { return Finder.ComponentsClassifier.Ptr(); }
	const IBinaryClassifier* RegionsClassifier() const { return Finder.RegionsClassifier.Ptr(); }
	// Sets the objects and the converter in one call, so that the objects of one frame are not
	// left with the converter of another.
	void SetPreviousFrame(const CFrameLowLevelObjects* objects, const ICoordinatesConverter* converter) const
	{
		Finder.PreviousFrameObjects = objects;
		Finder.PreviousFrameConverter = converter;
	}
	// A writable reference into the finder: a test can set the rectangle by hand or read what
	// AdjustTruncatedRect made of it.
	LObj::CRect& TruncatedRect() const { return Finder.TruncatedRect; }
	// Writable as well. Begin does not reset this grid, so on a reused finder its content stays
	// until a stage or the test replaces it.
	CComponentsGrid& DarkGrid() const { return Finder.DarkComponentsGrid; }

	void AdjustTruncatedRect(const CRegions& regions) const { Finder.adjustTruncatedRect(regions); }
	// For light text the caller passes the inverted image with dark = false: the shapes sought are
	// dark in either case, and the flag tells which polarity they have in the scene.
	void FindCandidates(const IImage* image, CCandidates& candidates, CComponents& components,
	                    bool dark) const
	{
		Finder.findAllDarkLetterCandidates(image, candidates, components, dark);
	}
	void FindCandidatesInRect(const IImage* image, const IImage* bw, CCandidates& candidates,
	                          CComponents& components, bool dark) const
	{
		Finder.findDarkLetterCandidatesInRect(image, bw, candidates, components, dark);
	}
	void Mser(const IImage* image, CRegions& regions) const
	{
		Finder.findConnectedComponentsUsingMSER(image, regions);
	}
	void Clip(CRegions& regions, const IRegion* clip) const
	{
		Finder.filterConnectedComponentsByClipRegion(regions, clip);
	}
	void Classify(CCandidates& candidates, const CComponentsGrid& grid, const IImage* image,
	              const LObj::CRect& rect, CComponents& components) const
	{
		// The stage takes a polygon, so the rectangle is converted first.
		Finder.classifyConnectedComponents(candidates, grid, image,
		                                   CTextOnNaturalScenesFinder::makePolygon(rect), components);
	}
	void MarkPossiblyText(CCandidates& candidates) const { Finder.markPossiblyTextRegions(candidates); }
	void BuildLetters(CLetters& letters) const { Finder.buildLetters(letters); }
	// Last step of the chain FindCandidates, MarkPossiblyText, Letters. The candidates stay as
	// they are; the letters come back with their supplementary data filled in.
	void Letters(const CCandidates& candidates, CLetters& letters) const
	{
		Finder.filterOutGarbageComponentsAndCalcSupplData(candidates, letters);
	}
	static bool SameAtScales(const IRegion* a, const IRegion* b)
	{
		return CTextOnNaturalScenesFinder::areDifferentScaleRegionsTheSame(a, b);
	}
	static LObj::CPtr<IRegion> MergeText(const CCandidates& candidates, const LObj::rational& scale)
	{
		return CTextOnNaturalScenesFinder::mergeAllTextRegions(candidates, scale);
	}

	// Word boxes.
	using CFragments = CTextOnNaturalScenesFinder::CFragments;
	using CBoxes = CTextOnNaturalScenesFinder::CBoxes;
	using CFragmentBoxes = CTextOnNaturalScenesFinder::CFragmentBoxes;
	// A writable reference, so a test can plant vanishing points before BuildBoxes, which
	// re-points their words to the fragments that carry boxes.
	LObj::CArray<CWordsAssignedToVanishingPoint>& ReliableVanishingPoints() const
	{
		return Finder.ReliableVanishingPoints;
	}
	static void ShortEdges(const CTextWordFragment* fragment, Cobalt::GeometryOld::CTwoDimensionalLine& first,
	                       Cobalt::GeometryOld::CTwoDimensionalLine& second)
	{
		CTextOnNaturalScenesFinder::findShortEdgesDirection(fragment, first, second);
	}
	// Changes the given fragment in place, whereas BuildBoxes leaves the original fragments alone
	// and puts copies with boxes into the array.
	void BuildBox(CTextWordFragment* fragment) const { Finder.buildWordFragmentBoundingBox(fragment); }
	void BuildBoxes(CFragments& fragments) const { Finder.buildWordFragmentsBoundingBoxes(fragments); }
	// The map is keyed by fragment pointer, so look up the very fragments passed here: after
	// BuildBoxes those are the copies, not the originals.
	void ExtractBoxes(const CFragments& fragments, CBoxes& boxes, CFragmentBoxes& map) const
	{
		Finder.extractWordsBoundingBoxes(fragments, boxes, map);
	}
	// The values must not be empty. A preferred index outside the array, such as -1, is accepted
	// and simply does not win.
	static int SmallestIndex(const LObj::CArray<double>& values, double tolerance, int preferred)
	{
		return CTextOnNaturalScenesFinder::findSmallestProjectionIndex(values, tolerance, preferred);
	}
	// Replaces the base lines of the given box by lines derived from its Quadrangle, which must
	// therefore be set before the call.
	static void BaseLinesFromBox(CTextWordBoundingBox* box)
	{
		CTextOnNaturalScenesFinder::buildBaseLinesFromBoundingBox(box);
	}
	bool LetterInPolygon(const CTextLetter* letter, const Cobalt::GeometryOld::CPolygon& polygon) const
	{
		return Finder.isLetterInPolygon(letter, polygon);
	}
	// The overloads return different types: the argument decides whether the ends are those of a
	// fragment or of a box.
	static CTextOnNaturalScenesFinder::CWordEndPoints EndPoints(const CTextWordFragment* fragment)
	{
		return CTextOnNaturalScenesFinder::getWordEndPoints(fragment);
	}
	static CTextOnNaturalScenesFinder::CWordBoxEndPoints EndPoints(const CTextWordBoundingBox* box)
	{
		return CTextOnNaturalScenesFinder::getWordEndPoints(box);
	}

	// Letter sizes.
	void Analyze(const CLetters& dark, const CLetters& light, const CFragments& words,
	             CTextOnNaturalScenesFinder::CLettersQualityAnalysisResult& result) const
	{
		Finder.analyzeLettersSizesAndQuality(dark, light, words, result);
	}
	int FromWords(const CFragments& words, bool& stuck) const
	{
		return Finder.estimateLettersSizesFromWords(words, stuck);
	}
	int FromLetters(const CLetters& letters, bool oriented, bool& stuck) const
	{
		return Finder.estimateLettersSizesFromLetters(letters, oriented, stuck);
	}
	static LObj::CSize BoxSize(const CTextLetter* letter, bool oriented)
	{
		return CTextOnNaturalScenesFinder::getLetterBoundingBoxSize(letter, oriented);
	}
	static int LetterSize(const LObj::CSize& box, int area)
	{
		return CTextOnNaturalScenesFinder::estimateLetterSize(box, area);
	}
	static int StuckCount(const LObj::CSize& box, int area, int size)
	{
		return CTextOnNaturalScenesFinder::estimateNumberOfStuckTogetherLetters(box, area, size);
	}
	void FilterDense(const CLetters& letters, int minSize, CLetters& dense) const
	{
		Finder.filterOutNonDenseLetters(letters, minSize, dense);
	}

	// Revising the word boxes.
	using CBoxRegions = CTextOnNaturalScenesFinder::CBoxRegions;
	using CBoxSet = CTextOnNaturalScenesFinder::CBoxSet;
	static int TextHeight(const CBoxes& boxes, int& maxHeight)
	{
		return CTextOnNaturalScenesFinder::getTextHeight(boxes, maxHeight);
	}
	static int StatisticsCellSize(int textHeight)
	{
		return CTextOnNaturalScenesFinder::getStatisticsCellSize(textHeight);
	}
	bool ShapeTest(const IRegion* region, const Cobalt::GeometryOld::CHomogeneousPoint& point, int textHeight,
	               int maxHeight, CTextWordBoundingBox* box) const
	{
		return Finder.isRegionConsistentWithVanishingPoint(region, point, textHeight, maxHeight, box);
	}
	static void WordsRegions(const CBoxes& boxes, CBoxRegions& regions)
	{
		CTextOnNaturalScenesFinder::buildWordsRegions(boxes, regions);
	}
	static LObj::CPtr<IRegion> MergeRegions(const CBoxes& boxes, const CBoxRegions& regions)
	{
		return CTextOnNaturalScenesFinder::mergeWordsRegions(boxes, regions);
	}
	// The word lists are const here, so the outcome comes back in removed and added, and the
	// caller applies it to its own list.
	void MergeAdditional(const CBoxes& words, const CBoxes& additional, const CBoxRegions& regions,
	                     const IRegion* all, const Cobalt::GeometryOld::CHomogeneousPoint& point,
	                     CBoxSet& removed, CBoxes& added) const
	{
		Finder.mergeAdditionalWords(words, additional, regions, all, point, removed, added);
	}
	// Edits the one list in place, in contrast to MergeAdditional.
	static void MergeDarkAndLight(CBoxes& boxes)
	{
		CTextOnNaturalScenesFinder::mergeNormalAndInvertedWordFragments(boxes);
	}
	// Pass the boxes and the map from the same ExtractBoxes call, since the map points at those
	// very box objects.
	void AddDarkAreas(const IImage* gray, CBoxes& boxes, const CFragmentBoxes& fragmentBoxes) const
	{
		Finder.addDarkAreasConfirmedByVanishingPointModel(gray, boxes, fragmentBoxes);
	}

	// The frame cache and the grid statistics.
	void PlaceInGrid(const CComponents& components, CComponentsGrid& grid) const
	{
		Finder.placePreviousFrameCachedComponentsToGrid(components, grid);
	}
	bool Match(const CDescription& candidate, const CDescription& cached) const
	{
		return Finder.doRegionsMatch(candidate, cached);
	}
	static void SpreadOf(const CHistogram& histogram, CGridCellStatistics& cell)
	{
		CTextOnNaturalScenesFinder::calcStatisticsFromHisto(histogram, cell);
	}
	int Average(const LObj::CArray<CGridCellStatistics>& values) const
	{
		return Finder.calcAverageStatistics(values);
	}
	// The grid filled here is what Areas takes as input.
	void Statistics(const IImage* image, const IRegion* dark, const IRegion* light,
	                CImageStatisticsInGrid& grid) const
	{
		Finder.calcStatisticsInGrid(image, dark, light, grid);
	}
	void Areas(const CImageStatisticsInGrid& grid, LObj::CArray<LObj::CPtr<IRegion>>& areas) const
	{
		Finder.classifyAreasByStatistics(grid, areas);
	}
};

// Answers one fixed class of three, whatever the features.
class CFixedAnswerModel : public KelpML::IModel
{
public:
	// Must stay within 0 to 2, since GetClassCount announces three classes.
	int Answer = 0;

	int GetClassCount() const override { return 3; }
	bool Classify(const KelpML::CFloatVectorDesc& /*data*/,
	              KelpML::CClassificationResult& result) const override
	{
		// Only the preferred class is written; other members of the result keep what the caller
		// put there.
		result.PreferredClass = Answer;
		return true;
	}
};

// Scores every list the same.
class CFixedScoreClassifier : public IBinaryClassifier
{
public:
	// Read anew at each Classify, so a test can change it between calls and keep the same
	// classifier object.
	double Score = 0;

	double Classify(const LObj::CArray<CFeatureForClassifier>& /*features*/) const override { return Score; }
};

} // namespace Image
