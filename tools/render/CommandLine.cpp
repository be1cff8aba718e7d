/*
 * Parses option numbers, writes bytes to files and reads lists of paths, turning failures into
 * exceptions.
 */
#include "CommandLine.h"

#include <fstream>

namespace TextRender {

long long NonNegativeNumber(const std::string& option, const std::string& text)
{
	size_t used = 0;
	long long value = -1;
	try {
		value = std::stoll(text, &used);
	} catch (const std::exception&) {
	}
	// The whole text must be used up: "12x" stops after 2 of 3 characters and is refused; a failed
	// parse leaves -1.
	if (used != text.size() || value < 0) {
		throw CUsageError(option + " needs a number that is not negative");
	}
	return value;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
	std::ofstream file(path, std::ios::binary);
	file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	// Closing flushes the buffer, so a late write error still shows in the state tested next.
	file.close();
	if (!file) {
		throw std::runtime_error("cannot write " + path.string());
	}
}

std::vector<std::filesystem::path> ListedFiles(const std::string& listFile)
{
	std::ifstream list(listFile);
	if (!list) {
		throw CUsageError("no such file: " + listFile);
	}
	std::vector<std::filesystem::path> files;
	for (std::string line; std::getline(list, line);) {
		if (!line.empty() && line[0] != '#') {
			files.emplace_back(line);
		}
	}
	return files;
}

} // namespace TextRender
