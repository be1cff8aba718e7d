/*
 * Joins detected words into text lines and returns them in reading order together with the words
 * left single. Words are taken from the most segments down; each unused one with enough segments
 * is grown by trial merges with lines made earlier and with words after it. The lines and leftover
 * words then go through a pass that drops records largely covered by stronger ones, and a words
 * builder orders the rest. The bit sets refer to records by index, so the arrays they describe
 * must not be reordered while the sets are in use.
 */
#include "SegLinksMergeWordsBasic.h"

#include <TextWordFragment.h>
#include <TextWordsBuilder.h>

#include <Cobalt.Geometry.PolygonRelations.h>
#include <Cobalt.Geometry.h>
#include <ImageServicesFacades.h>

#include <LObj/BitSet.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Image {

using CRecord = CSegLinkMergeWordsBasic::CTextAreaWithMetadata;
using CRecords = LObj::CArray<CRecord>;
using Cobalt::Geometry::CFConvexPolygon;
using Cobalt::Geometry::CFSegment;

namespace {

double area(const CRecord& record)
{
	return record.GetWidth() * record.GetHeight();
}

double length(const CFSegment& segment)
{
	return std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
}

double distance(const CFPoint& a, const CFPoint& b)
{
	return std::hypot(b.x - a.x, b.y - a.y);
}

// More segments first; equal counts in no particular order.
struct CBySegmentsDescending
{
	bool Predicate(const CRecord& first, const CRecord& second) const
	{
		return first.GetNumberOfSegments() > second.GetNumberOfSegments();
	}
	// Ties are reported as equal, so words with the same count may become seeds in either order.
	bool IsEqual(const CRecord& first, const CRecord& second) const
	{
		return first.GetNumberOfSegments() == second.GetNumberOfSegments();
	}
	void Swap(CRecord& first, CRecord& second) const { std::swap(first, second); }
};

void sortBySegments(CRecords& records)
{
	LObj::doQuickSort(records.GetPtr(), records.Size(), CBySegmentsDescending());
}

// The quadrangle's hull with vertices rounded to whole pixels.
CFConvexPolygon roundedHull(const CRecord& record)
{
	return CFConvexPolygon(record.GetConvexPolygon().CreateConvexPolygon());
}

} // namespace

void CSegLinkMergeWordsBasic::MergeWordsToLines(LObj::CArray<CClassifiedTextArea>& lines,
                                                const LObj::CArray<CClassifiedTextArea>& words,
                                                const IImage* /*image*/) const
{
	mergeWordsToLines(lines, words);
}

void CSegLinkMergeWordsBasic::mergeWordsToLines(LObj::CArray<CClassifiedTextArea>& lines,
                                                const LObj::CArray<CClassifiedTextArea>& words) const
{
	CRecords sortedWords;
	for (const CClassifiedTextArea& word : words) {
		sortedWords.Add(CRecord(word));
	}
	sortBySegments(sortedWords);

	CRecords madeLines;
	LObj::CDynamicBitSet<> usedWords;
	LObj::CDynamicBitSet<> absorbedLines;
	for (int i = 0; i < sortedWords.Size(); i++) {
		// A word with too few segments does not start a line, but an earlier seed may take it;
		// otherwise it reaches the result on its own.
		if (usedWords.Has(i) || sortedWords[i].GetNumberOfSegments() < MinLineSegments) {
			continue;
		}
		// The line grows as a copy, so a seed that finds no partner goes to the result unchanged.
		CRecord line = sortedWords[i];
		// One pass takes at most one made line and one word, then the search starts again, because
		// the grown line may now suit candidates it refused before. Each success uses up a line or
		// a word, so the loop ends.
		for (bool merged = true; merged;) {
			merged = false;
			for (int j = 0; j < madeLines.Size(); j++) {
				// The test also does the work: when it succeeds, the line has already become the
				// merged record.
				if (!absorbedLines.Has(j) && isSuitableToMerge(line, madeLines[j])) {
					usedWords.Set(i);
					absorbedLines.Set(j);
					merged = true;
					break;
				}
			}
			// Words before the seed are not tried: they are either used or have already had their
			// turn as seeds or were too short to be one.
			for (int k = i + 1; k < sortedWords.Size(); k++) {
				if (!usedWords.Has(k) && isSuitableToMerge(line, sortedWords[k])) {
					usedWords.Set(i);
					usedWords.Set(k);
					merged = true;
					break;
				}
			}
		}
		// A seed that took nothing is not marked as used, so it is added below with the single
		// words and not lost.
		if (line.GetNumberOfMergedWords() >= 2) {
			madeLines.Add(line);
		}
	}

	CRecords result;
	for (int j = 0; j < madeLines.Size(); j++) {
		if (!absorbedLines.Has(j)) {
			// Done only when no line can be absorbed by another any more; single words keep their
			// probabilities as they came.
			madeLines[j].NormalizeProbabilities();
			result.Add(madeLines[j]);
		}
	}
	for (int i = 0; i < sortedWords.Size(); i++) {
		if (!usedWords.Has(i)) {
			result.Add(sortedWords[i]);
		}
	}
	CRecords separate;
	mergeIntersections(separate, result);
	sortLines(separate);

	// The words were copied at the start, so the output is cleared only when they are no longer
	// needed.
	lines.DeleteAll();
	for (const CRecord& record : separate) {
		lines.Add(CClassifiedTextArea(record.GetTextArea(), record.GetProbabilities(), record.GetSegments()));
	}
}

// Tests whether the candidate continues the line and, if so, replaces the line with the merged
// record; on refusal the line is unchanged. The comparisons of size and position come first, since
// the two trial merges that follow cost more.
bool CSegLinkMergeWordsBasic::isSuitableToMerge(CTextAreaWithMetadata& line,
                                                const CTextAreaWithMetadata& candidate) const
{
	if (!wordsCloseEnough(line, candidate) || !wordsHaveSimilarScale(line, candidate) ||
	    !centerLineIntersects(line, candidate) || !wordsDirectionMatch(line, candidate)) {
		return false;
	}
	const CFPoint& a = line.GetCenter();
	const CFPoint& b = candidate.GetCenter();
	// The step from center to center must follow the line's own direction. This refuses parallel
	// words stacked one above the other: their directions agree, but the join stands at a right
	// angle to them.
	const double join = a.x == b.x ? std::numbers::pi / 2 : getAngleOfLineSegment(CFSegment(a, b));
	if (std::abs(join - line.GetDirection()) > MaxAngleDifference) {
		return false;
	}
	const double direction = computeMergedDirectionAngle(line, candidate);
	// Two merged shapes are built, one from the segments and one from the boxes. Both must pass
	// the area test, but only the one from the segments is kept.
	CTextAreaWithMetadata bySegments = line;
	bySegments.Merge(candidate, direction, false);
	CTextAreaWithMetadata byBoxes = line;
	byBoxes.Merge(candidate, direction, true);
	if (!isSuitableByAreas(line, candidate, bySegments, byBoxes)) {
		return false;
	}
	line = bySegments;
	return true;
}

bool CSegLinkMergeWordsBasic::wordsCloseEnough(const CTextAreaWithMetadata& line,
                                               const CTextAreaWithMetadata& candidate) const
{
	// The widths account for the distance between the centers of neighboring words, and the
	// smaller height sets how much gap is added, so small print next to a tall word does not get a
	// wide gap.
	const double limit = (line.GetWidth() + candidate.GetWidth()) / DistanceWidthDivisor +
	                     std::min(line.GetHeight(), candidate.GetHeight()) * DistanceHeightFactor;
	return distance(line.GetCenter(), candidate.GetCenter()) < limit;
}

bool CSegLinkMergeWordsBasic::wordsHaveSimilarScale(const CTextAreaWithMetadata& line,
                                                    const CTextAreaWithMetadata& candidate) const
{
	const double height = line.GetHeight();
	const auto near = [&](double size) { return size / SizeRatio < height && height < size * SizeRatio; };
	return near(candidate.GetHeight()) || near(candidate.GetWidth());
}

bool CSegLinkMergeWordsBasic::centerLineIntersects(const CTextAreaWithMetadata& line,
                                                   const CTextAreaWithMetadata& candidate) const
{
	// The center line of the more elongated record is extended and must hit the other's
	// quadrangle, because a short box gives a poor direction. A line above the aspect limit is
	// used even when the candidate is longer still.
	if (line.GetWordAspectRatio() > std::min(CenterLineAspectLimit, candidate.GetWordAspectRatio())) {
		return isIntersectSegmentQuadrangle(expandLineBySelfLength(line.GetCenterLine()),
		                                    candidate.GetTextArea().Quadrangle);
	}
	return isIntersectSegmentQuadrangle(expandLineBySelfLength(candidate.GetCenterLine()),
	                                    line.GetTextArea().Quadrangle);
}

bool CSegLinkMergeWordsBasic::wordsDirectionMatch(const CTextAreaWithMetadata& line,
                                                  const CTextAreaWithMetadata& candidate) const
{
	// A short candidate may point anywhere.
	return std::abs(line.GetDirection() - candidate.GetDirection()) <= MaxAngleDifference ||
	       candidate.GetWordAspectRatio() <= ElongatedAspectRatio;
}

double CSegLinkMergeWordsBasic::computeMergedDirectionAngle(const CTextAreaWithMetadata& line,
                                                            const CTextAreaWithMetadata& candidate) const
{
	// A short candidate, or one much lower than the line, does not turn the line. Otherwise the
	// angles are averaged by center line length: 0 over 300 pixels and 0.1 over 100 give 0.025.
	if (candidate.GetWordAspectRatio() < ElongatedAspectRatio ||
	    line.GetHeight() > candidate.GetHeight() * AveragingHeightRatio) {
		return line.GetDirection();
	}
	const double lineLength = length(line.GetCenterLine());
	const double candidateLength = length(candidate.GetCenterLine());
	return (line.GetDirection() * lineLength + candidate.GetDirection() * candidateLength) /
	       (lineLength + candidateLength);
}

bool CSegLinkMergeWordsBasic::isSuitableByAreas(const CTextAreaWithMetadata& line,
                                                const CTextAreaWithMetadata& candidate,
                                                const CTextAreaWithMetadata& mergedBySegments,
                                                const CTextAreaWithMetadata& mergedByBoxes) const
{
	const double parts = area(line) + area(candidate);
	// A merged shape much larger than its parts together encloses too much empty space, as with
	// words out of line, so the larger of the two shapes decides.
	if (std::max(area(mergedBySegments), area(mergedByBoxes)) > parts * MaxAreaGrowth) {
		return false;
	}
	const CFConvexPolygon lineHull = roundedHull(line);
	const CFConvexPolygon candidateHull = roundedHull(candidate);
	const double common = Cobalt::Geometry::HasIntersection(lineHull, candidateHull)
	                          ? Cobalt::Geometry::Intersect(lineHull, candidateHull).Area()
	                          : 0.0;
	// A merged shape much smaller than the sum means the parts overlap, which is accepted only if
	// the overlap covers enough of the candidate. Were the ratio 0.9, a line of 1000 and a
	// candidate of 200 would need a merged area of 1080 or a common area of 180.
	return parts * MinAreaRatio <= std::min(area(mergedBySegments), area(mergedByBoxes)) ||
	       area(candidate) * MinAreaRatio <= common;
}

// Reduces overlapping records to the one with more segments. The input array is reordered on the
// way, unless it has fewer than two records.
void CSegLinkMergeWordsBasic::mergeIntersections(LObj::CArray<CTextAreaWithMetadata>& out,
                                                 LObj::CArray<CTextAreaWithMetadata>& in) const
{
	if (in.Size() < 2) {
		out = in;
		return;
	}
	// Sorting puts the records with more segments first, so they absorb the weaker ones and not
	// the other way round.
	sortBySegments(in);
	LObj::CDynamicBitSet<> absorbed;
	for (int k = 0; k < in.Size(); k++) {
		if (absorbed.Has(k)) {
			continue;
		}
		// Later records are tested against the grown copy.
		CTextAreaWithMetadata grown = in[k];
		for (int j = k + 1; j < in.Size(); j++) {
			if (!absorbed.Has(j) && grown.Contains(in[j], 0.5f)) {
				absorbed.Set(j);
				grown.Merge(in[j], grown.GetDirection(), false);
			}
		}
	}
	out.DeleteAll();
	for (int k = 0; k < in.Size(); k++) {
		if (!absorbed.Has(k)) {
			out.Add(in[k]);
		}
	}
}

// Puts the records in the order the words builder gives to fragments made from them. The vanishing
// points are estimated from the same fragments and must be set before the sorting.
void CSegLinkMergeWordsBasic::sortLines(LObj::CArray<CTextAreaWithMetadata>& records) const
{
	if (records.IsEmpty()) {
		return;
	}
	const CTextWordsBuilder::CLetters noLetters;
	CTextWordsBuilder builder(noLetters, noLetters, nullptr);
	builder.SetVanishingMode(CTextWordsBuilderParams::VPM_TwoPoints);
	LObj::CArray<LObj::CPtr<const CTextWordFragment>> fragments;
	for (int i = 0; i < records.Size(); i++) {
		addWordForSorting(fragments, records[i], i);
	}
	LObj::CArray<Cobalt::GeometryOld::CHomogeneousPoint> points;
	builder.FindVanishingPoints(fragments, points);
	builder.SetVanishingPoints(points);
	builder.SortResults(fragments);

	// Reordering reads from a copy, since writing in place would destroy records still needed: for
	// the order 2, 0, 1 the first step overwrites record 0, which the second step reads.
	const LObj::CArray<CTextAreaWithMetadata> unsorted = records;
	for (int i = 0; i < fragments.Size(); i++) {
		records[i] = unsorted[fragments[i]->Id];
	}
}

CFSegment CSegLinkMergeWordsBasic::expandLineBySelfLength(const CFSegment& segment)
{
	const double dx = segment.end.x - segment.start.x;
	const double dy = segment.end.y - segment.start.y;
	// The segment becomes three times as long, reaching one own length past both ends: 10 to 20
	// becomes 0 to 30.
	return CFSegment(CFPoint(segment.start.x - dx, segment.start.y - dy),
	                 CFPoint(segment.end.x + dx, segment.end.y + dy));
}

bool CSegLinkMergeWordsBasic::isIntersectSegmentQuadrangle(const CFSegment& segment,
                                                           LObj::CVector<CFPoint, 4> quadrangle)
{
	// Only the four sides are tested, the remainder closing the last corner to the first, so a
	// segment wholly inside the quadrangle gives false.
	for (int i = 0; i < 4; i++) {
		if (Cobalt::Geometry::HasIntersection(segment, CFSegment(quadrangle[i], quadrangle[(i + 1) % 4]))) {
			return true;
		}
	}
	return false;
}

double CSegLinkMergeWordsBasic::getAngleOfLineSegment(const CFSegment& segment)
{
	if (segment.start.x == segment.end.x) {
		return std::numbers::pi / 2;
	}
	// Ordering the ends from left to right makes the angle independent of how the segment was
	// drawn and keeps it between minus and plus a quarter turn.
	const CFPoint& left = segment.start.x < segment.end.x ? segment.start : segment.end;
	const CFPoint& right = segment.start.x < segment.end.x ? segment.end : segment.start;
	return std::atan2(right.y - left.y, right.x - left.x);
}

void CSegLinkMergeWordsBasic::addWordForSorting(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
                                                const CTextAreaWithMetadata& record, int index)
{
	LObj::CPtr<CTextWordFragment> fragment = new CTextWordFragment;
	// The identifier carries the record's index through the sorting and is what leads back from a
	// fragment to its record.
	fragment->Id = index;
	fragment->SourceIndex = index;
	fragment->Center = record.GetCenter();
	fragment->Angle = getAngleOfLineSegment(record.GetCenterLine());
	fragment->Frame = Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation(
	    std::sin(fragment->Angle), std::cos(fragment->Angle), fragment->Center);
	// The builder measures words in their frame: the quadrangle's extent there.
	const LObj::CVector<CFPoint, 4>& quadrangle = record.GetTextArea().Quadrangle;
	// Starts inside out so that the first corner sets all four sides. The lower start is lowest()
	// and not min(), which is the smallest positive double and would stay as the maximum of
	// negative coordinates.
	CFRect rect(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
	            std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest());
	for (int i = 0; i < 4; i++) {
		const CFPoint corner = fragment->Frame.Transform(quadrangle[i]);
		rect.left = std::min(rect.left, corner.x);
		rect.right = std::max(rect.right, corner.x);
		rect.top = std::min(rect.top, corner.y);
		rect.bottom = std::max(rect.bottom, corner.y);
	}
	fragment->RectInFrame = rect;
	fragment->Quadrangle =
	    Cobalt::GeometryOld::CQuadrangle(quadrangle[0], quadrangle[1], quadrangle[2], quadrangle[3]);
	fragment->MeanLetterHeight = record.GetTextArea().SegmentHeight;
	fragment->AreParametersCalculated = true;
	for (const CSegmentPolygon& segment : record.GetSegments()) {
		const CFRect& bounds = segment.Polygon.GetRect();
		LObj::CPtr<IRegion> region = CreateRegion();
		// Right and bottom are exclusive, hence the added one: bounds from 3.2 to 3.4 both round
		// to 3 and still give a region one pixel wide.
		region->SetRect(LObj::CRect(static_cast<int>(std::lround(bounds.left)),
		                            static_cast<int>(std::lround(bounds.top)),
		                            static_cast<int>(std::lround(bounds.right)) + 1,
		                            static_cast<int>(std::lround(bounds.bottom)) + 1));
		fragment->Letters.Add(LObj::CPtr<const CTextLetter>(new CTextLetter(region.Ptr(), true)));
	}
	words.Add(LObj::CPtr<const CTextWordFragment>(fragment.Ptr()));
}

} // namespace Image
