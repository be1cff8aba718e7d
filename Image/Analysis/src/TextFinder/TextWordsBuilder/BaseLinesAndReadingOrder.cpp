// Base lines through the vanishing points that a group of words can trust, the advanced base-line
// finder's lines for the others, and the reading order: rows across the text direction, each
// ordered along it.

#include "TextWordsBuilder.h"

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace Image {

using Cobalt::GeometryOld::CHomogeneousPoint;
using Cobalt::GeometryOld::GetLinesIntersection;
using Cobalt::GeometryOld::GetLineThroughTwoPoints;
using Cobalt::GeometryOld::GetSignedDistanceToLine;

namespace {

constexpr double Largest = std::numeric_limits<double>::max();

using CLine = Cobalt::GeometryOld::CTwoDimensionalLine;

// A point at infinity gives the line through from in that direction, so parallel and converging
// text need no separate formulas.
CLine lineToPoint(const CFPoint& from, const CHomogeneousPoint& point)
{
	return GetLineThroughTwoPoints(CHomogeneousPoint(from), point);
}

// The line turned so that its normal agrees with the reference's.
CLine agreeingWith(CLine line, const CLine& reference)
{
	// Negating all three coefficients keeps the line in place but changes the sign of the
	// distances measured from it.
	if (line.a * reference.a + line.b * reference.b < 0) {
		line = CLine(-line.a, -line.b, -line.c);
	}
	return line;
}

// The offset across the vanishing direction at which the line through the point and the vanishing
// point meets the cross line; false when they do not meet.
bool offsetAcross(const CFPoint& from, const CHomogeneousPoint& point, const CLine& cross,
                  const CLine& direction, double& offset)
{
	const CHomogeneousPoint meeting = GetLinesIntersection(lineToPoint(from, point), cross);
	if (meeting.IsPointAtInfinity()) {
		return false;
	}
	offset = GetSignedDistanceToLine(meeting.GetPt(), direction);
	return true;
}

} // namespace

void CTextWordsBuilder::findWordsBaseLines(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const
{
	// Holds for each word the index of its vanishing point; a negative value means none.
	LObj::CArray<int> points;
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		double angle = 0;
		points.Add(getCorrespondingVanishingPoint(word.Ptr(), VanishingPoints, angle));
	}
	for (int k = 0; k < VanishingPoints.Size(); k++) {
		LObj::CArray<LObj::CPtr<const CTextWordFragment>> group;
		for (int i = 0; i < words.Size(); i++) {
			if (points[i] == k) {
				group.Add(words[i]);
			}
		}
		if (!isVanishingPointReliableForBaseLines(group, VanishingPoints[k])) {
			// The group is judged as a whole: if its point cannot be trusted, all its words go
			// over to the finder's lines.
			for (int& point : points) {
				point = point == k ? -1 : point;
			}
		}
	}
	for (int i = 0; i < words.Size(); i++) {
		// The words are shared as const, so the base lines are written to a copy, which then
		// replaces the word in the array.
		const LObj::CPtr<CTextWordFragment> copy(new CTextWordFragment(*words[i]));
		if (points[i] >= 0) {
			// Lines from a trusted point replace any the word already has. Without such a point,
			// existing lines are kept and the finder runs only for words that have none.
			calculateBaseLinesBasedOnVanishingPoint(copy.Ptr(), VanishingPoints[points[i]]);
		} else if (!copy->AreBaseLinesFound) {
			LOBJ_CHECK(Calculator != nullptr);
			Calculator->FindBaseLines(copy.Ptr());
		}
		words[i] = copy;
	}
}

bool CTextWordsBuilder::isVanishingPointReliableForBaseLines(
    const LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words, const CHomogeneousPoint& point) const
{
	// Two words cannot have a third between them, so the last test below could not succeed.
	if (words.Size() < 3) {
		return false;
	}
	const CTextWordFragment* tallest = words[0].Ptr();
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		if (word->MeanLetterHeight > tallest->MeanLetterHeight) {
			tallest = word.Ptr();
		}
	}
	const double height = tallest->MeanLetterHeight;
	// All offsets are measured on one axis, through the tallest word's centre and at right angles
	// to its line to the vanishing point.
	const CLine direction = lineToPoint(tallest->Center, point);
	const CLine cross = Cobalt::GeometryOld::GetOrthogonalLine(direction, tallest->Center);
	LObj::CArray<double> offsets;
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		double offset = 0;
		if (!offsetAcross(word->Center, point, cross, direction, offset)) {
			return false;
		}
		offsets.Add(offset);
	}
	const double low = *std::min_element(offsets.begin(), offsets.end());
	const double high = *std::max_element(offsets.begin(), offsets.end());
	// If the centres spread over less than one letter height, the words form a single line of
	// text, too little to confirm where the lines converge.
	if (height > high - low) {
		return false;
	}
	// Some word lies between the two outermost lines of text.
	return std::any_of(offsets.begin(), offsets.end(), [&](double offset) {
		// With height 10, offsets 0, 12 and 30 pass, as 12 lies between 5 and 25; offsets 0, 3 and
		// 30 fail, as 3 belongs to the first line.
		return offset > low + height / 2 && offset < high - height / 2;
	});
}

void CTextWordsBuilder::calculateBaseLinesBasedOnVanishingPoint(CTextWordFragment* word,
                                                                const CHomogeneousPoint& point) const
{
	LOBJ_CHECK(word->AreParametersCalculated);
	const CFPoint& center = word->Center;
	// The normal is turned to that of CentralLine, so that the low offsets lie on the same side as
	// the upper base line.
	const CLine direction = agreeingWith(lineToPoint(center, point), word->CentralLine);
	const CLine cross = Cobalt::GeometryOld::GetOrthogonalLine(direction, center);
	double low = Largest;
	double high = -Largest;
	for (const LObj::CPtr<const CTextLetter>& letter : word->Letters) {
		// Each hull vertex is carried to the cross line along its own line to the vanishing point,
		// not at right angles. The extreme offsets therefore belong to lines that converge with
		// the text and still enclose every vertex.
		for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
			double offset = 0;
			LOBJ_CHECK(
			    offsetAcross(CFPoint(vertex.x / 2.0, vertex.y / 2.0), point, cross, direction, offset));
			low = std::min(low, offset);
			high = std::max(high, offset);
		}
	}
	// The lines through the vanishing point that touch the letters' extreme points.
	const CFPoint upper(center.x + low * direction.a, center.y + low * direction.b);
	// The offsets are steps along the normal from the centre. With normal (0, 1), centre (50, 20)
	// and offsets -6 and 7, the points are (50, 14) and (50, 27).
	const CFPoint lower(center.x + high * direction.a, center.y + high * direction.b);
	// Only the outer pair of lines is known here, so each supplementary line repeats its main one.
	word->UpperBaseLine = word->UpperSupplBaseLine =
	    agreeingWith(lineToPoint(upper, point), word->CentralLine);
	word->LowerBaseLine = word->LowerSupplBaseLine =
	    agreeingWith(lineToPoint(lower, point), word->CentralLine);
	word->AreBaseLinesFound = true;
}

void CTextWordsBuilder::SortResults(LObj::CArray<LObj::CPtr<const CTextWordFragment>>& words) const
{
	const int count = words.Size();
	if (count < 2) {
		return;
	}
	// The first vanishing point sets the direction for all the words; without one, the text is
	// taken as horizontal, a point at infinity along x.
	const CHomogeneousPoint point =
	    VanishingPoints.IsEmpty() ? CHomogeneousPoint(1, 0, 0, false) : VanishingPoints[0];
	CFPoint low(Largest, Largest);
	CFPoint high(-Largest, -Largest);
	double heights = 0;
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		LOBJ_CHECK(word->AreParametersCalculated);
		low = CFPoint(std::min(low.x, word->Center.x), std::min(low.y, word->Center.y));
		high = CFPoint(std::max(high.x, word->Center.x), std::max(high.y, word->Center.y));
		heights += word->MeanLetterHeight;
	}
	const CFPoint middle((low.x + high.x) / 2, (low.y + high.y) / 2);
	// Along the text with y growing downwards, across it with x growing to the right.
	CLine along = lineToPoint(middle, point);
	if (along.b < 0) {
		along = CLine(-along.a, -along.b, -along.c);
	}
	CLine across = Cobalt::GeometryOld::GetOrthogonalLine(along, middle);
	if (across.a < 0) {
		across = CLine(-across.a, -across.b, -across.c);
	}

	LObj::CArray<CWordIndexAndPosition> sorted;
	for (int j = 0; j < count; j++) {
		const CTextWordFragment* word = words[j].Ptr();
		CWordIndexAndPosition position;
		position.Index = j;
		// Y is measured where the word's line to the vanishing point crosses the common axis, so
		// words on one converging line get nearly the same Y however far apart they stand.
		LOBJ_CHECK(offsetAcross(word->Center, point, across, along, position.Y));
		const CFRect& rect = word->RectInFrame;
		position.X = Largest;
		for (const CFPoint& corner : {CFPoint(rect.left, rect.top), CFPoint(rect.right, rect.top),
		                              CFPoint(rect.right, rect.bottom), CFPoint(rect.left, rect.bottom)}) {
			// The smallest distance over the four corners is the edge where the word begins, so a
			// long word is ordered by its start and not by its centre.
			position.X =
			    std::min(position.X, GetSignedDistanceToLine(word->Frame.InverseTransform(corner), across));
		}
		sorted.Add(position);
	}
	const double meanHeight = heights / count;
	// A zero threshold would send words of equal Y into addAdditionalRowsSeparators to be split
	// where no gap exists.
	LOBJ_CHECK(meanHeight > 0);
	const double threshold = 0.8 * meanHeight;

	std::stable_sort(
	    sorted.begin(), sorted.end(),
	    [](const CWordIndexAndPosition& a, const CWordIndexAndPosition& b) { return a.Y < b.Y; });
	LObj::CArray<bool> separators;
	// separators[k] stands between sorted[k] and sorted[k + 1], hence one fewer than the words.
	separators.Add(false, count - 1);
	int first = 0;
	for (int k = 0; k + 1 < count; k++) {
		// A gap above the threshold ends a row, and the group it closes is then examined for
		// smaller steps. With threshold 16 and Y values 0, 10, 20, 50, the gap of 30 separates the
		// last word; the first three span 20 and are split again after the 0, which makes the rows
		// {0}, {10, 20} and {50}.
		if (sorted[k + 1].Y - sorted[k].Y > threshold) {
			separators[k] = true;
			addAdditionalRowsSeparators(sorted, first, k, threshold, separators);
			first = k + 1;
		}
	}
	// The last group has no gap after it to close it, so it is examined here.
	addAdditionalRowsSeparators(sorted, first, count - 1, threshold, separators);
	for (int k = 1; k < count; k++) {
		// Rows must be numbered while the array is still in Y order, which is what the separators
		// refer to.
		sorted[k].Row = sorted[k - 1].Row + (separators[k - 1] ? 1 : 0);
	}
	std::stable_sort(sorted.begin(), sorted.end(),
	                 [](const CWordIndexAndPosition& a, const CWordIndexAndPosition& b) {
		                 return a.Row < b.Row || (a.Row == b.Row && a.X < b.X);
	                 });
	// The pointers are copied first, since words is overwritten while the old order is still being
	// read.
	const LObj::CArray<LObj::CPtr<const CTextWordFragment>> unsorted = words;
	for (int k = 0; k < count; k++) {
		words[k] = unsorted[sorted[k].Index];
	}
}

void CTextWordsBuilder::addAdditionalRowsSeparators(const LObj::CArray<CWordIndexAndPosition>& sorted,
                                                    int first, int last, double threshold,
                                                    LObj::CArray<bool>& separators) const
{
	LOBJ_CHECK(sorted.Size() > 1 && separators.Size() == sorted.Size() - 1);
	LOBJ_CHECK(first >= 0 && first <= last && last < sorted.Size());
	// A range narrower than the threshold is one row. Wider ranges are split even though no single
	// gap was large, because small steps can add up to more than a row.
	if (first == last || sorted[last].Y - sorted[first].Y < threshold) {
		return;
	}
	// Split at the widest gap, the first of equal ones.
	int widest = first;
	for (int d = first + 1; d < last; d++) {
		if (sorted[d + 1].Y - sorted[d].Y > sorted[widest + 1].Y - sorted[widest].Y) {
			widest = d;
		}
	}
	// The range spans at least the threshold, which is positive, so its widest gap is positive
	// too.
	LOBJ_CHECK(sorted[widest + 1].Y - sorted[widest].Y > 0);
	separators[widest] = true;
	// The two parts exclude the gap just marked and are both shorter than the range, so the
	// recursion ends.
	addAdditionalRowsSeparators(sorted, first, widest, threshold, separators);
	addAdditionalRowsSeparators(sorted, widest + 1, last, threshold, separators);
}

} // namespace Image
