#pragma once
// A folder of pages with painted glare, for the glare networks: every input page (gray or colour) as
// photographed with glare painted on it, "<page>.glare.png"; its truth per pixel "<page>.glare-mask.png"
// (255 glare); and "<page>.glare.blocks", what the features network reads of it and its truth per
// block, on the block grid of the given collector parameters (no border, as the block analyser):
//   int32 rows, columns, block size; then float32 "input_1" ... "input_5" as the collector gives them
//   (before normalisation), block after block in grid order: the five basic values, then the four run
//   histograms of block size + 1 bins each; then one byte per block, 1 when at least 30 % of its
//   pixels are glare.
// "glare.json" lists the pages with their spots and the collector parameters. The same seed and
// inputs give the same bytes.

#include "PageFeatures.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace QualityTraining {

constexpr const char* GlareManifestName = "glare.json";
// A block is glare when at least this share of its pixels is.
constexpr double GlareBlockShare = 0.3;

// Paints every input into the folder (made when missing) and writes the list; returns the number of
// pages. Two inputs of one name, or an unreadable image, are std::runtime_error.
int PaintGlarePages(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& folder,
                    uint64_t seed, const CCollectorParams& collector, int threads);

} // namespace QualityTraining
