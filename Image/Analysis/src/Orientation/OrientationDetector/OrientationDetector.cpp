/*
 * Decides how a page or a block of text lines is turned and which way its lines read. For a page,
 * the quadrangles of CTextObjectsManager serve both stages: their geometry, mixed with the
 * network's output, gives the lines direction, and that direction picks the list whose fragments
 * are classified first. For a block, the line rectangles give the direction by their summed sides,
 * then are cut, sorted, grown and classified until CBlockVote is decided. Both paths turn column
 * fragments before classifying them and answer Unknown when the evidence is too weak. Working
 * state lives in locals, so a call leaves nothing behind for the next.
 */
#include "OrientationDetector.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Image {

LOBJ_REGISTER_CLASS(COrientation, L"Image.Analysis.Orientation");
LOBJ_REGISTER_CLASS(COrietationDetector, L"Image.Analysis.OrientationDetector");

namespace {

using Cobalt::Geometry::CFixedPolygon;

// The geometry vote's share in the first stage; the network has the rest.
constexpr float textObjectsWeight = 0.42523661f;
// The winning share the lines direction needs.
constexpr float linesDirectionShare = 0.52761769f;
// The fill beside a turned page fragment, and beside a turned block fragment (white).
constexpr CColorValue pageFragmentFill(0xFF000000, 0, 0);
constexpr CColorValue blockFragmentFill(0x00FFFFFF, 1, 0x00FFFFFF);
// Fragments are classified turned by a quarter counter-clockwise when their lines are columns.
const LObj::rational columnFragmentTurn(-90, 1);

// Block lines longer than this many thicknesses are cut into pieces of 7 thicknesses.
constexpr double longBlockLine = 10;
constexpr double blockPieceThicknesses = 7;
// A block fragment needs this elongation to be classified.
constexpr double blockFragmentAspect = 2;
// A split is clear when its minority holds at most this share of the answers.
constexpr double blockMinorityShare = 0.3;
// Three answers decide only when they agree, since a minority of 1 in 3 is above 0.3; among four,
// one dissenter still passes at 0.25.
constexpr int fewestBlockAnswers = 3;

// The orientation of an index when vertical fragments dominate.
constexpr TOrientation verticalOrientations[] = {O_RotatedToLeft, O_Normal, O_RotatedToRight, O_Inverted};

int roundToInt(double value)
{
	return static_cast<int>(std::lround(value));
}

LObj::CPtr<ITextFragmentOrientationClassifer> createFragmentClassifier()
{
	return FacadesDetail::CreateByName<ITextFragmentOrientationClassifer>(
	    L"Image.Analysis.FragmentOrientationClassifier");
}

const COrientation& asOrientation(const IOrientation* orientation)
{
	const auto* result = dynamic_cast<const COrientation*>(orientation);
	LOBJ_CHECK(result != nullptr);
	return *result;
}

// Anything but rows maps to rows, so the caller must have ruled out an unknown direction first.
TLinesOrientation opposite(TLinesOrientation orientation)
{
	return orientation == LO_RowBased ? LO_ColumnBased : LO_RowBased;
}

// A block line's measures along and across its lines orientation.
int thickness(const LObj::CRect& rect, TLinesOrientation orientation)
{
	return orientation == LO_RowBased ? rect.Height() : rect.Width();
}

int length(const LObj::CRect& rect, TLinesOrientation orientation)
{
	return orientation == LO_RowBased ? rect.Width() : rect.Height();
}

double aspect(const LObj::CRect& rect, TLinesOrientation orientation)
{
	// Without a known direction, along and across have no meaning; thickness and length would
	// silently treat the rectangle as a column.
	if (orientation != LO_RowBased && orientation != LO_ColumnBased) {
		return 0;
	}
	const int across = thickness(rect, orientation);
	return across > 0 ? static_cast<double>(length(rect, orientation)) / across : 0;
}

// Overlapping pieces 7 thicknesses long; the first starts with the line, the rest of the line past
// the last piece stays uncovered.
void appendPieces(const LObj::CRect& rect, TLinesOrientation orientation, LObj::CArray<LObj::CRect>& pieces)
{
	const int size = roundToInt(blockPieceThicknesses * thickness(rect, orientation));
	if (size <= 0) {
		return;
	}
	// The count ignores the overlap, which is why a very long line keeps an uncovered tail. At
	// thickness 10 a piece is 70 long and the step 63: a line of 100 gets 2 pieces, 0 to 63 and 56
	// to 100, while a line of 700 gets 10 pieces that end at 630.
	const int count = (length(rect, orientation) + size - 1) / size;
	const int overlap = roundToInt(size / 10.0);
	const bool rows = orientation == LO_RowBased;
	const int start = rows ? rect.left : rect.top;
	for (int i = 0; i < count; i++) {
		// The first piece begins one overlap before the line, so clipping leaves it shorter than
		// the others by that overlap.
		const int from = start - overlap + i * (size - overlap);
		const LObj::CRect piece = rows ? LObj::CRect(from, rect.top, from + size, rect.bottom)
		                               : LObj::CRect(rect.left, from, rect.right, from + size);
		LObj::CRect clipped;
		clipped.IntersectRect(piece, rect);
		pieces.Add(clipped);
	}
}

// Wider across the line by a tenth of its thickness (at least a pixel) at both sides.
LObj::CRect grownAcross(const LObj::CRect& rect, TLinesOrientation orientation)
{
	LObj::CRect grown = rect;
	if (orientation == LO_ColumnBased) {
		// A width of 20 gains 2 pixels at each side; a width of 4 would round to 0, so the minimum
		// of 1 applies.
		const int dx = std::max(1, roundToInt(rect.Width() / 10.0));
		grown.left -= dx;
		// Keeps the right side from falling left of the new left side when the given rectangle has
		// a negative width.
		grown.right = std::max(rect.right + dx, grown.left);
	} else {
		const int dy = std::max(1, roundToInt(rect.Height() / 10.0));
		grown.top -= dy;
		grown.bottom = std::max(rect.bottom + dy, grown.top);
	}
	return grown;
}

// Answers per fragment orientation and the splits they make.
struct CBlockVote
{
	int Counts[FragmentOrientationCount] = {};

	// Each answer falls on one side of both splits, so this total is the denominator for either of
	// them.
	int Total() const { return Counts[0] + Counts[1] + Counts[2] + Counts[3]; }
	int Horizontal() const { return Counts[FO_HorizontalNormal] + Counts[FO_HorizontalInverted]; }
	int Vertical() const { return Counts[FO_VerticalNormal] + Counts[FO_VerticalInverted]; }
	int Normal() const { return Counts[FO_HorizontalNormal] + Counts[FO_VerticalNormal]; }
	int Inverted() const { return Counts[FO_HorizontalInverted] + Counts[FO_VerticalInverted]; }
	bool IsClear(int one, int other) const
	{
		// Without answers this is 0 / 0, and the comparison with NaN is false; IsDecided tests the
		// total first anyway.
		return static_cast<double>(std::min(one, other)) / Total() <= blockMinorityShare;
	}
	bool IsDecided() const
	{
		return Total() >= fewestBlockAnswers && IsClear(Horizontal(), Vertical()) &&
		       IsClear(Normal(), Inverted());
	}
};

} // namespace

COrientation::COrientation(TOrientation orientation, const LObj::CVector<float, 2>& probabilities,
                           TLinesOrientation linesOrientation, TLinesReadingDirection readingDirection)
    : orientation(orientation), readingDirection(readingDirection), linesOrientation(linesOrientation),
      probabilities(probabilities)
{
}

// The bases are default-constructed and only the decision's own fields are copied. The second
// stage uses this to get an object it can change while the first stage's result stays as it was.
COrientation::COrientation(const COrientation& other)
    : LObj::IObject(), IOrientation(), orientation(other.orientation),
      readingDirection(other.readingDirection), linesOrientation(other.linesOrientation),
      probabilities(other.probabilities)
{
}

LObj::CPtr<IOrientation> COrietationDetector::DetectDocumentOrientation(const IImage* image,
                                                                        const IDetectedObjects* objects) const
{
	// The manager lives through both stages, which read the same lists from it.
	const CTextObjectsManager manager(objects, image);
	const LObj::CPtr<IOrientation> primary = classifyLinesDirection(image, manager);
	return classifyFragmentsOrientation(primary.Ptr(), image, manager);
}

LObj::CPtr<IOrientation> COrietationDetector::classifyLinesDirection(const IImage* image,
                                                                     const CTextObjectsManager& manager) const
{
	const LObj::CVector<float, 2> text = classifyLinesDirectionWithTextObjects(manager, image);
	const LObj::CVector<float, 2> net = classifyLinesDirectionWithNet(image);
	const float rows = net[0] * (1 - textObjectsWeight) + text[0] * textObjectsWeight;
	const float columns = net[1] * (1 - textObjectsWeight) + text[1] * textObjectsWeight;
	// Without any vote (zero outputs and no boxes) the direction stays unknown.
	if (!(rows + columns > 0)) {
		// The negated test also sends NaN from the network here, because a comparison with NaN is
		// false.
		return new COrientation(O_Unknown, {0.f, 0.f}, LO_Unknown, LRD_Unknown);
	}
	// Dividing by the sum matters when there are no boxes: the text shares are then 0 and 0, and
	// network shares of 0.6 and 0.4 shrink to about 0.345 and 0.230 before this restores them.
	const LObj::CVector<float, 2> shares = {rows / (rows + columns), columns / (rows + columns)};
	const int winner = shares[1] > shares[0] ? 1 : 0;
	// The index doubles as the enumerator, so position 0 of both votes must mean rows and position
	// 1 columns. A tie picks index 0 but has a share of 0.5, below the required one, and so ends
	// as Unknown.
	const TLinesOrientation lines =
	    shares[winner] < linesDirectionShare ? LO_Unknown : static_cast<TLinesOrientation>(winner);
	return new COrientation(O_Unknown, shares, lines, LRD_Unknown);
}

LObj::CVector<float, 2>
COrietationDetector::classifyLinesDirectionWithTextObjects(const CTextObjectsManager& manager,
                                                           const IImage*) const
{
	double rowSum = 0;
	double columnSum = 0;
	// The list a box comes from does not matter here; its own sides decide which sum it joins.
	for (const CQuadrangles* list : {&manager.HorizontalObjects(), &manager.VerticalObjects()}) {
		for (const CFixedPolygon<4>& quadrangle : *list) {
			const double along = CalcQuadrangleWidth(quadrangle);
			const double across = CalcQuadrangleHeight(quadrangle);
			double elongation = across > 0 ? along / across : 0;
			// Elongation is taken as long side over short side, so rows and columns weigh alike. A
			// box 200 by 20 adds 4000 * 10 = 40000 to the rows, and one 20 by 200 adds the same to
			// the columns. A box of zero height adds nothing.
			if (elongation > 0 && elongation < 1) {
				elongation = 1 / elongation;
			}
			(along > across ? rowSum : columnSum) += std::abs(quadrangle.Area()) * elongation;
		}
	}
	const double sum = rowSum + columnSum;
	// No boxes, or only degenerate ones: the zero pair leaves the decision to the network.
	if (!(sum > 0)) {
		return {0.f, 0.f};
	}
	return {static_cast<float>(rowSum / sum), static_cast<float>(columnSum / sum)};
}

LObj::CVector<float, 2> COrietationDetector::classifyLinesDirectionWithNet(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> net =
	    patterns->LoadMutableExportedCnn(L"Image.OrientationThumbnailClassifier.cnnmodel");
	Cnn::CImageRunner runner(net.Ptr());
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult("ThumbnailClf::Orientation");
	LOBJ_CHECK(output != nullptr);
	// The destination holds exactly two floats, so size and type must be checked before the blob
	// is copied into it.
	LOBJ_CHECK(output->GetDataSize() == 2);
	LOBJ_CHECK(output->GetDataType() == KelpML::CT_Float);
	LObj::CVector<float, 2> shares;
	output->CopyTo(shares.GetPtr());
	return shares;
}

LObj::CPtr<IOrientation>
COrietationDetector::classifyFragmentsOrientation(const IOrientation* primary, const IImage* image,
                                                  const CTextObjectsManager& manager) const
{
	LOBJ_CHECK(primary != nullptr);
	LOBJ_CHECK(image != nullptr);
	const COrientation& first = asOrientation(primary);
	const bool noBoxes = manager.HorizontalObjects().IsEmpty() && manager.VerticalObjects().IsEmpty();
	if (noBoxes || first.LinesOrientation() == LO_Unknown) {
		// Hands back the very object it was given, not a copy, with the rotation and reading
		// direction still unknown.
		return const_cast<IOrientation*>(primary);
	}
	// The copy carries over the first stage's shares and lines direction; only the rotation and
	// reading direction are replaced below.
	const LObj::CPtr<COrientation> result = new COrientation(first);
	const TLinesOrientation lines = result->LinesOrientation();
	LOBJ_CHECK(lines >= LO_Unknown && lines <= LO_ColumnBased);
	const bool rows = lines == LO_RowBased;
	const CQuadrangles& firstList = rows ? manager.HorizontalObjects() : manager.VerticalObjects();
	const CQuadrangles& secondList = rows ? manager.VerticalObjects() : manager.HorizontalObjects();
	CPageOrientationByTextFragmentsCalculator calculator;
	classifyFragmentsAndAccumulateResult(image, firstList, lines, calculator);
	// The other list is a fallback for when the first leaves the vote short or unclear. It adds to
	// the same calculator, so earlier answers still count, and it is passed the opposite direction
	// so that its fragments are turned correctly.
	if (!calculator.HasEnoughFragments() && !secondList.IsEmpty()) {
		classifyFragmentsAndAccumulateResult(image, secondList, opposite(lines), calculator);
	}
	// The page's own direction is used here even if fragments of the other list were added.
	const auto [orientation, direction] = calculator.AccumulateResult(lines);
	result->SetOrientation(orientation);
	result->SetLinesReadingDirection(direction);
	return result.Ptr();
}

void COrietationDetector::classifyFragmentsAndAccumulateResult(
    const IImage* image, const CQuadrangles& quadrangles, TLinesOrientation linesOrientation,
    CPageOrientationByTextFragmentsCalculator& calculator) const
{
	const LObj::CPtr<ITextFragmentOrientationClassifer> classifier = createFragmentClassifier();
	for (const CFixedPolygon<4>& quadrangle : quadrangles) {
		LObj::CPtr<IImage> fragment = CutTextFragment(image, quadrangle);
		if (fragment == nullptr) {
			continue;
		}
		// After the turn a column's text runs along the fragment's width, as a row's does.
		if (linesOrientation == LO_ColumnBased) {
			fragment = RotateImage(fragment.Ptr(), columnFragmentTurn, pageFragmentFill, nullptr);
		}
		const CFragmentOrientation result = classifier->Classify(fragment.Ptr());
		// Only the upper bound is checked, so an unknown answer may pass; the calculator works
		// from the probabilities and picks the class itself.
		LOBJ_CHECK(result.Orientation < FragmentOrientationCount);
		calculator.AddFragmentResult(result);
		// Tested after each fragment, so cutting and classifying stop as soon as the vote is
		// clear.
		if (calculator.HasEnoughFragments()) {
			break;
		}
	}
}

LObj::CPtr<IOrientation>
COrietationDetector::DetectBlockOrientation(const IImage* image,
                                            const LObj::CArray<LObj::CRect>& lineRects) const
{
	LOBJ_CHECK(image != nullptr);
	const TLinesOrientation lines = classifyBlockLinesDirection(lineRects);
	if (lines == LO_Unknown) {
		// A block without a dominant direction is given up before any fragment is cut.
		return new COrientation;
	}
	return classifyBlockFragments(image, blockFragmentRects(image, lineRects, lines), lines);
}

LObj::CArray<LObj::CRect> COrietationDetector::blockFragmentRects(const IImage* image,
                                                                  const LObj::CArray<LObj::CRect>& lineRects,
                                                                  TLinesOrientation lines) const
{
	LObj::CArray<LObj::CRect> working;
	for (const LObj::CRect& rect : lineRects) {
		// A line of exactly 10 thicknesses is already cut.
		if (aspect(rect, lines) < longBlockLine) {
			working.Add(rect);
		} else {
			appendPieces(rect, lines, working);
		}
	}
	LObj::CArray<int> thicknesses;
	for (const LObj::CRect& rect : working) {
		thicknesses.Add(thickness(rect, lines));
	}
	LObj::doQuickSort(thicknesses.GetPtr(), thicknesses.Size());
	// The upper middle for an even count: thicknesses 10, 12, 20 and 22 give 20.
	const int median = thicknesses.IsEmpty() ? 0 : thicknesses[thicknesses.Size() / 2];
	// Lines of the typical thickness and modest length first.
	const auto key = [&](const LObj::CRect& rect) {
		return std::abs(median - thickness(rect, lines)) * aspect(rect, lines);
	};
	struct CByKey
	{
		// Refers to the local lambda, so the comparer must not outlive this call.
		const decltype(key)& Key;
		bool Predicate(const LObj::CRect& first, const LObj::CRect& second) const
		{
			return Key(first) < Key(second);
		}
		bool IsEqual(const LObj::CRect& first, const LObj::CRect& second) const
		{
			return Key(first) == Key(second);
		}
		void Swap(LObj::CRect& first, LObj::CRect& second) const { std::swap(first, second); }
	};
	LObj::doQuickSort(working.GetPtr(), working.Size(), CByKey{key});

	const IImageInfo* info = image->GetImageInfo();
	const LObj::CRect imageRect(0, 0, info->GetWidth(), info->GetHeight());
	for (LObj::CRect& rect : working) {
		const LObj::CRect grown = grownAcross(rect, lines);
		// Growing and clipping follow the sort, so the keys reflect the lines' original thickness.
		// A rectangle wholly outside the image becomes empty and is skipped later for its aspect
		// of 0.
		rect.IntersectRect(grown, imageRect);
	}
	return working;
}

TLinesOrientation
COrietationDetector::classifyBlockLinesDirection(const LObj::CArray<LObj::CRect>& rects) const
{
	// Many wide lines sum past an int.
	long long width = 0;
	long long height = 0;
	for (const LObj::CRect& rect : rects) {
		width += rect.Width();
		height += rect.Height();
	}
	// Sides summing to 700 and 300 give a threshold of 600 and rows; 550 and 450 reach it on
	// neither side and stay unknown. An empty list gives 0 >= 0 and thus rows, but with no
	// fragments to classify the block still ends as Unknown.
	const long long threshold = std::llround(0.6 * static_cast<double>(width + height));
	if (width >= threshold) {
		return LO_RowBased;
	}
	return height >= threshold ? LO_ColumnBased : LO_Unknown;
}

LObj::CPtr<IOrientation>
COrietationDetector::classifyBlockFragments(const IImage* image, const LObj::CArray<LObj::CRect>& rects,
                                            const TLinesOrientation& linesOrientation) const
{
	const LObj::CPtr<ITextFragmentOrientationClassifer> classifier = createFragmentClassifier();
	CBlockVote vote;
	// Stop as soon as the answers decide both splits.
	for (int i = 0; i < rects.Size() && !vote.IsDecided(); i++) {
		const LObj::CRect& rect = rects[i];
		if (aspect(rect, linesOrientation) < blockFragmentAspect) {
			continue;
		}
		LObj::CPtr<IImage> fragment = CutImage(image, rect, nullptr);
		if (linesOrientation == LO_ColumnBased) {
			fragment = RotateImage(fragment.Ptr(), columnFragmentTurn, blockFragmentFill, nullptr);
		}
		const CFragmentOrientation result = classifier->Classify(fragment.Ptr());
		LOBJ_CHECK(result.Orientation < FragmentOrientationCount);
		// A negative orientation is no answer; it must not index the counts and does not add to
		// the total.
		if (result.Orientation >= 0) {
			vote.Counts[result.Orientation]++;
		}
	}
	// Reached when the rectangles ran out before both splits became clear.
	if (!vote.IsDecided()) {
		return new COrientation;
	}
	// Bit 0 stands for columns and bit 1 for inverted text. A tie cannot occur here, since a
	// decided vote has a minority of at most 0.3.
	int index = (linesOrientation == LO_ColumnBased ? 1 : 0) + (vote.Inverted() > vote.Normal() ? 2 : 0);
	TLinesReadingDirection direction = LRD_LeftToRight;
	// Mostly vertical fragments mean the text reads downwards, so the index is translated: upright
	// columns, index 1, become O_Normal, while upright rows, index 0, become O_RotatedToLeft.
	if (vote.Horizontal() < vote.Vertical()) {
		index = verticalOrientations[index];
		direction = LRD_TopToBottom;
	}
	// The shares are zero because a block has no mixed first stage.
	return new COrientation(static_cast<TOrientation>(index), {0.f, 0.f}, linesOrientation, direction);
}

LObj::CUnicodeString LogOrientationDetectionReport(const COrientation* orientation,
                                                   const LObj::CUnicodeString&)
{
	LOBJ_CHECK(orientation != nullptr);
	const LObj::CVector<float, 2>& shares = orientation->FirstStageProbabilities();
	return LObj::Sprintf(L"Final orientation: %ls\nPrimary direction: %ls\nLines reading direction: %ls\n\n"
	                     L"First stage probs: {\n%f - Row based\n%f - Column based\n}\n\n",
	                     OrientationName(orientation->Orientation()),
	                     LinesOrientationName(orientation->LinesOrientation()),
	                     LinesReadingDirectionName(orientation->LinesReadingDirection()),
	                     static_cast<double>(shares[0]), static_cast<double>(shares[1]));
}

} // namespace Image
