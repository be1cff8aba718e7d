// The two word collection runs of a polarity's pruned graph, the punctuation stage that appends
// small marks next to word ends, and the occlusion tests between nearby fragments.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>
#include <LObj/Map.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Image {

namespace {

// Start value for the minimum searches; its negative starts the maximum, because the type's own
// min() is the smallest positive number.
constexpr double Largest = std::numeric_limits<double>::max();

// Where a mark may stand next to a word: fully inside the wide region and touching the gap region.
struct CMarkWindows
{
	// Index into the components array. It is an index rather than a graph pointer because adding a
	// mark replaces the component's graph, and it holds as long as no component is deleted.
	int Component = 0;
	LObj::CPtr<IRegion> Wide;
	LObj::CPtr<IRegion> Gap;
};

// A point on each side of the fragment's quadrangle.
void edgeMidpoints(const CTextWordFragment* fragment, CFPoint midpoints[4])
{
	const Cobalt::GeometryOld::CQuadrangle& quadrangle = fragment->Quadrangle;
	for (int i = 0; i < 4; i++) {
		midpoints[i] = Cobalt::GeometryOld::GetMiddlePoint(quadrangle[i], quadrangle[(i + 1) % 4]);
	}
}

} // namespace

void CTextWordsBuilder::getClosebyFragments(const CTextWordFragment* fragment, const CWordFragmentsGrid* grid,
                                            LObj::CArray<const CTextWordFragment*>& fragments) const
{
	getClosebyFragments(fragment, grid, getLetterSizeSearchDistance(fragment), fragments);
}

void CTextWordsBuilder::getClosebyFragments(const CTextWordFragment* fragment, const CWordFragmentsGrid* grid,
                                            int distance,
                                            LObj::CArray<const CTextWordFragment*>& fragments) const
{
	fragments.DeleteAll();
	grid->GetClosebyFragments(fragment, distance, fragments);
}

// Letters without a classification source count neither for nor against the word. The threshold is
// two text letters or, when scaled, half of the classified ones if that is more: 5 classified
// letters need 2, 6 need 3 and 20 need 10.
bool CTextWordsBuilder::hasEnoughTextLetters(const CGraph* component, bool scaleTextThreshold)
{
	int classified = 0;
	int text = 0;
	for (int v = 0; v < component->GetNumberOfVertices(); v++) {
		const CTextLetter* letter = component->GetVertexLetter(v);
		if (letter->ClassificationSource != 0) {
			classified++;
			text += letter->Class == LC_Text ? 1 : 0;
		}
	}
	const int threshold = scaleTextThreshold && classified / 2 >= 3 ? classified / 2 : 2;
	return text >= threshold;
}

// Runs the full collection on a copy of the graph: build words, grow them letter by letter, fill
// gaps, append punctuation, then sort the results. Words that fail the acceptance test go to
// filteredWords instead of being lost, so that later stages can look at them again.
void CTextWordsBuilder::buildAndCollectWords(const CGraph* graph, const CWordFragmentsGrid* grid,
                                             bool scaleTextThreshold, const IRegion* otherPolarityLetters,
                                             CWords& words, CWords& filteredWords) const
{
	const LObj::CPtr<CGraph> g = graph->MakeCleanCopy(true);
	words.DeleteAll();
	filteredWords.DeleteAll();
	buildWordsInGraph(g.Ptr(), 0.75);
	addInactiveEdgesToWord(g.Ptr());
	// Each successful call may join one vertex to a word and reports it in joined. Inactive edges
	// are then added around that vertex before the next attempt, so the growth continues from the
	// updated word.
	for (int joined = -1; growWordsInGraphAddOneVertex(g.Ptr(), joined);) {
		if (joined != -1) {
			addInactiveEdgesToWord(g.Ptr(), joined);
		}
	}
	mergeWordsFillGaps(g.Ptr(), grid);
	CComponents components;
	collectWordsFromGraph(g.Ptr(), components, true);
	// The marks must be appended before any fragment is made, because this step replaces component
	// graphs and removes single letters that were taken in as marks.
	expandWordsLeftRightAddCommas(grid, otherPolarityLetters, components);
	for (const LObj::CPtr<CGraph>& component : components) {
		bool seeded = false;
		for (int v = 0; v < component->GetNumberOfVertices() && !seeded; v++) {
			// One letter lying wholly inside SeedRect is enough to keep the word. A component
			// without such a letter goes to neither list.
			seeded = component->GetVertexLetter(v)->Region->LiesInRect(SeedRect);
		}
		if (!seeded) {
			continue;
		}
		const LObj::CPtr<CTextWordFragment> word = makeWordFragmentFromGraph(component.Ptr());
		// A single letter is not accepted as a word, whatever its class; it ends up among the
		// filtered ones.
		const bool accepted =
		    component->GetNumberOfVertices() > 1 && hasEnoughTextLetters(component.Ptr(), scaleTextThreshold);
		(accepted ? words : filteredWords).Add(word);
	}
}

// The short variant: no growing, gap filling or punctuation, and the text threshold is always
// scaled. Words that fail it are dropped, as there is no list for them.
void CTextWordsBuilder::buildFastAndCollectWords(const CGraph* graph, CWords& words) const
{
	const LObj::CPtr<CGraph> g = graph->MakeCleanCopy(true);
	words.DeleteAll();
	buildWordsInGraph(g.Ptr(), 0.75);
	CComponents components;
	collectWordsFromGraph(g.Ptr(), components, false);
	for (const LObj::CPtr<CGraph>& component : components) {
		LOBJ_CHECK(component->GetNumberOfVertices() >= 2);
		if (hasEnoughTextLetters(component.Ptr(), true)) {
			words.Add(makeWordFragmentFromGraph(component.Ptr()));
		}
	}
}

// First computes, for each word of two or more letters, the windows where a mark may stand, then
// offers the single letters of the grid to them. The windows are not recomputed after a mark is
// added, so every mark is measured against the word's original extent.
void CTextWordsBuilder::expandWordsLeftRightAddCommas(const CWordFragmentsGrid* grid,
                                                      const IRegion* otherPolarityLetters,
                                                      CComponents& components) const
{
	LOBJ_CHECK(otherPolarityLetters != nullptr);
	LObj::CArray<CMarkWindows> windows;
	LObj::CHashTable<const CTextLetter*> wordLetters;
	for (int i = 0; i < components.Size(); i++) {
		const CGraph* component = components[i].Ptr();
		if (component->GetNumberOfVertices() < 2) {
			continue;
		}
		const LObj::CPtr<CTextWordFragmentExt> word = makeWordFragmentExtFromGraph(component);
		const CTextWordFragment* fragment = word->Fragment.Ptr();
		const double width = fragment->MeanLetterWidth;
		const double height = fragment->MeanLetterHeight;
		// With a mean width of 20, a mean height of 30 and a largest gap of 5, the gap band is 8
		// wide, the wide window 23, and the wide window reaches 3 beyond the word above and below.
		// A mark may thus be up to about a letter wide but must begin close to the word.
		const double gap = std::max(0.4 * width, fragment->MaxGap);
		const CFRect& rect = fragment->RectInFrame;
		const double top = rect.top - 0.1 * height;
		const double bottom = rect.bottom + 0.1 * height;
		CMarkWindows marks{i, WordsBuilderHelpers::NewRegion(), WordsBuilderHelpers::NewRegion()};
		for (const CFRect& wide : {CFRect(rect.right, top, rect.right + 1.15 * width, bottom),
		                           CFRect(rect.left - 1.15 * width, top, rect.left, bottom)}) {
			// The rectangles are laid out in the word's own frame and turned back into image
			// coordinates, so the windows follow a slanted word. Both sides are united in one
			// region.
			marks.Wide->Union(getRotatedRectInverseTransform(fragment->Frame, wide).Ptr());
		}
		for (const CFRect& band : {CFRect(rect.right, rect.top, rect.right + gap, rect.bottom),
		                           CFRect(rect.left - gap, rect.top, rect.left, rect.bottom)}) {
			marks.Gap->Union(getRotatedRectInverseTransform(fragment->Frame, band).Ptr());
		}
		windows.Add(marks);
		for (int v = 0; v < component->GetNumberOfVertices(); v++) {
			// Letters already in a word of two or more must not be taken as marks by another word.
			// Single letters are left out of this table on purpose of the test below, which may
			// attach them.
			wordLetters.Add(component->GetVertexLetter(v));
		}
	}

	LObj::CHashTable<const CTextLetter*> added;
	for (const LObj::CPtr<const CTextWordFragment>& fragment : grid->GetFragments()) {
		LOBJ_CHECK(fragment->Letters.Size() == 1);
		const CTextLetter* letter = fragment->Letters[0].Ptr();
		const bool candidate =
		    letter->Class == LC_Text || (letter->Class == LC_PossiblyText && letter->ClassifierVerdict == 3);
		// The comparison is by pointer, so the grid and the graphs must refer to the same letter
		// objects. A letter lying inside the other polarity's letters is not used as a mark.
		if (!candidate || otherPolarityLetters->Contains(letter->Region.Ptr()) || wordLetters.Has(letter)) {
			continue;
		}
		for (const CMarkWindows& marks : windows) {
			if (marks.Wide->Contains(letter->Region.Ptr()) && marks.Gap->Overlaps(letter->Region.Ptr())) {
				components[marks.Component] = addLetterToWordGraph(components[marks.Component].Ptr(), letter);
				added.Add(letter);
				// The first word whose windows fit takes the letter, so a mark between two words
				// is not added to both.
				break;
			}
		}
	}
	// A single letter that has become a mark would otherwise also remain as a component of its
	// own. The deletion waits until the windows are no longer used, since it shifts the component
	// indices they hold.
	for (int i = components.Size() - 1; i >= 0; i--) {
		if (components[i]->GetNumberOfVertices() == 1 && added.Has(components[i]->GetVertexLetter(0))) {
			components.DeleteAt(i);
		}
	}
}

// Returns a new graph in which the word's letters form a chain with the given letter as its last
// vertex. The component must itself be a chain; the given one is not changed.
LObj::CPtr<CTextWordsBuilder::CGraph> CTextWordsBuilder::addLetterToWordGraph(const CGraph* component,
                                                                              const CTextLetter* letter) const
{
	const int count = component->GetNumberOfVertices();
	LObj::CArray<const CTextLetter*> order;
	if (count == 1) {
		LOBJ_CHECK(component->GetVertexLetter(0) != letter);
		order.Add(component->GetVertexLetter(0));
	} else {
		LObj::CArray<CWeightedGraphEdge*> edges;
		LObj::CArray<int> ends;
		for (int v = 0; v < count; v++) {
			component->GetNeighbourEdges(v, edges);
			// In a chain of two or more letters, each has one or two neighbours and exactly two
			// have one. Branches and closed rings fail these checks.
			LOBJ_CHECK(edges.Size() == 1 || edges.Size() == 2);
			if (edges.Size() == 1) {
				ends.Add(v);
			}
		}
		LOBJ_CHECK(ends.Size() == 2);
		// The letter goes next to the nearer end, next to the first on equal distances.
		const auto distance = [&](int v) {
			return Cobalt::GeometryOld::GetDistanceBetweenPoints(component->GetVertexLetter(v)->Center,
			                                                     letter->Center);
		};
		// Along the chain from that end: the ends have one edge, the inner letters two, and the walk
		// meets every letter once.
		LObj::CArray<bool> visited;
		visited.Add(false, count);
		int previous = -1;
		// The walk starts at the farther end, so that it finishes at the nearer one and the new
		// letter can simply be appended. With the ends at distances 90 and 15, it starts from the
		// one at 90.
		int current = distance(ends[0]) > distance(ends[1]) ? ends[0] : ends[1];
		for (int step = 0; step < count; step++) {
			// Fails if the walk runs out before all the letters are met or comes back to one, as
			// it would if the component had a separate ring beside the chain.
			LOBJ_CHECK(current != -1 && !visited[current]);
			visited[current] = true;
			order.Add(component->GetVertexLetter(current));
			component->GetNeighbourEdges(current, edges);
			LOBJ_CHECK(edges.Size() == (step == 0 || step == count - 1 ? 1 : 2));
			int next = -1;
			for (const CWeightedGraphEdge* edge : edges) {
				// Of the one or two neighbours, the one just left is skipped. At the far end of
				// the walk nothing remains and next stays -1, which is not used because the loop
				// ends there.
				if (edge->GetOtherVertex(current) != previous) {
					next = edge->GetOtherVertex(current);
				}
			}
			previous = current;
			current = next;
		}
	}
	order.Add(letter);
	LObj::CPtr<CGraph> chain(new CGraph);
	chain->SetVertices(order, false);
	// Vertices are numbered by their place in order, so linking i with i + 1 restores the chain.
	// The new edges all get weight 1 and are active; the weights of the old graph are not carried
	// over.
	for (int i = 0; i + 1 < order.Size(); i++) {
		chain->AddEdge(i, i + 1, 1, GES_Active);
	}
	return chain;
}

// The segment has to meet at least two sides of the quadrangle. One that merely ends inside the
// object, crossing a single side, does not count. Coinciding points span no segment and so meet
// nothing.
bool CTextWordsBuilder::isLineSegmentIntersectingWithObject(const CFPoint& from, const CFPoint& to,
                                                            const CTextWordFragment* object)
{
	if (Cobalt::GeometryOld::DoPointsCoincide(from, to)) {
		return false;
	}
	const Cobalt::GeometryOld::CFLineSegment segment(from, to);
	const Cobalt::GeometryOld::CQuadrangle& quadrangle = object->Quadrangle;
	int crossed = 0;
	for (int i = 0; i < 4; i++) {
		const Cobalt::GeometryOld::CFLineSegment side(quadrangle[i], quadrangle[(i + 1) % 4]);
		crossed += Cobalt::GeometryOld::DoLineSegmentsIntersect(segment, side) ? 1 : 0;
	}
	return crossed >= 2;
}

// Returns the index of the first of the others that hides the target from the fragment, or -1. The
// sight line joins the closest pair among the side midpoints of the two, so it runs between their
// facing sides rather than their centres.
int CTextWordsBuilder::isFragmentOccludedByOtherFragment(const CTextWordFragment* fragment,
                                                         const LObj::CArray<const CTextWordFragment*>& others,
                                                         const CTextWordFragment* target)
{
	LOBJ_CHECK(fragment->AreParametersCalculated);
	CFPoint fromSides[4];
	CFPoint toSides[4];
	edgeMidpoints(fragment, fromSides);
	edgeMidpoints(target, toSides);
	CFPoint from;
	CFPoint to;
	double closest = Largest;
	for (const CFPoint& a : fromSides) {
		for (const CFPoint& b : toSides) {
			// Squared distances order the 16 pairs just as the distances would, without the roots.
			const double squared = Cobalt::GeometryOld::GetSquaredDistanceBetweenPoints(a, b);
			if (squared < closest) {
				closest = squared;
				from = a;
				to = b;
			}
		}
	}
	// The larger of the two letter heights sets the scale, so a small mark does not count as an
	// obstacle between large letters.
	const double height = std::max(fragment->MeanLetterHeight, target->MeanLetterHeight);
	for (int i = 0; i < others.Size(); i++) {
		if (!isLineSegmentIntersectingWithObject(from, to, others[i])) {
			continue;
		}
		// The other fragment hides the target when it stands across the sight line far enough.
		const CLine sight = Cobalt::GeometryOld::GetLineThroughTwoPoints(from, to);
		// Signed distances of the corners from the sight line give the object's extent across it,
		// including parts on both sides. With a letter height of 20 the object hides the target
		// from an extent of 8 on, while one of 6 is ignored.
		double low = Largest;
		double high = -Largest;
		for (const CFPoint& corner : others[i]->Quadrangle) {
			const double distance = Cobalt::GeometryOld::GetSignedDistanceToLine(corner, sight);
			low = std::min(low, distance);
			high = std::max(high, distance);
		}
		if (high - low >= 0.4 * height) {
			return i;
		}
	}
	return -1;
}

bool CTextWordsBuilder::isFragmentOccludedByOtherFragment(const CTextWordFragment* fragment,
                                                          const CTextWordFragment* other,
                                                          const CTextWordFragment* target)
{
	return isFragmentOccludedByOtherFragment(fragment, LObj::CArray<const CTextWordFragment*>{other},
	                                         target) != -1;
}

// Keeps the fragments that are in direct view. Each candidate is tested against those kept so far
// and, if visible, removes the kept ones that it hides. A dropped candidate is not tried again,
// even if what hid it is removed later, so the order of the input can affect the result.
void CTextWordsBuilder::filterClosebyFragments(const CTextWordFragment* fragment,
                                               LObj::CArray<const CTextWordFragment*>& fragments)
{
	LObj::CArray<const CTextWordFragment*> kept;
	for (const CTextWordFragment* candidate : fragments) {
		// The list must not contain the fragment itself, as there is no sight line from it to
		// itself.
		LOBJ_CHECK(candidate != fragment);
		if (isFragmentOccludedByOtherFragment(fragment, kept, candidate) != -1) {
			continue;
		}
		for (int i = kept.Size() - 1; i >= 0; i--) {
			if (isFragmentOccludedByOtherFragment(fragment, candidate, kept[i])) {
				kept.DeleteAt(i);
			}
		}
		kept.Add(candidate);
	}
	fragments = kept;
}

void CTextWordsBuilder::getFilteredClosebyFragments(const CTextWordFragment* fragment,
                                                    const CWordFragmentsGrid* grid,
                                                    LObj::CArray<const CTextWordFragment*>& fragments) const
{
	// The search clears the list and fills it within the distance derived from the fragment's
	// letter size; the filter then replaces it with the visible ones.
	getClosebyFragments(fragment, grid, fragments);
	filterClosebyFragments(fragment, fragments);
}

} // namespace Image
