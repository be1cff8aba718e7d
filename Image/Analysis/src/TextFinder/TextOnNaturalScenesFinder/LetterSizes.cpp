// One typical letter size of the found text, from the words' letter heights and from the letters'
// own boxes (the lower part of their size distribution), and the signs of poor letters: letters
// stuck together into wide blobs, words whose letters are much taller than single letters suggest.

#include "TextOnNaturalScenesFinder.h"

#include <KDTree.h>
#include <LinearAlgebra.h>

#include <LObj/Errors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Image {

namespace {

int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}

struct CBoxSides
{
	double Min = 0;
	double Max = 0;
	// The pixel count over the box's area.
	double Fill = 0;
};

// Orders the sides by length, so the tests built on them do not depend on whether the box lies or
// stands. Both sides must be positive for the fill to mean anything.
CBoxSides sidesOf(const LObj::CSize& box, int area)
{
	const double low = std::min(box.cx, box.cy);
	const double high = std::max(box.cx, box.cy);
	return {low, high, area / (low * high)};
}

} // namespace

// Guesses the letter size from one box. Nearly square, very thin or solid boxes give the longer
// side, as a bar may be a letter seen along its stem. Long, loosely filled boxes are taken for
// several letters in a row and give the shorter side: 10 by 40 with area 200 gives 10.
int CTextOnNaturalScenesFinder::estimateLetterSize(const LObj::CSize& box, int area)
{
	const CBoxSides sides = sidesOf(box, area);
	if (sides.Min / sides.Max > 0.7 || sides.Min <= 3 || sides.Fill > 0.7) {
		return static_cast<int>(sides.Max);
	}
	if (sides.Min / sides.Max > 0.35) {
		// In between, the shorter side weighs double: 10 by 20 with area 100 gives 40 / 3, cut to
		// 13.
		return static_cast<int>(2 * sides.Min + sides.Max) / 3;
	}
	return static_cast<int>(sides.Min);
}

bool CTextOnNaturalScenesFinder::isLetterI(const LObj::CSize& box, int area)
{
	const CBoxSides sides = sidesOf(box, area);
	return sides.Min < 4 || sides.Fill > 0.7;
}

// For a letter size of 20 the box must measure at least about 7 by 10. The area is passed as 0
// because the fill is not used.
bool CTextOnNaturalScenesFinder::isNotTooSmallLetter(const LObj::CSize& box, int letterSize)
{
	const CBoxSides sides = sidesOf(box, 0);
	return sides.Min >= 0.35 * letterSize && sides.Max >= 0.5 * letterSize;
}

// Returns -1 when the box does not fit the letter size, 0 for a solid bar too long to be one
// letter, and otherwise the number of letters. With size 20, a box of 65 by 22 and area 700 is
// neither square nor solid, so it counts as floor(65 / 22) = 2 letters.
int CTextOnNaturalScenesFinder::estimateNumberOfStuckTogetherLetters(const LObj::CSize& box, int area,
                                                                     int letterSize)
{
	const CBoxSides sides = sidesOf(box, area);
	const double size = letterSize;
	if (sides.Min < 0.35 * size || sides.Min > 1.2 * size || sides.Max < 0.7 * size) {
		return -1;
	}
	if (sides.Min / sides.Max > 0.7) {
		return 1;
	}
	// Must come before the count, which would otherwise split a solid bar into letters. With size
	// 20 a bar of up to 30 is one letter.
	if (isLetterI(box, area)) {
		return sides.Max <= 1.5 * size ? 1 : 0;
	}
	if (sides.Min / sides.Max > 0.35 && sides.Max < 1.2 * size) {
		return 1;
	}
	const int count = static_cast<int>(std::floor(sides.Max / std::max(size, sides.Min)));
	return count < 2 ? 1 : count;
}

// Gives either the upright box or the box turned along the letter's main axis. The turned one
// finds the axis from the second moments of the pixels and then measures the convex hull along and
// across it, so slanted text is not overestimated. It needs the supplementary data, which supplies
// the centre and the hull.
LObj::CSize CTextOnNaturalScenesFinder::getLetterBoundingBoxSize(const CTextLetter* letter,
                                                                 bool orientedBoxes)
{
	LOBJ_CHECK(letter != nullptr && letter->Region != nullptr);
	if (!orientedBoxes) {
		return letter->Region->GetBoundingRect().Size();
	}
	LOBJ_CHECK(letter->HasSupplementaryData);
	const IRegion* region = letter->Region.Ptr();
	const int64_t area = region->GetArea();
	LOBJ_CHECK(area >= 1);
	const double cx = letter->Center.x;
	const double cy = letter->Center.y;
	double sxx = 0;
	double sxy = 0;
	double syy = 0;
	const LObj::CRect rect = region->GetBoundingRect();
	for (int y = rect.top; y < rect.bottom; y++) {
		for (const CRleStroke* run = region->GetLine(y); !run->IsSentinel(); run++) {
			const double m = run->End - run->Start;
			const double d = run->Start - cx;
			const double dy = y - cy;
			// Sums a whole run in closed form, with d the offset of its first pixel. For 3 pixels
			// from d = -1 this is 3 - 6 + 5 = 2, the same as 1 + 0 + 1.
			sxx += m * d * d + m * (m - 1) * d + m * (m - 1) * (2 * m - 1) / 6;
			sxy += (m * d + m * (m - 1) / 2) * dy;
			syy += m * dy * dy;
		}
	}
	sxx /= static_cast<double>(area);
	sxy /= static_cast<double>(area);
	syy /= static_cast<double>(area);
	CSquareRealMatrix<double> moments(2);
	moments(0, 0) = sxx;
	moments(0, 1) = moments(1, 0) = sxy;
	moments(1, 1) = syy;
	LObj::CArray<double> eigenvalues;
	CLinearAlgebraMethods::EigenvaluesSymm2x2(moments, eigenvalues);
	LOBJ_CHECK(eigenvalues.Size() == 2 && eigenvalues[0] >= 0 && eigenvalues[0] <= eigenvalues[1]);
	const double larger = eigenvalues[1];
	// Either row of the moment matrix yields the axis of the larger eigenvalue. The row whose
	// diagonal differs more from it is used, because the other may be almost zero and lose its
	// direction.
	double axisX = std::abs(sxx - larger) > std::abs(syy - larger) ? -sxy : syy - larger;
	double axisY = std::abs(sxx - larger) > std::abs(syy - larger) ? sxx - larger : -sxy;
	const double length = std::hypot(axisX, axisY);
	// Equal spread in all directions leaves no main axis, so the horizontal one is taken.
	if (length < 1e-14) {
		axisX = 1;
		axisY = 0;
	} else {
		axisX /= length;
		axisY /= length;
	}
	const Cobalt::GeometryOld::CTwoDimensionalRotationAndTranslation frame(axisY, axisX, letter->Center);
	LOBJ_CHECK(!letter->UpscaledConvexHull.IsEmpty());
	double lowAlong = std::numeric_limits<double>::max();
	double highAlong = -lowAlong;
	double lowAcross = lowAlong;
	double highAcross = -lowAlong;
	for (const LObj::CPoint& vertex : letter->UpscaledConvexHull) {
		// The hull is stored at twice the scale, hence the halving.
		const CFPoint point = frame.Transform(CFPoint(vertex.x / 2.0, vertex.y / 2.0));
		lowAlong = std::min(lowAlong, point.x);
		highAlong = std::max(highAlong, point.x);
		lowAcross = std::min(lowAcross, point.y);
		highAcross = std::max(highAcross, point.y);
	}
	// Sides of at least 1 keep the later ratios from dividing by zero.
	return LObj::CSize(std::max(1, rounded(highAlong - lowAlong)),
	                   std::max(1, rounded(highAcross - lowAcross)));
}

// Takes the smallest mean letter height among the words of three or more letters, or -1 if there
// is none. One word with enough wide boxes is sufficient to set the flag.
int CTextOnNaturalScenesFinder::estimateLettersSizesFromWords(const CFragments& words,
                                                              bool& hasStuckTogetherLetters) const
{
	hasStuckTogetherLetters = false;
	int size = -1;
	for (const LObj::CPtr<const CTextWordFragment>& word : words) {
		LOBJ_CHECK(word != nullptr);
		if (word->Letters.Size() < 3) {
			continue;
		}
		const int height = std::max(1, rounded(word->MeanLetterHeight));
		int total = 0;
		int wide = 0;
		for (const CFRect& rect : word->LetterRects) {
			// The box width in letter heights, rounded, stands for the number of letters in it.
			const int letters = rounded((rect.right - rect.left) / word->MeanLetterHeight);
			total += letters;
			wide += letters >= 2 ? letters : 0;
		}
		// The bound is a quarter of the word's letters, kept between 1 and 7. Boxes of 2.6, 1 and
		// 1 heights give 3 + 1 + 1 = 5 letters with 3 of them wide, which exceeds the bound of 1.
		if (wide >= std::max(1, std::min(total / 4, 7))) {
			hasStuckTogetherLetters = true;
		}
		size = size == -1 ? height : std::min(size, height);
	}
	return size;
}

int CTextOnNaturalScenesFinder::estimateLettersSizesFromLetters(const CLetters& letters, bool orientedBoxes,
                                                                bool& hasStuckTogetherLetters) const
{
	hasStuckTogetherLetters = false;
	LObj::CArray<LObj::CSize> boxes;
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		boxes.Add(getLetterBoundingBoxSize(letter.Ptr(), orientedBoxes));
	}
	const int count = letters.Size();
	// Fewer than four letters are no basis for a distribution, so the size stays unknown.
	if (count < 4) {
		return -1;
	}
	LObj::CArray<int> estimates;
	for (int i = 0; i < count; i++) {
		estimates.Add(estimateLetterSize(boxes[i], static_cast<int>(letters[i]->Region->GetArea())));
	}
	std::sort(estimates.begin(), estimates.end());
	// Averages the sorted estimates from one fifth to one third, which passes over specks at the
	// bottom and merged blobs at the top. For 15 letters these are indexes 3 and 4; for 4 letters
	// only index 0, as the upper bound is always at least one past the lower.
	const int low = count / 5;
	const int high = std::max(count / 3, low + 1);
	double sum = 0;
	for (int i = low; i < high; i++) {
		sum += estimates[i];
	}
	const int size = rounded(sum / (high - low));
	int counted = 0;
	int stuck = 0;
	for (int i = 0; i < count; i++) {
		const int parts = estimateNumberOfStuckTogetherLetters(
		    boxes[i], static_cast<int>(letters[i]->Region->GetArea()), size);
		// Boxes that do not fit (-1) and overlong bars (0) count neither as letters nor as stuck
		// ones.
		if (parts >= 1) {
			counted += parts;
			stuck += parts >= 2 ? parts : 0;
		}
	}
	// Stuck letters must exceed a quarter of those counted, or 7 if that is less: of 20 counted,
	// at least 6.
	hasStuckTogetherLetters = counted > 3 && stuck > std::min(counted / 4, 7);
	return size;
}

// Joins the two size estimates and decides which one's flag to believe. If only one is known, its
// size and flag are taken; if neither is, the result keeps its defaults.
void CTextOnNaturalScenesFinder::analyzeLettersSizesAndQuality(const CLetters& darkLetters,
                                                               const CLetters& lightLetters,
                                                               const CFragments& words,
                                                               CLettersQualityAnalysisResult& result) const
{
	bool wordsFlag = false;
	const int fromWords = estimateLettersSizesFromWords(words, wordsFlag);
	// Only sure text is measured; possibly text could distort the size.
	CLetters textLetters;
	for (const CLetters* letters : {&darkLetters, &lightLetters}) {
		for (const LObj::CPtr<const CTextLetter>& letter : *letters) {
			if (letter->Class == LC_Text) {
				textLetters.Add(letter);
			}
		}
	}
	bool lettersFlag = false;
	const int fromLetters = estimateLettersSizesFromLetters(textLetters, true, lettersFlag);
	result = CLettersQualityAnalysisResult();
	if (fromWords == -1 && fromLetters == -1) {
		return;
	}
	if (fromWords == -1 || fromLetters == -1) {
		result.LetterSize = fromWords == -1 ? fromLetters : fromWords;
		result.HasStuckTogetherLetters = fromWords == -1 ? lettersFlag : wordsFlag;
		return;
	}
	const int size = std::min(fromWords, fromLetters);
	result.LetterSize = size;
	// When the words' size is close to the smaller one, their flag is used: 20 against 18 gives
	// 23.4 > 20. With 40 against 20 the letters' flag is used, and as 40 > 36 the words are also
	// reported as much larger.
	if (1.3 * size > fromWords) {
		result.HasStuckTogetherLetters = wordsFlag;
	} else {
		result.HasStuckTogetherLetters = lettersFlag;
		result.IsWordsLetterSizeMuchLarger = fromWords > 1.8 * size;
	}
}

// Keeps letters that have company: at least two other centres must lie in a square reaching three
// letter sides each way.
void CTextOnNaturalScenesFinder::filterOutNonDenseLetters(const CLetters& letters, int minSize,
                                                          CLetters& dense) const
{
	dense.DeleteAll();
	LObj::CArray<LObj::CPoint> centres;
	for (const LObj::CPtr<const CTextLetter>& letter : letters) {
		LOBJ_CHECK(letter != nullptr && letter->Region != nullptr);
		const LObj::CRect rect = letter->Region->GetBoundingRect();
		// One centre per letter in the same order, so the loop below can use a common index.
		centres.Add(LObj::CPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
	}
	C2DTree<LObj::CPoint> tree;
	tree.Build(centres);
	LObj::CArray<LObj::CPoint> near;
	for (int i = 0; i < letters.Size(); i++) {
		const LObj::CRect rect = letters[i]->Region->GetBoundingRect();
		// The minimum size keeps the window of a thin letter from collapsing: a box of 4 by 30
		// with a minimum of 10 searches 30 pixels each way instead of 12.
		const int side = std::max(minSize, std::min(rect.Width(), rect.Height()));
		const LObj::CPoint& centre = centres[i];
		near.DeleteAll();
		tree.FindPointsInRect(
		    LObj::CRect(centre.x - 3 * side, centre.y - 3 * side, centre.x + 3 * side, centre.y + 3 * side),
		    near);
		// The search also returns the letter's own centre, so more than 2 means two neighbours.
		if (near.Size() > 2) {
			dense.Add(letters[i]);
		}
	}
}

} // namespace Image
