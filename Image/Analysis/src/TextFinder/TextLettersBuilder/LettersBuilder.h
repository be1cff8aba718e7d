#pragma once
// Puts the parts of one letter back together. Build merges classified candidates greedily along the
// edges of the weighted letters graph, a strict pass that joins only text letters and, in
// components that hold a text letter, a lenient pass bounded by the largest letter of the first.
// CollectEnclosedParts joins to every text or possibly-text letter the components inside its
// convex hull. Unmerged letters come out as the same objects; merged ones are new letters.
//
// A region lies in a rectangle when every pixel of it does (the region's LiesInRect); the finder
// uses the same test wherever it asks whether a component lies in a rectangle.
//
// Edge weights are products of a hull-gap, an aspect, a growth, a count and a size factor. Hull
// gaps are cached per pair of letters or fragments for the run; the pairs with fragments only for
// the component under work, whose merged fragments may be freed afterwards.

#include <Quality.h>
#include <TextWordFragment.h>
#include <UndirectedWeightedLettersGraph.h>
#include <WordFragmentsGrid.h>

#include <Cobalt.GeometryPrimitives.h>

#include <LObj/Array.h>
#include <LObj/DoubleKey.h>
#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Values.h>

namespace Image {

class CLettersBuilder
{
public:
	// The gap between two upscaled convex hulls, in their doubled coordinates.
	struct CConvexHullsDistance
	{
		// Negative when the hulls overlap.
		double Distance = 0;
		// How long the hulls face each other across the gap.
		double GapLength = 0;
	};

	// The letters must be classified, have a positive stroke width and their supplementary data,
	// and stay alive and unchanged while the builder works.
	explicit CLettersBuilder(const LObj::CArray<LObj::CPtr<const CTextLetter>>& letters) : letters(letters) {}
	CLettersBuilder(const CLettersBuilder&) = delete;
	CLettersBuilder& operator=(const CLettersBuilder&) = delete;

	// The letters of every component, components in the order of their first input letter.
	void Build(LObj::CArray<LObj::CPtr<const CTextLetter>>& result);
	// Every text or possibly-text letter joined with the letters lying inside its convex hull.
	static void CollectEnclosedParts(const LObj::CArray<LObj::CPtr<CTextLetter>>& letters,
	                                 LObj::CArray<LObj::CPtr<CTextLetter>>& result);

private:
	friend class CLettersBuilderTestAccess;

	using CLetterPair = LObj::CDoubleKey<const CTextLetter*, const CTextLetter*>;
	using CLetterFragmentPair = LObj::CDoubleKey<const CTextLetter*, const CTextWordFragment*>;
	using CFragmentPair = LObj::CDoubleKey<const CTextWordFragment*, const CTextWordFragment*>;
	// The hull of a fragment made by a merge, which the entry keeps alive.
	struct CMergedFragmentHull
	{
		LObj::CPtr<const CTextWordFragment> Fragment;
		Cobalt::GeometryOld::CPolygon Hull;
	};

	const LObj::CArray<LObj::CPtr<const CTextLetter>>& letters;
	LObj::CPtr<CWordFragmentsGrid> grid;
	LObj::CMap<const CTextWordFragment*, CMergedFragmentHull> mergedFragmentHulls;
	LObj::CMap<const CTextLetter*, int> letterVertices;
	bool isFirstPass = true;
	LObj::CSize maxLetterSize;
	mutable LObj::CMap<CLetterPair, CConvexHullsDistance> lettersGaps;
	mutable LObj::CMap<CLetterFragmentPair, CConvexHullsDistance> letterFragmentGaps;
	mutable LObj::CMap<CFragmentPair, CConvexHullsDistance> fragmentsGaps;

	// Greedy merging.
	void makeGridWithLettersFragmens();
	LObj::CPtr<CUndirectedWeightedLettersGraph> buildInitialGraph() const;
	void buildLettersInGraph(CUndirectedWeightedLettersGraph* component,
	                         LObj::CArray<LObj::CPtr<const CTextLetter>>& componentLetters);
	// One greedy pass: the heaviest active edge merges while it weighs at least 0.5.
	void buildLettersInGraph(CUndirectedWeightedLettersGraph* graph);
	void refreshMergedFragmentEdges(CUndirectedWeightedLettersGraph* graph,
	                                const CTextWordFragment* merged) const;
	// The largest union of an all-text group; false when no group is all text.
	bool getMaxLetterSizeInGraph(const CUndirectedWeightedLettersGraph* graph, LObj::CSize& size) const;
	void updateAllEdgesWeights(CUndirectedWeightedLettersGraph* graph) const;
	// The letters joined by merged edges, each group in ascending vertex order.
	void collectLettersFromGraph(const CUndirectedWeightedLettersGraph* graph,
	                             LObj::CArray<LObj::CArray<const CTextLetter*>>& groups) const;
	void collectLettersFromGraph(const CUndirectedWeightedLettersGraph* graph,
	                             LObj::CArray<LObj::CPtr<const CTextLetter>>& groupLetters) const;
	// One letter of two or more parts, with the first part's identity and polarity.
	static LObj::CPtr<CTextLetter> buildMergedLetter(const LObj::CArray<const CTextLetter*>& parts);

	// Merge weights.
	CQuality getMergeWeight(const CTextLetter* a, const CTextLetter* b, double& halfDistance) const;
	CQuality getMergeWeight(const CTextLetter* letter, const CTextWordFragment* fragment) const;
	CQuality getMergeWeight(const CTextWordFragment* a, const CTextWordFragment* b) const;
	CQuality getGeometricMergeWeightQuality(double halfDistance, double halfGapLength, int sizeA, int sizeB,
	                                        const CQuality& partsAspectQuality,
	                                        const LObj::CArray<const CTextLetter*>& mergedLetters) const;

	// Hull gaps.
	void getGapBetweenConvexHullsOfLetters(const CTextLetter* a, const CTextLetter* b, double& distance,
	                                       double& gapLength) const;
	void getGapBetweenConvexHullsOfLetterAndFragment(const CTextLetter* letter,
	                                                 const CTextWordFragment* fragment, double& distance,
	                                                 double& gapLength) const;
	void getGapBetweenConvexHullsOfFragments(const CTextWordFragment* a, const CTextWordFragment* b,
	                                         double& distance, double& gapLength) const;
	static void getGapBetweenConvexHulls(const Cobalt::GeometryOld::CPolygon& a,
	                                     const Cobalt::GeometryOld::CPolygon& b, double& distance,
	                                     double& gapLength);
	// The overlap of the shadows on the centre line of the chords one pixel inside each hull.
	static double getUpscaledGapLength(const Cobalt::GeometryOld::CPolygon& a,
	                                   const Cobalt::GeometryOld::CPolygon& b,
	                                   const Cobalt::GeometryOld::CTwoDimensionalLine& centreLine,
	                                   double distance);
	static void getMergedFragmentUpscaledConvexHull(const CTextWordFragment* fragment,
	                                                Cobalt::GeometryOld::CPolygon& hull);
	// A new empty engine region.
	static LObj::CPtr<IRegion> newRegion();
	const Cobalt::GeometryOld::CPolygon& getStoredHull(const CTextWordFragment* fragment) const;

	// Similarity of parts.
	static CQuality getStrokeWidthMatchQuality(double widthA, double deviationA, double widthB,
	                                           double deviationB);
	static CQuality getAverageGrayMatchQuality(double grayA, double grayB, double minStrokeWidth);
	static bool areLetterFragmentsSimilar(const CTextLetter* a, const CTextLetter* b);
	// The gap between the letters' effective discs, 0 when they overlap.
	static double getDistanceBetweenLettersEstiamte(const CTextLetter* a, const CTextLetter* b);

	// Shapes.
	static CQuality getAspectRatioQuality(double aspectRatio);
	static int getFragmentSize(const CTextLetter* letter);
	static int getMaxFragmentSize(const CTextWordFragment* fragment);
	static LObj::CRect getFragmentSurroundingRect(const LObj::CArray<const CTextLetter*>& fragmentLetters);
	static LObj::CRect getFragmentSurroundingRect(const CTextWordFragment* fragment);
	static double getAspectRatio(const CTextLetter* letter);
	static double getAspectRatio(const CTextWordFragment* fragment);
};

} // namespace Image
