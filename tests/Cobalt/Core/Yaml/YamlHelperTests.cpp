/*
 * Exercises the YAML helper first on text parsed from memory and then on files written to a test
 * folder. A helper stands for a node and the path that led to it, and a new item set through a
 * child shows up when the root is emitted, so the tests keep children in variables and go on
 * editing through them. Failures are compared by error id and by path, because the path is what
 * tells a user where in a file, or behind which include, the trouble lies. The include tests write
 * the included files before they walk into them.
 */
#include <Cobalt.YamlHelper.h>

#include <LumoFormats/YamlParser.h>

#include <TestFolder.h>

#include <gtest/gtest.h>

#include <functional>

using namespace Cobalt;
using LObj::CUnicodeString;
using LumoFormats::YNT_Mapping;
using LumoFormats::YNT_Scalar;
using LumoFormats::YNT_Sequence;

namespace {

// The error id and second parameter (the path) that an action raises.
void expectCheck(const std::function<void()>& action, const LObj::CError& error, const CUnicodeString& path)
{
	// An error of another type, such as CInternalError, is not caught here and fails the test as
	// an unexpected exception; tests for those use EXPECT_THROW instead.
	try {
		action();
		ADD_FAILURE() << "no error, expected " << error.MessageId();
	} catch (const LObj::CCheckError& raised) {
		EXPECT_TRUE(raised.Is(error)) << raised.what();
		EXPECT_EQ(raised.Param(1), path) << raised.what();
	}
}

class CYamlFiles : public ::testing::Test
{
protected:
	// GoogleTest constructs the fixture anew for each test, so each gets its own folder object.
	const TestSupport::CTestFolder files{"yaml-helper"};
};

} // namespace

TEST(YamlHelperTests, EdgeCases)
{
	const CYamlHelper none = CYamlHelper::ParseString(L"");
	EXPECT_TRUE(none.IsEmpty());
	EXPECT_EQ(none.Count(), 0);
	// The stale entry shows that GetKeys replaces the content of the array instead of adding to
	// it.
	LObj::CArray<CUnicodeString> keys{L"stale"};
	none.GetKeys(keys);
	EXPECT_TRUE(keys.IsEmpty());
	EXPECT_TRUE(none.Item(L"k").IsEmpty());
	// Lookups on an empty helper answer with empty results and can be chained; reading a value is
	// where the absence becomes an error.
	expectCheck([&] { none.get(); }, ERR_COB_YAMLHELPER_SCALAR_EXPECTED, L"/");

	// Several documents in one text are addressed like the elements of a sequence, so the second
	// has the path /1/ and lookups continue below it.
	const CYamlHelper documents = CYamlHelper::ParseString(L"--- first\n--- {second: 2}\n");
	EXPECT_EQ(documents.Count(), 2);
	EXPECT_EQ(documents.Item(1).GetPath(), L"/1/");
	EXPECT_EQ(documents.Item(1).Item(L"second").get(), L"2");

	// A lone scalar counts as one item, and Item(0) is that scalar itself: its path stays "/" and
	// does not become "/0/". Index 1 is past the end and gives an empty helper, while a negative
	// index is a caller's mistake and raises an internal error.
	const CYamlHelper scalar = CYamlHelper::ParseString(L"just text");
	EXPECT_EQ(scalar.Count(), 1);
	EXPECT_EQ(scalar.Item(0).get(), L"just text");
	EXPECT_EQ(scalar.Item(0).GetPath(), L"/");
	EXPECT_TRUE(scalar.Item(1).IsEmpty());
	expectCheck([&] { scalar.GetKeys(keys); }, ERR_COB_YAMLHELPER_MAPPING_EXPECTED, L"/");
	EXPECT_THROW(scalar.Item(-1), LObj::CInternalError);

	const CYamlHelper root = CYamlHelper::ParseString(L"Packages: [a, b]\nname: value\n");
	EXPECT_EQ(root.GetFileName(), L"MSG_COB_YAMLHELPER_YAML_IN_MEMORY");
	// The empty helper of an absent key remembers the path that was asked for, so the write
	// attempts below can name /k/ in their errors.
	const CYamlHelper missing = root.Item(L"k");
	EXPECT_TRUE(missing.IsEmpty());
	EXPECT_EQ(missing.GetPath(), L"/k/");
	expectCheck([&] { missing.NewItem(YNT_Scalar); }, ERR_COB_YAMLHELPER_VIRTUAL_READONLY, L"/k/");
	expectCheck([&] { missing.set(L"x"); }, ERR_COB_YAMLHELPER_VIRTUAL_READONLY, L"/k/");
	// The kind of node must suit the call: a keyed NewItem needs a mapping, one without a key
	// needs a sequence, and set() needs a scalar.
	expectCheck([&] { root.Item(L"name").NewItem(L"x", YNT_Scalar); }, ERR_COB_YAMLHELPER_MAPPING_EXPECTED,
	            L"/name/");
	expectCheck([&] { root.NewItem(YNT_Scalar); }, ERR_COB_YAMLHELPER_SEQUENCE_EXPECTED, L"/");
	expectCheck([&] { root.Item(L"Packages").set(L"x"); }, ERR_COB_YAMLHELPER_SCALAR_EXPECTED, L"/Packages/");
	// A key that exists already is refused and not overwritten.
	EXPECT_THROW(root.NewItem(L"name", YNT_Scalar), LObj::CInternalError);

	EXPECT_EQ(root.Item(L"Packages").Item(0).GetName(), L"0");
	EXPECT_EQ(root.GetName(), L"");
	EXPECT_EQ(root.Item(L"name").GetName(), L"name");

	const CYamlHelper list = root.Item(L"Packages");
	EXPECT_EQ(list.NewItem(2, YNT_Scalar).GetPath(), L"/Packages/2/"); // at the count: appends
	EXPECT_EQ(list.Count(), 3);
	// The list holds three items after the append, so index 4 would leave a gap at 3.
	EXPECT_THROW(list.NewItem(4, YNT_Scalar), LObj::CInternalError);
	EXPECT_THROW(list.NewItem(CYamlHelper()), LObj::CInternalError);
}

TEST(YamlHelperTests, InvalidValueAndParseErrorsNameFileAndPath)
{
	const CYamlHelper root = CYamlHelper::ParseString(L"size: big\n");
	// Caught by hand because the file name and the reason, parameters 0 and 2, are checked too;
	// expectCheck compares just the path.
	try {
		root.Item(L"size").ThrowInvalidValue();
		FAIL();
	} catch (const LObj::CCheckError& error) {
		EXPECT_TRUE(error.Is(ERR_COB_YAMLHELPER_PARSE_ERROR));
		EXPECT_EQ(error.Param(0), L"MSG_COB_YAMLHELPER_YAML_IN_MEMORY");
		EXPECT_EQ(error.Param(1), L"/size/");
		EXPECT_EQ(error.Param(2), L"MSG_COB_YAMLHELPER_INVALID_VALUE(big)");
	}
	// ThrowInvalidValue quotes the scalar's text in its reason, so on a mapping it raises the
	// scalar error instead. ThrowParseError gets its reason from the caller and works on a mapping
	// too.
	expectCheck([&] { root.ThrowInvalidValue(); }, ERR_COB_YAMLHELPER_SCALAR_EXPECTED, L"/");
	expectCheck([&] { root.ThrowParseError(L"why"); }, ERR_COB_YAMLHELPER_PARSE_ERROR, L"/");
	// A stray comma is a syntax error, not an endless stream of documents.
	EXPECT_THROW(CYamlHelper::ParseString(L"[a],\n"), LObj::CCheckError);
}

TEST(YamlHelperTests, BuildEmitAndParseAgain)
{
	const CYamlHelper root = CYamlHelper::NewRoot(YNT_Mapping);
	root.NewItem(L"name", YNT_Scalar).set(L"Grüße");
	const CYamlHelper list = root.NewItem(L"list", YNT_Sequence);
	list.NewItem(YNT_Scalar).set(L"b");
	// Index 0 inserts before "b", which makes the list a, b.
	list.NewItem(0, YNT_Scalar).set(L"a");
	// The list is copied as it is now, with two items. The item added to the original afterwards
	// must not show up in the copy: 3 items against 2 below.
	root.NewItem(L"copy", list);
	list.NewItem(YNT_Scalar).set(L"only in the original");

	// EmitString gives UTF-8 while ParseString takes Unicode text, hence the conversion; the
	// non-ASCII name would come back changed if either side used another encoding.
	const CYamlHelper again = CYamlHelper::ParseString(LObj::UnicodeFromUtf8(root.EmitString()));
	LObj::CArray<CUnicodeString> keys;
	again.GetKeys(keys);
	// Keys keep the order in which they were added. The extra parentheses stop the macro from
	// splitting its arguments at the commas of the braces.
	EXPECT_EQ(keys, (LObj::CArray<CUnicodeString>{L"name", L"list", L"copy"}));
	EXPECT_EQ(again.Item(L"name").get(), L"Grüße");
	EXPECT_EQ(again.Item(L"list").Count(), 3);
	EXPECT_EQ(again.Item(L"list").Item(0).get(), L"a");
	EXPECT_EQ(again.Item(L"copy").Count(), 2);
}

TEST_F(CYamlFiles, RelativeIncludeResolvesFromTheIncludingFolder)
{
	// "deeper.yaml" is named without its folder, so it is found just when the name is resolved
	// from sub/, where package.yaml lies, and not from the folder of main.yaml.
	files.Write("sub/package.yaml", "Name: inner\nMore: !include deeper.yaml\n");
	files.Write("sub/deeper.yaml", "--- 1\n--- 2\n");
	const CUnicodeString main = files.Write("main.yaml", "Packages:\n  - !include sub/package.yaml\n");

	const CYamlHelper root = CYamlHelper::ParseFile(main);
	const CYamlHelper package = root.Item(L"Packages").Item(0);
	// Crossing an include adds "@", the including file and "->" to the path, after which the path
	// starts again at the root of the included file. GetFileName, in contrast, names the included
	// file.
	EXPECT_EQ(package.GetPath(), L"/Packages/0/@" + main + L"->/");
	EXPECT_EQ(package.Item(L"Name").get(), L"inner");
	EXPECT_EQ(package.Item(L"Name").GetPath(), L"/Packages/0/@" + main + L"->/Name/");
	EXPECT_EQ(package.Item(L"More").Count(), 2); // two documents read as a sequence
	EXPECT_EQ(package.GetFileName(), files.Path("sub/package.yaml"));

	// A deep copy of a mapping that holds an include keeps the plain file name.
	const CYamlHelper copy = CYamlHelper::NewRoot(YNT_Sequence)
	                             .NewItem(CYamlHelper::ParseString(L"inc: !include sub/package.yaml\n"));
	EXPECT_EQ(copy.Item(L"inc").get(), L"sub/package.yaml");
}

TEST_F(CYamlFiles, BadIncludes)
{
	// The tag stands on a mapping where a file name is needed. The path already ends behind the
	// include step, "->/".
	const CUnicodeString mapping = files.Write("mapping.yaml", "a: !include {x: 1}\n");
	expectCheck([&] { CYamlHelper::ParseFile(mapping).Item(L"a"); }, ERR_COB_YAMLHELPER_SCALAR_EXPECTED,
	            L"/a/@" + mapping + L"->/");

	const CUnicodeString self = files.Write("self.yaml", "!include self.yaml\n");
	EXPECT_THROW(
	    {
		    try {
			    // The include is the root of the document, so parsing alone runs into the cycle.
			    // The handler checks the error and rethrows it, since EXPECT_THROW fails when
			    // nothing leaves the block.
			    CYamlHelper::ParseFile(self);
		    } catch (const LObj::CCheckError& error) {
			    EXPECT_TRUE(error.Is(ERR_COB_YAMLHELPER_PARSE_ERROR));
			    EXPECT_EQ(error.Param(0), self);
			    throw;
		    }
	    },
	    LObj::CCheckError);

	// Two files that include each other can still be parsed, because an include below a key is
	// entered when the walk reaches it.
	files.Write("ping.yaml", "next: !include pong.yaml\n");
	const CUnicodeString pong = files.Write("pong.yaml", "next: !include ping.yaml\n");
	// Walking into ping, then pong again is fine; entering ping's include a second time is the cycle.
	const CYamlHelper walk = CYamlHelper::ParseFile(pong).Item(L"next").Item(L"next");
	EXPECT_THROW(walk.Item(L"next"), LObj::CCheckError);

	const CUnicodeString missing = files.Write("missing.yaml", "a: !include nowhere.yaml\n");
	// An included file that does not exist surfaces as the file error itself, not as a check error
	// with a path.
	EXPECT_THROW(CYamlHelper::ParseFile(missing).Item(L"a"), LObj::CFileException);

	const CUnicodeString broken = files.Write("broken.yaml", "a: [1,\n");
	try {
		CYamlHelper::ParseFile(broken);
		FAIL();
	} catch (const LObj::CCheckError& error) {
		// Broken syntax keeps the parser's own error id, with the file as its first parameter.
		EXPECT_TRUE(error.Is(LumoFormats::ERR_LUMOFORMATS_YAML_SYNTAX));
		EXPECT_EQ(error.Param(0), broken);
	}
}
