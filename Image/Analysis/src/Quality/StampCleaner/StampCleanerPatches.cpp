/*
 * Plans the rectangles for the network: PlanNetworkRuns decides between no run, one run and tiles,
 * and SplitImageToPatches lays the tiles out so that they cover the image.
 */
#include "StampCleanerPatches.h"

#include <LObj/Errors.h>

#include <algorithm>

namespace Image::StampCleaning {

std::vector<LObj::CRect> SplitImageToPatches(const LObj::CSize& imageSize, const LObj::CSize& patchSize,
                                             int margin)
{
	const int width = imageSize.cx;
	const int height = imageSize.cy;
	const int pw = patchSize.cx;
	const int ph = patchSize.cy;
	// The margin may not exceed either side, or a strip reaching back from the far edge would
	// start at a negative coordinate.
	LOBJ_CHECK(pw >= 1 && ph >= 1 && pw <= width && ph <= height && margin <= std::min(width, height));
	std::vector<LObj::CRect> patches;
	for (int top = 0; top + ph <= height; top += ph) {
		for (int left = 0; left + pw <= width; left += pw) {
			patches.emplace_back(left, top, left + pw, top + ph);
		}
	}
	const int bottomRest = height % ph;
	const int rightRest = width % pw;
	// At height 260 with patches 256 high and margin 9, the remainder is 4, so the strip covers
	// rows 251 to 259 and overlaps the grid by five.
	const int bottomHeight = std::max(bottomRest, margin);
	const int rightWidth = std::max(rightRest, margin);
	if (bottomRest != 0) {
		for (int left = 0; left + pw <= width; left += pw) {
			patches.emplace_back(left, height - bottomHeight, left + pw, height);
		}
	}
	if (rightRest != 0) {
		for (int top = 0; top + ph <= height; top += ph) {
			patches.emplace_back(width - rightWidth, top, width, top + ph);
		}
	}
	if (bottomRest != 0 && rightRest != 0) {
		patches.emplace_back(width - rightWidth, height - bottomHeight, width, height);
	}
	return patches;
}

std::vector<LObj::CRect> PlanNetworkRuns(const LObj::CSize& imageSize, int shrink)
{
	// A side of shrink + 1 is the smallest that leaves one output position without padding.
	const int margin = shrink + 1;
	if (imageSize.cx <= margin || imageSize.cy <= margin) {
		return {};
	}
	if (imageSize.cx > MaxPatchSide || imageSize.cy > MaxPatchSide) {
		// A side within the limit becomes the patch's side, leaves no remainder and is not
		// divided.
		const LObj::CSize patch(std::min(imageSize.cx, MaxPatchSide), std::min(imageSize.cy, MaxPatchSide));
		return SplitImageToPatches(imageSize, patch, margin);
	}
	return {LObj::CRect(0, 0, imageSize.cx, imageSize.cy)};
}

} // namespace Image::StampCleaning
