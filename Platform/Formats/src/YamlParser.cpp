/*
 * Parses YAML text by letting yaml-cpp send events to a builder that assembles the node tree. The
 * events pass through a guard that stops endless repetition, and after each document the finished
 * root is moved into the parser's list. Text containing quotes is then parsed a second time, with
 * the events ignored, to find scalars left open. Errors thrown by yaml-cpp in either pass are
 * turned into the library's own syntax error in parseString.
 */
#include <LumoFormats/YamlParser.h>

#include <LObj/FileSystem.h>
#include <LObj/Format.h>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace LumoFormats {

const LObj::CError ERR_LUMOFORMATS_YAML_SYNTAX("ERR_LUMOFORMATS_YAML_SYNTAX", "not valid YAML");

namespace {

// Callers rely on this not returning: OnAlias dereferences its search result right after the check
// that calls it.
[[noreturn]] void raiseSyntaxError(const LObj::CUnicodeString& fileName, int line,
                                   const std::string& description)
{
	LObj::GenerateCheck(ERR_LUMOFORMATS_YAML_SYNTAX, fileName, LObj::UnicodeStr(line),
	                    LObj::UnicodeFromUtf8(description));
}

// "?" (plain, no tag) and "!" (quoted, no tag) are yaml-cpp's marks of an untagged node.
LObj::CUnicodeString tagText(const std::string& tag)
{
	return tag == "?" || tag == "!" ? LObj::CUnicodeString() : LObj::UnicodeFromUtf8(tag);
}

// Builds the tree from the parser's events, one document at a time.
class CTreeBuilder : public YAML::EventHandler
{
public:
	explicit CTreeBuilder(const LObj::CUnicodeString& fileName) : fileName(fileName) {}

	// Moves the root out, so it has to be called once per document, before the next document start
	// releases it.
	LObj::CPtr<IYamlBaseNode> TakeRoot() { return std::move(root); }

	void OnDocumentStart(const YAML::Mark&) override
	{
		root.Release();
		open.clear();
		// Anchors are valid within one document only, and yaml-cpp numbers them afresh in each, so
		// old entries would match the wrong nodes.
		anchors.clear();
	}
	void OnDocumentEnd() override {}

	void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override
	{
		// An empty value carries no tag and becomes a scalar with empty text.
		add(mark, newNode<CYamlScalarNode>(mark, {}), anchor);
	}
	void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override
	{
		const auto found = anchors.find(anchor);
		if (found == anchors.end()) {
			raiseSyntaxError(fileName, mark.line + 1, "unknown alias");
		}
		// An alias inside the collection it names would make a node that contains itself.
		for (const COpenNode& enclosing : open) {
			if (enclosing.Node == found->second) {
				raiseSyntaxError(fileName, mark.line + 1, "alias to an enclosing collection");
			}
		}
		// The shared node keeps the tag and line of the place where it was defined. It is
		// registered already, so no anchor is passed.
		add(mark, found->second, YAML::NullAnchor);
	}
	void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
	              const std::string& value) override
	{
		LObj::CPtr<CYamlScalarNode> node = newNode<CYamlScalarNode>(mark, tag);
		node->SetValue(LObj::UnicodeFromUtf8(value));
		add(mark, node.Ptr(), anchor);
	}
	void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
	                     YAML::EmitterStyle::value) override
	{
		LObj::CPtr<CYamlSequenceNode> node = newNode<CYamlSequenceNode>(mark, tag);
		// The node is attached to its parent before it is opened; the other way round it would
		// become its own parent. Its anchor is registered here too, so in "&a [*a]" the alias
		// finds the still open sequence and is refused.
		add(mark, node.Ptr(), anchor);
		open.push_back({node.Ptr(), {}, false});
	}
	void OnSequenceEnd() override { open.pop_back(); }
	void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
	                YAML::EmitterStyle::value) override
	{
		LObj::CPtr<CYamlMappingNode> node = newNode<CYamlMappingNode>(mark, tag);
		add(mark, node.Ptr(), anchor);
		// A mapping starts out waiting for a key.
		open.push_back({node.Ptr(), {}, true});
	}
	void OnMapEnd() override { open.pop_back(); }

private:
	// A collection being filled; a mapping alternates between expecting a key and its value.
	struct COpenNode
	{
		LObj::CPtr<IYamlBaseNode> Node;
		// Holds the pending key; meaningful only while ExpectsKey is false.
		LObj::CUnicodeString Key;
		bool ExpectsKey;
	};

	const LObj::CUnicodeString fileName;
	LObj::CPtr<IYamlBaseNode> root;
	// The collections around the current event, outermost first; new nodes go into the last one.
	std::vector<COpenNode> open;
	std::map<YAML::anchor_t, LObj::CPtr<IYamlBaseNode>> anchors;

	template <class T> LObj::CPtr<T> newNode(const YAML::Mark& mark, const std::string& tag)
	{
		LObj::CPtr<T> node = new T;
		node->SetTag(tagText(tag));
		// yaml-cpp counts lines from 0, the nodes from 1.
		node->SetSource(fileName, mark.line + 1);
		return node;
	}

	void add(const YAML::Mark& mark, LObj::CPtr<IYamlBaseNode> node, YAML::anchor_t anchor)
	{
		if (anchor != YAML::NullAnchor) {
			// Done before the node's place is decided, so an anchor on a mapping key works as
			// well: in "&k a: *k" the value is the scalar "a".
			anchors[anchor] = node;
		}
		if (open.empty()) {
			// With no collection open, the node is the document's root.
			root = std::move(node);
			return;
		}
		COpenNode& parent = open.back();
		if (parent.Node->GetNodeType() == YNT_Sequence) {
			static_cast<CYamlSequenceNode*>(parent.Node.Ptr())->AddItem(std::move(node));
			return;
		}
		if (parent.ExpectsKey) {
			LObj::CPtr<CYamlScalarNode> key = node->AsScalarNode();
			if (key == nullptr) {
				raiseSyntaxError(fileName, mark.line + 1, "a mapping key must be a scalar");
			}
			// Only the key's text is kept; its tag and source line are dropped. For "{a: 1}" the
			// first scalar is stored here as "a", and the second is appended under it, after which
			// a key is expected again.
			parent.Key = key->GetValue();
			parent.ExpectsKey = false;
			return;
		}
		// Appending rather than replacing keeps repeated keys as separate pairs.
		static_cast<CYamlMappingNode*>(parent.Node.Ptr())->AppendElement(parent.Key, std::move(node));
		parent.ExpectsKey = true;
	}
};

// Accepts every event: for a pass that only looks for syntax errors.
class CIgnoringHandler : public YAML::EventHandler
{
public:
	void OnDocumentStart(const YAML::Mark&) override {}
	void OnDocumentEnd() override {}
	void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
	void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
	void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
	void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
	                     YAML::EmitterStyle::value) override
	{
	}
	void OnSequenceEnd() override {}
	void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override
	{
	}
	void OnMapEnd() override {}
};

// yaml-cpp leaves a token that cannot begin a node (a stray ',') where it is and starts the next
// document at it again, without end. A document that begins where the previous one began is that
// token: a syntax error.
class CProgressGuard : public YAML::EventHandler
{
public:
	explicit CProgressGuard(YAML::EventHandler& target) : target(target) {}

	void OnDocumentStart(const YAML::Mark& mark) override
	{
		// Positions start at 0, so the initial -1 lets the first document through. If a token at
		// position 0 is not consumed, the second start is at 0 again and the exception ends the
		// loop in handleAllDocuments.
		if (mark.pos == lastStart) {
			throw YAML::ParserException(mark, "unexpected character that begins no node");
		}
		lastStart = mark.pos;
		target.OnDocumentStart(mark);
	}
	void OnDocumentEnd() override { target.OnDocumentEnd(); }
	void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { target.OnNull(mark, anchor); }
	void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override { target.OnAlias(mark, anchor); }
	void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
	              const std::string& value) override
	{
		target.OnScalar(mark, tag, anchor, value);
	}
	void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
	                     YAML::EmitterStyle::value style) override
	{
		target.OnSequenceStart(mark, tag, anchor, style);
	}
	void OnSequenceEnd() override { target.OnSequenceEnd(); }
	void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
	                YAML::EmitterStyle::value style) override
	{
		target.OnMapStart(mark, tag, anchor, style);
	}
	void OnMapEnd() override { target.OnMapEnd(); }

private:
	// Held by reference, so the target must outlive the guard.
	YAML::EventHandler& target;
	int lastStart = -1;
};

void handleAllDocuments(const std::string& text, YAML::EventHandler& handler,
                        const std::function<void()>& onDocument)
{
	std::istringstream stream(text);
	YAML::Parser parser(stream);
	// A new guard for each pass, since the second pass starts again at position 0.
	CProgressGuard guard(handler);
	while (parser.HandleNextDocument(guard)) {
		// Runs between two documents, while the handler still holds the result of the one just
		// finished.
		onDocument();
	}
}

// yaml-cpp takes a quoted scalar that is still open at the end of the stream, after a line break, as
// ended there. A document end mark after the text makes such a scalar an error.
void rejectUnterminatedQuotes(const std::string& text)
{
	// Without a quote character there is nothing to check and the second parse is saved. An
	// apostrophe in plain text such as "don't" only costs the extra pass.
	if (text.find_first_of("\"'") == std::string::npos) {
		return;
	}
	CIgnoringHandler ignore;
	// The end mark counts only at the start of a line, hence the added line break: "a: 'x" becomes
	// "a: 'x", a break and "...".
	handleAllDocuments(text + (text.empty() || text.back() == '\n' ? "" : "\n") + "...\n", ignore, [] {});
}

} // namespace

void CYamlParser::ParseFile(const LObj::CUnicodeString& name, int codePage)
{
	// Set before parsing because nodes and errors take the name from this field; it also stays in
	// force for later calls of parseString.
	fileName = name;
	parseString(LObj::Utf8FromUnicode(LObj::ReadText(name, codePage)));
}

void CYamlParser::parseString(const LObj::CString& text)
{
	// Each call replaces the roots of the one before.
	roots.DeleteAll();
	CTreeBuilder builder(fileName);
	try {
		handleAllDocuments(text, builder, [&] { roots.Add(builder.TakeRoot()); });
		// Comes second, so errors that the unchanged text already shows are reported from that
		// text.
		rejectUnterminatedQuotes(text);
	} catch (const YAML::Exception& error) {
		raiseSyntaxError(fileName, error.mark.is_null() ? 0 : error.mark.line + 1, error.msg);
	}
}

} // namespace LumoFormats
