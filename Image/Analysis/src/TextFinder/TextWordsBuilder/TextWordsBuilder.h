#pragma once
// The words builder of the classical text finder: it turns the classified dark and light letter
// candidates of one image into words. Per polarity it joins letters that could stand next to each
// other by weighted edges, grows words greedily along the heaviest edges, merges words across gaps
// and adds punctuation; then it fits vanishing points, base lines and a reading order.
//
// Every merge weight is a product of elementary scores (gaps, sizes, stroke widths, directions,
// central lines and base lines), each an exact CQuality. The weights exit early while the cheap
// scores already condemn a merge, so fragments are merged and base lines searched only for
// promising pairs.
//
// A builder serves one run: Build or FindTextDirection may run once on it. The vanishing-point and
// sorting operations read only the vanishing-point model, the points and the image rect, and work
// on a builder that never ran.

#include <Quality.h>
#include <TextWordFragment.h>
#include <TextWordFragmentPropertiesCalculator.h>
#include <UndirectedWeightedLettersGraph.h>
#include <WordFragmentsGrid.h>

#include <Cobalt.GeometryPrimitives.h>
#include <Image/Image.h>
#include <Image/Region.h>

#include <LObj/Array.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

#include <cstdint>

namespace Image {

// What the caller asks of a run; Build and FindTextDirection copy it into the builder.
struct CTextWordsBuilderParams
{
	enum TVanishingPointModel : int32_t
	{
		// The vanishing-point step is skipped.
		VPM_None = 0,
		// One point fitted to the words' central lines.
		VPM_OnePoint = 1,
		// A second point fitted to the segments that disagree with the first.
		VPM_TwoPoints = 2,
	};

	// The whole image, {0, 0, width, height}; not empty.
	LObj::CRect ImageRect;
	// Words must have a letter in it; not empty.
	LObj::CRect SeedRect;
	TVanishingPointModel VanishingPointModel = VPM_None;
	bool IsCjkMode = false;
	bool OnlyHorizontalText = false;
	// Build also returns the words it filtered out.
	bool TrustModelOfSmallDistortions = false;
};

// A possibly-text vertex's strong edges to accepted letters, while the initial graph is pruned.
struct CVertexStatistics
{
	int Vertex = 0;
	int StrongEdgesCount = 0;
	double WeightSum = 0;
	double MaxWeight = 0;
};

// The largest cosine of the angle under which two segments may be seen from their common vanishing
// point: cos 30°.
extern const double maxAllowedAngleCos;

// A vanishing point with the words that belong to it.
class CWordsAssignedToVanishingPoint
{
public:
	Cobalt::GeometryOld::CHomogeneousPoint VanishingPoint;
	LObj::CArray<LObj::CPtr<const CTextWordFragment>> Words;

	CWordsAssignedToVanishingPoint() = default;
	explicit CWordsAssignedToVanishingPoint(const Cobalt::GeometryOld::CHomogeneousPoint& point)
	    : VanishingPoint(point)
	{
	}
};

// The two parts of a merged fragment measured in its frame.
struct CLettersGeometricAlignment
{
	// Between the parts' letter extents along the axis; never below 0.
	double Gap = 0;
	// Mean width and height of each part's letter rects.
	CFSize FirstPartLetterSize;
	CFSize SecondPartLetterSize;
};

class CTextWordsBuilder
{
public:
	using CLetters = LObj::CArray<LObj::CPtr<const CTextLetter>>;
	using TVanishingPointModel = CTextWordsBuilderParams::TVanishingPointModel;

	using CGraph = CUndirectedWeightedLettersGraph;
	using CComponents = LObj::CArray<LObj::CPtr<CUndirectedWeightedLettersGraph>>;
	using CWords = LObj::CArray<LObj::CPtr<CTextWordFragment>>;

	// A word with its two end letters, while words are merged across gaps. A one-letter word has its
	// letter at both ends; a longer one its two chain ends, the lower vertex first.
	class CTextWordFragmentExt : public virtual LObj::IObject
	{
	public:
		LObj::CPtr<CTextWordFragment> Fragment;
		const CTextLetter* FirstEndLetter = nullptr;
		const CTextLetter* SecondEndLetter = nullptr;
	};
	using CEndLetters = LObj::CMap<const CTextLetter*, CTextWordFragmentExt*>;

	// A word while words are put into reading order.
	struct CWordIndexAndPosition
	{
		int Index = 0;
		int Row = 0;
		// Where the word starts along the text direction.
		double X = 0;
		// Across the text direction.
		double Y = 0;
	};

	// A word with its rating, as the vanishing-point search sorts them (by descending rating).
	struct CWordWithRating
	{
		const CTextWordFragment* Word = nullptr;
		double Rating = 0;
	};

	// Where a filtered-out word may be confirmed by one accepted word: the band between the accepted
	// word's base lines re-fitted through its vanishing point, clipped to the image rect (empty when a
	// line misses the rect).
	struct CConfirmationArea
	{
		LObj::CPtr<IRegion> Area;
		double MeanLetterHeight = 0;
		int VanishingPointIndex = -1;
	};

	// The arrays are not copied: the caller keeps them alive and unchanged for the builder's
	// lifetime. Every letter must have its supplementary data and be text or possibly text. The
	// image may be null.
	CTextWordsBuilder(const CLetters& darkLetters, const CLetters& lightLetters, const IImage* image);
	CTextWordsBuilder(const CTextWordsBuilder&) = delete;
	CTextWordsBuilder& operator=(const CTextWordsBuilder&) = delete;

	// The words in reading order, with base lines; fitted vanishing points unless the model is none.
	// An empty seed or image rect is the internal error.
	void Build(CTextWordsBuilderParams& params, LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words);
	// Quick words from the seed rect's letters; with one, point becomes the first vanishing point of
	// the words and the result is true. Otherwise point is left alone.
	bool FindTextDirection(CTextWordsBuilderParams& params, Cobalt::GeometryOld::CHomogeneousPoint& point);

	// One or two vanishing points fitted to the central lines of the best-rated words; the model
	// must be one or two points.
	void FindVanishingPoints(const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	                         LObj::CArray<Cobalt::GeometryOld::CHomogeneousPoint>& points) const;
	// One entry per vanishing point with the last Build's words whose line through their centre
	// agrees best with theirs; no entries without vanishing points.
	void GetReliableVanishingPoints(LObj::CArray<CWordsAssignedToVanishingPoint>& points) const;
	void SetVanishingMode(TVanishingPointModel model) { VanishingPointModel = model; }
	void SetVanishingPoints(const LObj::CArray<Cobalt::GeometryOld::CHomogeneousPoint>& points)
	{
		VanishingPoints = points;
	}
	// Reading order: rows across the direction of the first vanishing point (horizontal without
	// one), top row first, each along the text. Reads only the vanishing points.
	void SortResults(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const;

private:
	friend class CTextWordsBuilderTestAccess;
	using CLine = Cobalt::GeometryOld::CTwoDimensionalLine;
	using CFrame = Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation;
	using CPoints = LObj::CArray<Cobalt::GeometryOld::CHomogeneousPoint>;

	const CLetters& DarkLetters;
	const CLetters& LightLetters;
	// The one-letter fragments of the letters; only during a run.
	LObj::CPtr<CWordFragmentsGrid> DarkLettersGrid;
	LObj::CPtr<CWordFragmentsGrid> LightLettersGrid;
	// The union of each polarity's filled letter hulls in image pixels.
	LObj::CPtr<IRegion> DarkLettersRegion;
	LObj::CPtr<IRegion> LightLettersRegion;
	LObj::CPtr<const IImage> SourceImage;
	LObj::CRect ImageRect;
	LObj::CRect SeedRect;
	TVanishingPointModel VanishingPointModel = CTextWordsBuilderParams::VPM_None;
	bool IsCjkMode = false;
	bool OnlyHorizontalText = false;
	bool TrustModelOfSmallDistortions = false;
	// Made over SourceImage for each run.
	LObj::CPtr<CTextWordFragmentPropertiesCalculator> Calculator;
	// Each letter put into a grid -> its fragment, which the grid holds; emptied with the grids.
	LObj::CMap<const CTextLetter*, const CTextWordFragment*> OneLetterFragments;
	// The final words of the last Build.
	LObj::CArray<LObj::CPtr<const CTextWordFragment>> ResultWords;
	CPoints VanishingPoints;
	bool hasRun = false;

	// Run lifecycle: the start takes over the parameters and makes the calculator; the end releases
	// the grids and the entries that point into them.
	void beginRun(const CTextWordsBuilderParams& params);
	void endRun();

	// Merge quality measures.
	CQuality getGapQuality(double gap, const CFSize& first, const CFSize& second) const;
	CQuality getStrictGapQuality(double gap, const CFSize& first, const CFSize& second) const;
	CQuality getSizesMatchQuality(const CFSize& first, const CFSize& second) const;
	CQuality getOverlapQuality(const CFRect& first, const CFRect& second) const;
	CQuality getStrokeWidthMatchQuality(const CTextWordFragment* first,
	                                    const CTextWordFragment* second) const;
	CQuality getLetterProporionsQuality(const CFSize& size) const;
	CQuality getDirectionQuality(const CTextWordFragment* fragment) const;
	CQuality getNewEdgeDirectionQuality(const CTextWordFragment* fragment, const CTextLetter* from,
	                                    const CTextLetter* to) const;
	CQuality getCentralLineQuality(const CTextWordFragment* fragment, const CTextLetter* letter) const;
	CQuality getCentralLineQuality(const CTextWordFragment* first, const CTextWordFragment* second) const;
	CQuality getCentralLinesDirectionMatchQuality(const CLine& first, const CLine& second) const;
	CQuality getSurroundingRectsQuality(const CTextWordFragment* fragment, const CTextLetter* letter) const;
	CQuality getFragmentAndLetterStrictCenterLinesQuality(const CTextWordFragment* fragment,
	                                                      const CTextLetter* letter) const;
	CQuality getTwoFragmentsStrictCenterLinesQuality(const CTextWordFragment* first,
	                                                 const CTextWordFragment* second) const;
	CQuality getBaseLinesMatchQuality(const CLine& first, const CLine& second,
	                                  const CTextWordFragment* firstFragment,
	                                  const CTextWordFragment* secondFragment, double height) const;
	CQuality getTwoFragmentsBaseLinesQuality(const CTextWordFragment* first,
	                                         const CTextWordFragment* second) const;
	CQuality getFragmentAndLetterBaseLinesQuality(const CTextWordFragment* fragment,
	                                              const CTextLetter* letter) const;
	CQuality getPositionRelativeToBaseLinesQuality(double overrunBelow, double overrunAbove,
	                                               double bottomDistance, double topDistance,
	                                               double height) const;
	CQuality getPositionRelativeToBaseLineQuality(double overrun, double allowedOverrun, double height) const;

	// Helpers of the measures.
	double getAllowedOverrun(double distance, double height) const;
	// The extreme signed distances of the letter's hull points; with an empty hull min stays the
	// largest double and max its negative.
	void getEndPointsDistancesToLine(const CTextLetter* letter, const CLine& line, double& minDistance,
	                                 double& maxDistance) const;
	// The narrowest opening between the line and its mirror image across the bisector, measured where
	// the letters project onto the bisector.
	double getMinDistanceBetweenLines(const CLine& line, const CLine& bisector,
	                                  const CLetters& letters) const;
	static double getMaxDistanceFromLettersToLine(const CLine& line, const CLetters& letters);
	static double getLowerBoundForBaseLinesRelatedQuality(const CTextWordFragment* fragment);
	static double getLowerBoundForCentralLineQuality(const CTextWordFragment* fragment);
	// The point whose line through the fragment's centre is closest in direction to its central line
	// (the first of equal ones), with that angle in [0, π/2]; -1 without points.
	static int getCorrespondingVanishingPoint(const CTextWordFragment* fragment, const CPoints& points,
	                                          double& angle);
	// The extent of the fragment's quadrangle across the line.
	static double getFragmentApproximateHeight(const CTextWordFragment* fragment, const CLine& line);
	// The region of the rect given in the frame, back in image pixels.
	static LObj::CPtr<IRegion> getRotatedRectInverseTransform(const CFrame& frame, const CFRect& rect);

	// Merge edge weights.
	CQuality getTwoLettersMergeQualityAsEdgeWeight(const CTextWordFragment* first,
	                                               const CTextWordFragment* second) const;
	CQuality getWordToLetterMergeQualityAsEdgeWeight(const CTextWordFragment* word,
	                                                 const CTextLetter* endLetter,
	                                                 const CTextWordFragment* letterFragment) const;
	CQuality getWordToWordMergeQualityAsEdgeWeight(const CTextWordFragment* first,
	                                               const CTextLetter* firstEnd,
	                                               const CTextWordFragment* second,
	                                               const CTextLetter* secondEnd) const;
	// May find and leave the base lines of both fragments.
	CQuality getWeightOfTwoFragmentsMergeGap(CTextWordFragment* first, CTextWordFragment* second,
	                                         double distance) const;
	CLettersGeometricAlignment getLettersGeometricAlignment(const CTextWordFragment* merged,
	                                                        const CTextWordFragment* first,
	                                                        const CTextWordFragment* second) const;
	// The letters of first, then second, in one fragment with its parameters, without base lines.
	LObj::CPtr<CTextWordFragment> mergeFragments(const CTextWordFragment* first,
	                                             const CTextWordFragment* second) const;

	// The initial letters graph.
	LObj::CPtr<CWordFragmentsGrid> makeGridWithLetters(const CLetters& letters);
	LObj::CPtr<CWordFragmentsGrid> makeGridWithLettersInSeedRect(const CLetters& letters);
	void addOneLetterWordFragment(const CTextLetter* letter, CWordFragmentsGrid* grid);
	LObj::CPtr<IRegion> makeFilledLettersRegion(const CLetters& letters) const;
	LObj::CPtr<CGraph> buildInitialLettersGraph(const CWordFragmentsGrid* grid) const;
	void addGraphEdges(CGraph* graph, const CWordFragmentsGrid* grid) const;
	LObj::CPtr<CGraph> pruneInitialGraph(CGraph* graph) const;
	LObj::CPtr<CGraph> buildPrunedInitialGraph(const CWordFragmentsGrid* grid) const;
	LObj::CPtr<CGraph> recalcEdgesWeights(const CGraph* graph) const;
	double getWordRating(const CTextWordFragment* word) const;
	// Twice the larger mean letter side rounded up, 15 when that is below 16.
	static int getLetterSizeSearchDistance(const CTextWordFragment* fragment);

	// Growing words along the heaviest edges.
	bool buildWordsInGraph(CGraph* graph, double freePairFactor) const;
	bool growWordsInGraphAddOneVertex(CGraph* graph, int& newVertex) const;
	bool addInactiveEdgesToWord(CGraph* graph) const;
	bool addInactiveEdgesToWord(CGraph* graph, int vertex) const;
	void updateGraphWeights(CGraph* graph, int a, int b) const;
	void updateGraphWeightsInOneDirection(CGraph* graph, int from, int to) const;
	int getNextVertexAlongWord(CGraph* graph, int from, int vertex) const;
	void removeNonTakenEdges(CGraph* graph, int vertex) const;
	void getAllNeighbourVertices(const CGraph* graph, int vertex, int except,
	                             LObj::CArray<int>& neighbours) const;
	void collectWordsFromGraph(const CGraph* graph, CComponents& components, bool keepSingleLetters) const;
	LObj::CPtr<CTextWordFragment> makeWordFragmentFromGraph(const CGraph* component) const;
	// Merges along the edge and keeps the word's ends weighted and its gap clear.
	void mergeAlongEdge(CGraph* graph, CWeightedGraphEdge* edge) const;

	// Merging words across gaps.
	static void mergeWords(const CWords& darkWords, const CWords& lightWords,
	                       LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words);
	void mergeWordsFillGaps(CGraph* graph, const CWordFragmentsGrid* grid) const;
	LObj::CPtr<CTextWordFragmentExt> makeWordFragmentExtFromGraph(const CGraph* component) const;
	LObj::CPtr<CGraph> buildMergeWordsAuxiliaryGraph(const CEndLetters& endLetters,
	                                                 const CWordFragmentsGrid* grid) const;
	void addMergeWordsAuxiliaryGraphEdges(CGraph* auxiliary, const CWordFragmentsGrid* grid,
	                                      const CEndLetters& endLetters) const;
	LObj::CPtr<CTextWordFragmentExt> mergeFragments(const CTextWordFragmentExt* first,
	                                                const CTextWordFragmentExt* second,
	                                                const CTextLetter* firstJoint,
	                                                const CTextLetter* secondJoint) const;
	// The gap weights of the candidate edges between end letters of different words.
	void weighMergeCandidates(CGraph* auxiliary, const CEndLetters& endLetters) const;
	// Merges the words of the heaviest candidates while they weigh at least 0.5, writing each merge
	// into the letters graph as a merged edge; endLetters follows the merges, records keeps them.
	void mergeBestCandidates(CGraph* graph, CGraph* auxiliary, CEndLetters& endLetters,
	                         LObj::CArray<LObj::CPtr<CTextWordFragmentExt>>& records) const;
	// The grid's other fragments within the letter-size search distance, or within the distance.
	void getClosebyFragments(const CTextWordFragment* fragment, const CWordFragmentsGrid* grid,
	                         LObj::CArray<const CTextWordFragment*>& fragments) const;
	void getClosebyFragments(const CTextWordFragment* fragment, const CWordFragmentsGrid* grid, int distance,
	                         LObj::CArray<const CTextWordFragment*>& fragments) const;

	// Collecting words, with punctuation.
	void buildAndCollectWords(const CGraph* graph, const CWordFragmentsGrid* grid, bool scaleTextThreshold,
	                          const IRegion* otherPolarityLetters, CWords& words,
	                          CWords& filteredWords) const;
	void buildFastAndCollectWords(const CGraph* graph, CWords& words) const;
	void expandWordsLeftRightAddCommas(const CWordFragmentsGrid* grid, const IRegion* otherPolarityLetters,
	                                   CComponents& components) const;
	LObj::CPtr<CGraph> addLetterToWordGraph(const CGraph* component, const CTextLetter* letter) const;
	// Enough of the word's classified letters are text: 2, or half the classified letters when that
	// is 3 or more and the threshold scales.
	static bool hasEnoughTextLetters(const CGraph* component, bool scaleTextThreshold);

	// Occlusion between fragments.
	void getFilteredClosebyFragments(const CTextWordFragment* fragment, const CWordFragmentsGrid* grid,
	                                 LObj::CArray<const CTextWordFragment*>& fragments) const;
	static void filterClosebyFragments(const CTextWordFragment* fragment,
	                                   LObj::CArray<const CTextWordFragment*>& fragments);
	// The index of the first of the others that hides the target from the fragment, or -1.
	static int isFragmentOccludedByOtherFragment(const CTextWordFragment* fragment,
	                                             const LObj::CArray<const CTextWordFragment*>& others,
	                                             const CTextWordFragment* target);
	static bool isFragmentOccludedByOtherFragment(const CTextWordFragment* fragment,
	                                              const CTextWordFragment* other,
	                                              const CTextWordFragment* target);
	// The segment passes through the object's quadrangle.
	static bool isLineSegmentIntersectingWithObject(const CFPoint& from, const CFPoint& to,
	                                                const CTextWordFragment* object);

	// Vanishing points: the search over pairs of word segments, the filter of disagreeing words and
	// the rebuild of both polarities that follows it.
	void findAndApplyVanishingPointsModel(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	                                      CWords& darkWords, CWords& darkFilteredWords,
	                                      LObj::CPtr<CGraph>& darkGraph, CWords& lightWords,
	                                      CWords& lightFilteredWords, LObj::CPtr<CGraph>& lightGraph);
	// Drops the words whose direction disagrees with their vanishing point; all without points.
	void
	filterWordsInconsistentWithVanishingPoint(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const;
	void findVanishingPoints(const LObj::CArray<Cobalt::GeometryOld::CFLineSegment>& segments,
	                         CPoints& points) const;
	Cobalt::GeometryOld::CHomogeneousPoint
	findVanishingPoint(const LObj::CArray<Cobalt::GeometryOld::CFLineSegment>& segments) const;
	// The meeting point of the two segments' lines when each segment lies on one side of the other's
	// line, both are seen from it within 30° and it keeps a fifth of each length from them.
	static bool getVanishingPointByTwoSegments(const Cobalt::GeometryOld::CFLineSegment& first,
	                                           const Cobalt::GeometryOld::CFLineSegment& second,
	                                           Cobalt::GeometryOld::CHomogeneousPoint& point);
	// The segment points at the point within 15°; cost is its start's squared distance to the line
	// from its midpoint to the point.
	bool isSegmentConsistentWithVanishingPoint(const Cobalt::GeometryOld::CFLineSegment& segment,
	                                           const CLine& segmentLine,
	                                           const Cobalt::GeometryOld::CHomogeneousPoint& point,
	                                           double& cost) const;
	// The tolerance grows for short words: 30° up to two letters, 10° for three, 5° from four.
	bool isSegmentConsistentWithVanishingPoint(double angle, int lettersCount) const;
	// Enough agreeing segments, and a point outside the image rect from which they are all seen
	// within 30°, or at infinity.
	bool isReliablyConfirmedVanishingPoint(const LObj::CArray<Cobalt::GeometryOld::CFLineSegment>& consistent,
	                                       int inconsistentCount,
	                                       const Cobalt::GeometryOld::CHomogeneousPoint& point) const;

	// Confirming filtered-out words.
	void tryToReturnFilteredOutWords(const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	                                 const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& filteredWords,
	                                 LObj::CArray<LObj::CPtr<const CTextWordFragment>>& returnedWords) const;
	// The two vanishing directions seen from the image centre differ by more than 60°.
	bool checkVanishingPointsModelHasSmallDistortions() const;
	static LObj::CPtr<IRegion> getSkewedSurroundingRectRegion(const CTextWordFragment* word);
	CConfirmationArea constructConfirmArea(const CTextWordFragment* word) const;
	bool isWordFragmentConfirmed(const CTextWordFragment* word, const LObj::CArray<CConfirmationArea>& areas,
	                             const IRegion* confirmRegion, const IRegion* occupiedRegion,
	                             int& vanishingPointIndex) const;

	// Base lines from vanishing points and reading order.
	void findWordsBaseLines(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const;
	void calculateBaseLinesBasedOnVanishingPoint(CTextWordFragment* word,
	                                             const Cobalt::GeometryOld::CHomogeneousPoint& point) const;
	bool isVanishingPointReliableForBaseLines(const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	                                          const Cobalt::GeometryOld::CHomogeneousPoint& point) const;
	void addAdditionalRowsSeparators(const LObj::CArray<CWordIndexAndPosition>& sorted, int first, int last,
	                                 double threshold, LObj::CArray<bool>& separators) const;
};

} // namespace Image
