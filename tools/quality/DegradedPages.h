#pragma once
// A folder of degraded pages: every input page once clean and once at a level of each degradation
// drawn from the seed, written as gray PNGs "<page>.<degradation>.png", and the list of them with their
// level, severity and target quality in "degradations.json" beside them. A page's words, when it has
// them, are the file "<page>.words.html" beside the input page (`pdftotext -bbox` of the clean page,
// for the reader's figures).

#include "Degradations.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QualityTraining {

constexpr const char* ManifestName = "degradations.json";

struct CDegradedPage
{
	// As written: names inside the folder; as read: paths.
	std::string Image;
	std::string Source;
	// The clean page's words file; empty for none.
	std::string Text;
	CDegradationLevel Level;
	double LetterHeight = 0;
};

// The list of a folder's pages: {"seed": N, "pages": [ENTRY, ...]}, each entry a JSON object as given.
void WritePageList(const std::filesystem::path& file, uint64_t seed, const std::vector<std::string>& entries);
// Every page's own generator, from the seed and the page's place among the inputs.
cv::RNG PageRandom(uint64_t seed, size_t index);

// Degrades every input into the folder (made when missing) and writes the list; the same seed and
// inputs give the same bytes. The pages are returned as read back. Two inputs of one name, or an unreadable
// image, are std::runtime_error.
std::vector<CDegradedPage> DegradePages(const std::vector<std::filesystem::path>& inputs,
                                        const std::filesystem::path& folder, uint64_t seed, int threads);

// std::runtime_error when two inputs have one name (their outputs would be one file).
void CheckDistinctNames(const std::vector<std::filesystem::path>& inputs);

// The list of a folder, its names made paths; a missing or malformed list is std::runtime_error.
std::vector<CDegradedPage> ReadDegradedPages(const std::filesystem::path& folder);

} // namespace QualityTraining
