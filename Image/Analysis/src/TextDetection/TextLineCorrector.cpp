/*
 * Finds the points in which the centre lines of words converge, then uses them to join words into
 * lines and to straighten their quadrangles. FindVanishPoints turns elongated words into centre
 * segments and fills a list of points, which the caller hands to MergeObjectsToLines and
 * CorrectAngle. Both assign a word to a point by the same angle test, and a word without a point
 * is neither merged nor corrected. Merging refits a line from its segments, so a correction made
 * before it would be lost for the merged words.
 */
#include "TextLineCorrector.h"
#include "SegLinksUtils.h"

#include <Cobalt.Geometry.Distance.h>
#include <Cobalt.Geometry.PolygonRelations.h>
#include <Cobalt.Geometry.Vector.h>
#include <Cobalt.Geometry.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Image {

using Cobalt::Geometry::CFLine;
using Cobalt::Geometry::CFSegment;
using Cobalt::Geometry::CFVector;
using Cobalt::Geometry::CHomogeneousPoint;

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int MaxVanishingPoints = 5;
// Bounds the pairs tried in one search to 30 * 29 / 2 = 435; the segments beyond the first 30
// still take part in confirming.
constexpr int MaxProposingSegments = 30;
constexpr double MinWeightShare = 0.2;
// Between a segment and the line from its midpoint to its point; between a line and its point.
constexpr double MaxPointAngle = Pi / 12;
constexpr double MaxProposalAngle = Pi / 6;
constexpr double MaxAngleSpread = Pi / 6;
constexpr double MinEndDistanceShare = 0.2;
// Multiplies the larger segment height of the two words: with heights 15 and 20 the gap must be
// below 24.
constexpr double MergeDistanceFactor = 1.2;

CFPoint middle(const CFPoint& a, const CFPoint& b)
{
	return CFPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
}

double length(const CFSegment& segment)
{
	return std::hypot(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
}

CFPoint centerOf(const CClassifiedTextArea& area)
{
	const LObj::CVector<CFPoint, 4>& q = area.Quadrangle;
	return CFPoint((q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4);
}

// The line through the point and the vanishing point, directed toward a finite one.
CFLine lineToPoint(const CFPoint& from, const CHomogeneousPoint& point)
{
	if (point.IsAtInfinity()) {
		return CFLine(from, CFVector(point.x, point.y));
	}
	return CFLine(from, point.GetPoint());
}

// Compares the sum of the coordinate differences, not the Euclidean distance, with the library's
// precision.
bool coincides(const CFPoint& a, const CFPoint& b)
{
	return std::abs(a.x - b.x) + std::abs(a.y - b.y) <= Cobalt::Geometry::Precision;
}

CFVector direction(const CFSegment& segment)
{
	return CFVector(segment.end.x - segment.start.x, segment.end.y - segment.start.y);
}

// Lets two centre lines that run in opposite directions, such as (10, 1) and (-10, -1), compare as
// parallel.
CFVector withNonNegativeX(CFVector vector)
{
	return vector.x < 0 ? CFVector(-vector.x, -vector.y) : vector;
}

CFPoint meetingPoint(const CFLine& a, const CFLine& b)
{
	// Parallel lines have no finite meeting point and end in the internal error.
	const CHomogeneousPoint point = Cobalt::Geometry::Intersect(a, b);
	LOBJ_CHECK(!point.IsAtInfinity());
	return point.GetPoint();
}

} // namespace

// The weight is the word's aspect ratio, so long words, whose direction is the most certain, come
// first. A height of practically zero gives weight 0 instead of a division.
CTextLineCorrector::CWeightedTextObject::CWeightedTextObject(const CClassifiedTextArea& area)
    : Area(area), Weight(std::abs(area.Height) < 1e-20 ? 0 : area.Width / area.Height)
{
}

void CTextLineCorrector::FindVanishPoints(const IImage* image, const CAreas& areas, CPoints& points) const
{
	LOBJ_CHECK(image != nullptr);
	// The search only appends to the list and reads the heaviest word without a test, hence the
	// empty list and the non-empty areas required here.
	LOBJ_CHECK(points.IsEmpty());
	LOBJ_CHECK(!areas.IsEmpty());
	const IImageInfo* info = image->GetImageInfo();
	findVanishPoints(LObj::CRect(0, 0, info->GetWidth(), info->GetHeight()), areas, points);
}

void CTextLineCorrector::findVanishPoints(const LObj::CRect& rect, const CAreas& areas, CPoints& points) const
{
	std::vector<CWeightedTextObject> objects;
	for (const CClassifiedTextArea& area : areas) {
		objects.emplace_back(area);
	}
	// The order matters later, since only the first segments propose points; the stable sort keeps
	// equal weights in input order, so the result is repeatable.
	std::stable_sort(
	    objects.begin(), objects.end(),
	    [](const CWeightedTextObject& a, const CWeightedTextObject& b) { return a.Weight > b.Weight; });
	// If the longest word has ratio 10, words below ratio 2 are left out.
	const double minWeight = MinWeightShare * objects.front().Weight;
	CSegments segments;
	for (const CWeightedTextObject& object : objects) {
		if (object.Weight >= minWeight) {
			segments.Add(calculateCenterLine(object.Area));
		}
	}
	findVanishPoints(rect, segments, points);
}

// Works greedily: each point found takes away the segments consistent with it, and the next search
// sees only the rest, still in weight order. An accepted point has at least two such segments, so
// every round shortens the list. It ends after five points, when no segment is left, or when no
// pair yields a reliable point.
void CTextLineCorrector::findVanishPoints(const LObj::CRect& rect, CSegments segments, CPoints& points) const
{
	for (int found = 0; found < MaxVanishingPoints && !segments.IsEmpty(); found++) {
		CHomogeneousPoint point;
		if (!findVanishPoint(rect, segments, point)) {
			return;
		}
		points.Add(point);
		CSegments rest;
		for (const CFSegment& segment : segments) {
			if (!isSegmentConsistentWithVanishPoint(segment, point)) {
				rest.Add(segment);
			}
		}
		segments = rest;
	}
}

bool CTextLineCorrector::findVanishPoint(const LObj::CRect& rect, const CSegments& segments,
                                         CHomogeneousPoint& point) const
{
	const int count = segments.Size();
	const int proposing = std::min(count, MaxProposingSegments);
	bool found = false;
	int bestConfirming = 0;
	double bestCost = 0;
	// Every pair of the leading segments proposes a point, and all the segments, not just the
	// leading ones, vote on it.
	for (int i = 0; i < proposing; i++) {
		for (int j = i + 1; j < proposing; j++) {
			CHomogeneousPoint candidate;
			if (!calculateVanishPointByTwoSegments(segments[i], segments[j], candidate)) {
				continue;
			}
			CSegments confirming;
			double cost = 0;
			for (const CFSegment& segment : segments) {
				if (isSegmentConsistentWithVanishPoint(segment, candidate)) {
					confirming.Add(segment);
					const CFLine toPoint = lineToPoint(middle(segment.start, segment.end), candidate);
					cost += endPointsSquaredDistance(toPoint, segment);
				}
			}
			// Both proposing segments lie on lines through the candidate and clear of it, so they
			// must confirm it themselves.
			LOBJ_CHECK(confirming.Size() >= 2);
			if (!isReliablyConfirmedVanishingPoint(rect, confirming, count - confirming.Size(), candidate)) {
				continue;
			}
			// More confirming segments win, then the smaller total deviation; on a full tie the
			// earlier pair, made of heavier segments, stays.
			if (!found || confirming.Size() > bestConfirming ||
			    (confirming.Size() == bestConfirming && cost < bestCost)) {
				found = true;
				bestConfirming = confirming.Size();
				bestCost = cost;
				point = candidate;
			}
		}
	}
	return found;
}

bool CTextLineCorrector::calculateVanishPointByTwoSegments(const CFSegment& first, const CFSegment& second,
                                                           CHomogeneousPoint& point) const
{
	const CFLine firstLine(first);
	const CFLine secondLine(second);
	// Each segment must lie wholly on one side of the other's line.
	if (firstLine.SignedDistance(second.start) * firstLine.SignedDistance(second.end) <= 0 ||
	    secondLine.SignedDistance(first.start) * secondLine.SignedDistance(first.end) <= 0) {
		// A zero product means an end lies on the other line, so two words of exactly the same
		// text line propose nothing.
		return false;
	}
	const CHomogeneousPoint meeting = Cobalt::Geometry::Intersect(firstLine, secondLine);
	if (!meeting.IsAtInfinity()) {
		const CFPoint p = meeting.GetPoint();
		// Lines that meet at more than 30 degrees are too far apart in direction to be taken for
		// converging text lines.
		if (CFLine(first.start, p).AcuteAngleCosine(CFLine(second.start, p)) < std::cos(MaxProposalAngle)) {
			return false;
		}
		for (const CFSegment* segment : {&first, &second}) {
			const double nearer = std::min(std::hypot(p.x - segment->start.x, p.y - segment->start.y),
			                               std::hypot(p.x - segment->end.x, p.y - segment->end.y));
			// The point must be clear of the segment: for a length of 100 it has to be more than
			// 20 from the nearer end.
			if (nearer <= MinEndDistanceShare * length(*segment)) {
				return false;
			}
		}
	}
	// Written only on success; a refused pair leaves the caller's point as it was.
	point = meeting;
	return true;
}

bool CTextLineCorrector::isSegmentConsistentWithVanishPoint(const CFSegment& segment,
                                                            const CHomogeneousPoint& point) const
{
	if (!point.IsAtInfinity() &&
	    (coincides(point.GetPoint(), segment.start) || coincides(point.GetPoint(), segment.end))) {
		return false;
	}
	const CFLine toPoint = lineToPoint(middle(segment.start, segment.end), point);
	// The acute angle ignores on which side the point lies. For a segment from (0, 0) to (100, 0),
	// the point (1050, 200) is seen from the midpoint at about 11 degrees and accepted, while
	// (1050, 300) at about 17 is not.
	return toPoint.AcuteAngleCosine(CFLine(segment)) >= std::cos(MaxPointAngle);
}

bool CTextLineCorrector::isReliablyConfirmedVanishingPoint(const LObj::CRect& rect,
                                                           const CSegments& confirming, int others,
                                                           const CHomogeneousPoint& point) const
{
	const int count = confirming.Size();
	// At least a third of all the segments must agree: 4 against 8 others pass, 4 against 9 do
	// not.
	if (count < 2 || 2 * count < others) {
		return false;
	}
	// A point at infinity has no position to test, so the number of confirming segments decides
	// alone.
	if (point.IsAtInfinity()) {
		return true;
	}
	const CFPoint p = point.GetPoint();
	// The right and bottom edges are exclusive: in an image 100 wide, x = 99 is still inside. A
	// point within the image is refused.
	const bool inside =
	    rect.left <= p.x && p.x <= rect.right - 1 && rect.top <= p.y && p.y <= rect.bottom - 1;
	return !inside && calculateAngleSpread(confirming, point) <= MaxAngleSpread;
}

// The smallest angle at the point that holds all the segments' midpoints. The point must be finite
// and the list not empty.
double CTextLineCorrector::calculateAngleSpread(const CSegments& segments,
                                                const CHomogeneousPoint& point) const
{
	const CFPoint p = point.GetPoint();
	std::vector<double> angles;
	for (const CFSegment& segment : segments) {
		const CFPoint m = middle(segment.start, segment.end);
		angles.push_back(std::atan2(m.y - p.y, m.x - p.x));
	}
	std::sort(angles.begin(), angles.end());
	// The widest empty gap, including the one across the half turn, is taken from the full circle.
	// For -175, 170 and 178 degrees the gaps are 7, 345 and 8, so the spread is 15, not 353.
	double widestGap = angles.front() + 2 * Pi - angles.back();
	for (size_t i = 1; i < angles.size(); i++) {
		widestGap = std::max(widestGap, angles[i] - angles[i - 1]);
	}
	return 2 * Pi - widestGap;
}

double CTextLineCorrector::endPointsSquaredDistance(const CFLine& line, const CFSegment& segment) const
{
	// One end is enough: the caller's line passes through the segment's midpoint, so both ends are
	// equally far from it.
	const double distance = line.SignedDistance(segment.start);
	return distance * distance;
}

CFSegment CTextLineCorrector::calculateCenterLine(const CClassifiedTextArea& area) const
{
	const LObj::CVector<CFPoint, 4>& q = area.Quadrangle;
	// Corners 0 and 3 bound the word's start and corners 1 and 2 its end, so the segment runs from
	// start to end.
	return CFSegment(middle(q[0], q[3]), middle(q[1], q[2]));
}

// Picks the point whose direction from the word's centre deviates least from its centre line;
// equal angles keep the lower index. The result is -1 for an empty list or when even the best
// deviates by more than 15 degrees.
int CTextLineCorrector::findCorrespondingVanishingPoint(const CClassifiedTextArea& area,
                                                        const CPoints& points) const
{
	const CFPoint center = centerOf(area);
	const CFLine centerLine(calculateCenterLine(area));
	int best = -1;
	double bestAngle = 0;
	for (int i = 0; i < points.Size(); i++) {
		const double angle = std::acos(lineToPoint(center, points[i]).AcuteAngleCosine(centerLine));
		if (best < 0 || angle < bestAngle) {
			best = i;
			bestAngle = angle;
		}
	}
	return best >= 0 && bestAngle <= MaxPointAngle ? best : -1;
}

// Replaces the quadrangle by one whose top and bottom edges run toward the point, through the
// middles of the old edges, and whose sides are perpendicular to the bisector of the two.
void CTextLineCorrector::correctTextObjectByTwoLines(CClassifiedTextArea& area,
                                                     const CHomogeneousPoint& point) const
{
	LObj::CVector<CFPoint, 4>& q = area.Quadrangle;
	const CFLine top = lineToPoint(middle(q[0], q[1]), point);
	const CFLine bottom = lineToPoint(middle(q[2], q[3]), point);
	const CFLine axis = CFLine::Bisector(top, bottom, false);
	// Positions along the axis, growing from the line's start toward its end, so that the box keeps
	// the farthest corner on either side.
	const CFVector along = axis.GetDirectionVector();
	// The bisector may run against the word; the sign then reverses the positions, so that start
	// and end are not swapped.
	const double sign = CFVector::AngleCosine(along, direction(calculateCenterLine(area))) < 0 ? -1 : 1;
	const auto position = [&](const CFPoint& p) { return sign * axis.ProjectionCoordinate(p); };
	// If corners 0 and 3 lie at positions 3 and 5, corner 0 sets the start side; for the end the
	// larger position decides.
	const CFPoint& start = position(q[0]) <= position(q[3]) ? q[0] : q[3];
	const CFPoint& end = position(q[1]) >= position(q[2]) ? q[1] : q[2];
	const CFLine startSide = CFLine::Penpendicular(axis, axis.Projection(start));
	const CFLine endSide = CFLine::Penpendicular(axis, axis.Projection(end));
	const LObj::CVector<CFPoint, 4> corrected = {meetingPoint(top, startSide), meetingPoint(top, endSide),
	                                             meetingPoint(bottom, endSide),
	                                             meetingPoint(bottom, startSide)};
	// Assigned only now, because start and end refer into q; the angle below then follows the new
	// centre line.
	q = corrected;
	area.Angle = CFVector::AngleInRadians(CFVector(1, 0), direction(calculateCenterLine(area)));
}

void CTextLineCorrector::CorrectAngle(const IImage* image, CAreas& areas, const CPoints& points) const
{
	LOBJ_CHECK(image != nullptr);
	for (CClassifiedTextArea& area : areas) {
		// The point is looked up from the word's present quadrangle, so a merged line is matched
		// by its own direction, not by that of its former words.
		const int index = findCorrespondingVanishingPoint(area, points);
		if (index >= 0) {
			correctTextObjectByTwoLines(area, points[index]);
		}
	}
}

// Each word not yet used joins the first finished line that accepts it, or else starts a new line
// with the first later word that fits. With words A, B and C of one line, A takes B and C then
// joins AB. An empty or single-word list stays as it is.
void CTextLineCorrector::MergeObjectsToLines(const IImage* image, CAreas& areas, const CPoints& points) const
{
	LOBJ_CHECK(image != nullptr);
	if (areas.Size() < 2) {
		return;
	}
	CAreas lines;
	std::vector<bool> used(static_cast<size_t>(areas.Size()), false);
	for (int j = 0; j < areas.Size(); j++) {
		if (used[j]) {
			continue;
		}
		used[j] = true;
		// Lines are searched in the order they were made, and the first match wins even if a later
		// one is nearer.
		const auto line = std::find_if(lines.begin(), lines.end(), [&](const CClassifiedTextArea& made) {
			return isMergeRequired(made, areas[j], points);
		});
		if (line != lines.end()) {
			*line = mergeObjects(*line, areas[j]);
			continue;
		}
		appendJoinedWithLater(areas, j, used, points, lines);
	}

	// Lines merged in the first pass may now meet each other; each joins at most one later line.
	CAreas joined;
	std::vector<bool> taken(static_cast<size_t>(lines.Size()), false);
	for (int j = 0; j < lines.Size(); j++) {
		if (taken[j]) {
			continue;
		}
		taken[j] = true;
		appendJoinedWithLater(lines, j, taken, points, joined);
	}
	areas = joined;
}

// Adds exactly one entry to the output: the element alone or merged with its first fitting later
// element, which is marked used so that the caller's loop skips it. The caller marks the element
// itself.
void CTextLineCorrector::appendJoinedWithLater(const CAreas& areas, int index, std::vector<bool>& used,
                                               const CPoints& points, CAreas& out) const
{
	int partner = index + 1;
	while (partner < areas.Size() &&
	       (used[partner] || !isMergeRequired(areas[index], areas[partner], points))) {
		partner++;
	}
	if (partner < areas.Size()) {
		used[partner] = true;
		out.Add(mergeObjects(areas[index], areas[partner]));
	} else {
		out.Add(areas[index]);
	}
}

// All four tests must pass: a small gap between the centre lines, a turn below 15 degrees, the
// first word's line crossing the second's quadrangle, and a common vanishing point. The crossing
// test is one-sided, so swapping the arguments can change the answer.
bool CTextLineCorrector::isMergeRequired(const CClassifiedTextArea& first, const CClassifiedTextArea& second,
                                         const CPoints& points) const
{
	const CFSegment firstLine = calculateCenterLine(first);
	const CFSegment secondLine = calculateCenterLine(second);
	const double maxGap = MergeDistanceFactor * std::max(first.SegmentHeight, second.SegmentHeight);
	// The negated comparison also refuses a distance that is not a number.
	if (!(Cobalt::Geometry::Distance(firstLine, secondLine).GetMetric() < maxGap)) {
		return false;
	}
	const double turn = CFVector::AngleInRadians(withNonNegativeX(direction(firstLine)),
	                                             withNonNegativeX(direction(secondLine)));
	if (!(std::abs(turn) < MaxPointAngle)) {
		return false;
	}
	Cobalt::Geometry::CFPolygon quadrangle;
	for (int i = 0; i < 4; i++) {
		quadrangle.Add(second.Quadrangle[i]);
	}
	CFSegment chord;
	if (!Cobalt::Geometry::TryIntersect(CFLine(firstLine), quadrangle, chord)) {
		return false;
	}
	const int point = findCorrespondingVanishingPoint(first, points);
	// Two words without a point both give -1, which must not count as agreement; with an empty
	// point list nothing is merged.
	return point >= 0 && point == findCorrespondingVanishingPoint(second, points);
}

CClassifiedTextArea CTextLineCorrector::mergeObjects(const CClassifiedTextArea& first,
                                                     const CClassifiedTextArea& second) const
{
	CClassifiedTextArea merged;
	merged.Segments = first.Segments;
	merged.Segments.Add(second.Segments);
	// The direction, box and size are fitted anew to the joint segments rather than combined from
	// the two quadrangles; if neither word has segments, this is the internal error.
	SegLinkUtils::FillSegLinksTextArea(merged, merged.Segments);
	return merged;
}

} // namespace Image
