/*
 * Lets tests call single stages of CTextWordsBuilder and read or set its run state through thin
 * forwarding methods. CScene supplies the data: a drawn image is split into letters, a const view
 * of them goes to a builder, and a run is started over the whole image. Tests can then make the
 * grid of one-letter fragments and pass it to the graph stages, whose graphs go on to growing, gap
 * filling and collecting. The access object only refers to the builder, and the builder to the
 * letter arrays, so those arrays must live as long as the builder is used.
 */
#pragma once
// The words builder's stages for its tests, and the scenes they run on: letters are the connected
// areas of drawn OpenCV images, made text letters with a stroke width.

#include <TextWordsBuilder.h>

#include <TextFinderTestLetters.h>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <initializer_list>
#include <memory>
#include <vector>

namespace Image {

// Nearly every method is const and yet may change the builder: constness stops at the reference
// member. A const access object therefore does not mean an unchanged builder.
class CTextWordsBuilderTestAccess
{
public:
	using CLine = CTextWordsBuilder::CLine;
	using CLetters = CTextWordsBuilder::CLetters;
	using CPoints = CTextWordsBuilder::CPoints;

	// Not owned: the builder must outlive this object.
	CTextWordsBuilder& Builder;

	explicit CTextWordsBuilderTestAccess(CTextWordsBuilder& builder) : Builder(builder) {}

	// State.
	void BeginRun(const CTextWordsBuilderParams& params) const { Builder.beginRun(params); }
	// Ending a run does not make the builder reusable; a later BeginRun on it still fails its
	// hasRun check, so each run needs a new builder.
	void EndRun() const { Builder.endRun(); }
	// Gathers the builder's separate fields back into one parameter object, by value. The
	// initialisers are positional, so their order has to follow the members of
	// CTextWordsBuilderParams; two swapped rects or flags would still compile.
	const CTextWordsBuilderParams Params() const
	{
		return {Builder.ImageRect, Builder.SeedRect,           Builder.VanishingPointModel,
		        Builder.IsCjkMode, Builder.OnlyHorizontalText, Builder.TrustModelOfSmallDistortions};
	}
	// Null until BeginRun has been called. The builder keeps ownership, so the pointer is not to
	// be stored beyond it.
	CTextWordFragmentPropertiesCalculator* Calculator() const { return Builder.Calculator.Ptr(); }
	// Writes the two flags straight into a builder whose run has already started. As a builder
	// accepts one run only, this is how a test can compare modes on the same scene.
	void SetModes(bool cjk, bool onlyHorizontal) const
	{
		Builder.IsCjkMode = cjk;
		Builder.OnlyHorizontalText = onlyHorizontal;
	}
	// A reference to the builder's own array, not a snapshot: it shows later changes too.
	const CPoints& VanishingPoints() const { return Builder.VanishingPoints; }

	// Merge quality measures.
	CQuality Gap(double gap, const CFSize& a, const CFSize& b) const
	{
		return Builder.getGapQuality(gap, a, b);
	}
	CQuality StrictGap(double gap, const CFSize& a, const CFSize& b) const
	{
		return Builder.getStrictGapQuality(gap, a, b);
	}
	CQuality Sizes(const CFSize& a, const CFSize& b) const { return Builder.getSizesMatchQuality(a, b); }
	CQuality Overlap(const CFRect& a, const CFRect& b) const { return Builder.getOverlapQuality(a, b); }
	CQuality StrokeWidths(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getStrokeWidthMatchQuality(a, b);
	}
	CQuality Proportions(const CFSize& size) const { return Builder.getLetterProporionsQuality(size); }
	CQuality Direction(const CTextWordFragment* fragment) const
	{
		return Builder.getDirectionQuality(fragment);
	}
	CQuality NewEdgeDirection(const CTextWordFragment* fragment, const CTextLetter* from,
	                          const CTextLetter* to) const
	{
		return Builder.getNewEdgeDirectionQuality(fragment, from, to);
	}
	CQuality CentralLine(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getCentralLineQuality(fragment, letter);
	}
	CQuality CentralLines(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getCentralLineQuality(a, b);
	}
	CQuality SurroundingRects(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getSurroundingRectsQuality(fragment, letter);
	}
	CQuality StrictCenterLines(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getFragmentAndLetterStrictCenterLinesQuality(fragment, letter);
	}
	CQuality StrictCenterLines(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getTwoFragmentsStrictCenterLinesQuality(a, b);
	}
	CQuality BaseLines(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getTwoFragmentsBaseLinesQuality(a, b);
	}
	CQuality BaseLines(const CTextWordFragment* fragment, const CTextLetter* letter) const
	{
		return Builder.getFragmentAndLetterBaseLinesQuality(fragment, letter);
	}
	// All five arguments are plain doubles, so the compiler cannot catch a wrong order: the two
	// distances below and above come first, then bottom before top, then the height.
	CQuality PositionToBaseLines(double below, double above, double bottom, double top, double height) const
	{
		return Builder.getPositionRelativeToBaseLinesQuality(below, above, bottom, top, height);
	}
	// Returns an index into the given points and hands the angle back by reference. With a single
	// matching point the result is 0.
	static int CorrespondingVanishingPoint(const CTextWordFragment* fragment, const CPoints& points,
	                                       double& angle)
	{
		return CTextWordsBuilder::getCorrespondingVanishingPoint(fragment, points, angle);
	}
	static double ApproximateHeight(const CTextWordFragment* fragment, const CLine& line)
	{
		return CTextWordsBuilder::getFragmentApproximateHeight(fragment, line);
	}
	static LObj::CPtr<IRegion> RectInImage(const CTextWordsBuilder::CFrame& frame, const CFRect& rect)
	{
		return CTextWordsBuilder::getRotatedRectInverseTransform(frame, rect);
	}

	// Merge edge weights.
	CQuality TwoLetters(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.getTwoLettersMergeQualityAsEdgeWeight(a, b);
	}
	CQuality WordToLetter(const CTextWordFragment* word, const CTextLetter* end,
	                      const CTextWordFragment* letter) const
	{
		return Builder.getWordToLetterMergeQualityAsEdgeWeight(word, end, letter);
	}
	CQuality WordToWord(const CTextWordFragment* a, const CTextLetter* aEnd, const CTextWordFragment* b,
	                    const CTextLetter* bEnd) const
	{
		return Builder.getWordToWordMergeQualityAsEdgeWeight(a, aEnd, b, bEnd);
	}
	// Unlike the neighbouring measures this one takes non-const fragments, so the const pointer
	// from OneLetterFragment cannot be passed; a fragment made by Word or Merge can.
	CQuality MergeGap(CTextWordFragment* a, CTextWordFragment* b, double distance) const
	{
		return Builder.getWeightOfTwoFragmentsMergeGap(a, b, distance);
	}
	CLettersGeometricAlignment Alignment(const CTextWordFragment* merged, const CTextWordFragment* a,
	                                     const CTextWordFragment* b) const
	{
		return Builder.getLettersGeometricAlignment(merged, a, b);
	}
	LObj::CPtr<CTextWordFragment> Merge(const CTextWordFragment* a, const CTextWordFragment* b) const
	{
		return Builder.mergeFragments(a, b);
	}

	// The initial letters graph.
	using CGraph = CTextWordsBuilder::CGraph;
	using CExt = CTextWordsBuilder::CTextWordFragmentExt;
	// The caller has to keep the returned grid: it holds the one-letter fragments, while the
	// builder's map only points to them. CScene::Grid does this for the scene's dark letters.
	LObj::CPtr<CWordFragmentsGrid> Grid(const CLetters& letters) const
	{
		return Builder.makeGridWithLetters(letters);
	}
	LObj::CPtr<CWordFragmentsGrid> SeedGrid(const CLetters& letters) const
	{
		return Builder.makeGridWithLettersInSeedRect(letters);
	}
	// The map stores pointers, so Lookup yields a pointer to a pointer, or null when the letter
	// has no entry. Both cases are folded into one plain pointer, and null then means that no
	// fragment is registered for the letter.
	const CTextWordFragment* OneLetterFragment(const CTextLetter* letter) const
	{
		const CTextWordFragment* const* fragment = Builder.OneLetterFragments.Lookup(letter);
		return fragment != nullptr ? *fragment : nullptr;
	}
	LObj::CPtr<IRegion> FilledLetters(const CLetters& letters) const
	{
		return Builder.makeFilledLettersRegion(letters);
	}
	LObj::CPtr<CGraph> InitialGraph(const CWordFragmentsGrid* grid) const
	{
		return Builder.buildInitialLettersGraph(grid);
	}
	LObj::CPtr<CGraph> Prune(CGraph* graph) const { return Builder.pruneInitialGraph(graph); }
	// Goes from the grid to the pruned graph in one call, where InitialGraph and Prune let a test
	// look at the graph in between.
	LObj::CPtr<CGraph> PrunedGraph(const CWordFragmentsGrid* grid) const
	{
		return Builder.buildPrunedInitialGraph(grid);
	}
	LObj::CPtr<CGraph> Reweighted(const CGraph* graph) const { return Builder.recalcEdgesWeights(graph); }
	double Rating(const CTextWordFragment* word) const { return Builder.getWordRating(word); }
	static int SearchDistance(const CTextWordFragment* fragment)
	{
		return CTextWordsBuilder::getLetterSizeSearchDistance(fragment);
	}

	// Growing and merging words.
	bool BuildWords(CGraph* graph, double freePairFactor) const
	{
		// Changes the graph in place, so a test that needs the pruned graph afterwards should pass
		// a copy, such as one from MakeCleanCopy.
		return Builder.buildWordsInGraph(graph, freePairFactor);
	}
	// One step of growing, to be repeated until it returns false. A step may succeed without
	// reporting a joined vertex, so newVertex is compared with -1 before it is used; when a vertex
	// was joined, AddInactive is called for it before the next step.
	bool GrowOne(CGraph* graph, int& newVertex) const
	{
		return Builder.growWordsInGraphAddOneVertex(graph, newVertex);
	}
	// The whole-graph form, run once after BuildWords and before the first GrowOne; the overload
	// below serves the single vertex that a growing step has joined.
	bool AddInactive(CGraph* graph) const { return Builder.addInactiveEdgesToWord(graph); }
	bool AddInactive(CGraph* graph, int vertex) const
	{
		return Builder.addInactiveEdgesToWord(graph, vertex);
	}
	int NextAlongWord(CGraph* graph, int from, int vertex) const
	{
		return Builder.getNextVertexAlongWord(graph, from, vertex);
	}
	void Collect(const CGraph* graph, CTextWordsBuilder::CComponents& components,
	             bool keepSingleLetters) const
	{
		Builder.collectWordsFromGraph(graph, components, keepSingleLetters);
	}
	LObj::CPtr<CTextWordFragment> WordOf(const CGraph* component) const
	{
		return Builder.makeWordFragmentFromGraph(component);
	}
	// Joins words in the graph itself and needs the grid the graph was built from. For example,
	// "TEX  TURE" with two spaces is two words after growing and one after this step, while with
	// four spaces it stays two.
	void FillGaps(CGraph* graph, const CWordFragmentsGrid* grid) const
	{
		Builder.mergeWordsFillGaps(graph, grid);
	}
	LObj::CPtr<CExt> RecordOf(const CGraph* component) const
	{
		return Builder.makeWordFragmentExtFromGraph(component);
	}
	LObj::CPtr<CGraph> Auxiliary(const CTextWordsBuilder::CEndLetters& endLetters,
	                             const CWordFragmentsGrid* grid) const
	{
		return Builder.buildMergeWordsAuxiliaryGraph(endLetters, grid);
	}
	// Shares the name mergeFragments with the call behind Merge; the records and the two joint
	// letters select this overload.
	LObj::CPtr<CExt> MergeRecords(const CExt* a, const CExt* b, const CTextLetter* aJoint,
	                              const CTextLetter* bJoint) const
	{
		return Builder.mergeFragments(a, b, aJoint, bJoint);
	}
	void WeighCandidates(CGraph* auxiliary, const CTextWordsBuilder::CEndLetters& endLetters) const
	{
		Builder.weighMergeCandidates(auxiliary, endLetters);
	}
	// Takes the end letters and the records as non-const references, whereas WeighCandidates only
	// reads the end letters. A test should not reuse either as if it still held its values from
	// before the call.
	void MergeCandidates(CGraph* graph, CGraph* auxiliary, CTextWordsBuilder::CEndLetters& endLetters,
	                     LObj::CArray<LObj::CPtr<CExt>>& records) const
	{
		Builder.mergeBestCandidates(graph, auxiliary, endLetters, records);
	}
	// Collecting words and reading order.
	void CollectWords(const CGraph* graph, const CWordFragmentsGrid* grid, bool scale, const IRegion* other,
	                  CTextWordsBuilder::CWords& words, CTextWordsBuilder::CWords& filtered) const
	{
		Builder.buildAndCollectWords(graph, grid, scale, other, words, filtered);
	}
	void CollectWordsFast(const CGraph* graph, CTextWordsBuilder::CWords& words) const
	{
		Builder.buildFastAndCollectWords(graph, words);
	}
	void AddMarks(const CWordFragmentsGrid* grid, const IRegion* other,
	              CTextWordsBuilder::CComponents& components) const
	{
		Builder.expandWordsLeftRightAddCommas(grid, other, components);
	}
	LObj::CPtr<CGraph> Append(const CGraph* component, const CTextLetter* letter) const
	{
		return Builder.addLetterToWordGraph(component, letter);
	}
	static bool EnoughText(const CGraph* component, bool scale)
	{
		return CTextWordsBuilder::hasEnoughTextLetters(component, scale);
	}
	// Works on the passed array itself, so a test that also needs the full list must copy it
	// first.
	static void FilterClose(const CTextWordFragment* fragment,
	                        LObj::CArray<const CTextWordFragment*>& fragments)
	{
		CTextWordsBuilder::filterClosebyFragments(fragment, fragments);
	}
	static bool SegmentCrosses(const CFPoint& from, const CFPoint& to, const CTextWordFragment* object)
	{
		return CTextWordsBuilder::isLineSegmentIntersectingWithObject(from, to, object);
	}
	void FindBaseLines(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const
	{
		Builder.findWordsBaseLines(words);
	}
	bool Reliable(const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	              const Cobalt::GeometryOld::CHomogeneousPoint& point) const
	{
		return Builder.isVanishingPointReliableForBaseLines(words, point);
	}

	// Vanishing points and confirmation.
	using CSegments = LObj::CArray<Cobalt::GeometryOld::CFLineSegment>;
	using CConfirmationArea = CTextWordsBuilder::CConfirmationArea;
	// Needs no started run. Among equally supported pairs of segments the smaller cost wins, and
	// at equal cost the earlier pair, so the order of the segments can decide the result.
	Cobalt::GeometryOld::CHomogeneousPoint BestPoint(const CSegments& segments) const
	{
		return Builder.findVanishingPoint(segments);
	}
	// Returns false when the pair gives no acceptable point, so the result must be checked before
	// point is used. For example, the segment (0, 0)-(100, 0) and a line meeting it at (110, 0)
	// are refused, as the meeting point lies only 10 from the segment's end.
	static bool PointOfTwo(const Cobalt::GeometryOld::CFLineSegment& a,
	                       const Cobalt::GeometryOld::CFLineSegment& b,
	                       Cobalt::GeometryOld::CHomogeneousPoint& point)
	{
		return CTextWordsBuilder::getVanishingPointByTwoSegments(a, b, point);
	}
	// Removes words in place and keeps the order of the rest. The tolerance narrows as letters are
	// added: against a horizontal point, two letters pass at 29° but not at 31°, three at 9° but
	// not at 11°, four at 4° but not at 6°. With no vanishing points set, the array ends up empty.
	void FilterInconsistent(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const
	{
		Builder.filterWordsInconsistentWithVanishingPoint(words);
	}
	CConfirmationArea ConfirmArea(const CTextWordFragment* word) const
	{
		return Builder.constructConfirmArea(word);
	}
	static LObj::CPtr<IRegion> SkewedRect(const CTextWordFragment* word)
	{
		return CTextWordsBuilder::getSkewedSurroundingRectRegion(word);
	}
	bool Confirmed(const CTextWordFragment* word, const LObj::CArray<CConfirmationArea>& areas,
	               const IRegion* confirm, const IRegion* occupied, int& point) const
	{
		return Builder.isWordFragmentConfirmed(word, areas, confirm, occupied, point);
	}
	void ReturnFiltered(const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
	                    const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& filtered,
	                    LObj::CArray<LObj::CPtr<const CTextWordFragment>>& returned) const
	{
		Builder.tryToReturnFilteredOutWords(words, filtered, returned);
	}
	bool SmallDistortions() const { return Builder.checkVanishingPointsModelHasSmallDistortions(); }

	static void MergeWords(const CTextWordsBuilder::CWords& dark, const CTextWordsBuilder::CWords& light,
	                       LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words)
	{
		CTextWordsBuilder::mergeWords(dark, light, words);
	}
};

} // namespace Image

namespace TextWordsBuilderTests {

// A white image with the black rectangles drawn on it.
inline cv::Mat drawRects(int width, int height, const std::vector<cv::Rect>& rects)
{
	// cv::Mat takes rows before columns, hence height first, the reverse of this function's
	// parameters.
	cv::Mat gray(height, width, CV_8U, cv::Scalar(255));
	for (const cv::Rect& rect : rects) {
		// The sub-matrix shares its pixels with gray, so setTo paints the image itself. A
		// rectangle must lie inside the image, or OpenCV raises an error; rectangles that touch
		// form one connected area and so one letter.
		gray(rect).setTo(0);
	}
	return gray;
}

// The dark letters of the image, left to right, of the given class with stroke width 3.
inline LObj::CArray<LObj::CPtr<Image::CTextLetter>> textLetters(const cv::Mat& gray,
                                                                int letterClass = Image::LC_Text)
{
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> letters = TextFinderTests::darkLetters(gray);
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		// The builder's constructor checks the class of each letter, so it is set before any
		// builder is made.
		letter->Class = letterClass;
		letter->StrokeWidth = 3;
	}
	return letters;
}

// Wraps the same letter objects in pointers to const rather than copying them, so a later change
// made through the original array shows in the result. The copy of the array is needed because
// arrays of the two pointer types do not convert.
inline Image::CTextWordsBuilder::CLetters asConst(const LObj::CArray<LObj::CPtr<Image::CTextLetter>>& letters)
{
	Image::CTextWordsBuilder::CLetters result;
	for (const LObj::CPtr<Image::CTextLetter>& letter : letters) {
		result.Add(LObj::CPtr<const Image::CTextLetter>(letter.Ptr()));
	}
	return result;
}

// Letters drawn as black rectangles (distinct left edges), a builder over them as dark letters and
// a started run.
struct CScene
{
	// Members are initialised in the order of declaration: the letters need the image, the const
	// arrays need the letters, and the builder needs all of them. Moving one up or down can hand
	// the constructor an object that is not built yet.
	cv::Mat Gray;
	LObj::CArray<LObj::CPtr<Image::CTextLetter>> Letters;
	Image::CTextWordsBuilder::CLetters Dark;
	// Left empty by the scene; the builder still takes it as its second letter array.
	Image::CTextWordsBuilder::CLetters Light;
	// The member has the name of the namespace, but a name before :: is looked up only among
	// namespaces and types, so Image::CTextWordsBuilder below still resolves.
	LObj::CPtr<Image::IImage> Image;
	std::unique_ptr<Image::CTextWordsBuilder> Builder;
	std::unique_ptr<Image::CTextWordsBuilderTestAccess> Access;
	// Holds the one-letter fragments that the builder's map points to.
	mutable LObj::CPtr<Image::CWordFragmentsGrid> OneLetterGrid;

	CScene(int width, int height, const std::vector<cv::Rect>& rects)
	    : CScene(drawRects(width, height, rects))
	{
	}
	// The image's dark letters.
	explicit CScene(const cv::Mat& gray)
	    : Gray(gray), Letters(textLetters(Gray)), Dark(asConst(Letters)), Image(TestImages::GrayImage(Gray)),
	      Builder(std::make_unique<Image::CTextWordsBuilder>(Dark, Light, Image.Ptr())),
	      Access(std::make_unique<Image::CTextWordsBuilderTestAccess>(*Builder))
	{
		// The image and seed rects both cover the whole picture, and the other parameters keep
		// their defaults. LObj::CRect takes right and bottom, not width and height; with the
		// origin at zero the sizes serve as both. This comes last because it goes through Access.
		Access->BeginRun({{0, 0, gray.cols, gray.rows}, {0, 0, gray.cols, gray.rows}});
	}
	// The builder holds references to the letter arrays.
	CScene(const CScene&) = delete;
	CScene& operator=(const CScene&) = delete;

	// The grid of the dark letters' one-letter fragments, made once.
	const Image::CWordFragmentsGrid* Grid() const
	{
		// Made on first use, so a test that needs no grid does not build one. Later calls return
		// the same grid, which keeps pointers obtained from OneLetterFragment valid for the life
		// of the scene.
		if (OneLetterGrid == nullptr) {
			OneLetterGrid = Access->Grid(Dark);
		}
		return OneLetterGrid.Ptr();
	}
	// The letter whose rect starts at the left edge (and the top, when given).
	Image::CTextLetter* At(int left, int top = -1) const
	{
		// A negative top means that any top matches, and the first letter found wins. Letters
		// stacked at one left edge are therefore told apart only when top is given.
		for (const LObj::CPtr<Image::CTextLetter>& letter : Letters) {
			const LObj::CRect rect = letter->Region->GetBoundingRect();
			if (rect.left == left && (top < 0 || rect.top == top)) {
				return letter.Ptr();
			}
		}
		// ADD_FAILURE marks the test as failed without stopping it, so the caller goes on with the
		// null returned here.
		ADD_FAILURE() << "no letter starts at " << left;
		return nullptr;
	}
	// The letters starting at the left edges in one fragment with its parameters, without base lines.
	LObj::CPtr<Image::CTextWordFragment> Word(const std::vector<int>& lefts) const
	{
		LObj::CPtr<Image::CTextWordFragment> fragment(new Image::CTextWordFragment);
		for (const int left : lefts) {
			fragment->Letters.Add(LObj::CPtr<const Image::CTextLetter>(At(left)));
		}
		// The id is computed from the fragment's letters, so it can only be set once the last
		// letter has been added.
		fragment->Id = Image::CTextWordFragmentPropertiesCalculator::calcFragmentId(fragment.Ptr());
		// Uses the calculator that exists only after BeginRun, which the scene's constructor has
		// already called.
		Access->Calculator()->CalcFragmentParameters(fragment.Ptr(), false);
		return fragment;
	}
};

} // namespace TextWordsBuilderTests
