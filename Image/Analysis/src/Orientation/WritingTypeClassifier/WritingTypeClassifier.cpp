/*
 * Finds the writing types of a page by letting a network vote on small text fragments. In the
 * stateful path, Initialize sets the page and the allowed types, AddWordFragment cuts, classifies
 * and stores fragments, and the block and page queries read the stored votes. The fragment list,
 * the counters and the tree of centres describe the same fragments and must change together.
 * ClassifyFragment and ClassifyPage are independent of that state and need no Initialize.
 */
#include "WritingTypeClassifier.h"

#include <CnnRunner.h>
#include <ImageAnalysisPatternsManager.h>
#include <ImageServicesFacades.h>
#include <OrientationDetector.TextObjectsManager.h>

#include <Cobalt.TableFormatter.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>

#include <algorithm>
#include <cstdlib>

namespace Image {

LOBJ_REGISTER_CLASS(CWritingTypeClassifier, L"Image.WritingTypeClassifier");

namespace {

// Vertical fragments are classified turned a quarter counter-clockwise, white beside them.
const LObj::rational verticalFragmentTurn(-90, 1);
constexpr CColorValue fragmentFill(0x00FFFFFF, 1, 0x00FFFFFF);

// Words are taken from this aspect on and cut into pieces above the longest one.
constexpr double shortestWordAspect = 3;
constexpr double longestWordAspect = 15;
constexpr int thinnestWord = 5;
// ClassifyPage stops once this many votes agree by the share.
constexpr int earlyStopVotes = 6;
constexpr int fewestPageVotes = 5;
// A block needs more decided fragments than this to answer by itself.
constexpr int fewestBlockVotes = 3;

int thickness(const LObj::CRect& rect, bool vertical)
{
	return vertical ? rect.Width() : rect.Height();
}

// Half of the value, rounded half away from zero.
int halfRounded(int value)
{
	// Integer division truncates toward zero, so one is first added away from zero: 7 gives 4, 6
	// gives 3 and -7 gives -4.
	return value > 0 ? (value + 1) / 2 : (value - 1) / 2;
}

LObj::CPoint centre(const LObj::CRect& rect)
{
	return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// The class with the largest count among the first `classes`, the lowest on ties.
template <int N> int largestCount(const LObj::CVector<int, N>& counts, int classes)
{
	int best = 0;
	for (int i = 1; i < classes; i++) {
		if (counts[i] > counts[best]) {
			best = i;
		}
	}
	return best;
}

LObj::CPtr<const IImage> turnedVertical(const IImage* fragment)
{
	return RotateImage(fragment, verticalFragmentTurn, fragmentFill, nullptr).Ptr();
}

} // namespace

// The mask is built from the same set that the member allowed starts with, so the two agree before
// Initialize is called. createAllowedMask reads no members, which makes it usable during
// construction.
CWritingTypeClassifier::CWritingTypeClassifier() : allowedMask(createAllowedMask(AllWritingTypes)) {}

void CWritingTypeClassifier::Initialize(const IImage* pageImage, const CWritingTypes& allowedTypes)
{
	LOBJ_CHECK(pageImage != nullptr);
	LOBJ_CHECK(pageImage->GetImageInfo() != nullptr);
	// The mask is computed before any member is assigned, so a type that has no network class
	// raises its error while the old page and types are still intact.
	const CNetworkScores mask = createAllowedMask(allowedTypes);
	page = pageImage;
	pageRect =
	    LObj::CRect(0, 0, pageImage->GetImageInfo()->GetWidth(), pageImage->GetImageInfo()->GetHeight());
	allowed = allowedTypes;
	allowedMask = mask;
}

void CWritingTypeClassifier::Reset()
{
	// The tree stores indices into the fragment list, so both are emptied together with the
	// counters. The page and the allowed types stay, and new words can be added without another
	// Initialize.
	fragments.DeleteAll();
	counters = {};
	centers = C2DTree<CFragmentCenterWithIdx>();
}

void CWritingTypeClassifier::AddWordFragment(const LObj::CRect& word, bool vertical)
{
	LOBJ_CHECK(page != nullptr);
	// Besides dropping words too thin to judge, this keeps zero out of the divisors below.
	if (std::min(word.Width(), word.Height()) < thinnestWord) {
		return;
	}
	const double aspect = vertical ? static_cast<double>(word.Height()) / word.Width()
	                               : static_cast<double>(word.Width()) / word.Height();
	if (aspect < shortestWordAspect) {
		return;
	}
	if (aspect <= longestWordAspect) {
		addPiece(word, vertical);
		return;
	}
	// Pieces go in reading order along the word, and the first near duplicate ends the loop, so a
	// word that was already added costs few network runs.
	for (const LObj::CRect& piece : cutLongFragment(word, vertical)) {
		if (!addPiece(piece, vertical)) {
			return;
		}
	}
}

bool CWritingTypeClassifier::addPiece(LObj::CRect piece, bool vertical)
{
	const int t = thickness(piece, vertical);
	// The margin is a tenth of the thickness, rounded, and at least one pixel on each side: 24
	// gives 2, 26 gives 3 and 5 gives 1.
	const int grow = std::max(1, t > 0 ? (t + 5) / 10 : (t - 5) / 10);
	if (vertical) {
		piece.left -= grow;
		piece.right += grow;
	} else {
		piece.top -= grow;
		piece.bottom += grow;
	}
	// The piece is clipped in place, so the duplicate test, the centre and the stored rectangle
	// all use the part that lies on the page.
	if (!piece.IntersectRect(piece, pageRect)) {
		return true; // off the page: nothing to classify
	}
	if (!fragments.IsEmpty()) {
		// Only the kept fragment with the nearest centre is compared. The emptiness test above is
		// needed because there is no nearest point to index with before the first fragment is
		// stored.
		const LObj::CRect& nearest = fragments[centers.FindNearestPoint(centre(piece)).Index].Rect;
		LObj::CRect overlap;
		overlap.IntersectRect(piece, nearest);
		// The hull is the bounding rectangle of both. Two 100 by 20 pieces shifted by 4 along the
		// text share 1920 of 2080, and 19200 > 18720 makes them duplicates; shifted by 6 they
		// share 1880 of 2120, and 18800 against 19080 keeps both.
		LObj::CRect hull;
		hull.UnionRect(piece, nearest);
		// A near duplicate of a kept fragment: the rest of the word is taken as seen.
		if (10 * overlap.Area() > 9 * hull.Area()) {
			return false;
		}
	}
	CClassifiedFragment fragment;
	fragment.Rect = piece;
	fragment.IsVertical = vertical;
	fragment.FragmentHeight = thickness(piece, vertical);
	classify(fragment);
	// UndecidedClass is -1 and must not index the counters. The undecided fragment is still stored
	// below, so it takes part in duplicate detection and in the height median of a block.
	if (fragment.Class != UndecidedClass) {
		counters[fragment.Class]++;
	}
	const LObj::CPoint at = centre(piece);
	// The size is read before the fragment is added, which makes it the index the fragment is
	// about to get. Swapping these two steps would leave every tree entry pointing one too far.
	centers.AddPoint({at.x, at.y, fragments.Size()});
	fragments.Add(fragment);
	return true;
}

LObj::CArray<LObj::CRect> CWritingTypeClassifier::cutLongFragment(const LObj::CRect& word,
                                                                  bool vertical) const
{
	const int t = thickness(word, vertical);
	const int length = vertical ? word.Height() : word.Width();
	// For a horizontal word 400 wide and 20 high starting at 0, pieces are 200 long with an
	// overlap of 20, and the count is 599 / 200 = 2. They start at -20 and 160, and clipping to
	// the word turns the first into 0 to 180. The caller has already refused words thinner than 5,
	// so the piece length is not zero.
	const int pieceLength = 10 * t;
	const int overlap = (pieceLength + 5) / 10;
	const int count = (length + pieceLength - 1) / pieceLength;
	const int start = vertical ? word.top : word.left;
	LObj::CArray<LObj::CRect> pieces;
	for (int k = 0; k < count; k++) {
		const int from = start - overlap + k * (pieceLength - overlap);
		LObj::CRect piece = vertical ? LObj::CRect(word.left, from, word.right, from + pieceLength)
		                             : LObj::CRect(from, word.top, from + pieceLength, word.bottom);
		piece.IntersectRect(piece, word);
		pieces.Add(piece);
	}
	return pieces;
}

void CWritingTypeClassifier::classify(CClassifiedFragment& fragment) const
{
	LOBJ_CHECK(page != nullptr);
	LOBJ_CHECK(!allowed.IsEmpty());
	// With one allowed type the network is not run and the mask itself serves as the scores. It
	// holds 1 for that type and for digits; the decision keeps the first of equal scores, and
	// digits come last, so the type wins at the default threshold.
	if (allowed.Size() == 1) {
		fragment.Probs = allowedMask;
		fragment.MaskedProbs = allowedMask;
	} else {
		LObj::CPtr<const IImage> image = CutImage(page.Ptr(), fragment.Rect, nullptr).Ptr();
		if (fragment.IsVertical) {
			image = turnedVertical(image.Ptr());
		}
		fragment.Probs = classify(image.Ptr());
		// Rescaling lets the allowed classes compete for the full probability. If Arabic has 0.3,
		// digits 0.1 and forbidden types the other 0.6, Arabic becomes 0.3 / 0.4 = 0.75 and passes
		// a threshold of 0.5 that the raw score would miss.
		float sum = 0;
		for (int i = 0; i < NetworkClassCount; i++) {
			fragment.MaskedProbs[i] = fragment.Probs[i] * allowedMask[i];
			sum += fragment.MaskedProbs[i];
		}
		// All the probability on forbidden classes would make the division below meaningless, so
		// it ends in a failed check.
		LOBJ_CHECK(sum != 0);
		for (int i = 0; i < NetworkClassCount; i++) {
			fragment.MaskedProbs[i] /= sum;
		}
	}
	fragment.Class = DecideNetworkClass(fragment.MaskedProbs);
	fragment.IsClassified = true;
}

CNetworkScores CWritingTypeClassifier::classify(const IImage* image) const
{
	LOBJ_CHECK(image != nullptr);
	const LObj::CPtr<CImageAnalysisPatternsManager> patterns = CImageAnalysisPatternsManager::GetObjectW();
	LOBJ_CHECK(patterns != nullptr);
	const LObj::CPtr<Cnn::IStorage> net =
	    patterns->LoadMutableExportedCnn(L"Image.WritingTypeClassifier.cnnmodel");
	Cnn::CImageRunner runner(net.Ptr());
	runner.SetInput(image);
	runner.RunOnce(false);
	const LObj::CPtr<KelpML::CDnnBlob> output = runner.GetOutputResult();
	LOBJ_CHECK(output != nullptr);
	// The scores are copied through a bare pointer, so the element count and type must match the
	// vector exactly before CopyTo runs.
	LOBJ_CHECK(output->GetDataSize() == NetworkClassCount);
	LOBJ_CHECK(output->GetDataType() == KelpML::CT_Float);
	CNetworkScores scores;
	output->CopyTo(scores.GetPtr());
	return scores;
}

CWritingTypes CWritingTypeClassifier::BlockWritingType(const LObj::CRect& block)
{
	LOBJ_CHECK(page != nullptr);
	LObj::CArray<CClassifiedFragment> inBlock;
	if (!fragments.IsEmpty() && !block.IsRectEmpty()) {
		LObj::CArray<CFragmentCenterWithIdx> found;
		// A fragment belongs to the block that contains its centre, even when its rectangle
		// crosses the border.
		centers.FindPointsInRect(block, found);
		for (const CFragmentCenterWithIdx& point : found) {
			inBlock.Add(fragments[point.Index]);
		}
	}
	// Fragments of untypical height, such as a heading among body text, are dropped before voting.
	// Heights 10, 20, 22 and 60 have the upper median 22 and a spread of 11, so 20 and 22 stay.
	// With fewer than three there is no useful median and all are kept.
	if (inBlock.Size() >= 3) {
		std::stable_sort(inBlock.begin(), inBlock.end(), [](const auto& first, const auto& second) {
			return first.FragmentHeight < second.FragmentHeight;
		});
		const int median = inBlock[inBlock.Size() / 2].FragmentHeight;
		const int spread = halfRounded(median);
		LObj::CArray<CClassifiedFragment> typical;
		for (const CClassifiedFragment& fragment : inBlock) {
			if (std::abs(fragment.FragmentHeight - median) <= spread) {
				typical.Add(fragment);
			}
		}
		inBlock = typical;
	}
	logFragmentsWithPropertiesForBlock(inBlock);
	CWritingTypes types;
	int votes = 0;
	for (const CClassifiedFragment& fragment : inBlock) {
		if (fragment.Class == UndecidedClass) {
			continue;
		}
		// Digits count as votes but add no type. Four decided fragments, three of digits and one
		// Hebrew, therefore answer Hebrew, while four of digits leave the set empty and the page
		// answers instead.
		votes++;
		const TWritingType type = ToWritingType(fragment.Class);
		if (type != WT_Unknown) {
			types.Add(type);
		}
	}
	return types.IsEmpty() || votes <= fewestBlockVotes ? PageWritingType() : types;
}

CWritingTypes CWritingTypeClassifier::PageWritingType()
{
	LOBJ_CHECK(page != nullptr);
	logFragmentsWithProperties();
	CWritingTypes types;
	for (int networkClass = 0; networkClass < NetworkClassCount; networkClass++) {
		const TWritingType type = ToWritingType(networkClass);
		// One decided fragment is enough to list its type. The class for digits converts to
		// WT_Unknown and is left out.
		if (counters[networkClass] > 0 && type != WT_Unknown) {
			types.Add(type);
		}
	}
	return types;
}

TWritingType CWritingTypeClassifier::PageMainWritingType()
{
	LOBJ_CHECK(page != nullptr);
	// Digits do not count; a page without a counted fragment has no main type.
	const int best = largestCount(counters, NumericClass);
	// Counts of 2 for Thai and 8 for digits give Thai.
	return counters[best] > 0 ? ToWritingType(best) : WT_Unknown;
}

bool CWritingTypeClassifier::shouldClassifyFragment(const LObj::CRect& rect) const
{
	// The thickness test comes first and so guards the division. The ratio is always width to
	// height, so an upright vertical fragment is refused, and a ratio of exactly 3 is refused too,
	// unlike in AddWordFragment.
	return std::min(rect.Width(), rect.Height()) >= thinnestWord &&
	       static_cast<double>(rect.Width()) / rect.Height() > shortestWordAspect;
}

TWritingType CWritingTypeClassifier::ClassifyFragment(const IImage* fragment) const
{
	LOBJ_CHECK(fragment != nullptr);
	LOBJ_CHECK(fragment->GetImageInfo() != nullptr);
	const IImageInfo& info = *fragment->GetImageInfo();
	if (!shouldClassifyFragment(LObj::CRect(0, 0, info.GetWidth(), info.GetHeight()))) {
		return WT_Unknown;
	}
	// The raw scores decide here, without the allowed types. WT_Unknown can mean an unsuitable
	// shape, digits or an undecided network.
	return ToWritingType(DecideNetworkClass(classify(fragment)));
}

TWritingType CWritingTypeClassifier::ClassifyPage(const IImage* pageImage, const IDetectedObjects* objects,
                                                  const CWritingTypes& allowedTypes) const
{
	LOBJ_CHECK(pageImage != nullptr);
	LOBJ_CHECK(objects != nullptr);
	LOBJ_CHECK(!allowedTypes.IsEmpty());
	if (allowedTypes.Size() == 1) {
		// The position of the lowest set bit is taken as the type, which relies on bit n of the
		// mask standing for writing type n. The count is undefined for zero, hence the check for
		// an empty set above.
		return static_cast<TWritingType>(__builtin_ctz(allowedTypes.Mask()));
	}
	const CTextObjectsManager manager(objects, pageImage);
	const CNetworkScores mask = createAllowedMask(allowedTypes);
	LObj::CVector<int, NetworkClassCount> counts;
	int votes = 0;
	const auto settled = [&] {
		if (votes < earlyStopVotes) {
			return false;
		}
		// With 6 votes, 5 for one class settle the page (10 <= 18) and 4 do not (20 > 18); 7 of 10
		// just do (30 <= 30). Votes for digits count like the others.
		int total = 0;
		for (int i = 0; i < NetworkClassCount; i++) {
			total += counts[i];
		}
		// 1 - best / total <= 0.3, in integers.
		const int best = counts[largestCount(counts, NetworkClassCount)];
		return total > 0 && 10 * (total - best) <= 3 * total;
	};
	// Horizontal objects go first. The break leaves only the inner loop, but once the votes are
	// settled the vertical pass stops at its first object, before any cutting or network run.
	for (const bool vertical : {false, true}) {
		for (const Cobalt::Geometry::CFixedPolygon<4>& quadrangle :
		     vertical ? manager.VerticalObjects() : manager.HorizontalObjects()) {
			if (settled()) {
				break;
			}
			LObj::CPtr<const IImage> fragment = CutTextFragment(pageImage, quadrangle).Ptr();
			if (fragment == nullptr) {
				continue;
			}
			if (vertical) {
				fragment = turnedVertical(fragment.Ptr());
			}
			CNetworkScores scores = classify(fragment.Ptr());
			// Forbidden classes are zeroed but the rest is not rescaled, unlike for stored
			// fragments, so a class needs a raw score above the threshold to get a vote.
			for (int i = 0; i < NetworkClassCount; i++) {
				scores[i] *= mask[i];
			}
			const int decision = DecideNetworkClass(scores);
			if (decision != UndecidedClass) {
				votes++;
				counts[decision]++;
			}
		}
	}
	if (votes < fewestPageVotes) {
		return WT_Unknown;
	}
	// Digits take part in this choice, so a page where they lead is reported as WT_Unknown.
	return ToWritingType(largestCount(counts, NetworkClassCount));
}

CNetworkScores CWritingTypeClassifier::createAllowedMask(const CWritingTypes& types) const
{
	CNetworkScores mask;
	for (int value = 0; value < WritingTypeCount; value++) {
		if (types.Has(static_cast<TWritingType>(value))) {
			mask[ToNetworkClass(static_cast<TWritingType>(value))] = 1.f;
		}
	}
	// Digits are allowed whatever the types are, so that a fragment of numbers can be decided as
	// such and is not pushed towards a script by the rescaling.
	mask[NumericClass] = 1.f;
	return mask;
}

LObj::CUnicodeString CWritingTypeClassifier::createLogString(const CNetworkScores& scores)
{
	Cobalt::CTableFormatter table;
	table.AddCell(L"Type", Cobalt::CA_Left);
	table.AddCell(L"Prob", Cobalt::CA_Left);
	table.AddSeparatorRow(L'-');
	for (int networkClass = 0; networkClass < NetworkClassCount; networkClass++) {
		table.AddRow();
		table.AddCell(WritingTypeTrainName(networkClass).Name, Cobalt::CA_Left);
		table.AddCell(LObj::Sprintf(L"%f", static_cast<double>(scores[networkClass])), Cobalt::CA_Left);
	}
	return table.GetFormattedTable(L"\r\n");
}

LObj::CUnicodeString CWritingTypeClassifier::createDesc(const CClassifiedFragment& fragment)
{
	// A fragment not yet classified has class 11, for which the name is null; the fallback below
	// keeps null out of the %ls format.
	const wchar_t* name = WritingTypeTrainName(fragment.Class).Name;
	LObj::CUnicodeString text = L"Original fragment probs:\n";
	text += createLogString(fragment.Probs);
	text += L"\nMasked fragment probs:\n";
	text += createLogString(fragment.MaskedProbs);
	text += L"\n";
	text += LObj::Sprintf(
	    L"Result writing type = %ls\nIs vertical fragment = %ls\nIs classified fragment = %ls\n",
	    name != nullptr ? name : L"Unknown", fragment.IsVertical ? L"true" : L"false",
	    fragment.IsClassified ? L"true" : L"false");
	return text;
}

} // namespace Image
