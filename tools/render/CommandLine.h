#pragma once
// What the command lines of the renderer and of the programs that render share: numbers of options,
// the lists of background photographs and the files they write. A wrong command line is a CUsageError.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace TextRender {

struct CUsageError : std::runtime_error
{
	using std::runtime_error::runtime_error;
};

// The option's value as a number that is not negative.
long long NonNegativeNumber(const std::string& option, const std::string& text);

// Writes the bytes into the file, which is made or emptied first; std::runtime_error when that fails.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The files a list names, one a line (lines starting with '#' left out); the list must exist.
std::vector<std::filesystem::path> ListedFiles(const std::string& listFile);

} // namespace TextRender
