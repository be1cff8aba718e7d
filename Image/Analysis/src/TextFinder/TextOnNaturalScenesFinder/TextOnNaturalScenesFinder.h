#pragma once
// The classical scene-text finder: words on a photograph without a neural network. Letter candidates
// of both polarities (maximally stable extremal regions or the connected areas of a fast
// binarisation) are classified by a trained classifier around the image centre first, grown into
// words by the words builder and turned into word boxes with a rectifying transform each.
//
// A plain object for one thread, made on its caller's stack. The classifiers are loaded once from
// the patterns manager. The classified components of a call can be handed to the next call with a
// converter between the two frames, so that components found again keep their class.

#include "FrameLowLevelObjects.h"
#include "ImageStatisticsInGrid.h"

#include <ClassifierWrapper.h>
#include <TextOnNaturalScenesFinderParams.h>
#include <TextWordFragment.h>
#include <TextWordsBuilder.h>

#include <Cobalt.GeometryPrimitives.h>
#include <Image/BinaryClassifierPattern.h>
#include <Image/CoordinatesConverters.h>
#include <Image/FeatureForClassifier.h>
#include <Image/Image.h>
#include <Image/Region.h>
#include <Image/TextOnNaturalScenesFinderParams.h>
#include <Image/TransformerParams.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Matrix.h>
#include <LObj/Rational.h>
#include <LObj/Values.h>

namespace Image {

class CTextOnNaturalScenesFinder
{
public:
	struct CLettersQualityAnalysisResult
	{
		// -1 when unknown.
		int LetterSize = -1;
		bool HasStuckTogetherLetters = false;
		bool IsWordsLetterSizeMuchLarger = false;
	};

	// The letters' hull points lie at least this far inside every edge of a word box.
	static constexpr double WordBoxMargin = 5;

	CTextOnNaturalScenesFinder() = default;
	CTextOnNaturalScenesFinder(const CTextOnNaturalScenesFinder&) = delete;
	CTextOnNaturalScenesFinder& operator=(const CTextOnNaturalScenesFinder&) = delete;

	// The full search: word boxes of both polarities (as the parameters ask), the letter-quality result
	// and, for the next frame, the classified components. The previous frame's components (with the
	// converter from that frame to this one) spare classifying components found again; of another
	// size they are ignored. Null parameters or a downscale factor other than 1 are the internal error.
	void ProcessImage(const IImage* image, const ITextOnNaturalScenesFinderParams* params,
	                  const ICoordinatesConverter* converter,
	                  const CFrameLowLevelObjects* previousFrameObjects);
	// The union rect of the text letters around the image centre, found on fast binarisations; the
	// empty rect when there is no text there.
	LObj::CRect IsThereTextOnImage(const IImage* image, double seedRectCoef);

	void GetTextRegions(LObj::CArray<LObj::CPtr<const CTextWordBoundingBox>>& regions) const
	{
		regions = TextRegions;
	}
	LObj::CRect GetTextDetectionRect() const { return TextDetectionRect; }
	// The classified components of the last run, for the next frame; before any run the internal
	// error.
	LObj::CPtr<const CFrameLowLevelObjects> GetLowLevelObjects() const;
	CLettersQualityAnalysisResult GetLettersQualityAnalysisResult() const
	{
		return LettersQualityAnalysisResult;
	}
	// The projective transform that maps the box onto an upright rectangle (a vertical word onto a tall
	// one), with its output size and the engine's white as fill.
	static LObj::CPtr<IProjectiveTransformationParams>
	GetNormalizationProjectiveTransform(const CTextWordBoundingBox* box, bool& isVertical);
	// The components that the candidate stage classifies on an image of one polarity (letters darker
	// than their surround), before any clip region: the segmentation's regions that are neither too
	// large nor too small to be letters. What the classifiers learn from.
	static void FindClassifiableComponents(const IImage* image,
	                                       ITextOnNaturalScenesFinderParams::TSegmentationMethod method,
	                                       LObj::CArray<LObj::CPtr<const IRegion>>& components);

	// One letter's hull in a word's frame: the along coordinates rounded and times 1000, the across
	// ones rounded, in hull order.
	struct CLetterBoundaryPreprocessed
	{
		LObj::CArray<int> ScaledAlong;
		LObj::CArray<int> Across;
	};
	// The end points of a word's middle line and their distances to the middle of its lower lines.
	struct CWordEndPoints
	{
		CFPoint Ends[2];
		double EndsHeight = 0;
	};
	// With the box's edges that the middle line crosses, both running from the same side.
	struct CWordBoxEndPoints : CWordEndPoints
	{
		Cobalt::GeometryOld::CFLineSegment CrossedEdges[2];
	};

private:
	friend class CTextOnNaturalScenesFinderTestAccess;

	using CCandidates = LObj::CArray<LObj::CPtr<CTextLetter>>;
	using CLetters = LObj::CArray<LObj::CPtr<const CTextLetter>>;
	using CRegions = LObj::CArray<LObj::CPtr<const IRegion>>;
	using CComponent = CFrameLowLevelObjects::CClassifiedConnectedComponent;
	using CComponents = CFrameLowLevelObjects::CComponents;
	using CDescription = CFrameLowLevelObjects::CRegionGeometricDescription;
	// The previous frame's components by the key of their 20-pixel cells.
	using CComponentsGrid = LObj::CMap<int, CComponents>;
	using CHistogram = LObj::CVector<int, 256>;
	using CFragments = LObj::CArray<LObj::CPtr<const CTextWordFragment>>;
	using CBoxes = LObj::CArray<LObj::CPtr<const CTextWordBoundingBox>>;
	using CFragmentBoxes = LObj::CMap<const CTextWordFragment*, const CTextWordBoundingBox*>;
	using CLetterBoundaries = LObj::CArray<const CLetterBoundaryPreprocessed*>;
	using CBoxRegions = LObj::CMap<const CTextWordBoundingBox*, LObj::CPtr<const IRegion>>;
	using CBoxSet = LObj::CHashTable<const CTextWordBoundingBox*>;

	LObj::CPtr<const IBinaryClassifier> RegionsClassifier;
	LObj::CPtr<const CClassifierWrapper> ComponentsClassifier;
	LObj::CPtr<const ITextOnNaturalScenesFinderParams> Params;
	// From the previous frame (untransformed side) to this one (transformed side).
	LObj::CPtr<const ICoordinatesConverter> PreviousFrameConverter;
	LObj::CPtr<const CFrameLowLevelObjects> PreviousFrameObjects;
	LObj::CPtr<CFrameLowLevelObjects> CurrentFrameObjects;
	CComponentsGrid DarkComponentsGrid;
	CComponentsGrid LightComponentsGrid;
	LObj::CArray<CWordsAssignedToVanishingPoint> ReliableVanishingPoints;
	LObj::CArray<LObj::CPtr<const CTextWordBoundingBox>> TextRegions;
	CLettersQualityAnalysisResult LettersQualityAnalysisResult;
	LObj::CRect TextDetectionRect;
	LObj::CRect ImageRect;
	// Where candidates are classified first: the image unless shrunk around its centre.
	LObj::CRect TruncatedRect;

	// The classifier the parameters ask for, loaded once.
	void loadClassifiers();

	// The search run.
	void processImage(const IImage* image);
	// The letters of the candidates lying in the central rectangle, and the other candidates.
	void splitLettersInsideOutsideTruncatedRect(const CCandidates& candidates, CLetters& inside,
	                                            CCandidates& outside) const;
	// From the text direction of the central letters: the central area widened along it, and a wider
	// area around it; the central rectangle and the image without a direction.
	bool findWordsDirectionAndAdjustedTruncatedArea(const CLetters& darkLetters, const CLetters& lightLetters,
	                                                const IImage* gray,
	                                                Cobalt::GeometryOld::CPolygon& adjusted,
	                                                Cobalt::GeometryOld::CPolygon& extended);
	void filterLettersOutsideExtendedArea(CCandidates& candidates,
	                                      const Cobalt::GeometryOld::CPolygon& area) const;
	void mergeLettersInsideOutside(const CLetters& inside, const CCandidates& outside,
	                               CLetters& letters) const;
	// Parts of one letter joined (CJK text).
	void buildLetters(CLetters& letters) const;
	void buildWords(const CLetters& darkLetters, const CLetters& lightLetters, const IImage* gray,
	                CFragments& words);
	LObj::CRect isThereTextOnImage(const IImage* image);
	LObj::CRect analyzeLettersAndFindText(const CLetters& darkLetters, const CLetters& lightLetters,
	                                      const LObj::CRect& rect) const;

	// Revising the word boxes.
	void addDarkAreasConfirmedByVanishingPointModel(const IImage* gray, CBoxes& boxes,
	                                                const CFragmentBoxes& fragmentBoxes) const;
	static void mergeNormalAndInvertedWordFragments(CBoxes& boxes);
	static void getWordsRegions(const CBoxes& boxes, IRegion* darkWords, IRegion* lightWords);
	// The median of the rounded letter heights (the upper one of two), and the largest.
	static int getTextHeight(const CBoxes& boxes, int& maxHeight);
	// The cells of the dark areas' statistics: two fifths of the text height, at least 8.
	static int getStatisticsCellSize(int textHeight);
	static void buildWordsRegions(const CBoxes& boxes, CBoxRegions& regions);
	static LObj::CPtr<IRegion> mergeWordsRegions(const CBoxes& boxes, const CBoxRegions& regions);
	static CFPoint getCenterPoint(const Cobalt::GeometryOld::CQuadrangle& quadrangle);
	static CFRect
	getSurroundingRectInRotatedFrame(const Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation& frame,
	                                 const Cobalt::GeometryOld::CQuadrangle& quadrangle);
	void findRegionsConfirmedByVanishingPoint(const LObj::CArray<LObj::CPtr<IRegion>>& areas,
	                                          const Cobalt::GeometryOld::CHomogeneousPoint& point,
	                                          int textHeight, int maxHeight, CBoxes& boxes) const;
	bool isRegionConsistentWithVanishingPoint(const IRegion* region,
	                                          const Cobalt::GeometryOld::CHomogeneousPoint& point,
	                                          int textHeight, int maxHeight, CTextWordBoundingBox* box) const;
	void mergeAdditionalWords(const CBoxes& words, const CBoxes& additional, const CBoxRegions& wordsRegions,
	                          const IRegion* allWords, const Cobalt::GeometryOld::CHomogeneousPoint& point,
	                          CBoxSet& removed, CBoxes& added) const;
	bool shouldMergeWords(const CTextWordBoundingBox* word, const CTextWordBoundingBox* additional,
	                      const Cobalt::GeometryOld::CHomogeneousPoint& point, bool& addAsSeparateWord) const;
	LObj::CPtr<const CTextWordBoundingBox>
	mergeWords(const CBoxes& additional, const CBoxes& words,
	           const Cobalt::GeometryOld::CHomogeneousPoint& point) const;

	// The central rectangle and polygons.
	void adjustTruncatedRect(const CRegions& components);
	static Cobalt::GeometryOld::CPolygon makePolygon(const LObj::CRect& rect);

	// Letter candidates and their classification.
	void findAllDarkLetterCandidates(const IImage* image, CCandidates& candidates, CComponents& components,
	                                 bool isDark);
	void findDarkLetterCandidatesInRect(const IImage* image, const IImage* bwImage, CCandidates& candidates,
	                                    CComponents& components, bool isDark);
	// New candidates of the regions, classified inside the central rectangle, which they may shrink.
	void classifyNewCandidates(const IImage* image, const CRegions& regions, CCandidates& candidates,
	                           CComponents& components, bool isDark);
	void findDarkLetterCandidates(const IImage* image, CCandidates& candidates, CComponents& components,
	                              bool isDark);
	// Appends the MSERs of the inverted image.
	static void findConnectedComponentsUsingMSER(const IImage* image, CRegions& regions);
	static void findConnectedComponentsUsingBinarization(const IImage* image, CRegions& regions);
	static void findConnectedComponents(const IImage* image,
	                                    ITextOnNaturalScenesFinderParams::TSegmentationMethod method,
	                                    CRegions& regions);
	// Keeps the regions whose bounding rect the clip region covers by more than three quarters.
	void filterConnectedComponentsByClipRegion(CRegions& regions, const IRegion* clipRegion) const;
	static bool isAprioryNotLetter(const IRegion* region);
	void classifyConnectedComponents(CCandidates& candidates, const CComponentsGrid& grid,
	                                 const IImage* image, const Cobalt::GeometryOld::CPolygon& polygon,
	                                 CComponents& components) const;
	void additionallyClassifyLetterCandidates(CCandidates& candidates, const CComponentsGrid& grid,
	                                          const IImage* image,
	                                          const Cobalt::GeometryOld::CPolygon& polygon,
	                                          CComponents& components) const;
	// Candidates not text whose size matches the text letters' become possibly text.
	void markPossiblyTextRegions(CCandidates& candidates) const;
	// The text and possibly-text candidates with their enclosed parts, stroke widths and
	// supplementary data.
	void filterOutGarbageComponentsAndCalcSupplData(const CCandidates& candidates, CLetters& letters) const;
	static void setLetterFeatures(CTextLetter* letter, const LObj::CArray<CFeatureForClassifier>& features);
	static void setLetterFeatures(CTextLetter* letter, const LObj::CArray<int>& ids,
	                              const LObj::CArray<double>& values);
	static void updateLetterFeaturesIfNeeded(CTextLetter* letter);
	static LObj::CPtr<IRegion> mergeAllTextRegions(const CCandidates& candidates,
	                                               const LObj::rational& scale);
	static bool areDifferentScaleRegionsTheSame(const IRegion* first, const IRegion* second);

	// The frame cache.
	void placePreviousFrameCachedComponentsToGrid(const CComponents& components, CComponentsGrid& grid) const;
	bool doRegionsMatch(const CDescription& candidate, const CDescription& cached) const;
	// The grid key of the previous frame's cell under the point.
	int previousFrameCellKey(int x, int y) const;

	// Word boxes.
	void buildWordFragmentsBoundingBoxes(CFragments& fragments);
	void buildWordFragmentBoundingBox(CTextWordFragment* fragment) const;
	// Lines through the centre along the letters' slant at the word's start and at its end.
	static void findShortEdgesDirection(const CTextWordFragment* fragment,
	                                    Cobalt::GeometryOld::CTwoDimensionalLine& firstEdge,
	                                    Cobalt::GeometryOld::CTwoDimensionalLine& secondEdge);
	static void
	preprocessLetterBoundary(const CTextLetter* letter,
	                         const Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation& frame,
	                         CLetterBoundaryPreprocessed* boundary);
	static double calcOneLetterProjection(const CLetterBoundaryPreprocessed* boundary, int shear);
	static double calcAllLettersProjection(const CLetterBoundaries& letters, double angle);
	// With a slant whose tangent grows linearly along the word by twice the delta.
	static double calcAllLettersProjection(const CLetterBoundaries& letters,
	                                       const LObj::CArray<double>& positions, double minPosition,
	                                       double maxPosition, double angle, double tangentDelta);
	// The preferred index when it lies on the plateau of values within the tolerance around the first
	// minimum, else the plateau's middle.
	static int findSmallestProjectionIndex(const LObj::CArray<double>& values, double tolerance,
	                                       int preferredIndex);
	void extractWordsBoundingBoxes(const CFragments& fragments, CBoxes& boxes,
	                               CFragmentBoxes& fragmentBoxes) const;
	static LObj::CPtr<IRegion> buildFilledLettersRegion(const CTextWordFragment* fragment);
	static void buildBaseLinesFromBoundingBox(CTextWordBoundingBox* box);
	bool isLetterInPolygon(const CTextLetter* letter, const Cobalt::GeometryOld::CPolygon& polygon) const;
	static CWordEndPoints getWordEndPoints(const CTextWordFragment* fragment);
	static CWordBoxEndPoints getWordEndPoints(const CTextWordBoundingBox* box);

	// Letter sizes and their quality.
	void analyzeLettersSizesAndQuality(const CLetters& darkLetters, const CLetters& lightLetters,
	                                   const CFragments& words, CLettersQualityAnalysisResult& result) const;
	int estimateLettersSizesFromWords(const CFragments& words, bool& hasStuckTogetherLetters) const;
	int estimateLettersSizesFromLetters(const CLetters& letters, bool orientedBoxes,
	                                    bool& hasStuckTogetherLetters) const;
	// The bounding rect's sides, or the extents along the principal axis of the letter and across it.
	static LObj::CSize getLetterBoundingBoxSize(const CTextLetter* letter, bool orientedBoxes);
	static int estimateLetterSize(const LObj::CSize& box, int area);
	// -1 when the component is no letter of the size, else how many letters it holds (0: too long a bar).
	static int estimateNumberOfStuckTogetherLetters(const LObj::CSize& box, int area, int letterSize);
	static bool isLetterI(const LObj::CSize& box, int area);
	static bool isNotTooSmallLetter(const LObj::CSize& box, int letterSize);
	// The letters with at least two other letter centres within three times their smaller side.
	void filterOutNonDenseLetters(const CLetters& letters, int minSize, CLetters& dense) const;

	// Gray-level statistics in a grid.
	static void resetHistogram(CHistogram& histogram);
	static void calcStatisticsFromHisto(const CHistogram& histogram, CGridCellStatistics& cell);
	int calcAverageStatistics(const LObj::CArray<CGridCellStatistics>& values) const;
	void calcStatisticsInGrid(const IImage* image, const IRegion* darkWordsRegion,
	                          const IRegion* lightWordsRegion, CImageStatisticsInGrid& grid) const;
	void classifyAreasByStatistics(const CImageStatisticsInGrid& grid,
	                               LObj::CArray<LObj::CPtr<IRegion>>& areas) const;
};

} // namespace Image
