#pragma once
// A folder of files for one test: unique to the process and the running test, so that concurrent
// runs never meet; removed with everything in it when the object goes.

#include <LObj/Strings.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class CTestFolder
{
public:
	explicit CTestFolder(const std::string& prefix);
	~CTestFolder();
	CTestFolder(const CTestFolder&) = delete;
	CTestFolder& operator=(const CTestFolder&) = delete;

	const std::filesystem::path& Root() const { return root; }
	LObj::CUnicodeString Path(const std::string& name) const;
	// Writes the bytes, making the folders on the way; returns the file's path.
	LObj::CUnicodeString Write(const std::string& name, const std::string& bytes) const;
	std::string Read(const std::string& name) const;
	// A ZIP archive of the entries, deflated (a name ending in "/" is a folder); returns its path.
	LObj::CUnicodeString WriteZip(const std::string& name,
	                              const std::vector<std::pair<std::string, std::string>>& entries) const;

private:
	std::filesystem::path root;
};

} // namespace TestSupport
