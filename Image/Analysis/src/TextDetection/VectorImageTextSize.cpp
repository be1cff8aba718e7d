/*
 * Finds the prevailing text size among the regions of a vector image from their bounding boxes
 * alone. Regions too small or too elongated are dropped first, then the most frequent height
 * competes with the most frequent width. The winner is stored as both the main and the minimum
 * size, or -1 for both when no region is left.
 */
#include "VectorImageTextSize.h"

#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>

namespace Image {

LOBJ_REGISTER_CLASS(CVectorImageTextSize, L"Image.Analysis.VectorImageTextSize");
LOBJ_REGISTER_CLASS(CVectorImageTextSizeDetector, L"Image.Analysis.VectorImageTextSizeDetector");

namespace {

// The most frequent of the values (none negative), the smallest on ties, with its count.
std::pair<int, int> modeOf(const LObj::CArray<int>& values)
{
	LObj::CArray<int> counts;
	// One counter for each value from 0 to the largest, so the values must not be empty. For 12,
	// 7, 12, 7, 9 the result is 7 with count 2.
	counts.Add(0, *std::max_element(values.begin(), values.end()) + 1);
	for (const int value : values) {
		counts[value]++;
	}
	const int mode = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
	return {mode, counts[mode]};
}

} // namespace

LObj::CPtr<IVectorImageTextSize>
CVectorImageTextSizeDetector::DetectTextSize(const LObj::CArray<LObj::CPtr<const IRegion>>& regions) const
{
	const CRegions texts = filterTextRegions(regions);
	const LObj::CPtr<IVectorImageTextSize> result = LObj::CheckedCast<IVectorImageTextSize>(
	    LObj::DoCreateObject(L"Image.Analysis.VectorImageTextSize", LObj::GetCurrentModuleHandle()));
	LOBJ_CHECK(result != nullptr);
	if (texts.IsEmpty()) {
		result->SetMainTextSize(-1);
		result->SetMinTextSize(-1);
		return result;
	}
	LObj::CArray<int> heights;
	LObj::CArray<int> widths;
	for (const LObj::CPtr<const IRegion>& region : texts) {
		const LObj::CRect rect = region->GetBoundingRect();
		// A negative side would index before the start of the counters in modeOf.
		LOBJ_CHECK(rect.Width() >= 0 && rect.Height() >= 0);
		heights.Add(rect.Height());
		widths.Add(rect.Width());
	}
	const auto [heightMode, heightCount] = modeOf(heights);
	const auto [widthMode, widthCount] = modeOf(widths);
	// Height 12 seen three times beats width 8 seen twice; on equal counts the width is taken.
	const int size = heightCount > widthCount ? heightMode : widthMode;
	result->SetMainTextSize(size);
	result->SetMinTextSize(size);
	return result;
}

CVectorImageTextSizeDetector::CRegions
CVectorImageTextSizeDetector::filterTextRegions(const CRegions& regions) const
{
	CRegions kept;
	for (const LObj::CPtr<const IRegion>& region : regions) {
		const LObj::CRect rect = region->GetBoundingRect();
		const double larger = std::max(rect.Width(), rect.Height());
		const double smaller = std::min(rect.Width(), rect.Height());
		// A box of 4 by 40 stays, while 4 by 41 and 3 by 3 go. A zero smaller side fails as well,
		// since the larger one must be at least 4.
		if (larger >= 4 && larger <= 10 * smaller) {
			kept.Add(region);
		}
	}
	return kept;
}

} // namespace Image
