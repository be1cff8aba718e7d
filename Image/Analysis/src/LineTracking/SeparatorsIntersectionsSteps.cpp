/*
 * Holds the geometry between raw line segments and finished junctions. Segments are lengthened,
 * split by direction, filtered by skew and grouped into separators; crossings are then placed on
 * those separators and merged. The steps share no state and pass everything through their
 * arguments. Apart from the skew filter, which replaces its list, the steps that fill a list
 * append to it, so callers start with empty lists where they want only new results. Grouping and
 * merging both work greedily from seeds, so the input order can change the result.
 */
#include "SeparatorsIntersectionsSteps.h"

#include <LObj/Errors.h>
#include <LinesGeometry.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace Image::FixedForms {

using Cobalt::Geometry::CFSegment;

namespace {

double length(const CFSegment& segment)
{
	return Cobalt::Geometry::Distance(segment.start, segment.end).GetMetric();
}

double distance(const CFPoint& a, const CFPoint& b)
{
	return Cobalt::Geometry::Distance(a, b).GetMetric();
}

LObj::CPoint rounded(const CFPoint& point)
{
	return LObj::CPoint(static_cast<int>(std::lround(point.x)), static_cast<int>(std::lround(point.y)));
}

// The turn of the segment from its axis in degrees, 0 .. 90: a segment stored end to start reads
// as its mirror image, not as nearly 180.
double turnFromAxis(const CFSegment& segment, bool vertical)
{
	const LObj::CPoint axis = vertical ? LObj::CPoint(0, 1) : LObj::CPoint(1, 0);
	// The end points are rounded to whole pixels before the angle is taken. An angle of 178
	// degrees then reads as a turn of 2.
	const double angle = GetAngle(rounded(segment.start), rounded(segment.end), LObj::CPoint(0, 0), axis);
	return std::min(angle, 180.0 - angle);
}

// The span of a group: its one segment, or its first and last end point along the direction.
CFSegment spanOf(const CSegments& group, bool vertical)
{
	if (group.Size() == 1) {
		return group[0];
	}
	std::vector<CFPoint> ends;
	for (int i = 0; i < group.Size(); i++) {
		ends.push_back(group[i].start);
		ends.push_back(group[i].end);
	}
	// Sorting by the main coordinate makes the span independent of how each segment was stored.
	// Vertical segments (10,0)-(10,50) and (12,55)-(11,90) give the span (10,0)-(11,90).
	std::stable_sort(ends.begin(), ends.end(), [vertical](const CFPoint& a, const CFPoint& b) {
		return vertical ? a.y < b.y : a.x < b.x;
	});
	return CFSegment(ends.front(), ends.back());
}

} // namespace

CFSegment ExtendLineSegment(const CFSegment& segment, int extension)
{
	LOBJ_CHECK(extension != 0);
	// The extension as a fraction of the length, applied to both coordinates, keeps the direction.
	// For (0,0)-(30,40) and 5 the share is 0.1, giving (-3,-4)-(33,44): length 50 becomes 60.
	const double share = extension / length(segment);
	const CFPoint start(segment.start.x + (segment.start.x - segment.end.x) * share,
	                    segment.start.y + (segment.start.y - segment.end.y) * share);
	const CFPoint end(segment.end.x + (segment.end.x - segment.start.x) * share,
	                  segment.end.y + (segment.end.y - segment.start.y) * share);
	return CFSegment(start, end);
}

void SplitLines(const CSegments& segments, CSegments& vertical, CSegments& horizontal)
{
	for (int i = 0; i < segments.Size(); i++) {
		const CFSegment& segment = segments[i];
		const bool isVertical =
		    std::abs(segment.start.y - segment.end.y) >= std::abs(segment.start.x - segment.end.x);
		(isVertical ? vertical : horizontal).Add(segment);
	}
}

void FilterBySkew(CSegments& segments, bool vertical)
{
	// Without segments the mean below would divide by zero.
	if (segments.Size() == 0) {
		return;
	}
	std::vector<double> turns;
	double sum = 0;
	for (int i = 0; i < segments.Size(); i++) {
		turns.push_back(turnFromAxis(segments[i], vertical));
		sum += turns.back();
	}
	const double mean = sum / segments.Size();
	CSegments kept;
	for (int i = 0; i < segments.Size(); i++) {
		// Turns of 0, 1, 1 and 10 have the mean 3, so the limit is 6 and the last one goes. The
		// comparison includes equality so that perfectly straight segments, with mean 0, all stay.
		// Of two segments neither is dropped, as the limit is then their sum.
		if (turns[i] <= 2 * mean) {
			kept.Add(segments[i]);
		}
	}
	segments = kept;
}

void FindSeparators(const CSegments& segments, double joinDistance, bool vertical,
                    LObj::CArray<CSeparator>& separators)
{
	std::vector<bool> used(segments.Size(), false);
	for (int i = 0; i < segments.Size(); i++) {
		if (used[i]) {
			continue;
		}
		used[i] = true;
		CSeparator separator;
		separator.Segments.Add(segments[i]);
		// Each segment joins by its distance to the seed only.
		for (int j = 0; j < segments.Size(); j++) {
			// Members do not pull in their own neighbours. With a join distance of 5 and parallel
			// lines at 0, 4 and 8, the seed at 0 takes the one at 4, while the one at 8 starts a
			// separator of its own.
			if (!used[j] &&
			    (Cobalt::Geometry::Distance(segments[i], segments[j]).GetMetric() <= joinDistance ||
			     Cobalt::Geometry::HasIntersection(segments[i], segments[j]))) {
				separator.Segments.Add(segments[j]);
				used[j] = true;
			}
		}
		separator.Span = spanOf(separator.Segments, vertical);
		separator.Length = length(separator.Span);
		separators.Add(separator);
	}
}

void GetPointLocationOnSeparator(const LObj::CArray<CSeparator>& separators,
                                 const LObj::CArray<CFPoint>& crossings, int extension,
                                 LObj::CArray<CIntersection>& located)
{
	if (separators.Size() == 0 || crossings.Size() == 0) {
		return;
	}
	double meanLength = 0;
	for (int i = 0; i < separators.Size(); i++) {
		meanLength += separators[i].Length;
	}
	meanLength /= separators.Size();
	// The segments were already lengthened by the extension, so the line's found end lies that far
	// inside the span; doubling it allows the same distance again beyond that end.
	const double endReach = 2.0 * extension;
	for (int s = 0; s < separators.Size(); s++) {
		const CSeparator& separator = separators[s];
		std::vector<CIntersection> onSeparator;
		for (int p = 0; p < crossings.Size(); p++) {
			for (int k = 0; k < separator.Segments.Size(); k++) {
				// The break adds a crossing once per separator, even where it lies on several of
				// its segments.
				if (Cobalt::Geometry::Distance(crossings[p], separator.Segments[k]).value < 1e-16) {
					onSeparator.push_back({crossings[p], false, separator.Segments[k]});
					break;
				}
			}
		}
		const auto farFrom = [&](const CFPoint& end) {
			return std::any_of(onSeparator.begin(), onSeparator.end(),
			                   [&](const CIntersection& at) { return distance(at.Point, end) > endReach; });
		};
		// A short separator only counts when it reaches past both of its ends' neighbourhoods.
		if (onSeparator.empty() || (separator.Length < meanLength &&
		                            !(farFrom(separator.Span.start) && farFrom(separator.Span.end)))) {
			continue;
		}
		for (CIntersection& at : onSeparator) {
			at.IsAtEnd = distance(at.Point, separator.Span.start) <= endReach ||
			             distance(at.Point, separator.Span.end) <= endReach;
			located.Add(at);
		}
	}
}

void MergeIntersections(const LObj::CArray<CIntersection>& first, const LObj::CArray<CIntersection>& second,
                        int mergeDistance, const ICompoundCoordinatesConverter* converter,
                        LObj::CArray<CFeaturePoint>& points)
{
	LOBJ_CHECK(converter != nullptr);
	std::vector<bool> usedFirst(first.Size(), false);
	std::vector<bool> usedSecond(second.Size(), false);
	// Distances are taken to the seed, not to the running mean, so a junction cannot drift along a
	// chain of close crossings. The used flags outlive the seed, so each crossing counts in one
	// junction at most.
	const auto gather = [&](const LObj::CArray<CIntersection>& list, std::vector<bool>& used,
	                        const CFPoint& seed, double& x, double& y, int& count) {
		for (int j = 0; j < list.Size(); j++) {
			if (!used[j] && distance(list[j].Point, seed) <= mergeDistance) {
				used[j] = true;
				x += list[j].Point.x;
				y += list[j].Point.y;
				count++;
			}
		}
	};
	for (int i = 0; i < first.Size(); i++) {
		if (usedFirst[i]) {
			continue;
		}
		usedFirst[i] = true;
		const CFPoint seed = first[i].Point;
		double x = seed.x;
		double y = seed.y;
		int count = 1;
		gather(first, usedFirst, seed, x, y, count);
		gather(second, usedSecond, seed, x, y, count);
		// Two entries are enough, from either list: usually the same crossing seen from both
		// directions. Crossings left over in the second list never act as seeds.
		if (count < 2) {
			continue;
		}
		// Entries (100.2,50) and (103,51), each present in both lists, have the mean (101.6,50.5)
		// and round to (102,51). Rounding comes before the conversion because the converter
		// changes a whole-number point in place.
		LObj::CPoint junction = rounded(CFPoint(x / count, y / count));
		converter->ConvertPoint(junction, true);
		CFeaturePoint point;
		point.Point = CFPoint(junction.x, junction.y);
		points.Add(point);
	}
}

} // namespace Image::FixedForms
