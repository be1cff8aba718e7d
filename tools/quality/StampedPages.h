#pragma once
// A folder of stamped pages for the stamp cleaner: every input page (colour, or gray taken as colour)
// with stamps painted over it from the seed, "<page>.stamped.png" (colour), beside its truth
// "<page>.clean.png" (the clean page in gray) and the stamps' ink coverage "<page>.coverage.png", and
// the list of them in "stamps.json". The same seed and inputs give the same bytes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QualityTraining {

constexpr const char* StampsManifestName = "stamps.json";

struct CStampedPageFiles
{
	// Names inside the folder.
	std::string Stamped;
	std::string Clean;
	std::string Coverage;
	std::string Source;
};

// Stamps every input into the folder (made when missing) and writes the list. Two inputs of one name,
// or an unreadable image, are std::runtime_error.
std::vector<CStampedPageFiles> StampPages(const std::vector<std::filesystem::path>& inputs,
                                          const std::filesystem::path& folder, uint64_t seed, int threads);

} // namespace QualityTraining
