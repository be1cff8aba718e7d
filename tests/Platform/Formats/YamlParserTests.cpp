/*
 * Checks the YAML parser and emitter: the tree that a text gives, the errors for malformed texts,
 * and the round trip from text to tree to text and back. Most tests parse through parsed, which
 * gives the text a file name, so that nodes and errors can be checked for their place. The round
 * trip compares trees with equalTrees, because the emitted text may differ from the source in
 * layout and quoting. The last test sends mutated texts through parser and emitter and allows one
 * kind of error.
 */
#include <LumoFormats/YamlEmitter.h>
#include <LumoFormats/YamlParser.h>

#include <MutationFuzzer.h>

#include <gtest/gtest.h>

using namespace LumoFormats;
using LObj::CPtr;

namespace {

CYamlParser parsed(const char* text)
{
	CYamlParser parser;
	// Set before parsing, since a syntax error raised by parseString already carries the name.
	parser.SetFileName(L"memory.yaml");
	parser.parseString(text);
	return parser;
}

// Structural equality: kinds, tags, texts, keys in order.
bool equalTrees(const IYamlBaseNode& a, const IYamlBaseNode& b)
{
	// Once the types agree, the casts below suit both nodes. Source lines are left out of the
	// comparison, as emitting may move a node to another line.
	if (a.GetNodeType() != b.GetNodeType() || a.GetTag() != b.GetTag()) {
		return false;
	}
	switch (a.GetNodeType()) {
	case YNT_Scalar:
		return a.AsScalarNode()->GetValue() == b.AsScalarNode()->GetValue();
	case YNT_Sequence: {
		const auto x = a.AsSequenceNode();
		const auto y = b.AsSequenceNode();
		if (x->GetItemCount() != y->GetItemCount()) {
			return false;
		}
		for (int i = 0; i < x->GetItemCount(); i++) {
			if (!equalTrees(*x->GetItem(i), *y->GetItem(i))) {
				return false;
			}
		}
		return true;
	}
	case YNT_Mapping: {
		const auto x = a.AsMappingNode();
		const auto y = b.AsMappingNode();
		if (x->GetChildCount() != y->GetChildCount()) {
			return false;
		}
		for (int i = 0; i < x->GetChildCount(); i++) {
			// Keys are compared by position, so the same pairs in another order count as
			// different.
			if (x->GetKey(i) != y->GetKey(i) || !equalTrees(*x->GetChild(i), *y->GetChild(i))) {
				return false;
			}
		}
		return true;
	}
	}
	return false;
}

} // namespace

TEST(YamlParserTests, TreeKeepsOrderTagsAndSourcePlaces)
{
	const CYamlParser parser = parsed("z: 1\na: !include other.yaml\nm:\n  - x\n  - 'y'\nempty:\n");
	ASSERT_EQ(parser.RootNodeCount(), 1);
	const CPtr<CYamlMappingNode> root = parser.RootNode(0)->AsMappingNode();
	ASSERT_NE(root, nullptr);
	ASSERT_EQ(root->GetChildCount(), 4);
	EXPECT_EQ(root->GetKey(0), L"z");
	EXPECT_EQ(root->GetKey(1), L"a");
	EXPECT_EQ(root->GetChild(1)->GetTag(), L"!include");
	EXPECT_EQ(root->GetChild(1)->AsScalarNode()->GetValue(), L"other.yaml");
	EXPECT_EQ(root->GetChild(0)->GetTag(), L"");
	EXPECT_EQ(root->GetChild(2)->GetSourceLineNumber(), 4);
	EXPECT_EQ(root->GetChild(2)->GetSourceFileName(), L"memory.yaml");
	EXPECT_EQ(root->GetChild(2)->AsSequenceNode()->GetItemCount(), 2);
	// A key without a value gets a scalar with empty text, not a null child.
	EXPECT_EQ(root->GetChild(3)->AsScalarNode()->GetValue(), L"");
	// A cast to the wrong kind gives null instead of raising an error.
	EXPECT_EQ(root->GetChild(2)->AsScalarNode(), nullptr);
}

TEST(YamlParserTests, StreamsAndAliases)
{
	EXPECT_EQ(parsed("").RootNodeCount(), 0);
	EXPECT_EQ(parsed("--- a\n--- b\n").RootNodeCount(), 2);
	const CYamlParser parser = parsed("base: &b {k: v}\ncopy: *b\n");
	const CPtr<CYamlMappingNode> root = parser.RootNode(0)->AsMappingNode();
	// An alias is no copy: both keys hold the very same node.
	EXPECT_EQ(root->GetChild(0), root->GetChild(1));
	// A repeated key is kept; the first one is found.
	const CPtr<CYamlMappingNode> twice = parsed("k: 1\nk: 2\n").RootNode(0)->AsMappingNode();
	EXPECT_EQ(twice->GetChildCount(), 2);
	EXPECT_EQ(twice->FindChild(L"k")->AsScalarNode()->GetValue(), L"1");
}

TEST(YamlParserTests, MalformedInputRaisesSyntaxErrorWithPlace)
{
	const char* cases[] = {
	    "key: \"unterminated\n",
	    "a:\n  b: 1\n c: 2\n",
	    "a:\n\t- tab\n",
	    "\x01\x02\xff\xfe garbage: [\n",
	    "[1, 2\n",
	    "? [complex]\n: key\n",
	    "*unknown\n",
	    // A stray comma begins no node.
	    ",",
	    "- a\n,\n",
	    "[a],\n",
	    ", a",
	    // An alias inside the collection it names.
	    "&a [*a]\n",
	    "&a {k: *a}\n",
	    "&a {k: [x, *a]}\n",
	};
	// Each text must raise the syntax error with the file name as its first parameter and some
	// text as its second. Any other exception escapes the catch and fails the test.
	for (const char* text : cases) {
		SCOPED_TRACE(text);
		try {
			parsed(text);
			ADD_FAILURE() << "no error";
		} catch (const LObj::CCheckError& error) {
			EXPECT_TRUE(error.Is(ERR_LUMOFORMATS_YAML_SYNTAX));
			EXPECT_EQ(error.Param(0), L"memory.yaml");
			EXPECT_FALSE(error.Param(1).IsEmpty());
		}
	}
}

TEST(YamlParserTests, EmitAndParseAgainGivesEqualTree)
{
	// The values are chosen to be hard to write back: "~", 'true' and "" depend on their quotes in
	// YAML, the escaped \n becomes a real line break inside a scalar, and the last character needs
	// more than 16 bits.
	const char* text = "name: \"~\"\nlist: [a, 'true', \"\", \"multi\\nline\"]\nnested: {x: {y: z}}\n"
	                   "inc: !include some/file.yaml\nunicode: \"Grüße \\U0001F600\"\n";
	const CYamlParser first = parsed(text);
	const LObj::CString emitted =
	    CYamlEmitter().EmitToString({CPtr<const IYamlBaseNode>(first.RootNode(0).Ptr())});
	// The emitted text is parsed under the same file name, so a syntax error in it would name
	// memory.yaml too.
	const CYamlParser second = parsed(emitted.c_str());
	ASSERT_EQ(second.RootNodeCount(), 1);
	EXPECT_TRUE(equalTrees(*first.RootNode(0), *second.RootNode(0))) << emitted;
	EXPECT_NE(emitted.find("Grüße"), std::string::npos) << "emits UTF-8 as it is";

	// A tag that is no local tag name goes out verbatim and comes back the same.
	const CYamlParser tagged = parsed("!a!b x\n");
	ASSERT_EQ(tagged.RootNode(0)->GetTag(), L"!a!b");
	const LObj::CString taggedText =
	    CYamlEmitter().EmitToString({CPtr<const IYamlBaseNode>(tagged.RootNode(0).Ptr())});
	EXPECT_EQ(parsed(taggedText.c_str()).RootNode(0)->GetTag(), L"!a!b") << taggedText;

	// Several documents make several documents again.
	const CYamlParser stream = parsed("--- 1\n--- [2]\n");
	// Two roots are passed in stream order; the emitter has to separate them, or they would not
	// read back as two documents.
	const LObj::CString twice =
	    CYamlEmitter().EmitToString({CPtr<const IYamlBaseNode>(stream.RootNode(0).Ptr()),
	                                 CPtr<const IYamlBaseNode>(stream.RootNode(1).Ptr())});
	EXPECT_EQ(parsed(twice.c_str()).RootNodeCount(), 2);
}

TEST(YamlParserTests, MutatedTextsRaiseOnlyTheSyntaxError)
{
	// Between them the samples use tags, anchors and aliases, several documents, an explicit key,
	// and literal and folded blocks, so that mutations reach these parts of the grammar.
	const std::vector<std::string> samples = {
	    "Packages: [a, b]\nname: value\ninc: !include sub/package.yaml\n",
	    "--- &b {k: v, list: [1, 'two', \"th\\u00e9\"]}\n--- [*b, {x: {y: z}}]\n",
	    "a:\n  - x\n  - ? k\n    : v\n  - |\n    block\n    text\nb: >-\n  folded\n",
	};
	TestSupport::ExpectOnlyNamedErrors(samples, 2500,
	                                   [](const std::string& text) {
		                                   // A new parser for each text, so nothing carries over
		                                   // from the one before.
		                                   CYamlParser parser;
		                                   parser.SetFileName(L"mutated.yaml");
		                                   parser.parseString(LObj::CString(text));
		                                   // Whatever was read can be written, and what is written reads
		                                   // again.
		                                   CYamlDocuments documents;
		                                   // A text may hold no document or several; all the roots
		                                   // go out together.
		                                   for (int i = 0; i < parser.RootNodeCount(); i++) {
			                                   documents.Add(
			                                       CPtr<const IYamlBaseNode>(parser.RootNode(i).Ptr()));
		                                   }
		                                   CYamlParser again;
		                                   again.parseString(CYamlEmitter().EmitToString(documents));
	                                   },
	                                   {&ERR_LUMOFORMATS_YAML_SYNTAX});
}
