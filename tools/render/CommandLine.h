#pragma once
// What the command lines of the renderer and of the programs that render share: numbers of options and
// the lists of background photographs. A wrong command line is a CUsageError.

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

// The files a list names, one a line (lines starting with '#' left out); the list must exist.
std::vector<std::filesystem::path> ListedFiles(const std::string& listFile);

} // namespace TextRender
