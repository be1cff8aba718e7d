/*
 * Checks how CModelDataLocator turns a data name into a readable location by way of redirects,
 * packages and fallbacks, where a package may be a folder, an archive or a description. Each test
 * builds its files in the fixture's folder, adds them to a locator and reads the result through
 * contentOf(). The order of the Add calls is part of what is tested, since newer packages are
 * searched first and newer descriptions can undo older entries. The later tests feed in cycles,
 * damaged archives and malformed text, and expect a named error and an unchanged locator.
 */
#include <Cobalt.ModelDataLocator.h>
#include <Cobalt.YamlHelper.h>
#include <LObj/Setup.h>
#include <LObj/SharedFiles.h>
#include <LumoFormats/YamlParser.h>
#include <MutationFuzzer.h>
#include <TestFolder.h>
#include <Zlib/ZipArchive.h>

#include <gtest/gtest.h>

#include <random>

using namespace Cobalt;
using LObj::CPtr;
using LObj::CUnicodeString;

namespace {

// Reads a located file to its end. Call it only where the name should be found, as a null location
// is recorded as a test failure.
std::string contentOf(const CPtr<CModelDataLocator::ILocation>& location)
{
	// EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
	// in a function that returns one. The explicit check below then keeps null from being
	// dereferenced.
	EXPECT_NE(location, nullptr);
	if (location == nullptr) {
		return {};
	}
	LObj::CBaseFile& file = location->File();
	std::string result;
	char block[8192];
	for (int read = file.Read(block, sizeof(block)); read > 0; read = file.Read(block, sizeof(block))) {
		// A read may deliver less than a full block, so only the bytes it reported are appended.
		result.append(block, read);
	}
	return result;
}

class CLocatorTree : public ::testing::Test
{
protected:
	const TestSupport::CTestFolder files{"locator"};
};

} // namespace

TEST_F(CLocatorTree, RedirectsFallbacksAndFolders)
{
	files.Write("models/B.dat", "bee");
	files.Write("models/A.dat", "ay");
	files.Write("models/C.dat", "sea");
	const CUnicodeString absolute = files.Write("elsewhere/abs.dat", "absolute");
	CModelDataLocator locator;
	locator.AddPackage(files.Path("models"));
	// C.dat exists in the folder, so its fallback never.dat must stay unused; trying fallbacks
	// first would turn that name into a miss.
	locator.AddDescription(L"Redirects: {A.dat: B.dat, Hidden.dat: \"\", X.dat: Y.dat}\n"
	                       L"Fallbacks: {missing.dat: X.dat, Y.dat: C.dat, C.dat: never.dat}\n");

	struct CCase
	{
		const wchar_t* Name;
		const char* Content; // null: not found
	};
	const CCase cases[] = {
	    {L"a.DAT", "bee"},        // redirected, compared as a file name
	    {L"Hidden.dat", nullptr}, // a redirect to "" hides the name
	    {L"C.dat", "sea"},        // packages come before fallbacks
	    {L"missing.dat", "sea"},  // fallback X.dat, redirected to Y.dat, whose fallback is C.dat
	    {L"nothing.dat", nullptr}, {L"", nullptr},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(testing::PrintToString(LObj::Utf8FromUnicode(item.Name)));
		const CPtr<CModelDataLocator::ILocation> location = locator.Locate(item.Name);
		if (item.Content == nullptr) {
			EXPECT_EQ(location, nullptr);
		} else {
			EXPECT_EQ(contentOf(location), item.Content);
		}
	}
	// The folder elsewhere was not added as a package, so an absolute path is found without one.
	EXPECT_EQ(contentOf(locator.Locate(absolute)), "absolute");

	// A later description that redirects a name to itself removes the redirect.
	locator.AddDescription(L"Redirects: {A.dat: a.dat}\n");
	EXPECT_EQ(contentOf(locator.Locate(L"A.dat")), "ay");

	// The same folder added again is one package, at the front.
	files.Write("other/B.dat", "other bee");
	locator.AddPackage(files.Path("other"));
	// Compared with a stored count, not a fixed number, because descriptions take up package
	// entries too.
	const int count = locator.PackageCount();
	// Another spelling of the same folder, with a parent step and a trailing slash. It is
	// recognised by its canonical path and moves ahead of "other", which is why B.dat reads "bee"
	// again below.
	locator.AddPackage(files.Path("models/../models/"));
	EXPECT_EQ(locator.PackageCount(), count);
	EXPECT_EQ(locator.Package(0).Path, LObj::FileSystem::CanonicalizePath(files.Path("models")));
	EXPECT_EQ(contentOf(locator.Locate(L"B.dat")), "bee");
}

TEST_F(CLocatorTree, SharedFilesFoldersAreSearchedInTheirListOrder)
{
	files.Write("user/model.dat", "user");
	files.Write("user/nested/model.dat", "nested");
	files.Write("installed/model.dat", "installed");
	files.Write("installed/only.dat", "only installed");
	const CUnicodeString user = files.Path("user");
	const CUnicodeString installed = files.Path("installed");
	struct CCase
	{
		CUnicodeString Folders;
		const char* Found;
	};
	// The first folder of the list wins; a relative folder resolves against the folder packages added
	// before it, which are those after it in the list.
	const CCase cases[] = {
	    {user + L";" + installed, "user"},
	    {installed + L";" + user, "installed"},
	    {L"nested;" + user + L";" + installed, "nested"},
	};
	for (const CCase& item : cases) {
		SCOPED_TRACE(LObj::Utf8FromUnicode(item.Folders));
		LObj::SetSetupValue(LObj::SharedFilesSetupSection, L"Test.Locator", item.Folders);
		// A new locator for each case, or the folders of the previous list would still be
		// searched.
		CModelDataLocator locator;
		locator.AddSharedFilesFolders(L"Test.Locator", L"");
		EXPECT_EQ(contentOf(locator.Locate(L"model.dat")), item.Found);
		// Only one of the folders has this file, so it is found in any order: a folder in front
		// does not hide the rest of the list.
		EXPECT_EQ(contentOf(locator.Locate(L"only.dat")), "only installed");
	}
	// The setup value outlives the locators, so it is removed to keep it from affecting other
	// tests.
	LObj::DeleteSetupValue(LObj::SharedFilesSetupSection, L"Test.Locator");
}

TEST_F(CLocatorTree, CyclesRaiseInsteadOfHanging)
{
	CModelDataLocator locator;
	// The redirect cycle closes only if names are compared without case, as B.dat leads to a.DAT
	// and not to A.dat. The second cycle runs through fallbacks alone.
	locator.AddDescription(
	    L"Redirects: {A.dat: B.dat, B.dat: a.DAT}\nFallbacks: {P.dat: Q.dat, Q.dat: P.dat}\n");
	for (const wchar_t* name : {L"A.dat", L"P.dat"}) {
		try {
			locator.Locate(name);
			// A failure that does not end the test, so the second name is still tried.
			ADD_FAILURE() << "no error";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_COB_MODEL_DATA_CYCLE));
			// The error carries the name that was asked for, not the one at which the cycle was
			// noticed.
			EXPECT_EQ(error.Param(0), name);
		}
	}
}

TEST_F(CLocatorTree, ContainersAndTheirDescriptions)
{
	files.Write("beside/extra.dat", "extra");
	// The Description entry is applied as the archive is added. Its relative "beside" is the
	// folder next to the archive file, not one inside it.
	const CUnicodeString archive = files.WriteZip(
	    "package.zip", {{"Description", "Packages: beside\nTags: {large: [a.icp, models/a.icp]}\n"},
	                    {"models/", ""},
	                    {"models/a.icp", "icp bytes"}});
	CModelDataLocator locator;
	locator.AddPackage(archive);
	ASSERT_EQ(locator.PackageCount(), 2); // the folder listed by the description, in front of the archive
	const CModelDataLocator::CPackage& container = locator.Package(1);
	EXPECT_EQ(container.Kind, CModelDataLocator::PK_Container);
	// Of three entries only models/a.icp counts as data; the description and the bare folder entry
	// are left out. The lookup accepts either slash and any case.
	EXPECT_EQ(container.Contents.Size(), 1);
	EXPECT_TRUE(container.Contents.Has(L"MODELS\\A.ICP"));
	EXPECT_EQ(contentOf(locator.Locate(L"models\\a.icp")), "icp bytes");
	EXPECT_EQ(contentOf(locator.Locate(L"extra.dat")), "extra");
	EXPECT_EQ(locator.Locate(L"Description"), nullptr);

	// A leading ~ takes the tag away from the names listed, and a name that never had it is no
	// error.
	locator.AddDescription(L"Tags: {large: b.icp, \"~large\": [A.ICP, unknown.icp]}\n");
	EXPECT_FALSE(locator.HasTag(L"a.icp", L"large"));
	EXPECT_TRUE(locator.HasTag(L"b.icp", L"large"));
	// The folder is part of the name, so removing the tag from a.icp leaves models/a.icp tagged.
	EXPECT_TRUE(locator.HasTag(L"Models/A.icp", L"large"));
	LObj::CArray<CUnicodeString> names;
	locator.GetDataNamesForTag(L"large", names);
	// The archive tagged a.icp and models/a.icp; adding b.icp and removing a.icp leaves two.
	EXPECT_EQ(names.Size(), 2);
	locator.GetTagsForDataName(L"b.icp", names);
	// The array still held the two names from before, so the call replaces its contents rather
	// than appending.
	EXPECT_EQ(names, (LObj::CArray<CUnicodeString>{L"large"}));

	// A listed package that exists nowhere is skipped.
	locator.AddDescription(L"Packages: [no/such/folder, /no/such/absolute]\n");
}

TEST_F(CLocatorTree, StringBlobs)
{
	std::string bytes(1 << 20, '\0');
	for (size_t i = 0; i < bytes.size(); i++) {
		// The pattern repeats every 251 bytes, which does not divide the 8192-byte read block, so
		// a lost or repeated block would shift the bytes and show up in the comparison.
		bytes[i] = static_cast<char>((i * 7919) % 251);
	}
	LObj::CMemoryFile source(bytes.data(), static_cast<int>(bytes.size()));
	const CUnicodeString blob = CModelDataLocator::MakeStringBlob(source);
	EXPECT_EQ(contentOf(ModelDataHelpers::CreateStringBlobLocation(blob)), bytes);

	LObj::CMemoryFile small("model", 5);
	CModelDataLocator locator;
	locator.AddDescription(L"StringBlobs:\n  inline.dat: " + CModelDataLocator::MakeStringBlob(small) +
	                       L"\n  broken.dat: \"not base64!\"\n  plain.dat: " + L"bm90IHpsaWI=" + L"\n");
	EXPECT_EQ(contentOf(locator.Locate(L"INLINE.dat")), "model");
	for (const wchar_t* name : {L"broken.dat", L"plain.dat"}) {
		const CPtr<CModelDataLocator::ILocation> location = locator.Locate(name);
		// A bad blob is still located. The text is only decoded when File() is called, so a broken
		// entry does no harm until it is used.
		ASSERT_NE(location, nullptr);
		try {
			location->File();
			ADD_FAILURE() << "no error";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_COB_MODEL_DATA_BAD_STRING_BLOB));
			EXPECT_EQ(error.Param(0), name);
		}
	}
}

TEST_F(CLocatorTree, FailedDescriptionsLeaveTheLocatorAsItWas)
{
	files.Write("models/a.dat", "a");
	CModelDataLocator locator;
	locator.AddPackage(files.Path("models"));
	locator.AddDescription(L"Redirects: {x.dat: a.dat}\n");
	const CUnicodeString bad =
	    files.Write("bad.yaml", "Redirects: {y.dat: a.dat}\nTags: [not, a, mapping]\n");
	EXPECT_THROW(locator.AddPackage(bad), LObj::CCheckError);
	EXPECT_THROW(locator.AddDescription(L"Packages: [\n"), LObj::CCheckError);
	// The two are the models folder and the first description; neither failed call has left an
	// entry behind.
	EXPECT_EQ(locator.PackageCount(), 2);
	EXPECT_EQ(locator.Locate(L"y.dat"), nullptr);
	EXPECT_EQ(contentOf(locator.Locate(L"x.dat")), "a");

	// A truncated archive is no archive: read as a description, it fails the same way.
	std::mt19937 random(3);
	// Random bytes hardly compress, so the entry stays near 5000 bytes and offset 1000, used
	// below, falls within its data.
	std::string noise(5000, '\0');
	for (char& c : noise) {
		c = static_cast<char>(random());
	}
	const CUnicodeString archive = files.WriteZip("cut.zip", {{"a.bin", noise}});
	std::string zipped = files.Read("cut.zip");
	// A zip file keeps its directory at the end, so cutting 30 bytes off removes the record by
	// which it is recognised.
	const CUnicodeString cut = files.Write("cut2.zip", zipped.substr(0, zipped.size() - 30));
	EXPECT_THROW(locator.AddPackage(cut), LObj::CException);
	EXPECT_EQ(locator.PackageCount(), 2);

	// An entry whose data is damaged fails when it is read.
	zipped[1000] ^= 0x33; // inside the entry's compressed data
	const CUnicodeString damaged = files.Write("damaged.zip", zipped);
	// Adding succeeds because the directory is intact; the damage is noticed only while the entry
	// is unpacked.
	locator.AddPackage(damaged);
	EXPECT_THROW(contentOf(locator.Locate(L"a.bin")), LObj::CCheckError);
}

TEST_F(CLocatorTree, MutatedPackagesRaiseOnlyTheirErrors)
{
	LObj::CMemoryFile small("model", 5);
	const std::string description =
	    "Packages: beside\nTags: {large: [a.icp, models/a.icp]}\nRedirects: {b.icp: models/a.icp}\n"
	    "StringBlobs: {inline.dat: " +
	    LObj::Utf8FromUnicode(CModelDataLocator::MakeStringBlob(small)) + "}\n";
	files.Write("beside/extra.dat", "extra");
	files.WriteZip("package.zip",
	               {{"Description", description}, {"models/", ""}, {"models/a.icp", "icp bytes"}});
	// Both forms that AddPackage accepts serve as starting points, the archive and the bare
	// description, so mutations reach both parsers.
	const std::vector<std::string> samples = {files.Read("package.zip"), description};
	TestSupport::ExpectOnlyNamedErrors(
	    samples, 300,
	    [&](const std::string& bytes) {
		    CModelDataLocator locator;
		    // Written into the same folder as "beside", so that a description that survives
		    // mutation can still find its relative package.
		    locator.AddPackage(files.Write("mutated.zip", bytes));
		    for (const wchar_t* name : {L"models\\a.icp", L"b.icp", L"inline.dat", L"extra.dat"}) {
			    const CPtr<CModelDataLocator::ILocation> location = locator.Locate(name);
			    // A mutation may rename or drop an entry, so not finding a name is a valid outcome
			    // and must not reach contentOf(), which would record a failure.
			    if (location != nullptr) {
				    // The content is read to its end although it is not compared, because damaged
				    // data raises its error only then.
				    contentOf(location);
			    }
			    // The answer does not matter here; the lookup is made only to see that it raises
			    // nothing outside the list below.
			    locator.HasTag(name, L"large");
		    }
	    },
	    {&Zlib::ERR_ZLIB_BAD_DATA, &LumoFormats::ERR_LUMOFORMATS_YAML_SYNTAX, &ERR_COB_MODEL_DATA_CYCLE,
	     &ERR_COB_MODEL_DATA_BAD_STRING_BLOB, &ERR_COB_YAMLHELPER_SCALAR_EXPECTED,
	     &ERR_COB_YAMLHELPER_SEQUENCE_EXPECTED, &ERR_COB_YAMLHELPER_MAPPING_EXPECTED,
	     &ERR_COB_YAMLHELPER_PARSE_ERROR, &LObj::ERR_INVALID_TEXT_FILE});
}
