/*
 * Tests settings kept as text in a store shared by the whole process, and the objects that cache
 * their parsed values. Values arrive either by direct calls or from a settings file, and text that
 * does not parse falls back to a default. Because the store outlives each test, the tests delete
 * the names they have set.
 */
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Setup.h>

#include <MutationFuzzer.h>
#include <TestFolder.h>

#include <gtest/gtest.h>

#include <utility>

using namespace LObj;

TEST(SetupTests, CachedSettingsReadOnceWithDefaults)
{
	// Built before anything is stored: the text is looked up at the first Get, not in the
	// constructor, so the values set below are still seen.
	const CCacheSetup<bool> flag(L"Test\\Section", L"Flag", 1, 0, false);
	const CCacheSetup<int32_t> number(L"Test\\Section", L"Number", 1, 0, -1);
	CCacheSetup<int32_t> bad(L"Test\\Section", L"Bad", 1, 0, -1);
	SetSetupValue(L"test\\section", L"FLAG", L"true"); // sections and names ignore case
	SetSetupValue(L"Test\\Section", L"Number", L" 12 ");
	// Not a number, so Get gives the default, -1, and raises nothing.
	SetSetupValue(L"Test\\Section", L"Bad", L"twelve");
	EXPECT_TRUE(flag.Get());
	EXPECT_EQ(number.Get(), 12);
	EXPECT_EQ(bad.Get(), -1);
	// Kept once read.
	SetSetupValue(L"Test\\Section", L"Number", L"13");
	EXPECT_EQ(number.Get(), 12);
	// Set stores the text and keeps the value.
	bad.Set(7);
	CUnicodeString text;
	EXPECT_TRUE(bad.GetString(text));
	EXPECT_EQ(text, L"7");
	EXPECT_EQ(bad.Get(), 7);
	// Live settings can be found by section and name.
	ASSERT_NE(FindCachedSetup(L"Test\\Section", L"Number"), nullptr);
	// The store already holds 13; the text comes from the value cached in the object.
	EXPECT_EQ(FindCachedSetup(L"Test\\Section", L"Number")->ValueText(), L"12");
	for (const wchar_t* name : {L"Flag", L"Number", L"Bad"}) {
		DeleteSetupValue(L"Test\\Section", name);
	}
	// A new object is needed, since the old one keeps the true it has read. This one finds nothing
	// stored and uses its default.
	const CCacheSetup<bool> unset(L"Test\\Section", L"Flag", 1, 0, false);
	EXPECT_FALSE(unset.Get());
}

TEST(SetupTests, SettingsFileFillsTheStore)
{
	const TestSupport::CTestFolder folder("LObjSetupTests");
	const CUnicodeString path = folder.Path("settings.ini");
	// The temporary file object is destroyed at the end of the statement, so the text is complete
	// on disk before it is loaded.
	const auto write = [&](const std::string& text) {
		CFile(path, OF_CreateForWriting).Write(text.data(), static_cast<int>(text.size()));
	};
	// Mixes both comment signs, both line endings, a blank line, and an equals sign with and
	// without spaces.
	write("; comment\r\n[Image\\Analysis]\r\nDuplicates.StopListSizeCornerPtWhileMatchingTarfs = 12\r\n\r\n# "
	      "more\nLogs.AreLogsEnabled=true\n");
	LoadSetupFile(path);
	CUnicodeString text;
	EXPECT_TRUE(
	    GetSetupValue(L"Image\\Analysis", L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs", text));
	EXPECT_EQ(text, L"12");
	EXPECT_TRUE(GetSetupValue(L"Image\\Analysis", L"Logs.AreLogsEnabled", text));
	EXPECT_EQ(text, L"true");

	// A malformed line names the file and the line; nothing of that file is stored.
	write("[Other]\nName=1\nno equals sign\n");
	try {
		LoadSetupFile(path);
		FAIL();
	} catch (const CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_BAD_SETUP_FILE));
		EXPECT_EQ(error.Param(0), path);
		EXPECT_EQ(error.Param(1), L"3");
	}
	EXPECT_FALSE(GetSetupValue(L"Other", L"Name", text));
	write("Name=outside any section\n");
	EXPECT_THROW(LoadSetupFile(path), CCheckError);
	DeleteSetupValue(L"Image\\Analysis", L"Duplicates.StopListSizeCornerPtWhileMatchingTarfs");
	DeleteSetupValue(L"Image\\Analysis", L"Logs.AreLogsEnabled");
}

TEST(SetupTests, MutatedSettingsFilesRaiseOnlyTheFileError)
{
	const TestSupport::CTestFolder folder("LObjSetupFuzz");
	const CUnicodeString path = folder.Path("settings.ini");
	// Each changed text may load or may fail, but a failure has to be one of the two listed
	// errors.
	TestSupport::ExpectOnlyNamedErrors(
	    {"; comment\r\n[Tests\\Fuzz]\r\nName = 12\r\n\r\n# more\nOther=true\n"}, 300,
	    [&](const std::string& text) {
		    folder.Write("settings.ini", text);
		    LoadSetupFile(path);
	    },
	    {&ERR_BAD_SETUP_FILE, &ERR_INVALID_TEXT_FILE});
}

TEST(SetupTests, PositiveValuesOrTheDefault)
{
	const wchar_t* section = L"SetupTests\\Positive";
	EXPECT_EQ(GetPositiveSetupValue(section, L"Limit", 7), 7);
	// 1 is the smallest accepted value. Zero, negative, unreadable and empty texts all give the
	// default, 7.
	for (const auto& [text, expected] : {std::pair{L"12", 12}, std::pair{L"1", 1}, std::pair{L"0", 7},
	                                     std::pair{L"-5", 7}, std::pair{L"many", 7}, std::pair{L"", 7}}) {
		SetSetupValue(section, L"Limit", text);
		EXPECT_EQ(GetPositiveSetupValue(section, L"Limit", 7), expected) << LObj::Utf8FromUnicode(text);
	}
	// Too large for 32 bits, so the value must be carried in a wider type all the way.
	SetSetupValue(section, L"Limit", L"3000000000");
	EXPECT_EQ(GetPositiveSetupValue(section, L"Limit", 7), 3000000000);
	DeleteSetupValue(section, L"Limit");
}
