// The weight of merging two letter parts and the measures it is made of.

#include "LettersBuilder.h"

#include <ScoreShapes.h>
#include <TextWordFragmentPropertiesCalculator.h>

#include <Cobalt.TwoDimensionalGeometry.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace Image {

namespace {

// Merges of many parts are rarely one letter; the first pass forbids five or more.
double countFactor(int count, bool isFirstPass)
{
	// From five parts on, the second pass gives 0.65, 0.6, 0.55 and then 0.5 from eight parts
	// upward.
	switch (count) {
	case 2:
		return 1;
	case 3:
		return 0.9;
	case 4:
		return isFirstPass ? 0.7 : 0.9;
	default:
		return isFirstPass ? 0 : std::max(0.5, 0.7 - 0.05 * (count - 4));
	}
}

// The result holds plain pointers, so the fragment must outlive it.
LObj::CArray<const CTextLetter*> lettersOf(const CTextWordFragment* fragment)
{
	LObj::CArray<const CTextLetter*> result;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		result.Add(letter.Ptr());
	}
	return result;
}

} // namespace

// Weighs joining two single letters. The hulls are stored at doubled scale, so the measured
// distance and gap length are halved into pixels. halfDistance is set before the class test, so
// the caller gets it even when the weight is 0.
CQuality CLettersBuilder::getMergeWeight(const CTextLetter* a, const CTextLetter* b,
                                         double& halfDistance) const
{
	double distance = 0;
	double gapLength = 0;
	getGapBetweenConvexHullsOfLetters(a, b, distance, gapLength);
	halfDistance = distance / 2;
	if (isFirstPass && (a->Class != LC_Text || b->Class != LC_Text)) {
		return CQuality(0.0);
	}
	// The better of the two parts is the standard that the merged shape is measured against.
	const CQuality partsAspect =
	    LObj::max(getAspectRatioQuality(getAspectRatio(a)), getAspectRatioQuality(getAspectRatio(b)));
	LObj::CArray<const CTextLetter*> merged;
	merged.Add(a);
	merged.Add(b);
	return getGeometricMergeWeightQuality(distance / 2, gapLength / 2, getFragmentSize(a), getFragmentSize(b),
	                                      partsAspect, merged);
}

// In the first pass only the single letter's class is tested here, not those of the fragment's
// letters. Unless the pair's gap is already cached, the fragment's hull must have been stored
// beforehand.
CQuality CLettersBuilder::getMergeWeight(const CTextLetter* letter, const CTextWordFragment* fragment) const
{
	if (isFirstPass && letter->Class != LC_Text) {
		return CQuality(0.0);
	}
	double distance = 0;
	double gapLength = 0;
	getGapBetweenConvexHullsOfLetterAndFragment(letter, fragment, distance, gapLength);
	LObj::CArray<const CTextLetter*> merged;
	merged.Add(letter);
	merged.Add(lettersOf(fragment));
	const CQuality partsAspect = LObj::max(getAspectRatioQuality(getAspectRatio(letter)),
	                                       getAspectRatioQuality(getAspectRatio(fragment)));
	// The fragment's size is that of its largest letter, not of its whole extent, so growth is
	// judged against one letter while the count takes in every letter.
	return getGeometricMergeWeightQuality(distance / 2, gapLength / 2, getFragmentSize(letter),
	                                      getMaxFragmentSize(fragment), partsAspect, merged);
}

// Applies no class test in either pass. Both fragments need stored hulls unless their gap is
// already cached.
CQuality CLettersBuilder::getMergeWeight(const CTextWordFragment* a, const CTextWordFragment* b) const
{
	double distance = 0;
	double gapLength = 0;
	getGapBetweenConvexHullsOfFragments(a, b, distance, gapLength);
	LObj::CArray<const CTextLetter*> merged = lettersOf(a);
	merged.Add(lettersOf(b));
	const CQuality partsAspect =
	    LObj::max(getAspectRatioQuality(getAspectRatio(a)), getAspectRatioQuality(getAspectRatio(b)));
	return getGeometricMergeWeightQuality(distance / 2, gapLength / 2, getMaxFragmentSize(a),
	                                      getMaxFragmentSize(b), partsAspect, merged);
}

// Multiplies separate qualities for distance, shape, growth, number of parts and size, so a single
// zero rules the merge out. Distances and sizes are in pixels. isFirstPass selects the stricter
// limits for distance, growth and count; shape is tested only in the first pass and absolute size
// only in the second.
CQuality
CLettersBuilder::getGeometricMergeWeightQuality(double halfDistance, double halfGapLength, int sizeA,
                                                int sizeB, const CQuality& partsAspectQuality,
                                                const LObj::CArray<const CTextLetter*>& mergedLetters) const
{
	LOBJ_CHECK(mergedLetters.Size() >= 2);
	const LObj::CRect united = getFragmentSurroundingRect(mergedLetters);
	const double width = united.Width();
	const double height = united.Height();
	double strokeWidthSum = 0;
	for (const CTextLetter* letter : mergedLetters) {
		strokeWidthSum += letter->StrokeWidth;
	}
	const double strokeWidth = strokeWidthSum / mergedLetters.Size();
	const double minSize = std::min(sizeA, sizeB);
	const double maxSize = std::max(sizeA, sizeB);

	// A long stretch over which the parts face each other allows a wider gap.
	const double tolerance =
	    isFirstPass ? std::max(0.05 * minSize, strokeWidth) : std::max(0.25 * minSize, 1.5 * strokeWidth);
	// For a smaller size of 40, a stroke width of 4 and a half gap length of 20, the first pass
	// has tolerance max(2, 4) = 4 and allowance 0.25 + 0.1 = 0.35. The second has tolerance
	// max(10, 6) = 10 and allowance 0.75.
	const double allowance = std::min(0.5 * halfGapLength / minSize + (isFirstPass ? 0.1 : 0.5), 1.0);
	const CQuality distanceQuality(ScoreShapes::Falloff(halfDistance / tolerance, allowance, 0.3));

	// Stays 1 in the second pass, and in the first when the merged shape is at least as good as
	// the better part.
	CQuality aspectQuality(1.0);
	if (isFirstPass) {
		// A merge that makes the shape less letter-like than its best part costs that much.
		const CQuality unitedAspect = getAspectRatioQuality(width / height);
		if (unitedAspect < partsAspectQuality) {
			aspectQuality = unitedAspect;
		}
	}

	// The limits are 1.2 and 1.5 times the larger part: parts of 20 and 30 pixels that unite to 36
	// give 36 / 30 = 1.2, just at the first-pass limit.
	const double growthLimit = isFirstPass ? 1.5 - 0.3 : 1.8 - 0.3;
	const CQuality growthQuality(ScoreShapes::Falloff(std::max(width, height) / maxSize, growthLimit, 0.3));
	const CQuality countQuality(countFactor(mergedLetters.Size(), isFirstPass));

	CQuality sizeQuality(1.0);
	if (!isFirstPass) {
		// The largest letter size must be known before any second-pass weight is asked for; it
		// also keeps the divisors below from being zero.
		LOBJ_CHECK(maxLetterSize.cx >= 1 && maxLetterSize.cy >= 1);
		// Each side is compared with the larger of its own maximum and 0.8 of the other side's.
		// With a maximum of 30 by 20, the height is divided by max(24, 20) = 24 and the width by
		// max(16, 30) = 30. A merge 30 wide and 36 high then has ratios 1 and 1.5, and the worse
		// one counts.
		const double heightRatio =
		    height / std::max(static_cast<int>(std::lround(0.8 * maxLetterSize.cx)), maxLetterSize.cy);
		const double widthRatio =
		    width / std::max(static_cast<int>(std::lround(0.8 * maxLetterSize.cy)), maxLetterSize.cx);
		sizeQuality = CQuality(ScoreShapes::Falloff(std::max(heightRatio, widthRatio), 1, 0.3));
	}
	return distanceQuality * aspectQuality * growthQuality * countQuality * sizeQuality;
}

// Returns the gap from the cache or measures and stores it. A later change to a letter's hull
// would go unnoticed, because a cached pair is answered without looking at the hulls.
void CLettersBuilder::getGapBetweenConvexHullsOfLetters(const CTextLetter* a, const CTextLetter* b,
                                                        double& distance, double& gapLength) const
{
	if (const CConvexHullsDistance* known = lettersGaps.Lookup(CLetterPair(a, b))) {
		distance = known->Distance;
		gapLength = known->GapLength;
		return;
	}
	getGapBetweenConvexHulls(a->UpscaledConvexHull, b->UpscaledConvexHull, distance, gapLength);
	// Both orders are stored, as the distance and the shared stretch do not depend on which letter
	// comes first.
	lettersGaps.Set(CLetterPair(a, b), {distance, gapLength});
	lettersGaps.Set(CLetterPair(b, a), {distance, gapLength});
}

// One entry is enough here: the letter always comes first in the key. The fragment's stored hull
// is needed only when the pair is not cached.
void CLettersBuilder::getGapBetweenConvexHullsOfLetterAndFragment(const CTextLetter* letter,
                                                                  const CTextWordFragment* fragment,
                                                                  double& distance, double& gapLength) const
{
	if (const CConvexHullsDistance* known =
	        letterFragmentGaps.Lookup(CLetterFragmentPair(letter, fragment))) {
		distance = known->Distance;
		gapLength = known->GapLength;
		return;
	}
	getGapBetweenConvexHulls(letter->UpscaledConvexHull, getStoredHull(fragment), distance, gapLength);
	letterFragmentGaps.Set(CLetterFragmentPair(letter, fragment), {distance, gapLength});
}

void CLettersBuilder::getGapBetweenConvexHullsOfFragments(const CTextWordFragment* a,
                                                          const CTextWordFragment* b, double& distance,
                                                          double& gapLength) const
{
	if (const CConvexHullsDistance* known = fragmentsGaps.Lookup(CFragmentPair(a, b))) {
		distance = known->Distance;
		gapLength = known->GapLength;
		return;
	}
	getGapBetweenConvexHulls(getStoredHull(a), getStoredHull(b), distance, gapLength);
	// Stored under both orders, so a later call with the fragments swapped does not measure again.
	fragmentsGaps.Set(CFragmentPair(a, b), {distance, gapLength});
	fragmentsGaps.Set(CFragmentPair(b, a), {distance, gapLength});
}

void CLettersBuilder::getGapBetweenConvexHulls(const Cobalt::GeometryOld::CPolygon& a,
                                               const Cobalt::GeometryOld::CPolygon& b, double& distance,
                                               double& gapLength)
{
	Cobalt::GeometryOld::CTwoDimensionalLine centreLine;
	// This call also fills in the centre line between the hulls, which the gap length needs, so it
	// must come first.
	distance = Cobalt::GeometryOld::GetDistanceBetweenTwoConvexPolygons(a, b, centreLine);
	gapLength = getUpscaledGapLength(a, b, centreLine, distance);
}

// Measures how long the two hulls face each other. The centre line is shifted into each hull, the
// chord cut there is projected onto the centre line, and the overlap of the two projections is the
// result, in doubled units like the hulls.
double CLettersBuilder::getUpscaledGapLength(const Cobalt::GeometryOld::CPolygon& a,
                                             const Cobalt::GeometryOld::CPolygon& b,
                                             const Cobalt::GeometryOld::CTwoDimensionalLine& centreLine,
                                             double distance)
{
	// One pixel (two doubled units) inside each hull's nearest point; a lies on the positive side.
	const double shift = distance / 2 + 2;
	// With a distance of 10 the shift is 5 + 2 = 7: 5 to reach the hull and 2 to get inside it.
	// Each shifted line is cut only with the polygon on its own side.
	const Cobalt::GeometryOld::CTwoDimensionalLine towardA(centreLine.a, centreLine.b, centreLine.c - shift);
	const Cobalt::GeometryOld::CTwoDimensionalLine towardB(centreLine.a, centreLine.b, centreLine.c + shift);
	Cobalt::GeometryOld::CFLineSegment chordA;
	Cobalt::GeometryOld::CFLineSegment chordB;
	if (!Cobalt::GeometryOld::FindIntersectionsWithPolygon(towardA, a, chordA) ||
	    !Cobalt::GeometryOld::FindIntersectionsWithPolygon(towardB, b, chordB)) {
		// Without a chord in both hulls there is no facing stretch, and the merge gets only the
		// base allowance for its distance.
		return 0;
	}
	// The ends of a chord may come in either order along the line, hence the minimum and maximum.
	const auto shadow = [&](const Cobalt::GeometryOld::CFLineSegment& chord, double& low, double& high) {
		const double start = Cobalt::GeometryOld::GetCoordinateAlongTheLine(chord.start, centreLine);
		const double end = Cobalt::GeometryOld::GetCoordinateAlongTheLine(chord.end, centreLine);
		low = std::min(start, end);
		high = std::max(start, end);
	};
	double lowA = 0;
	double highA = 0;
	double lowB = 0;
	double highB = 0;
	shadow(chordA, lowA, highA);
	shadow(chordB, lowB, highB);
	// Projections 0 to 10 and 6 to 20 share 4; 0 to 5 and 8 to 12 would give -3, which becomes 0.
	return std::max(0.0, std::min(highA, highB) - std::max(lowA, lowB));
}

// Builds the hull around the union of all letters, so it also spans the spaces between them. It
// has the same doubled scale as the letters' own hulls, and the two can be measured against each
// other.
void CLettersBuilder::getMergedFragmentUpscaledConvexHull(const CTextWordFragment* fragment,
                                                          Cobalt::GeometryOld::CPolygon& hull)
{
	const LObj::CPtr<IRegion> region = newRegion();
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		region->Union(letter->Region.Ptr());
	}
	CTextWordFragmentPropertiesCalculator::BuildUpscaledConvexHull(region.Ptr(), hull);
}

// The result is checked here, so callers use it without a test of their own.
LObj::CPtr<IRegion> CLettersBuilder::newRegion()
{
	const LObj::CPtr<IRegion> region =
	    LObj::CheckedCast<IRegion>(LObj::DoCreateObject(L"Image.Region", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(region != nullptr);
	return region;
}

// Only looks the hull up: it must have been stored for this very fragment before, or the check
// fails. The reference points into the map's entry and is meant for immediate use.
const Cobalt::GeometryOld::CPolygon& CLettersBuilder::getStoredHull(const CTextWordFragment* fragment) const
{
	const CMergedFragmentHull* stored = mergedFragmentHulls.Lookup(fragment);
	LOBJ_CHECK(stored != nullptr);
	return stored->Hull;
}

// Compares the difference of two stroke widths both with the thinner stroke and with the larger
// deviation. Widths must be positive, so the -1 of an unknown width fails the check. Divisors
// below 1 are raised to 1, which keeps very thin strokes and tiny deviations from inflating the
// difference.
CQuality CLettersBuilder::getStrokeWidthMatchQuality(double widthA, double deviationA, double widthB,
                                                     double deviationB)
{
	LOBJ_CHECK(widthA > 0 && widthB > 0);
	const double difference = std::abs(widthA - widthB);
	const double relative = ScoreShapes::Bell(difference / std::max(std::min(widthA, widthB), 1.0), 0, 0.5);
	const double inDeviations = difference / std::max(std::max(deviationA, deviationB), 1.0);
	// Widths 4 and 6 with deviations 1 and 2.5 differ by 2 / 2.5 = 0.8 deviations and count as a
	// full match.
	if (inDeviations < 1) {
		return CQuality(1.0);
	}
	// The second measure can only close part of the distance from the relative match to 1: with
	// 0.4 and 0.5 the result is 0.4 + 0.6 * 0.5 = 0.7.
	return CQuality(relative + (1 - relative) * ScoreShapes::Bell(inDeviations, 1, 1));
}

CQuality CLettersBuilder::getAverageGrayMatchQuality(double grayA, double grayB, double minStrokeWidth)
{
	// An unknown level on either side is no evidence against a match.
	if (grayA < 0 || grayB < 0) {
		return CQuality(1.0);
	}
	// The gray level of thin strokes is mostly their blurred edge.
	const double grayMatch = ScoreShapes::Falloff(std::abs(grayA - grayB), 10, 50);
	const double thinness = ScoreShapes::Falloff(minStrokeWidth, 1.8, 0.7);
	// The thinner the stroke, the less the gray levels count: thinness 0.25 and a gray match of
	// 0.4 give 0.75 * 0.4 + 0.25 = 0.55.
	return CQuality((1 - thinness) * grayMatch + thinness);
}

bool CLettersBuilder::areLetterFragmentsSimilar(const CTextLetter* a, const CTextLetter* b)
{
	const CQuality strokes = getStrokeWidthMatchQuality(a->StrokeWidth, a->StrokeWidthDeviation,
	                                                    b->StrokeWidth, b->StrokeWidthDeviation);
	const CQuality grays = getAverageGrayMatchQuality(a->MeanGrayLevel, b->MeanGrayLevel,
	                                                  std::min(a->StrokeWidth, b->StrokeWidth));
	return strokes * grays > 0.5;
}

// Treats each letter as a circle around its centre, which needs no hulls. Centres 30 and 40 pixels
// apart in x and y are 50 apart; radii of 20 and 15 leave 15. Overlapping circles give 0.
double CLettersBuilder::getDistanceBetweenLettersEstiamte(const CTextLetter* a, const CTextLetter* b)
{
	const double centres = std::hypot(a->Center.x - b->Center.x, a->Center.y - b->Center.y);
	return std::max(0.0, centres - (a->EffectiveRadius + b->EffectiveRadius));
}

// Scores width over height, and not symmetrically: a box 10 wide and 20 high has ratio 0.5 and
// gets 0 outright, while one 20 wide and 10 high has ratio 2 and is scored by the bell placed at
// 1.
CQuality CLettersBuilder::getAspectRatioQuality(double aspectRatio)
{
	if (aspectRatio <= 1) {
		return CQuality(aspectRatio < 0.55 ? 0.0 : 1 - ScoreShapes::Bell(aspectRatio, 0.55, 0.1));
	}
	return CQuality(ScoreShapes::Bell(aspectRatio, 1, 0.1));
}

int CLettersBuilder::getFragmentSize(const CTextLetter* letter)
{
	const LObj::CRect rect = letter->Region->GetBoundingRect();
	return std::max(rect.Width(), rect.Height());
}

// Gives 0 for a fragment without letters. The merge weight divides by the smaller size, so
// fragments weighed there need at least one letter.
int CLettersBuilder::getMaxFragmentSize(const CTextWordFragment* fragment)
{
	int size = 0;
	for (const LObj::CPtr<const CTextLetter>& letter : fragment->Letters) {
		size = std::max(size, getFragmentSize(letter.Ptr()));
	}
	return size;
}

LObj::CRect
CLettersBuilder::getFragmentSurroundingRect(const LObj::CArray<const CTextLetter*>& fragmentLetters)
{
	// The inverted start lets the first letter set all four sides. An empty list would return this
	// inverted rectangle, so at least one letter is needed.
	LObj::CRect united(INT_MAX, INT_MAX, INT_MIN, INT_MIN);
	for (const CTextLetter* letter : fragmentLetters) {
		const LObj::CRect rect = letter->Region->GetBoundingRect();
		united.left = std::min(united.left, rect.left);
		united.top = std::min(united.top, rect.top);
		united.right = std::max(united.right, rect.right);
		united.bottom = std::max(united.bottom, rect.bottom);
	}
	return united;
}

LObj::CRect CLettersBuilder::getFragmentSurroundingRect(const CTextWordFragment* fragment)
{
	return getFragmentSurroundingRect(lettersOf(fragment));
}

// The region must have some height, since the ratio divides by it.
double CLettersBuilder::getAspectRatio(const CTextLetter* letter)
{
	const LObj::CRect rect = letter->Region->GetBoundingRect();
	return static_cast<double>(rect.Width()) / rect.Height();
}

// Uses the box around all letters, so three touching 10 by 10 letters in a row have an aspect of
// 3, not 1.
double CLettersBuilder::getAspectRatio(const CTextWordFragment* fragment)
{
	const LObj::CRect rect = getFragmentSurroundingRect(fragment);
	return static_cast<double>(rect.Width()) / rect.Height();
}

} // namespace Image
