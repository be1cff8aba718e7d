/*
 * Finds text on the pages of the current image and makes a hypothesis of each area found.
 * Initialize must come first: it loads the detector and keeps the reader's context, from which
 * GenerateHypotheses takes the image context afresh at each call. Both generators run through
 * generateOnPages and differ in the detector call and the hypothesis they make; the network is
 * chosen through the virtual GetNetType, so the classified generator inherits Initialize
 * unchanged.
 */
#include "FindTextGenerator.h"

#include "FindTextHypothesis.h"

#include <IDReaderUtils.h>
#include <SegLinksDetectorParams.h>

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <cmath>

namespace Image::IDReader {

// The hypotheses return these same name constants from GetGeneratorClassName, and the features
// calculator matches the two, so a name must change in both places at once.
LOBJ_REGISTER_CLASS(CFindTextGenerator, FindTextGeneratorName);
LOBJ_REGISTER_CLASS(CFindTextClassifiedGenerator, FindTextClassifiedGeneratorName);

namespace {

// Width / height of a passport page as its crop cuts it.
constexpr double PassportPageAspectRatio = 1.408;

// The page quadrangle on the original image, by the page converter's way back.
LObj::CVector<CFPoint, 4> onOriginal(const CPageContext& page, const LObj::CVector<CFPoint, 4>& onPage)
{
	const ICompoundCoordinatesConverter* converter = page.GetConverter();
	LOBJ_CHECK(converter != nullptr);
	LObj::CVector<CFPoint, 4> result = onPage;
	for (int corner = 0; corner < 4; corner++) {
		// Converts in place, which is why the corners were copied first: the caller still needs
		// them on the page.
		converter->ConvertPoint(result[corner], true);
	}
	return result;
}

// The hypotheses of every page of the image context into `hypotheses` once all pages are done:
// `detect(page image, areas)` finds a page's areas, `make(area, on original, on page, page index)`
// makes a hypothesis of one.
template <class TArea, class TDetect, class TMake>
void generateOnPages(const CImageContext& imageContext, TDetect&& detect, TMake&& make,
                     CFieldHypotheses& hypotheses)
{
	CFieldHypotheses found;
	LObj::CArray<TArea> areas;
	for (int i = 0; i < imageContext.GetPagesCount(); i++) {
		const CPageContext* page = imageContext.GetPageContext(i);
		// The array is reused from page to page, so the previous page's areas are dropped before
		// the next detection.
		areas.DeleteAll();
		detect(page->GetCroppedImage(), areas);
		for (const TArea& area : areas) {
			// Corners are reordered before the conversion, so corner k is the same one in both
			// quadrangles. Reordering each separately could disagree when the page lies turned on
			// the original.
			const LObj::CVector<CFPoint, 4> onPage = HypothesisCornersOf(area.Quadrangle);
			found.Add(make(area, onOriginal(*page, onPage), onPage, i));
		}
	}
	hypotheses.Add(found);
}

} // namespace

LObj::CVector<CFPoint, 4> HypothesisCornersOf(const LObj::CVector<CFPoint, 4>& area)
{
	const double dx = area[1].x - area[0].x;
	const double dy = area[1].y - area[0].y;
	// With corners (10, 100), (10, 20), (30, 20), (30, 100) dx is 0 and dy is -80, so the result
	// starts at (30, 20) and its first edge runs down. Shifting by two keeps the direction round
	// the quadrangle and swaps opposite edges. An exact diagonal, or a first edge of zero length,
	// keeps its order.
	if (std::abs(dy) > std::abs(dx) && dy < 0) {
		return {area[2], area[3], area[0], area[1]};
	}
	return area;
}

void CFindTextGenerator::Initialize(CContext* readerContext, const CDocumentModel* model)
{
	LOBJ_CHECK(readerContext != nullptr && model != nullptr);
	const LObj::CPtr<CSegLinksDetectorParams> params = LObj::CheckedCast<CSegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
	LOBJ_CHECK(params != nullptr);
	const TIDDocumentType type = model->GetDocumentType();
	// The virtual call also rejects unsuitable document types, so a classified generator given an
	// ID card stops here, before a detector is created.
	params->SetNetType(GetNetType(type));
	params->SetPostProcessorOptions(ISegLinksDetectorParams::PPO_None);
	const LObj::CPtr<CSegLinksDetector> newDetector(new CSegLinksDetector);
	newDetector->Initialize(params.Ptr());
	// GetNetType may be overridden to accept more types, while the choice of proportions below
	// knows just these two.
	LOBJ_CHECK(type == IDDT_IDCard || type == IDDT_Passport);
	expectedImageSize = newDetector->EvalOptimalSizeForAspectRatio(
	    type == IDDT_IDCard ? Utils::IDCardAspectRatio : PassportPageAspectRatio);
	// The members are set only after the new detector has loaded and its size is known, so a
	// failed repeat leaves the earlier setup in place.
	detector = newDetector;
	context = readerContext;
}

void CFindTextGenerator::GenerateHypotheses(CFieldHypotheses& hypotheses)
{
	CSegLinksDetector& pageDetector = getDetector();
	generateOnPages<CSegLinksTextArea>(
	    checkedImageContext(),
	    [&](const IImage* page, LObj::CArray<CSegLinksTextArea>& areas) {
		    pageDetector.FindText(page, areas);
	    },
	    [](const CSegLinksTextArea&, const LObj::CVector<CFPoint, 4>& original,
	       const LObj::CVector<CFPoint, 4>& onPage, int pageIndex) {
		    return LObj::CPtr<const IFieldHypothesis>(new CFindTextHypothesis(original, onPage, pageIndex));
	    },
	    hypotheses);
}

ISegLinksDetectorParams::NetType CFindTextGenerator::GetNetType(TIDDocumentType type) const
{
	LOBJ_CHECK(type == IDDT_IDCard || type == IDDT_Passport);
	return type == IDDT_IDCard ? ISegLinksDetectorParams::NT_IDsMnv2
	                           : ISegLinksDetectorParams::NT_PassportRuMnv2;
}

// The reference stays valid only while the reader's context holds this image context; setting the
// next image's context may release it.
const CImageContext& CFindTextGenerator::checkedImageContext() const
{
	LOBJ_CHECK(context != nullptr && detector != nullptr);
	const CImageContext* imageContext = context->GetCurrentImageContext();
	LOBJ_CHECK(imageContext != nullptr);
	return *imageContext;
}

CSegLinksDetector& CFindTextGenerator::getDetector() const
{
	LOBJ_CHECK(detector != nullptr);
	return *detector;
}

void CFindTextClassifiedGenerator::GenerateHypotheses(CFieldHypotheses& hypotheses)
{
	const CImageContext& imageContext = checkedImageContext();
	CSegLinksDetector& pageDetector = getDetector();
	generateOnPages<CClassifiedTextArea>(
	    imageContext,
	    [&](const IImage* page, LObj::CArray<CClassifiedTextArea>& areas) {
		    pageDetector.FindClassifiedText(page, areas);
	    },
	    [](const CClassifiedTextArea& area, const LObj::CVector<CFPoint, 4>& original,
	       const LObj::CVector<CFPoint, 4>& onPage, int pageIndex) {
		    // Stops an area without probabilities before a hypothesis is made of it, and with it
		    // the whole call, so the caller's list gains nothing.
		    LOBJ_CHECK(!area.ClassProbabilities.IsEmpty());
		    return LObj::CPtr<const IFieldHypothesis>(
		        new CFindTextClassifiedHypothesis(original, onPage, pageIndex, area.ClassProbabilities));
	    },
	    hypotheses);
}

// Must equal the number of probabilities in each hypothesis: the features calculator reserves a
// block of this size and compares the two counts.
int CFindTextClassifiedGenerator::AdditionalFeaturesCount() const
{
	return getDetector().GetClassesCount();
}

ISegLinksDetectorParams::NetType CFindTextClassifiedGenerator::GetNetType(TIDDocumentType type) const
{
	LOBJ_CHECK(type == IDDT_Passport);
	return ISegLinksDetectorParams::NT_PassportRuClassificationMnv2;
}

} // namespace Image::IDReader
