#pragma once
// Which parts of an image the stamp cleaner runs its network on: nothing for an image whose side
// does not exceed the margin (shrink + 1), the whole image up to 256 x 256, tiles of at most
// 256 x 256 otherwise.

#include <LObj/Values.h>

#include <vector>

namespace Image::StampCleaning {

inline constexpr int MaxPatchSide = 256;

// The tiles of a width x height image, rectangles in this order: the full grid of patch-sized
// tiles row by row; the bottom strip below it (when the height leaves a remainder), one tile per grid
// column, max(remainder, margin) high, ending at the bottom; the right strip likewise, one per grid
// row; the corner tile where both strips meet. A strip is never thinner than the margin: a smaller
// remainder makes it reach back over the grid.
std::vector<LObj::CRect> SplitImageToPatches(const LObj::CSize& imageSize, const LObj::CSize& patchSize,
                                             int margin);

// The network runs of an image with the network's shrink: none, the whole image, or its tiles.
std::vector<LObj::CRect> PlanNetworkRuns(const LObj::CSize& imageSize, int shrink);

} // namespace Image::StampCleaning
