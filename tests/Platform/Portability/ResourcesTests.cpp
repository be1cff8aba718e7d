/*
 * Follows resources built into the test program from search to bytes, and checks the error codes
 * when a step fails. FindResourceW gives a handle, LoadResourceW and LockResource turn it into a
 * pointer, and SizeofResource gives the length that goes with that pointer. The module tests then
 * check how a module is found from a resource or an address, and how its file name is returned.
 */
#include <Portability/Windows.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string fileBytes(const char* path)
{
	// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
	// string, not an error.
	std::ifstream file(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(PortabilityResourcesTests, GeneratedTableServesTheFileBytes)
{
	const HMODULE module = GetModuleHandleW(nullptr);
	ASSERT_NE(module, nullptr);
	// Names and types are compared without regard to case.
	const HRSRC resource = FindResourceW(module, L"greeting", L"Text");
	ASSERT_NE(resource, nullptr);
	const HGLOBAL loaded = LoadResourceW(module, resource);
	ASSERT_NE(loaded, nullptr);
	const auto* data = static_cast<const char*>(LockResource(loaded));
	ASSERT_NE(data, nullptr);
	const std::string expected = fileBytes(GREETING_FILE);
	ASSERT_EQ(SizeofResource(module, resource), expected.size());
	EXPECT_EQ(std::string(data, expected.size()), expected);
	// FreeResource reports success with 0, unlike most calls here, where 0 means failure.
	EXPECT_EQ(FreeResource(loaded), 0);
	// The pointer is stable: a second search gives the same bytes.
	EXPECT_EQ(LockResource(LoadResourceW(module, FindResourceW(nullptr, L"GREETING", L"TEXT"))), data);

	const HRSRC empty = FindResourceW(module, L"Empty", L"DATA");
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(SizeofResource(module, empty), 0u);
	// A resource of zero length still has a non-null pointer, so null keeps its meaning of
	// failure.
	EXPECT_NE(LockResource(LoadResourceW(module, empty)), nullptr);
}

TEST(PortabilityResourcesTests, MissingResourcesSetTheirCodes)
{
	const HMODULE module = GetModuleHandleW(nullptr);
	EXPECT_EQ(FindResourceW(module, L"Nothing", L"TEXT"), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
	// The name exists under TEXT, but no resource has the type ICON, so the type is what gets
	// reported as missing.
	EXPECT_EQ(FindResourceW(module, L"Greeting", L"ICON"), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
	EXPECT_EQ(FindResourceModuleW(L"Nothing", L"TEXT"), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
	EXPECT_EQ(LockResource(nullptr), nullptr);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
	// The address of a local variable is a non-null handle that no search returned; it must be
	// refused by its value.
	int notAResource = 0;
	EXPECT_EQ(SizeofResource(module, reinterpret_cast<HRSRC>(&notAResource)), 0u);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PortabilityResourcesTests, ModuleSearchAndNames)
{
	EXPECT_EQ(FindResourceModuleW(L"Greeting", L"TEXT"), GetModuleHandleW(nullptr));
	HMODULE fromAddress = nullptr;
	// With this flag the second argument is no name but an address inside the wanted module. A
	// function of this test leads to the program itself, and CreateMutexW to the library that
	// implements it.
	ASSERT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
	                             reinterpret_cast<LPCWSTR>(&fileBytes), &fromAddress),
	          1);
	EXPECT_EQ(fromAddress, GetModuleHandleW(nullptr));
	HMODULE library = nullptr;
	ASSERT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
	                             reinterpret_cast<LPCWSTR>(&CreateMutexW), &library),
	          1);
	EXPECT_NE(library, fromAddress);

	char path[PATH_MAX];
	const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
	ASSERT_GT(length, 0);
	// readlink writes no terminating zero, so the string is built from the returned length.
	const std::wstring expected(path, path + length);
	wchar_t name[PATH_MAX];
	EXPECT_EQ(GetModuleFileNameW(nullptr, name, PATH_MAX), expected.size());
	EXPECT_EQ(std::wstring(name), expected);
	// A short buffer gets the cut name and error 122.
	EXPECT_EQ(GetModuleFileNameW(fromAddress, name, 4), 4u);
	EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
	// The size of 4 includes the terminating zero, so three characters of the path fit, while the
	// return value is the full buffer size.
	EXPECT_EQ(std::wstring(name), expected.substr(0, 3));
	ASSERT_GT(GetModuleFileNameW(library, name, PATH_MAX), 0u);
	EXPECT_NE(std::wstring(name).find(L"libPortability"), std::wstring::npos);
}
