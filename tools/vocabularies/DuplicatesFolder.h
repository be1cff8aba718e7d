#pragma once
// The small folder of the duplicates verb's checks (tests/data/duplicates): rendered images only, with
// planted groups of identical images and of transformed copies among unrelated ones.

#include <filesystem>
#include <string>
#include <vector>

namespace Vocabularies {

// The groups the folder plants, each sorted by file name; the other images match nothing.
std::vector<std::vector<std::string>> PlantedDuplicateGroups();

// Writes the folder's images and a file that is no image ("notes.txt"); the same bytes every time.
void WriteDuplicatesFolder(const std::filesystem::path& folder);

} // namespace Vocabularies
