// The elementary scores that the words builder's merge weights multiply.

#include "TextWordsBuilder.h"
#include "WordsBuilderHelpers.h"
#include <ScoreShapes.h>

#include <Cobalt.TwoDimensionalGeometry.h>
#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Image {

using Cobalt::GeometryOld::GetSignedDistanceToLine;
using ScoreShapes::Bell;
using ScoreShapes::Falloff;
using ScoreShapes::Lift;

namespace {

// Geometric measurements of letters and word fragments become CQuality factors here. A typical
// measure takes a distance or ratio, divides it by a letter size so that the result does not
// depend on text scale, and shapes it with Falloff or Bell. Line-based measures may then Lift the
// result to a floor that depends on the fragment's letter count. The strict centre-line and
// base-line comparisons of two fragments share one routine. Most measures depend on their
// arguments alone, but the direction score also reads the vanishing points and mode flags, the
// surrounding-rect score needs the calculator made by beginRun, and the base-line scores need base
// lines found beforehand.
constexpr double Largest = std::numeric_limits<double>::max();
constexpr double Pi = std::numbers::pi;

// The hull vertices lie in doubled coordinates.
CFPoint hullPoint(const LObj::CPoint& vertex)
{
	// Halving returns to image pixels and keeps half pixels, so a coordinate of 7 becomes 3.5.
	return CFPoint(vertex.x / 2.0, vertex.y / 2.0);
}

// The letter's distance scale for lines: its radius, at most half the fragment's letter height, at
// least one pixel.
double letterScale(const CTextLetter* letter, const CTextWordFragment* fragment)
{
	// A radius of 12 in a fragment of mean height 16 gives min(12, 8) = 8. The lower limit of 1
	// also keeps the callers' divisor above zero.
	return std::max(std::min(letter->EffectiveRadius, fragment->MeanLetterHeight / 2), 1.0);
}

// The result is a cosine only when both normals have unit length. It keeps its sign: the same line
// with its normal reversed gives -1, not 1.
double normalsCosine(const Cobalt::GeometryOld::CTwoDimensionalLine& first,
                     const Cobalt::GeometryOld::CTwoDimensionalLine& second)
{
	return first.a * second.a + first.b * second.b;
}

// The distance from the edge of one side to the nearer side of the other; 0 for shifts in
// opposite directions.
double sameWayShift(double first, double second)
{
	// Shifts of 3 and 5 give 3, while -3 and 5 give 0, so a letter that is merely taller than its
	// neighbours on both sides does not count as shifted.
	return first * second >= 0 ? std::min(std::fabs(first), std::fabs(second)) : 0;
}

// How far an interval [low, high] reaches from zero: its far end when it lies on one side, the
// imbalance of its ends when it straddles zero.
double offsetFromZero(double low, double high)
{
	// [2, 10] gives 10, [-4, 6] gives 2 and a symmetric [-5, 5] gives 0.
	return low * high >= 0 ? std::max(std::fabs(low), std::fabs(high)) : std::fabs(low + high);
}

// The gap relative to the smaller letter scale: free up to `free`, then falling with `width`, and
// divided by a line of slope `slope`.
CQuality gapQuality(double gap, const CFSize& first, const CFSize& second, double free, double width,
                    double slope)
{
	// Each letter is represented by its longer side, so a narrow letter does not shrink the scale:
	// 20x30 and 10x24 give min(30, 24) = 24, and a gap of 12 becomes x = 0.5.
	const double scale = std::min(std::max(first.cx, first.cy), std::max(second.cx, second.cy));
	LOBJ_CHECK(scale > 0);
	const double x = gap / scale;
	// The divisor makes wider gaps score lower even inside the free range. It stays at 1 or more
	// only for gaps of 0 or more.
	return CQuality(Falloff(x, free, width) / (1 + slope * x));
}

} // namespace

CQuality CTextWordsBuilder::getGapQuality(double gap, const CFSize& first, const CFSize& second) const
{
	// At x = 0.5 the gap is still within the free range, but the divisor 1 + 0.5 * 0.5 = 1.25
	// already brings the score to 0.8.
	return gapQuality(gap, first, second, 0.5, 0.3, 0.5);
}

CQuality CTextWordsBuilder::getStrictGapQuality(double gap, const CFSize& first, const CFSize& second) const
{
	// The same x = 0.5 is beyond the free range of 0.3 here, and the divisor grows to 1.4, so the
	// score is below that of getGapQuality.
	return gapQuality(gap, first, second, 0.3, 0.2, 0.8);
}

// Compares widths leniently and heights more firmly. All four sides must be positive, since they
// serve as divisors.
CQuality CTextWordsBuilder::getSizesMatchQuality(const CFSize& first, const CFSize& second) const
{
	LOBJ_CHECK(first.cx > 0 && first.cy > 0);
	LOBJ_CHECK(second.cx > 0 && second.cy > 0);
	// The difference of a ratio and its inverse is 0 for equal widths and only changes sign when
	// the letters are swapped: a ratio of 2 gives 1.5, a ratio of 0.5 gives -1.5.
	const double rw = first.cx / second.cx;
	const CQuality widths(Lift(Bell(rw - 1 / rw, 0, 1), 0.8));
	const double rh = first.cy / second.cy;
	// The square goes into Bell instead of the difference itself, which keeps small mismatches
	// cheap and large ones costly: a ratio of 1.25 gives 0.45 squared, about 0.2, while a ratio of
	// 2 gives 2.25.
	const double t = (rh - 1 / rh) * (rh - 1 / rh);
	const CQuality heights(Bell(t, 0, 1.3 * 1.3));
	// Letters flatter than 0.6 of the narrower width are penalised.
	const double aspect = std::max(first.cy, second.cy) / std::min(first.cx, second.cx);
	// Falloff penalises values above its limit, so both the aspect and the limit are negated to
	// penalise low ones: an aspect of 0.4 becomes -0.4, which is 0.2 past -0.6.
	const CQuality proportions(Falloff(-aspect, -0.6, 0.25));
	return (widths | heights) * proportions;
}

CQuality CTextWordsBuilder::getOverlapQuality(const CFRect& first, const CFRect& second) const
{
	// A width of 0 or less means the rects are apart or only touch along x, which costs nothing.
	const double width = std::min(first.right, second.right) - std::max(first.left, second.left);
	if (width <= 0) {
		return CQuality(LObj::rational(1));
	}
	const double height = std::min(first.bottom, second.bottom) - std::max(first.top, second.top);
	if (height <= 0) {
		return CQuality(LObj::rational(1));
	}
	const double firstArea = (first.right - first.left) * (first.bottom - first.top);
	const double secondArea = (second.right - second.left) * (second.bottom - second.top);
	LOBJ_CHECK(firstArea > 0 && secondArea > 0);
	// Dividing by the smaller area makes a rect that lies wholly inside another reach a share of
	// 1, however large the outer one is.
	const double share = width * height / std::min(firstArea, secondArea);
	// The score falls linearly from 1 at a share of 0.7 to 0 at full overlap, without a jump at
	// the threshold: a share of 0.85 gives 0.15 / 0.3 = 0.5.
	return share < 0.7 ? CQuality(LObj::rational(1)) : CQuality((1 - share) / (1 - 0.7));
}

CQuality CTextWordsBuilder::getStrokeWidthMatchQuality(const CTextWordFragment* first,
                                                       const CTextWordFragment* second) const
{
	const double w1 = first->MeanStrokeWidth;
	const double w2 = second->MeanStrokeWidth;
	LOBJ_CHECK(w1 > 0 && w2 > 0);
	const double difference = std::fabs(w1 - w2);
	// The larger spread of the two counts, and at least one pixel, so that very uniform strokes
	// are not judged by subpixel differences.
	const double spread = std::max({first->StrokeWidthSpread, second->StrokeWidthSpread, 1.0});
	// For widths 4 and 6 the relative difference is 2 / 4 = 0.5. With a spread of 2.5 the same
	// difference is only 0.8 spreads, so it is free and this value has no effect.
	const double relative = Bell(difference / std::max(std::min(w1, w2), 1.0), 0, 0.5);
	// Differences within the spread cost nothing; beyond it the relative difference is the floor.
	const double withinSpread = Lift(Falloff(difference / spread, 1, 1), relative);
	// The final floor of 0.3 keeps a stroke mismatch alone from ruling out a merge.
	return CQuality(Lift(withinSpread, 0.3));
}

CQuality CTextWordsBuilder::getLetterProporionsQuality(const CFSize& size) const
{
	LOBJ_CHECK(size.cx > 0);
	// Only flat shapes lose score: a 20x6 size has the ratio 0.3, which is 0.2 past the limit
	// after negation. Tall narrow shapes stay in the free range.
	return CQuality(Falloff(-size.cy / size.cx, -0.5, 0.37));
}

int CTextWordsBuilder::getCorrespondingVanishingPoint(const CTextWordFragment* fragment,
                                                      const CPoints& points, double& angle)
{
	// Without points the caller gets this value along with the index -1, so the index has to be
	// checked before the angle is used.
	angle = Largest;
	if (points.IsEmpty()) {
		return -1;
	}
	const Cobalt::GeometryOld::CHomogeneousPoint center(fragment->Center);
	int best = -1;
	for (int i = 0; i < points.Size(); i++) {
		// The candidate direction runs from the fragment's centre to the point, so the angle
		// measures how far the central line would have to turn to aim at it.
		const CLine line = Cobalt::GeometryOld::GetLineThroughTwoPoints(center, points[i]);
		const double theta =
		    std::acos(Cobalt::GeometryOld::GetAcuteAngleCosineBetweenLines(line, fragment->CentralLine));
		if (theta < angle) {
			angle = theta;
			best = i;
		}
	}
	LOBJ_CHECK(best != -1);
	return best;
}

// Known vanishing points take precedence over both mode flags; the image's x axis is the reference
// only while there are none.
CQuality CTextWordsBuilder::getDirectionQuality(const CTextWordFragment* fragment) const
{
	if (!VanishingPoints.IsEmpty()) {
		double theta = 0;
		const int point = getCorrespondingVanishingPoint(fragment, VanishingPoints, theta);
		LOBJ_CHECK(point != -1);
		const int count = fragment->Letters.Size();
		LOBJ_CHECK(count >= 2);
		// Longer fragments have a better determined direction and so get a narrower tolerance. The
		// fall starts at angle 0, so these degrees set its width, not a free range.
		const double toleranceDegrees = count == 2 ? 20 : count == 3 ? 10 : 5;
		return CQuality(Falloff(theta, 0, toleranceDegrees * Pi / 180));
	}
	// The acute angle between the central line and the image's x axis.
	double phi = std::fabs(std::atan2(fragment->CentralLine.a, fragment->CentralLine.b));
	// The angle of the normal (a, b) is taken so that a horizontal line gives 0 or pi, depending
	// on the normal's sign. Folding at pi / 2 makes both 0.
	if (phi > Pi / 2) {
		phi = Pi - phi;
	}
	// With this flag there is no base score of 0.7, so steep fragments can lose nearly everything.
	if (OnlyHorizontalText) {
		return CQuality(Falloff(phi, 0, 30 * Pi / 180));
	}
	if (IsCjkMode) {
		// Rows and columns are equally good here: either Falloff term can supply the missing 0.3,
		// and diagonal text drops towards 0.7. The cap at 1 is needed because both terms are
		// added.
		const double sigma = 25 * Pi / 180;
		return CQuality(
		    std::min(1.0, 0.7 + 0.3 * Falloff(phi, 0, sigma) + 0.3 * Falloff(Pi / 2 - phi, 0, sigma)));
	}
	// Direction is only a mild preference in this case, as even vertical text keeps 0.7.
	return CQuality(std::min(1.0, 0.7 + 0.3 * Falloff(phi, 0, 30 * Pi / 180)));
}

// Judges whether the step from the end letter `from` to the new letter `to` continues outwards
// along the fragment, allowing for the new letter's apparent size.
CQuality CTextWordsBuilder::getNewEdgeDirectionQuality(const CTextWordFragment* fragment,
                                                       const CTextLetter* from, const CTextLetter* to) const
{
	const CLine& line = fragment->CentralLine;
	LOBJ_CHECK(line.IsNormalized());
	// Along the line, pointing from the fragment's centre towards `from`.
	double ux = -line.b;
	double uy = line.a;
	// The line's own direction is arbitrary, so it is flipped when it points away from `from`. An
	// edge that turns back into the fragment then gets an angle near pi rather than near 0.
	if ((from->Center.x - fragment->Center.x) * ux + (from->Center.y - fragment->Center.y) * uy < 0) {
		ux = -ux;
		uy = -uy;
	}
	const double vx = to->Center.x - from->Center.x;
	const double vy = to->Center.y - from->Center.y;
	const double length = std::hypot(vx, vy);
	double theta = 0;
	double tolerance = Pi / 6;
	// Coinciding centres define no direction; they keep the angle 0 and the widest tolerance, and
	// score close to 1.
	if (length > 0) {
		// Rounding can push the cosine slightly outside [-1, 1], where acos has no result, hence
		// the clamp.
		theta = std::acos(std::clamp((ux * vx + uy * vy) / length, -1.0, 1.0));
		// This is the angle that the letter's radius spans when seen from `from`: a radius of 5 at
		// a distance of 20 gives about 14 degrees. The cap of 30 degrees applies to close letters.
		tolerance = std::min(std::atan(to->EffectiveRadius / length), Pi / 6);
	}
	// The score passes through 0.5 at 20 degrees plus the tolerance, for example at 34 degrees
	// when the tolerance is 14.
	return CQuality(0.5 * (1 - std::tanh(4 * (theta - (Pi / 9 + tolerance)))));
}

CQuality CTextWordsBuilder::getCentralLineQuality(const CTextWordFragment* fragment,
                                                  const CTextLetter* letter) const
{
	// The distance is measured in letter scales: 6 pixels at a scale of 8 give 0.75, which is past
	// the free 0.5.
	const double distance = std::fabs(GetSignedDistanceToLine(letter->Center, fragment->CentralLine)) /
	                        letterScale(letter, fragment);
	return CQuality(Lift(Falloff(distance, 0.5, 0.9), getLowerBoundForCentralLineQuality(fragment)));
}

double CTextWordsBuilder::getMaxDistanceFromLettersToLine(const CLine& line, const CLetters& letters)
{
	// A start of -1 lets the final check tell an empty letter array from letters that lie exactly
	// on the line at distance 0.
	double largest = -1;
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		largest = std::max(largest, std::fabs(GetSignedDistanceToLine(letter->Center, line)));
	}
	LOBJ_CHECK(largest >= 0);
	return largest;
}

CQuality CTextWordsBuilder::getCentralLinesDirectionMatchQuality(const CLine& first,
                                                                 const CLine& second) const
{
	return CQuality(Bell(normalsCosine(first, second) - 1, 0, 0.2));
}

// The test runs both ways, each fragment's letters against the other's central line, because a
// short fragment's line can miss a long fragment's letters even when the reverse distances are
// small.
CQuality CTextWordsBuilder::getCentralLineQuality(const CTextWordFragment* first,
                                                  const CTextWordFragment* second) const
{
	LOBJ_CHECK(first->MeanLetterHeight > 0 && second->MeanLetterHeight > 0);
	const double firstOffLine =
	    getMaxDistanceFromLettersToLine(second->CentralLine, first->Letters) / second->MeanLetterHeight;
	const double secondOffLine =
	    getMaxDistanceFromLettersToLine(first->CentralLine, second->Letters) / first->MeanLetterHeight;
	// The floor comes from the fragment whose line is extended to the other's letters.
	const double firstBound = getLowerBoundForBaseLinesRelatedQuality(first);
	// With 2 letters in the first fragment and 5 in the second, the bounds are 0.7 and 0: q1
	// relies on the longer fragment's line and gets no floor, while q2 and q3 get 0.7.
	const double secondBound = getLowerBoundForBaseLinesRelatedQuality(second);
	const CQuality q1(Lift(Falloff(firstOffLine, 0.3, 0.5), secondBound));
	const CQuality q2(Lift(Falloff(secondOffLine, 0.3, 0.5), firstBound));
	const CQuality q3(Lift(Bell(normalsCosine(first->CentralLine, second->CentralLine) - 1, 0, 0.2),
	                       std::max(firstBound, secondBound)));
	return q1 * q2 * q3;
}

CQuality CTextWordsBuilder::getSurroundingRectsQuality(const CTextWordFragment* fragment,
                                                       const CTextLetter* letter) const
{
	// The calculator exists only after beginRun, so this measure cannot be used on a builder that
	// has not started a run.
	LOBJ_CHECK(Calculator != nullptr);
	// The letter is measured in the fragment's own frame, which makes its top and bottom
	// comparable with the stored letter rects.
	const CFRect rect =
	    Calculator->GetRegionSurroundingRectInRotatedFrame(letter, fragment->Frame, fragment->Angle);
	LOBJ_CHECK(!fragment->LetterRects.IsEmpty());
	double tops = 0;
	double bottoms = 0;
	for (const CFRect& letterRect : fragment->LetterRects) {
		tops += letterRect.top;
		bottoms += letterRect.bottom;
	}
	const double meanTop = tops / fragment->LetterRects.Size();
	const double meanBottom = bottoms / fragment->LetterRects.Size();
	// A top moved by 3 and a bottom moved by 4 count as a shift of 3, whereas a letter that
	// extends beyond both means counts as 0.
	const double shift =
	    sameWayShift(rect.top - meanTop, rect.bottom - meanBottom) / letterScale(letter, fragment);
	const double q1 = Falloff(shift, 0.3, 0.5);
	LOBJ_CHECK(fragment->MeanLetterHeight > 0);
	// The second factor uses the frame's zero line instead of the mean edges, so a letter lying
	// wholly to one side of it is charged for its far edge.
	const double q2 = Falloff(offsetFromZero(rect.top, rect.bottom) / fragment->MeanLetterHeight, 0.5, 0.4);
	return CQuality(Lift(CQuality(q1 * q2), getLowerBoundForCentralLineQuality(fragment)));
}

// Unlike getCentralLineQuality, this measure has no floor for short fragments, so a badly placed
// letter is not excused by a small letter count.
CQuality CTextWordsBuilder::getFragmentAndLetterStrictCenterLinesQuality(const CTextWordFragment* fragment,
                                                                         const CTextLetter* letter) const
{
	double lowest = Largest;
	double highest = -Largest;
	getEndPointsDistancesToLine(letter, fragment->CentralLine, lowest, highest);
	// Taking the smaller height keeps an oversized letter from loosening its own limits. An empty
	// hull leaves the extremes inverted, and the check below then fails.
	const double height = std::min(fragment->MeanLetterHeight, highest - lowest);
	LOBJ_CHECK(height > 0);
	// Extremes of -6 and 10 have an imbalance of 4; at a height of 16 that is 0.25, still within
	// the free 0.3.
	const CQuality extent(Falloff(offsetFromZero(lowest, highest) / height, 0.3, 0.4));
	const double centre = std::fabs(GetSignedDistanceToLine(letter->Center, fragment->CentralLine));
	const CQuality offset(Falloff(centre / height, 0.15, 0.2));
	return extent * offset;
}

CQuality CTextWordsBuilder::getTwoFragmentsStrictCenterLinesQuality(const CTextWordFragment* first,
                                                                    const CTextWordFragment* second) const
{
	// Central lines go through the same comparison as base lines, with the smaller height as the
	// stricter unit.
	return getBaseLinesMatchQuality(first->CentralLine, second->CentralLine, first, second,
	                                std::min(first->MeanLetterHeight, second->MeanLetterHeight));
}

double CTextWordsBuilder::getMinDistanceBetweenLines(const CLine& line, const CLine& bisector,
                                                     const CLetters& letters) const
{
	LOBJ_CHECK(!letters.IsEmpty());
	double smallest = Largest;
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		// Only the letter's position along the bisector matters, not its distance from it. A foot
		// 1.5 away from the line means an opening of 3, as the other line lies equally far on the
		// other side.
		const CFPoint foot = Cobalt::GeometryOld::ProjectPtToLine(letter->Center, bisector);
		smallest = std::min(smallest, 2 * std::fabs(GetSignedDistanceToLine(foot, line)));
	}
	return smallest;
}

CQuality CTextWordsBuilder::getBaseLinesMatchQuality(const CLine& first, const CLine& second,
                                                     const CTextWordFragment* firstFragment,
                                                     const CTextWordFragment* secondFragment,
                                                     double height) const
{
	LOBJ_CHECK(height > 0);
	const CLine bisector = Cobalt::GeometryOld::GetBisector(first, second, true);
	const double atFirst = getMinDistanceBetweenLines(first, bisector, firstFragment->Letters);
	// `first` is right here as well: the second line mirrors it across the bisector, so either
	// line gives the same opening at these letters.
	const double atSecond = getMinDistanceBetweenLines(first, bisector, secondFragment->Letters);
	// Each distance, measured at one fragment's letters, is softened by the other's bound.
	const double firstBound = getLowerBoundForBaseLinesRelatedQuality(firstFragment);
	const double secondBound = getLowerBoundForBaseLinesRelatedQuality(secondFragment);
	const CQuality q1(Lift(Bell(atFirst / height, 0, 0.5), secondBound));
	// The direction factor below is far stricter than the 0.2 used for central lines: 10 degrees
	// give a cosine of about 0.985, and the shortfall of 0.015 already exceeds its width of 0.01.
	const CQuality q2(Lift(Bell(atSecond / height, 0, 0.5), firstBound));
	// Not the absolute cosine: lines with opposite normals do not match.
	const CQuality q3(
	    Lift(Bell(normalsCosine(first, second) - 1, 0, 0.01), std::max(firstBound, secondBound)));
	return q1 * q2 * q3;
}

CQuality CTextWordsBuilder::getTwoFragmentsBaseLinesQuality(const CTextWordFragment* first,
                                                            const CTextWordFragment* second) const
{
	LOBJ_CHECK(first->AreBaseLinesFound);
	LOBJ_CHECK(second->AreBaseLinesFound);
	const double height = std::min(first->MeanLetterHeight, second->MeanLetterHeight);
	// All four pairings of main and supplementary lines are tried, so a main line in one fragment
	// may match a supplementary line in the other.
	const auto bestPair = [&](const CLine& firstMain, const CLine& firstSuppl, const CLine& secondMain,
	                          const CLine& secondSuppl) {
		CQuality best;
		for (const CLine* a : {&firstMain, &firstSuppl}) {
			for (const CLine* b : {&secondMain, &secondSuppl}) {
				best = LObj::max(best, getBaseLinesMatchQuality(*a, *b, first, second, height));
			}
		}
		return best;
	};
	const CQuality lower = bestPair(first->LowerBaseLine, first->LowerSupplBaseLine, second->LowerBaseLine,
	                                second->LowerSupplBaseLine);
	const CQuality upper = bestPair(first->UpperBaseLine, first->UpperSupplBaseLine, second->UpperBaseLine,
	                                second->UpperSupplBaseLine);
	// Either side's agreement suffices.
	return LObj::max(lower, upper);
}

CQuality CTextWordsBuilder::getFragmentAndLetterBaseLinesQuality(const CTextWordFragment* fragment,
                                                                 const CTextLetter* letter) const
{
	LOBJ_CHECK(fragment->AreBaseLinesFound);
	// Distances grow downwards here: a positive value past the lower line or a negative one past
	// the upper line is an overrun. Hence the maximum is sought for the lower line and the minimum
	// for the upper.
	double below = -Largest;
	double above = Largest;
	for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
		below = std::max(below, GetSignedDistanceToLine(hullPoint(vertex), fragment->LowerSupplBaseLine));
		above = std::min(above, GetSignedDistanceToLine(hullPoint(vertex), fragment->UpperSupplBaseLine));
	}
	// Shifting a distance by the difference of the c terms is valid only for equal unit normals.
	// With c of -20 for the main line and -23 for the supplementary one, a distance of 1 becomes
	// |-20 + 23 + 1| = 4.
	LOBJ_CHECK(fragment->LowerSupplBaseLine.IsNormalized() && fragment->LowerBaseLine.IsNormalized());
	// The same extreme points against the main lines, which share the supplementary lines' normals.
	const double toLower = std::fabs(fragment->LowerBaseLine.c - fragment->LowerSupplBaseLine.c + below);
	const double toUpper = std::fabs(fragment->UpperBaseLine.c - fragment->UpperSupplBaseLine.c + above);
	// Overruns count from the supplementary lines only, while the distances that earn an allowance
	// use the nearer of the two lines.
	const CQuality position = getPositionRelativeToBaseLinesQuality(
	    std::max(below, 0.0), std::max(-above, 0.0), std::min(toLower, std::fabs(below)),
	    std::min(toUpper, std::fabs(above)), fragment->MeanLetterHeight);
	return CQuality(Lift(position, getLowerBoundForBaseLinesRelatedQuality(fragment)));
}

CQuality CTextWordsBuilder::getPositionRelativeToBaseLinesQuality(double overrunBelow, double overrunAbove,
                                                                  double bottomDistance, double topDistance,
                                                                  double height) const
{
	LOBJ_CHECK(overrunBelow >= 0 && overrunAbove >= 0);
	LOBJ_CHECK(bottomDistance >= 0 && topDistance >= 0 && height > 0);
	// A descender may reach below when the top sits on an upper line, an ascender above when the
	// bottom sits on a lower line.
	const double allowedBelow = getAllowedOverrun(topDistance, height);
	const double allowedAbove = getAllowedOverrun(bottomDistance, height);
	// The allowances are crossed: a good fit at the top excuses an overrun below, and the reverse.
	// Pairing them by the same side would excuse the misfit with itself.
	return getPositionRelativeToBaseLineQuality(overrunBelow, allowedBelow, height) *
	       getPositionRelativeToBaseLineQuality(overrunAbove, allowedAbove, height);
}

double CTextWordsBuilder::getAllowedOverrun(double distance, double height) const
{
	LOBJ_CHECK(distance >= 0 && height > 0);
	// At a height of 20 the allowance is at most 6, reached when the letter touches the line, and
	// it fades with the distance in units of 2 pixels.
	return 0.3 * height * Falloff(distance / (0.1 * height), 0, 1);
}

CQuality CTextWordsBuilder::getPositionRelativeToBaseLineQuality(double overrun, double allowedOverrun,
                                                                 double height) const
{
	LOBJ_CHECK(overrun >= 0 && allowedOverrun >= 0 && height > 0);
	// An overrun within its allowance gives a negative value and costs nothing. At a height of 20,
	// an overrun of 9 with 6 allowed gives 0.15.
	return CQuality(Falloff((overrun - allowedOverrun) / height, 0, 0.35));
}

void CTextWordsBuilder::getEndPointsDistancesToLine(const CTextLetter* letter, const CLine& line,
                                                    double& minDistance, double& maxDistance) const
{
	minDistance = Largest;
	maxDistance = -Largest;
	for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
		// The sign is kept so that callers can see whether the letter straddles the line or lies
		// on one side.
		const double distance = GetSignedDistanceToLine(hullPoint(vertex), line);
		minDistance = std::min(minDistance, distance);
		maxDistance = std::max(maxDistance, distance);
	}
}

double CTextWordsBuilder::getLowerBoundForBaseLinesRelatedQuality(const CTextWordFragment* fragment)
{
	// A line through two or three letters is poorly determined, so a mismatch with it must not
	// weigh fully. The default gives no floor to longer fragments, nor to those with fewer than
	// two letters.
	switch (fragment->Letters.Size()) {
	case 2:
		return 0.7;
	case 3:
		return 0.3;
	default:
		return 0;
	}
}

double CTextWordsBuilder::getLowerBoundForCentralLineQuality(const CTextWordFragment* fragment)
{
	// The counts work as for base lines, but three letters get a slightly higher floor, 0.4
	// instead of 0.3.
	switch (fragment->Letters.Size()) {
	case 2:
		return 0.7;
	case 3:
		return 0.4;
	default:
		return 0;
	}
}

double CTextWordsBuilder::getFragmentApproximateHeight(const CTextWordFragment* fragment, const CLine& line)
{
	double lowest = Largest;
	double highest = -Largest;
	// A straight-sided shape has its extreme distances at its corners, so these suffice: -4, -3, 5
	// and 6 give an extent of 10.
	for (const CFPoint& corner : fragment->Quadrangle) {
		const double distance = GetSignedDistanceToLine(corner, line);
		lowest = std::min(lowest, distance);
		highest = std::max(highest, distance);
	}
	return highest - lowest;
}

LObj::CPtr<IRegion> CTextWordsBuilder::getRotatedRectInverseTransform(const CFrame& frame, const CFRect& rect)
{
	// The corners follow the outline in order; exchanging two neighbours would make the polygon
	// cross itself.
	const CFPoint corners[] = {
	    {rect.left, rect.top}, {rect.right, rect.top}, {rect.right, rect.bottom}, {rect.left, rect.bottom}};
	LObj::CPoint points[4];
	for (int i = 0; i < 4; i++) {
		const CFPoint image = frame.InverseTransform(corners[i]);
		// Rounding comes before the cast because the cast alone truncates towards zero, turning
		// 7.8 into 7 and displacing the region.
		points[i] =
		    LObj::CPoint(static_cast<int>(std::round(image.x)), static_cast<int>(std::round(image.y)));
	}
	const LObj::CPtr<IRegion> region = WordsBuilderHelpers::NewRegion();
	region->FromPolygon(points, 4);
	return region;
}

} // namespace Image
