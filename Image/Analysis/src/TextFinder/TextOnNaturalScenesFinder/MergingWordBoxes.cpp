// Revising the word boxes of a run: dark areas of the image that the grid statistics single out
// become words where their shape agrees with a reliable vanishing point, merged with the point's
// words they overlap; and of a dark and a light word in one place the one with fewer letter pixels
// goes.

#include "TextOnNaturalScenesFinder.h"

#include <TextWordFragmentPropertiesCalculator.h>
#include <UndirectedGraph.h>
#include <WordsBuilderHelpers.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Image {

using Cobalt::GeometryOld::CHomogeneousPoint;
using CFrame = Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation;

namespace {

// Changes the run's list of word boxes in two passes. The first turns the words into regions,
// gathers grid statistics over the gray image, and tests each area found that way against the
// reliable vanishing points in a frame turned towards the point. Confirmed areas are tied to the
// words they match in a graph, and each connected group becomes one box. The second pass compares
// light and dark boxes by their letter pixels. Region maps and removal sets identify a box by its
// pointer, so the list is rebuilt at the end of a pass and not edited midway.
constexpr double Largest = std::numeric_limits<double>::max();

// The frame whose first axis runs from the point towards the vanishing point.
CFrame frameTowards(const CFPoint& centre, const CHomogeneousPoint& point)
{
	const Cobalt::GeometryOld::CTwoDimensionalLine direction =
	    Cobalt::GeometryOld::GetLineThroughTwoPoints(CHomogeneousPoint(centre), point);
	// The line's coefficients go into the frame as the cosine and sine of its turn, so they need
	// unit length; otherwise the frame would scale the distances that are later compared with
	// letter heights in pixels.
	LOBJ_CHECK(direction.IsNormalized());
	return CFrame(-direction.a, direction.b, centre);
}

LObj::CPtr<IRegion> quadrangleRegion(const Cobalt::GeometryOld::CQuadrangle& quadrangle)
{
	const LObj::CPtr<IRegion> region = WordsBuilderHelpers::NewRegion();
	const Cobalt::GeometryOld::CPolygon polygon = quadrangle.CreatePolygon();
	region->FromPolygon(polygon.GetPtr(), polygon.Size());
	return region;
}

bool isDegenerate(const CFRect& rect)
{
	// True also for a rectangle turned inside out, which is what the maximum of the left sides and
	// the minimum of the right sides give when two boxes do not meet.
	return rect.left >= rect.right || rect.top >= rect.bottom;
}

// The box of the corners given in the frame, with its lines from its corners.
LObj::CPtr<CTextWordBoundingBox> boxInFrame(const CFrame& frame, const CFRect& rect)
{
	// Only the quadrangle is set here, its corners going from left top through right top and right
	// bottom to left bottom of the frame. Base lines, letter sizes and the letters region are left
	// to the caller.
	LObj::CPtr<CTextWordBoundingBox> box(new CTextWordBoundingBox);
	box->Quadrangle =
	    Cobalt::GeometryOld::CQuadrangle(frame.InverseTransform(CFPoint(rect.left, rect.top)),
	                                     frame.InverseTransform(CFPoint(rect.right, rect.top)),
	                                     frame.InverseTransform(CFPoint(rect.right, rect.bottom)),
	                                     frame.InverseTransform(CFPoint(rect.left, rect.bottom)));
	return box;
}

} // namespace

// Adds the full quadrangles of the words, not their letter pixels, to the two regions given. What
// the regions held before stays, so the caller passes new ones; a polarity without words leaves
// its region as it was.
void CTextOnNaturalScenesFinder::getWordsRegions(const CBoxes& boxes, IRegion* darkWords, IRegion* lightWords)
{
	LOBJ_CHECK(!boxes.IsEmpty());
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		LOBJ_CHECK(box != nullptr);
		(box->IsInverted ? lightWords : darkWords)->Union(quadrangleRegion(box->Quadrangle).Ptr());
	}
}

// Returns the median of the rounded mean letter heights and gives the largest through maxHeight.
// With an even count the upper of the two middle values is taken: 10, 12, 20, 30 give index 2, so
// 20, and a maximum of 30. The list must not be empty.
int CTextOnNaturalScenesFinder::getTextHeight(const CBoxes& boxes, int& maxHeight)
{
	LOBJ_CHECK(!boxes.IsEmpty());
	LObj::CArray<int> heights;
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		heights.Add(static_cast<int>(std::lround(box->MeanLetterHeight)));
	}
	std::sort(heights.begin(), heights.end());
	maxHeight = heights.Last();
	return heights[heights.Size() / 2];
}

int CTextOnNaturalScenesFinder::getStatisticsCellSize(int textHeight)
{
	// Two fifths of the text height in whole numbers, but at least 8 pixels: a height of 30 gives
	// 12, while 19 gives 7 and is raised to 8.
	return std::max(8, 2 * textHeight / 5);
}

void CTextOnNaturalScenesFinder::buildWordsRegions(const CBoxes& boxes, CBoxRegions& regions)
{
	regions.DeleteAll();
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		// The key is the box object itself, so later lookups must use the same objects and not
		// equal copies.
		regions.Set(box.Ptr(), quadrangleRegion(box->Quadrangle).Ptr());
	}
}

LObj::CPtr<IRegion> CTextOnNaturalScenesFinder::mergeWordsRegions(const CBoxes& boxes,
                                                                  const CBoxRegions& regions)
{
	const LObj::CPtr<IRegion> merged = WordsBuilderHelpers::NewRegion();
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		// The boxes must be among those the map was built from, since their regions are looked up
		// and not made here.
		merged->Union(regions.Get(box.Ptr()).Ptr());
	}
	return merged;
}

CFPoint CTextOnNaturalScenesFinder::getCenterPoint(const Cobalt::GeometryOld::CQuadrangle& quadrangle)
{
	// The crossing of the diagonals, not the average of the corners: a projective view keeps
	// straight lines straight, so this stays the image of the true centre even when one end of the
	// word looks smaller.
	return Cobalt::GeometryOld::GetLinesIntersection(
	           Cobalt::GeometryOld::GetLineThroughTwoPoints(quadrangle[0], quadrangle[2]),
	           Cobalt::GeometryOld::GetLineThroughTwoPoints(quadrangle[1], quadrangle[3]))
	    .GetPt();
}

CFRect CTextOnNaturalScenesFinder::getSurroundingRectInRotatedFrame(
    const CFrame& frame, const Cobalt::GeometryOld::CQuadrangle& quadrangle)
{
	// Starts inside out, so that the first corner sets all four sides and the following ones can
	// only widen them.
	CFRect rect(Largest, Largest, -Largest, -Largest);
	for (const CFPoint& corner : quadrangle) {
		const CFPoint point = frame.Transform(corner);
		rect = CFRect(std::min(rect.left, point.x), std::min(rect.top, point.y),
		              std::max(rect.right, point.x), std::max(rect.bottom, point.y));
	}
	return rect;
}

// Measures the area's outline in a frame at its centre of mass turned towards the point, and
// accepts it when its extent has the height, length and filling of a word. The caller's box is
// written only on success.
bool CTextOnNaturalScenesFinder::isRegionConsistentWithVanishingPoint(const IRegion* region,
                                                                      const CHomogeneousPoint& point,
                                                                      int textHeight, int maxHeight,
                                                                      CTextWordBoundingBox* box) const
{
	LOBJ_CHECK(region != nullptr && box != nullptr);
	LObj::CArray<LObj::CPoint> outline;
	region->GetOutlinePoints(outline);
	const CFrame frame = frameTowards(CTextWordFragmentPropertiesCalculator::FindCenterOfMass(region), point);
	CFRect extent(Largest, Largest, -Largest, -Largest);
	for (const LObj::CPoint& pixel : outline) {
		const CFPoint at = frame.Transform(CFPoint(pixel.x, pixel.y));
		extent = CFRect(std::min(extent.left, at.x), std::min(extent.top, at.y), std::max(extent.right, at.x),
		                std::max(extent.bottom, at.y));
	}
	const double across = extent.bottom - extent.top;
	const double along = extent.right - extent.left;
	// For a text height of 20 and a maximum of 30, the extent must be 16 to 48 across. An area 60
	// by 20 with 700 pixels passes, with ratio 3 and filling 700 / 1200 = 0.58; with 500 pixels
	// the filling is 0.42 and it fails. The empty outline is tested first because the extent then
	// still holds its starting values.
	if (outline.IsEmpty() || across > 1.6 * maxHeight || across < 0.8 * textHeight || along / across < 1.2 ||
	    static_cast<double>(region->GetArea()) / (along * across) < 0.5) {
		return false;
	}
	const LObj::CPtr<CTextWordBoundingBox> found = boxInFrame(frame, extent);
	// Just the quadrangle is copied, so the polarity that the caller has set in the box stays.
	box->Quadrangle = found->Quadrangle;
	buildBaseLinesFromBoundingBox(box);
	// Single letters are not measured in an area, so its extent across the direction stands for
	// both the letter width and the letter height.
	box->MeanLetterWidth = box->MeanLetterHeight = across;
	// The area itself serves as the letter pixels, which mergeWords unites and the comparison of
	// dark and light words later counts.
	box->LettersRegion = region;
	return true;
}

void CTextOnNaturalScenesFinder::findRegionsConfirmedByVanishingPoint(
    const LObj::CArray<LObj::CPtr<IRegion>>& areas, const CHomogeneousPoint& point, int textHeight,
    int maxHeight, CBoxes& boxes) const
{
	boxes.DeleteAll();
	for (const LObj::CPtr<IRegion>& area : areas) {
		// Each area gets its own box, because an accepted one lives on in the list. The areas are
		// not used up, so another vanishing point may confirm the same one again.
		const LObj::CPtr<CTextWordBoundingBox> box(new CTextWordBoundingBox);
		box->IsInverted = false;
		if (isRegionConsistentWithVanishingPoint(area.Ptr(), point, textHeight, maxHeight, box.Ptr())) {
			boxes.Add(LObj::CPtr<const CTextWordBoundingBox>(box.Ptr()));
		}
	}
}

// Compares the two boxes in a frame at the word's centre turned towards the point. True asks for a
// merge; on false, addAsSeparateWord tells whether the area becomes a word of its own or is
// dropped. The flag can also be set along with true, and the caller then lets the merge win.
bool CTextOnNaturalScenesFinder::shouldMergeWords(const CTextWordBoundingBox* word,
                                                  const CTextWordBoundingBox* additional,
                                                  const CHomogeneousPoint& point,
                                                  bool& addAsSeparateWord) const
{
	addAsSeparateWord = false;
	const CFrame frame = frameTowards(getCenterPoint(word->Quadrangle), point);
	const CFRect w = getSurroundingRectInRotatedFrame(frame, word->Quadrangle);
	const CFRect b = getSurroundingRectInRotatedFrame(frame, additional->Quadrangle);
	const bool wordDegenerate = isDegenerate(w);
	const bool additionalDegenerate = isDegenerate(b);
	CFRect common(std::max(w.left, b.left), std::max(w.top, b.top), std::min(w.right, b.right),
	              std::min(w.bottom, b.bottom));
	if (wordDegenerate || additionalDegenerate || isDegenerate(common)) {
		// An empty rectangle makes the common height and area zero; the raw differences could be
		// negative and, multiplied together, even give a positive area for boxes that are apart.
		common = CFRect();
	}
	double spanTop = 0;
	double spanBottom = 0;
	if (!wordDegenerate && !additionalDegenerate) {
		spanTop = std::min(w.top, b.top);
		spanBottom = std::max(w.bottom, b.bottom);
	} else if (wordDegenerate != additionalDegenerate) {
		const CFRect& other = wordDegenerate ? b : w;
		spanTop = other.top;
		spanBottom = other.bottom;
	}
	// The shared height over the height both cover together: a word from 0 to 20 and an area from
	// 5 to 25 share 15 of 25, which gives 0.6.
	const double overlap = (common.bottom - common.top) / (spanBottom - spanTop);
	const double heightRatio = (b.bottom - b.top) / word->MeanLetterHeight;
	// Up to 3 pixels beyond a side still count as lying inside the word.
	const bool sticksOut =
	    w.left - b.left > 3 || w.top - b.top > 3 || b.right - w.right > 3 || b.bottom - w.bottom > 3;
	if (!sticksOut) {
		// An area inside the word never enlarges it. With a word and letters 20 high, an area 16
		// high gives 0.8 for both measures and is dropped as already covered, while one 8 high
		// gives 0.4 and is kept as a separate word.
		addAsSeparateWord = overlap < 0.5 || heightRatio < 0.6;
		return false;
	}
	const double commonArea = (common.right - common.left) * (common.bottom - common.top);
	// An area that sticks out but is not merged stands alone when more than 0.7 of it lies within
	// the word's rectangle.
	addAsSeparateWord = commonArea / ((b.right - b.left) * (b.bottom - b.top)) > 0.7;
	return overlap >= 0.35 && heightRatio >= 0.7;
}

// Builds one box around all the words and areas of a group, in a frame placed at the first word
// and turned towards the point. Polarity and letter sizes come from that first word, so the order
// of the words matters.
LObj::CPtr<const CTextWordBoundingBox>
CTextOnNaturalScenesFinder::mergeWords(const CBoxes& additional, const CBoxes& words,
                                       const CHomogeneousPoint& point) const
{
	LOBJ_CHECK(!additional.IsEmpty() && !words.IsEmpty());
	const CTextWordBoundingBox* first = words[0].Ptr();
	const CFrame frame = frameTowards(getCenterPoint(first->Quadrangle), point);
	CFRect united;
	bool any = false;
	for (const CBoxes* list : {&words, &additional}) {
		for (const LObj::CPtr<const CTextWordBoundingBox>& box : *list) {
			const CFRect rect = getSurroundingRectInRotatedFrame(frame, box->Quadrangle);
			// A box without extent is left out, so that it cannot become the starting rectangle or
			// stretch the union.
			if (isDegenerate(rect)) {
				continue;
			}
			united = !any ? rect
			              : CFRect(std::min(united.left, rect.left), std::min(united.top, rect.top),
			                       std::max(united.right, rect.right), std::max(united.bottom, rect.bottom));
			any = true;
		}
	}
	// Widens the box along the text by a fifth of a letter at both ends; with letters 20 wide that
	// is 4 pixels each. The height is not changed.
	united.left -= 0.2 * first->MeanLetterWidth;
	united.right += 0.2 * first->MeanLetterWidth;
	const LObj::CPtr<CTextWordBoundingBox> merged = boxInFrame(frame, united);
	buildBaseLinesFromBoundingBox(merged.Ptr());
	merged->IsInverted = first->IsInverted;
	merged->MeanLetterWidth = first->MeanLetterWidth;
	merged->MeanLetterHeight = first->MeanLetterHeight;
	// All letter pixels are carried over, since their count later decides between this box and an
	// overlapping light one.
	const LObj::CPtr<IRegion> letters = WordsBuilderHelpers::NewRegion();
	for (const CBoxes* list : {&words, &additional}) {
		for (const LObj::CPtr<const CTextWordBoundingBox>& box : *list) {
			LOBJ_CHECK(box->LettersRegion != nullptr);
			letters->Union(box->LettersRegion.Ptr());
		}
	}
	merged->LettersRegion = letters;
	return merged.Ptr();
}

// Sorts the confirmed areas of one point into new words, merges and drops. The merges are
// collected as edges first, because an area may touch several words and a word several areas, and
// such a chain has to end as one box.
void CTextOnNaturalScenesFinder::mergeAdditionalWords(const CBoxes& words, const CBoxes& additional,
                                                      const CBoxRegions& wordsRegions,
                                                      const IRegion* allWords, const CHomogeneousPoint& point,
                                                      CBoxSet& removed, CBoxes& added) const
{
	CBoxRegions additionalRegions;
	buildWordsRegions(additional, additionalRegions);
	const LObj::CPtr<IRegion> pointWords = mergeWordsRegions(words, wordsRegions);
	// Vertices number the words first and the areas after them: with 3 words and 2 areas, vertex 4
	// is additional[1].
	CUndirectedGraph graph(words.Size() + additional.Size());
	for (int j = 0; j < additional.Size(); j++) {
		const IRegion* region = additionalRegions.Get(additional[j].Ptr()).Ptr();
		// An area that misses the words of this point has nothing to merge with and becomes a word
		// at once, even if it touches words of another point.
		if (!region->Overlaps(allWords) || !region->Overlaps(pointWords.Ptr())) {
			added.Add(additional[j]);
			continue;
		}
		for (int i = 0; i < words.Size(); i++) {
			if (!wordsRegions.Get(words[i].Ptr())->Overlaps(region)) {
				continue;
			}
			bool addAsSeparateWord = false;
			if (shouldMergeWords(words[i].Ptr(), additional[j].Ptr(), point, addAsSeparateWord)) {
				graph.AddEdge(i, words.Size() + j);
			} else if (addAsSeparateWord) {
				added.Add(additional[j]);
			}
		}
	}
	LObj::CArray<LObj::CArray<int>> components;
	graph.FindConnectedComponents(components);
	for (const LObj::CArray<int>& component : components) {
		// Edges join a word with an area, so a group of two or more holds at least one of each, as
		// mergeWords demands. A lone vertex is either a word that stays as it is or an area dealt
		// with above.
		if (component.Size() < 2) {
			continue;
		}
		CBoxes componentWords;
		CBoxes componentAdditional;
		for (const int vertex : component) {
			if (vertex < words.Size()) {
				componentWords.Add(words[vertex]);
			} else {
				componentAdditional.Add(additional[vertex - words.Size()]);
			}
		}
		added.Add(mergeWords(componentAdditional, componentWords, point));
		for (const LObj::CPtr<const CTextWordBoundingBox>& word : componentWords) {
			// The merged box replaces its words, so they are marked for removal. The areas need no
			// mark, as they were never in the run's list.
			removed.Add(word.Ptr());
		}
	}
}

void CTextOnNaturalScenesFinder::addDarkAreasConfirmedByVanishingPointModel(
    const IImage* gray, CBoxes& boxes, const CFragmentBoxes& fragmentBoxes) const
{
	// A point may hold no words, and a run no boxes: then no area can be confirmed.
	if (ReliableVanishingPoints.IsEmpty() || boxes.IsEmpty()) {
		return;
	}
	const LObj::CPtr<IRegion> darkWords = WordsBuilderHelpers::NewRegion();
	const LObj::CPtr<IRegion> lightWords = WordsBuilderHelpers::NewRegion();
	getWordsRegions(boxes, darkWords.Ptr(), lightWords.Ptr());
	int maxHeight = 0;
	const int textHeight = getTextHeight(boxes, maxHeight);
	CImageStatisticsInGrid grid;
	const IImageInfo* info = gray->GetImageInfo();
	// The cell size follows the median text height, so the words have to be measured before the
	// grid is set up.
	grid.Initilize(LObj::CSize(info->GetWidth(), info->GetHeight()), getStatisticsCellSize(textHeight));
	calcStatisticsInGrid(gray, darkWords.Ptr(), lightWords.Ptr(), grid);
	LObj::CArray<LObj::CPtr<IRegion>> areas;
	classifyAreasByStatistics(grid, areas);
	CBoxRegions wordsRegions;
	buildWordsRegions(boxes, wordsRegions);
	const LObj::CPtr<IRegion> allWords = mergeWordsRegions(boxes, wordsRegions);
	// Both collections gather the results of all points while boxes stays untouched, so each point
	// is judged against the run's original words and the pointers in wordsRegions keep their
	// match.
	CBoxSet removed;
	CBoxes added;
	for (const CWordsAssignedToVanishingPoint& point : ReliableVanishingPoints) {
		if (point.Words.IsEmpty()) {
			continue;
		}
		CBoxes words;
		for (const LObj::CPtr<const CTextWordFragment>& fragment : point.Words) {
			words.Add(LObj::CPtr<const CTextWordBoundingBox>(fragmentBoxes.Get(fragment.Ptr())));
		}
		CBoxes confirmed;
		findRegionsConfirmedByVanishingPoint(areas, point.VanishingPoint, textHeight, maxHeight, confirmed);
		if (!confirmed.IsEmpty()) {
			mergeAdditionalWords(words, confirmed, wordsRegions, allWords.Ptr(), point.VanishingPoint,
			                     removed, added);
		}
	}
	CBoxes kept;
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		if (!removed.Has(box.Ptr())) {
			kept.Add(box);
		}
	}
	kept.Add(added);
	boxes = kept;
}

// Compares each light box with the dark ones, testing the quadrangles before the letter pixels. A
// box already marked takes no further part, so it cannot push out another.
void CTextOnNaturalScenesFinder::mergeNormalAndInvertedWordFragments(CBoxes& boxes)
{
	CBoxSet removed;
	for (const LObj::CPtr<const CTextWordBoundingBox>& light : boxes) {
		if (!light->IsInverted || removed.Has(light.Ptr())) {
			continue;
		}
		LOBJ_CHECK(light->LettersRegion != nullptr);
		for (const LObj::CPtr<const CTextWordBoundingBox>& dark : boxes) {
			if (dark->IsInverted || removed.Has(dark.Ptr())) {
				continue;
			}
			LOBJ_CHECK(dark->LettersRegion != nullptr);
			if (!Cobalt::GeometryOld::DoQuadranglesIntersect(light->Quadrangle, dark->Quadrangle) ||
			    !light->LettersRegion->Overlaps(dark->LettersRegion.Ptr())) {
				continue;
			}
			// With 300 light pixels against 500 dark ones the light box goes, and its search ends
			// there. At equal counts the dark box goes, and the light one is compared with the
			// remaining dark boxes.
			if (light->LettersRegion->GetArea() < dark->LettersRegion->GetArea()) {
				removed.Add(light.Ptr());
				break;
			}
			removed.Add(dark.Ptr());
		}
	}
	CBoxes kept;
	for (const LObj::CPtr<const CTextWordBoundingBox>& box : boxes) {
		if (!removed.Has(box.Ptr())) {
			kept.Add(box);
		}
	}
	boxes = kept;
}

} // namespace Image
