/*
 * Gives a test its own directory under the system's temporary folder and reads and writes files
 * there by relative name. The path joins prefix, process id and test name; construction empties
 * and creates it, destruction deletes it.
 */
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace TestSupport {

namespace {

// The running test's name as one path element: a parameterised test's name holds a "/". Outside a
// test (a benchmark's set-up) there is none.
std::string currentTestName()
{
	const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
	if (test == nullptr) {
		return "main";
	}
	std::string name = test->name();
	std::replace(name.begin(), name.end(), '/', '.');
	return name;
}

} // namespace

CTestFolder::CTestFolder(const std::string& prefix)
    : root(std::filesystem::temp_directory_path() /
           (prefix + "-" + std::to_string(getpid()) + "-" + currentTestName()))
{
	// Process ids are reused, so an earlier run may have left files here. Two live folders in one
	// test need different prefixes, or the second wipes the first.
	std::filesystem::remove_all(root);
	std::filesystem::create_directories(root);
}

CTestFolder::~CTestFolder()
{
	// The overload with an error code reports failure without throwing, which would end the
	// program from a destructor.
	std::error_code ignored;
	std::filesystem::remove_all(root, ignored);
}

LObj::CUnicodeString CTestFolder::Path(const std::string& name) const
{
	return LObj::UnicodeFromUtf8((root / name).string());
}

LObj::CUnicodeString CTestFolder::Write(const std::string& name, const std::string& bytes) const
{
	std::filesystem::create_directories((root / name).parent_path());
	// The temporary stream closes at the end of the statement, so the file is complete before its
	// path is returned.
	std::ofstream(root / name, std::ios::binary) << bytes;
	return Path(name);
}

// A missing file reads as an empty string, just like an empty one.
std::string CTestFolder::Read(const std::string& name) const
{
	std::ifstream in(root / name, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes no folders on the way, unlike Write.
LObj::CUnicodeString
CTestFolder::WriteZip(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& entries) const
{
	const std::string path = (root / name).string();
	zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	EXPECT_NE(zip, nullptr);
	for (const auto& [entry, content] : entries) {
		EXPECT_EQ(zipOpenNewFileInZip64(zip, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr,
		                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1),
		          ZIP_OK);
		zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
		zipCloseFileInZip(zip);
	}
	zipClose(zip, nullptr);
	return Path(name);
}

} // namespace TestSupport
