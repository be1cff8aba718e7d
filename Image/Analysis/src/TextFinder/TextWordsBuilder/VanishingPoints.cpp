// Vanishing points of the words' central lines: an exhaustive search over pairs of the best-rated
// words' segments, the filter that drops words disagreeing with the points, the rebuild of both
// polarities that follows it, and the confirmation areas in which filtered-out words get a second
// chance.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"

#include <RegionConvexHull.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Image {

using Cobalt::GeometryOld::CFLineSegment;
using Cobalt::GeometryOld::CHomogeneousPoint;
using Cobalt::GeometryOld::GetAcuteAngleCosineBetweenLines;
using Cobalt::GeometryOld::GetLineThroughTwoPoints;
using Cobalt::GeometryOld::GetSignedDistanceToLine;

// Cosine of 30 degrees, about 0.866. It is compared with the dot product of two unit vectors, so a
// larger value means a narrower angle and the test rejects what falls below it.
const double maxAllowedAngleCos = std::cos(std::numbers::pi / 6);

namespace {

constexpr double Pi = std::numbers::pi;
// Pairs are drawn from this many best-rated segments.
constexpr int MaxPairedSegments = 30;

using CLine = Cobalt::GeometryOld::CTwoDimensionalLine;
using CSegments = LObj::CArray<CFLineSegment>;

// The direction of the segment's line as a point at infinity.
CHomogeneousPoint directionOf(const CFLineSegment& segment)
{
	// The line's normal is (a, b), so (-b, a) runs along it; a horizontal line, with a = 0, gives
	// (-b, 0). The zero third coordinate is what puts the point at infinity.
	const CLine line = GetLineThroughTwoPoints(segment);
	return CHomogeneousPoint(-line.b, line.a, 0, false);
}

CFPoint unitVector(const CFPoint& from, const CFPoint& to)
{
	// The two points must differ, since the length is a divisor. getVanishingPointByTwoSegments
	// meets this by first requiring each segment to lie strictly off the other's line, so their
	// meeting point is no endpoint.
	const double length = std::hypot(to.x - from.x, to.y - from.y);
	return CFPoint((to.x - from.x) / length, (to.y - from.y) / length);
}

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}

// The segment lies strictly on one side of the line.
bool liesOnOneSide(const CFLineSegment& segment, const CLine& line)
{
	// Signed distances of equal sign multiply to a positive number. An endpoint exactly on the
	// line makes the product zero, which counts as not being on one side.
	return GetSignedDistanceToLine(segment.start, line) * GetSignedDistanceToLine(segment.end, line) > 0;
}

// The point keeps more than a fifth of the segment's length from its nearer end.
bool keepsAwayFrom(const CFPoint& point, const CFLineSegment& segment)
{
	const double nearer = std::min(Cobalt::GeometryOld::GetDistanceBetweenPoints(point, segment.start),
	                               Cobalt::GeometryOld::GetDistanceBetweenPoints(point, segment.end));
	return nearer > 0.2 * Cobalt::GeometryOld::GetSegmentLength(segment);
}

int64_t roundedShare(double fraction, int64_t area)
{
	return static_cast<int64_t>(std::llround(fraction * static_cast<double>(area)));
}

} // namespace

// Turns the best-rated words into segments, best first, and hands them to the search. The order
// matters further on: pairs come from the head of the list, and the first segment supplies the
// fallback direction.
void CTextWordsBuilder::FindVanishingPoints(const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words,
                                            LObj::CArray<CHomogeneousPoint>& points) const
{
	// The output may be the VanishingPoints member itself, as in findAndApplyVanishingPointsModel,
	// so that member is already empty while the words are being rated below.
	points.DeleteAll();
	LOBJ_CHECK(!words.IsEmpty());
	LObj::CArray<CWordWithRating> rated;
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		rated.Add(CWordWithRating{word.Ptr(), getWordRating(word.Ptr())});
	}
	// The stable sort keeps words of equal rating in their input order, so the same input gives
	// the same list of segments.
	std::stable_sort(rated.begin(), rated.end(),
	                 [](const CWordWithRating& a, const CWordWithRating& b) { return a.Rating > b.Rating; });
	// With a best rating of 50 the cut is 5: a word rated 5 stays and one rated 4.9 ends the loop.
	// Stopping there is enough because the ratings descend.
	const double cut = 0.1 * rated[0].Rating;
	CSegments segments;
	for (const CWordWithRating& record : rated) {
		// The first word is taken whatever its rating, so the search below, which refuses an empty
		// list, gets at least one segment.
		if (!segments.IsEmpty() && record.Rating < cut) {
			break;
		}
		const CTextWordFragment* word = record.Word;
		// The segment is the stretch of the frame's horizontal axis between the word's left and
		// right edges, mapped back to image coordinates.
		segments.Add(CFLineSegment(word->Frame.InverseTransform(CFPoint(word->RectInFrame.left, 0)),
		                           word->Frame.InverseTransform(CFPoint(word->RectInFrame.right, 0))));
	}
	findVanishingPoints(segments, points);
}

// Groups the result words by the vanishing point that fits them. The output has one entry per
// vanishing point in the same order, so an index into VanishingPoints also serves as an index into
// points.
void CTextWordsBuilder::GetReliableVanishingPoints(LObj::CArray<CWordsAssignedToVanishingPoint>& points) const
{
	points.DeleteAll();
	for (const CHomogeneousPoint& point : VanishingPoints) {
		points.Add(CWordsAssignedToVanishingPoint(point));
	}
	// Without points there is no group to index, so the words are left unassigned.
	if (points.IsEmpty()) {
		return;
	}
	for (const LObj::CPtr<const CTextWordFragment>& word : ResultWords) {
		double angle = 0;
		points[getCorrespondingVanishingPoint(word.Ptr(), VanishingPoints, angle)].Words.Add(word);
	}
}

// Finds one point from all the segments and, in the two-point model, a second one from those that
// disagree with the first. When none disagree the result holds a single point even in the
// two-point model, so callers must not assume two.
void CTextWordsBuilder::findVanishingPoints(const CSegments& segments, CPoints& points) const
{
	points.DeleteAll();
	LOBJ_CHECK(VanishingPointModel == CTextWordsBuilderParams::VPM_OnePoint ||
	           VanishingPointModel == CTextWordsBuilderParams::VPM_TwoPoints);
	const CHomogeneousPoint first = findVanishingPoint(segments);
	points.Add(first);
	if (VanishingPointModel != CTextWordsBuilderParams::VPM_TwoPoints) {
		return;
	}
	CSegments disagreeing;
	for (const CFLineSegment& segment : segments) {
		double cost = 0;
		// This is the overload with the fixed 15 degree tolerance, the same test by which the
		// search counts its votes. The segments keep their order, so the second search also starts
		// from the best-rated ones.
		if (!isSegmentConsistentWithVanishingPoint(segment, GetLineThroughTwoPoints(segment), first, cost)) {
			disagreeing.Add(segment);
		}
	}
	if (!disagreeing.IsEmpty()) {
		points.Add(findVanishingPoint(disagreeing));
	}
}

// Each pair of leading segments proposes a point and the whole list votes on it. The point with
// the most consistent segments wins, provided isReliablyConfirmedVanishingPoint accepts it. With a
// single segment, or when no proposal is accepted, the result is the direction of the first
// segment.
CHomogeneousPoint CTextWordsBuilder::findVanishingPoint(const CSegments& segments) const
{
	LOBJ_CHECK(!segments.IsEmpty());
	if (segments.Size() == 1) {
		return directionOf(segments[0]);
	}
	// Lines are computed once and kept parallel to segments, because the vote below needs every
	// one of them again for each proposed point.
	LObj::CArray<CLine> lines;
	for (const CFLineSegment& segment : segments) {
		lines.Add(GetLineThroughTwoPoints(segment));
	}
	// The limit bounds the work: 30 segments make at most 435 pairs, each checked against the full
	// list, including segments beyond the thirtieth.
	const int paired = std::min(segments.Size(), MaxPairedSegments);
	bool found = false;
	CHomogeneousPoint best;
	int bestCount = 0;
	double bestCost = 0;
	CSegments consistent;
	for (int i = 0; i < paired; i++) {
		for (int j = i + 1; j < paired; j++) {
			CHomogeneousPoint point;
			if (!getVanishingPointByTwoSegments(segments[i], segments[j], point)) {
				continue;
			}
			consistent.DeleteAll();
			double costs = 0;
			for (int k = 0; k < segments.Size(); k++) {
				double cost = 0;
				if (isSegmentConsistentWithVanishingPoint(segments[k], lines[k], point, cost)) {
					consistent.Add(segments[k]);
					costs += cost;
				}
			}
			// The two segments that proposed the point must agree with it: it lies on both their
			// lines, so their angles to it are zero, and it is kept away from their ends.
			LOBJ_CHECK(consistent.Size() >= 2);
			if (!isReliablyConfirmedVanishingPoint(consistent, segments.Size() - consistent.Size(), point)) {
				continue;
			}
			// A tie in the count goes to the smaller sum of squared deviations. If that is equal
			// too, the earlier pair stays, which is the one built from better-rated segments.
			if (!found || consistent.Size() > bestCount ||
			    (consistent.Size() == bestCount && costs < bestCost)) {
				found = true;
				best = point;
				bestCount = consistent.Size();
				bestCost = costs;
			}
		}
	}
	return found ? best : directionOf(segments[0]);
}

// Intersects the two segments' lines and accepts the meeting point only where it can serve as a
// common vanishing point: outside both segments, seen in nearly the same direction from both, and
// not too close to either. Parallel lines skip the last two tests and give a direction. The output
// may have been written even when the result is false.
bool CTextWordsBuilder::getVanishingPointByTwoSegments(const CFLineSegment& first,
                                                       const CFLineSegment& second, CHomogeneousPoint& point)
{
	const CLine firstLine = GetLineThroughTwoPoints(first);
	const CLine secondLine = GetLineThroughTwoPoints(second);
	// If one segment touches or crosses the other's line, the lines meet on that segment itself,
	// and such a point gives the segment no direction.
	if (!liesOnOneSide(second, firstLine) || !liesOnOneSide(first, secondLine)) {
		return false;
	}
	// Nearly identical lines meet with all three coordinates tiny, and a line drawn through such a
	// point from another one can vanish in rounding; the point is kept as a plain position or a
	// plain direction instead.
	const CHomogeneousPoint meeting = Cobalt::GeometryOld::GetLinesIntersection(firstLine, secondLine);
	if (meeting.IsPointAtInfinity()) {
		point = CHomogeneousPoint(meeting.x, meeting.y, 0, false);
		return true;
	}
	const CFPoint at = meeting.GetPt();
	point = CHomogeneousPoint(at);
	const CFPoint toFirst = unitVector(at, first.start);
	const CFPoint toSecond = unitVector(at, second.start);
	// The vectors run from the point to each segment's start. Segments on opposite sides of the
	// point give a negative product and fail, as do directions more than 30 degrees apart.
	if (toFirst.x * toSecond.x + toFirst.y * toSecond.y < maxAllowedAngleCos) {
		return false;
	}
	// For a segment 100 long the nearer end must be more than 20 away from the point; exactly 20
	// fails.
	return keepsAwayFrom(at, first) && keepsAwayFrom(at, second);
}

// Compares the segment's direction with that of the line from its midpoint to the vanishing point
// and allows 15 degrees between them. The cost is written only when the point gives a direction,
// so callers set it to zero beforehand.
bool CTextWordsBuilder::isSegmentConsistentWithVanishingPoint(const CFLineSegment& segment,
                                                              const CLine& segmentLine,
                                                              const CHomogeneousPoint& point,
                                                              double& cost) const
{
	const CFPoint middle = Cobalt::GeometryOld::GetMiddlePoint(segment);
	if (!point.IsPointAtInfinity()) {
		const CFPoint at = point.GetPt();
		// A point on the segment's midpoint gives it no direction either.
		if (Cobalt::GeometryOld::DoPointsCoincide(at, segment.start) ||
		    Cobalt::GeometryOld::DoPointsCoincide(at, segment.end) ||
		    Cobalt::GeometryOld::DoPointsCoincide(at, middle)) {
			return false;
		}
	}
	const CLine toPoint = GetLineThroughTwoPoints(CHomogeneousPoint(middle), point);
	const double theta = std::acos(GetAcuteAngleCosineBetweenLines(toPoint, segmentLine));
	// The line passes through the midpoint, so both ends lie equally far from it and measuring one
	// is enough. A segment 100 long turned by 15 degrees has its ends about 12.9 off and costs
	// about 167; longer segments thus weigh more at the same angle.
	const double distance = GetSignedDistanceToLine(segment.start, toPoint);
	cost = distance * distance;
	return theta <= 15 * Pi / 180;
}

// The angle is in radians. The tolerance tightens as letters are added: 30 degrees up to two
// letters, 10 for three and 5 from four on, so a deviation of 8 degrees passes for a three-letter
// word and fails for a four-letter one.
bool CTextWordsBuilder::isSegmentConsistentWithVanishingPoint(double angle, int lettersCount) const
{
	const double toleranceDegrees = lettersCount <= 2 ? 30 : lettersCount == 3 ? 10 : 5;
	return angle <= toleranceDegrees * Pi / 180;
}

bool CTextWordsBuilder::isReliablyConfirmedVanishingPoint(const CSegments& consistent, int inconsistentCount,
                                                          const CHomogeneousPoint& point) const
{
	// At least a third of all segments must agree: 3 consistent against 6 others pass, 3 against 7
	// do not.
	if (consistent.Size() < 2 || 2 * consistent.Size() < inconsistentCount) {
		return false;
	}
	if (point.IsPointAtInfinity()) {
		return true;
	}
	const CFPoint at = point.GetPt();
	// A finite point within the image is refused. The right and bottom edges are exclusive, so the
	// last pixel is at right - 1; an empty image rectangle switches the test off.
	if (!ImageRect.IsRectEmpty() && ImageRect.left <= at.x && at.x <= ImageRect.right - 1 &&
	    ImageRect.top <= at.y && at.y <= ImageRect.bottom - 1) {
		return false;
	}
	LObj::CArray<double> angles;
	for (const CFLineSegment& segment : consistent) {
		const CFPoint middle = Cobalt::GeometryOld::GetMiddlePoint(segment);
		angles.Add(std::atan2(middle.y - at.y, middle.x - at.x));
	}
	std::sort(angles.begin(), angles.end());
	double widestGap = 0;
	for (int i = 1; i < angles.Size(); i++) {
		widestGap = std::max(widestGap, angles[i] - angles[i - 1]);
	}
	// The angles lie on a circle, so the gap from the last back to the first counts too. The full
	// turn minus the widest gap is the smallest arc holding all directions: for -175, 175 and 178
	// degrees the widest gap is 350, the arc is 10, and the limit of 30 is met.
	const double gapAcross = angles[0] + 2 * Pi - angles[angles.Size() - 1];
	return 2 * Pi - std::max(widestGap, gapAcross) <= Pi / 6;
}

void CTextWordsBuilder::filterWordsInconsistentWithVanishingPoint(
    LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const
{
	// Walking backwards keeps the indices of words not yet visited valid after a deletion.
	for (int i = words.Size() - 1; i >= 0; i--) {
		double angle = 0;
		getCorrespondingVanishingPoint(words[i].Ptr(), VanishingPoints, angle);
		if (!isSegmentConsistentWithVanishingPoint(angle, words[i]->Letters.Size())) {
			words.DeleteAt(i);
		}
	}
}

// Fits the points to the words and, if some word disagrees, rebuilds both polarities under those
// points and fits again. The graphs are replaced through their references, so the caller goes on
// with the reweighted ones. With no words at the start, everything is left as it was.
void CTextWordsBuilder::findAndApplyVanishingPointsModel(
    LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words, CWords& darkWords, CWords& darkFilteredWords,
    LObj::CPtr<CGraph>& darkGraph, CWords& lightWords, CWords& lightFilteredWords,
    LObj::CPtr<CGraph>& lightGraph)
{
	if (words.IsEmpty()) {
		return;
	}
	FindVanishingPoints(words, VanishingPoints);
	const int count = words.Size();
	filterWordsInconsistentWithVanishingPoint(words);
	// An unchanged count means that every word agrees with the points. That ends the work, unless
	// the model is trusted: then the words filtered out earlier are tested as well, and one
	// disagreement among them is enough to start the rebuild.
	if (words.Size() == count) {
		if (!TrustModelOfSmallDistortions) {
			return;
		}
		LObj::CArray<LObj::CPtr<const CTextWordFragment>> filtered;
		mergeWords(darkFilteredWords, lightFilteredWords, filtered);
		const int filteredCount = filtered.Size();
		filterWordsInconsistentWithVanishingPoint(filtered);
		if (filtered.Size() == filteredCount) {
			return;
		}
	}
	// The new points now drive the direction quality of every merge.
	darkGraph = recalcEdgesWeights(darkGraph.Ptr());
	lightGraph = recalcEdgesWeights(lightGraph.Ptr());
	// Each polarity is built with its own letters grid but gets the other polarity's letters
	// region, which the punctuation stage uses to exclude marks. The word lists are cleared and
	// refilled by the call.
	buildAndCollectWords(darkGraph.Ptr(), DarkLettersGrid.Ptr(), false, LightLettersRegion.Ptr(), darkWords,
	                     darkFilteredWords);
	buildAndCollectWords(lightGraph.Ptr(), LightLettersGrid.Ptr(), false, DarkLettersRegion.Ptr(), lightWords,
	                     lightFilteredWords);
	mergeWords(darkWords, lightWords, words);
	// If the rebuild yields no words, VanishingPoints keeps the points of the first fit, since the
	// search does not accept an empty list.
	if (words.IsEmpty()) {
		return;
	}
	FindVanishingPoints(words, VanishingPoints);
	filterWordsInconsistentWithVanishingPoint(words);
}

// Looks from the image centre towards both vanishing points and reports whether the two lines are
// more than 60 degrees apart, that is, whether their acute angle has a cosine below 0.5. Exactly
// two points are required, so the caller must rule out a search that found only one.
bool CTextWordsBuilder::checkVanishingPointsModelHasSmallDistortions() const
{
	LOBJ_CHECK(VanishingPoints.Size() == 2);
	LOBJ_CHECK(SourceImage != nullptr);
	const IImageInfo* info = SourceImage->GetImageInfo();
	const CHomogeneousPoint center(CFPoint(info->GetWidth() / 2, info->GetHeight() / 2));
	const CLine first = GetLineThroughTwoPoints(center, VanishingPoints[0]);
	const CLine second = GetLineThroughTwoPoints(center, VanishingPoints[1]);
	return GetAcuteAngleCosineBetweenLines(first, second) < 0.5;
}

LObj::CPtr<IRegion> CTextWordsBuilder::getSkewedSurroundingRectRegion(const CTextWordFragment* word)
{
	const LObj::CPtr<IRegion> region = WordsBuilderHelpers::NewRegion();
	LObj::CArray<LObj::CPoint> points;
	for (const CFPoint& point : word->Quadrangle) {
		points.Add(rounded(point));
	}
	region->FromPolygon(points.GetPtr(), points.Size());
	return region;
}

// Builds the band that a word's base lines sweep across the image once they are directed at the
// word's vanishing point. The area stays empty if either line misses the image, yet the height and
// the point's index are returned all the same, and isWordFragmentConfirmed can match on those
// without any overlap.
CTextWordsBuilder::CConfirmationArea
CTextWordsBuilder::constructConfirmArea(const CTextWordFragment* word) const
{
	double angle = 0;
	const int index = getCorrespondingVanishingPoint(word, VanishingPoints, angle);
	LOBJ_CHECK(index != -1);
	// The base lines are recalculated on a copy, so the word itself keeps its own.
	const LObj::CPtr<CTextWordFragment> copy(new CTextWordFragment(*word));
	calculateBaseLinesBasedOnVanishingPoint(copy.Ptr(), VanishingPoints[index]);
	CFLineSegment lower;
	CFLineSegment upper;
	const bool lowerClipped =
	    Cobalt::GeometryOld::FindIntersectionsWithRectangle(copy->LowerBaseLine, ImageRect, lower);
	const bool upperClipped =
	    Cobalt::GeometryOld::FindIntersectionsWithRectangle(copy->UpperBaseLine, ImageRect, upper);
	const LObj::CPtr<IRegion> area = WordsBuilderHelpers::NewRegion();
	if (lowerClipped && upperClipped) {
		const LObj::CArray<LObj::CPoint> corners = {rounded(lower.start), rounded(lower.end),
		                                            rounded(upper.end), rounded(upper.start)};
		// Rounding can leave the band without width; it then confirms nothing.
		const LObj::CPoint& a = corners[0];
		bool flat = true;
		for (const LObj::CPoint& b : corners) {
			for (const LObj::CPoint& c : corners) {
				// The cross product of b - a and c - a is zero when the three corners are in line,
				// so the band is flat if that holds for every pair. Widening the first factor
				// makes the product 64-bit and keeps large coordinates from overflowing.
				flat = flat && static_cast<int64_t>(b.x - a.x) * (c.y - a.y) ==
				                   static_cast<int64_t>(b.y - a.y) * (c.x - a.x);
			}
		}
		if (!flat) {
			Cobalt::GeometryOld::CPolygon hull;
			// The two clipped segments may run in opposite directions, and joining their ends as
			// listed would then give a self-crossing outline. The hull does not depend on the
			// order of the corners.
			FindConvexHullUnorderedVertices(corners, hull);
			area->FromPolygon(hull.GetPtr(), hull.Size());
		}
	}
	return CConfirmationArea{area, word->MeanLetterHeight, index};
}

// Decides whether a filtered-out word fits one of the confirmation areas, by direction, letter
// height and overlap. The first area that fits ends the search, so their order decides which
// vanishing point is reported. The index is not written when one of the two early tests fails, so
// it is meaningful only after a true result.
bool CTextWordsBuilder::isWordFragmentConfirmed(const CTextWordFragment* word,
                                                const LObj::CArray<CConfirmationArea>& areas,
                                                const IRegion* confirmRegion, const IRegion* occupiedRegion,
                                                int& vanishingPointIndex) const
{
	const LObj::CPtr<IRegion> letters = makeFilledLettersRegion(word->Letters);
	const int64_t area = letters->GetArea();
	// For letters covering 1000 pixels the two thresholds are 400 and 850.
	const int64_t least = roundedShare(0.4, area);
	const int64_t most = roundedShare(0.85, area);
	if (letters->GetSharedArea(occupiedRegion) > least) {
		return false;
	}
	const CFRect& rect = word->RectInFrame;
	// Three letters are enough by themselves; a shorter word must be at least 2.4 times as wide as
	// it is high, so 50 by 20 qualifies and 40 by 20 does not. Words that fail need 40 percent of
	// their letters inside the common confirmation region.
	const bool longEnough =
	    word->Letters.Size() > 2 || (rect.right - rect.left) / (rect.bottom - rect.top) >= 3 * 0.8;
	if (!longEnough && letters->GetSharedArea(confirmRegion) < least) {
		return false;
	}
	const CHomogeneousPoint center(word->Center);
	vanishingPointIndex = -1;
	for (const CConfirmationArea& candidate : areas) {
		// The areas hold indices into the current VanishingPoints, so they must have been built
		// from the same set of points.
		const CLine toPoint = GetLineThroughTwoPoints(center, VanishingPoints[candidate.VanishingPointIndex]);
		const double cosine = GetAcuteAngleCosineBetweenLines(toPoint, word->CentralLine);
		// A cosine of 0.81 allows about 36 degrees of deviation, while the strong level of 0.98
		// allows about 11.
		if (cosine < 0.81) {
			continue;
		}
		const bool strong = cosine > 0.98;
		const double ratio = word->MeanLetterHeight / candidate.MeanLetterHeight;
		// A word 24 high against an area's 20 has a ratio of 1.2: it passes here but is not close,
		// so it needs the larger overlap below.
		if (ratio < 0.5 || ratio > 1.4) {
			continue;
		}
		const bool close = 0.85 <= ratio && ratio <= 1.15;
		bool confirmed = close && strong && longEnough;
		if (!confirmed) {
			const int64_t shared = letters->GetSharedArea(candidate.Area.Ptr());
			// With 1000 pixels of letters, sharing 500 confirms a word only if its direction is
			// strong and its height close, while sharing 860 confirms it without either.
			confirmed = shared >= least && (shared > most || (strong && close));
		}
		if (confirmed) {
			vanishingPointIndex = candidate.VanishingPointIndex;
			break;
		}
	}
	return vanishingPointIndex != -1;
}

} // namespace Image
