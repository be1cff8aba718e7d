// The finder's state between calls, its classifiers and the central rectangle in which letter
// candidates are classified first.

#include "TextOnNaturalScenesFinder.h"

#include <ImageAnalysisPatternsManager.h>

#include <LObj/Errors.h>

#include <cmath>

namespace Image {

namespace {
int rounded(double value)
{
	return static_cast<int>(std::lround(value));
}
} // namespace

LObj::CPtr<const CFrameLowLevelObjects> CTextOnNaturalScenesFinder::GetLowLevelObjects() const
{
	LOBJ_CHECK(CurrentFrameObjects != nullptr);
	return CurrentFrameObjects.Ptr();
}

void CTextOnNaturalScenesFinder::loadClassifiers()
{
	// Only the classifier that the current parameters choose is fetched. The other pointer is left
	// as it was, so a finder used with both settings in turn ends up holding both and asks the
	// manager once for each.
	LOBJ_CHECK(Params != nullptr);
	if (Params->GetUseOldRegionsClassifier()) {
		if (RegionsClassifier == nullptr) {
			RegionsClassifier =
			    CImageAnalysisPatternsManager::GetObjectW()->GetTextOnScenesRegionsClassifier();
			LOBJ_CHECK(RegionsClassifier != nullptr);
		}
	} else if (ComponentsClassifier == nullptr) {
		ComponentsClassifier =
		    CImageAnalysisPatternsManager::GetObjectW()->GetTextOnScenesConnectedComponentsClassifier();
		LOBJ_CHECK(ComponentsClassifier != nullptr);
	}
}

Cobalt::GeometryOld::CPolygon CTextOnNaturalScenesFinder::makePolygon(const LObj::CRect& rect)
{
	return {LObj::CPoint(rect.left, rect.top), LObj::CPoint(rect.right, rect.top),
	        LObj::CPoint(rect.right, rect.bottom), LObj::CPoint(rect.left, rect.bottom)};
}

// Shrinks the central rectangle round by round until no more than the limit of possible letters
// lies inside it, or until one side is down to a quarter of the image's.
void CTextOnNaturalScenesFinder::adjustTruncatedRect(const CRegions& components)
{
	const int quarterWidth = ImageRect.Width() / 4;
	const int quarterHeight = ImageRect.Height() / 4;
	const double aspect = Params->GetIsCjkMode() ? 0.8 : 1.3;
	const int limit = Params->GetMaxLettersInCentralArea();
	// A negative limit turns the shrinking off, and fewer components than the limit cannot exceed
	// it.
	if (limit < 0 || components.Size() < limit ||
	    (TruncatedRect.Width() <= quarterWidth && TruncatedRect.Height() <= quarterHeight)) {
		return;
	}
	for (;;) {
		int inside = 0;
		for (const LObj::CPtr<const IRegion>& component : components) {
			if (!isAprioryNotLetter(component.Ptr()) && component->LiesInRect(TruncatedRect)) {
				inside++;
			}
		}
		if (inside <= limit) {
			return;
		}
		const int width = TruncatedRect.Width();
		const int height = TruncatedRect.Height();
		const double ratio = static_cast<double>(width) / height;
		int newWidth = 0;
		int newHeight = 0;
		// A rectangle narrower than the target aspect loses height first. With aspect 1.3, 1000 by
		// 1000 in an image of that size becomes 1000 by 800, since 800 * 1.3 = 1040 is capped at
		// the old width; the next round gives 832 by 640.
		if (aspect > ratio) {
			newHeight = std::max(rounded(0.8 * height), quarterHeight);
			newWidth = std::min(width, rounded(newHeight * aspect));
		} else if (ratio > 2) {
			// Wider than 2 to 1, the width goes first: 3000 by 1000 becomes 2400 by 1000, as half
			// of 2400 is above the old height.
			newWidth = std::max(rounded(0.8 * width), quarterWidth);
			newHeight = std::min(height, rounded(newWidth / 2.0));
		} else {
			newHeight = std::max(rounded(0.8 * height), quarterHeight);
			newWidth = std::max(rounded(0.8 * width), quarterWidth);
		}
		LOBJ_CHECK(newWidth > 0 && newHeight > 0);
		TruncatedRect.top = (ImageRect.bottom - (ImageRect.top + newHeight)) / 2;
		TruncatedRect.left = (ImageRect.right - (ImageRect.left + newWidth)) / 2;
		TruncatedRect.bottom = TruncatedRect.top + newHeight;
		TruncatedRect.right = TruncatedRect.left + newWidth;
		// Leaving here skips another count, so more than the limit may still lie inside.
		if (newHeight <= quarterHeight || newWidth <= quarterWidth) {
			return;
		}
	}
}

} // namespace Image
