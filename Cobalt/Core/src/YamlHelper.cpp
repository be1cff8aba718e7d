/*
 * Gives callers a cursor over a YAML tree: each helper holds a node, the name of the file it came
 * from and a textual path such as "/a/0/". Stepping to a child goes through childHelper and the
 * constructor, which replaces an include node by the content of the file it names. A missing value
 * is a helper with a null node: further reading steps stay missing, while get, set and NewItem
 * raise an error on it. Helpers share the nodes, so a change made through one is seen by others on
 * the same node. Errors found here leave through raise, which adds file name and path.
 */
#include <Cobalt.YamlHelper.h>

#include <LumoFormats/YamlEmitter.h>
#include <LumoFormats/YamlParser.h>

#include <LObj/FileSystem.h>
#include <LObj/Format.h>

namespace Cobalt {

using LObj::CPtr;
using LObj::CUnicodeString;
using namespace LumoFormats;

const LObj::CError ERR_COB_YAMLHELPER_SCALAR_EXPECTED("ERR_COB_YAMLHELPER_SCALAR_EXPECTED",
                                                      "a YAML value where a single value is expected");
const LObj::CError ERR_COB_YAMLHELPER_SEQUENCE_EXPECTED("ERR_COB_YAMLHELPER_SEQUENCE_EXPECTED",
                                                        "a YAML value where a list is expected");
const LObj::CError ERR_COB_YAMLHELPER_MAPPING_EXPECTED("ERR_COB_YAMLHELPER_MAPPING_EXPECTED",
                                                       "a YAML value where a mapping is expected");
// Raised when set or NewItem is called on a missing value, which has no node to hold the change.
const LObj::CError ERR_COB_YAMLHELPER_VIRTUAL_READONLY("ERR_COB_YAMLHELPER_VIRTUAL_READONLY",
                                                       "a change to a YAML node that cannot be changed");
const LObj::CError ERR_COB_YAMLHELPER_PARSE_ERROR("ERR_COB_YAMLHELPER_PARSE_ERROR",
                                                  "a YAML text that cannot be read");
// Unlike the errors above, these two only supply texts here, through messageText: the detail of
// ThrowInvalidValue and the file name shown for trees without a file.
const LObj::CError MSG_COB_YAMLHELPER_INVALID_VALUE("MSG_COB_YAMLHELPER_INVALID_VALUE");
const LObj::CError MSG_COB_YAMLHELPER_YAML_IN_MEMORY("MSG_COB_YAMLHELPER_YAML_IN_MEMORY");

namespace {

CUnicodeString messageText(const LObj::CError& id, const CUnicodeString& param = {})
{
	return LObj::CMessage{id.MessageId(), {param, {}, {}}}.Text();
}

CUnicodeString inMemoryFileName()
{
	return messageText(MSG_COB_YAMLHELPER_YAML_IN_MEMORY);
}

// What a parsed stream stands for: nothing, its only document, or the sequence of its documents.
CPtr<IYamlBaseNode> streamContent(const CYamlParser& parser)
{
	if (parser.RootNodeCount() <= 1) {
		return parser.RootNodeCount() == 0 ? nullptr : parser.RootNode(0);
	}
	CPtr<CYamlSequenceNode> documents = new CYamlSequenceNode;
	for (int i = 0; i < parser.RootNodeCount(); i++) {
		documents->AddItem(parser.RootNode(i));
	}
	return documents.Ptr();
}

CPtr<IYamlBaseNode> parseFileContent(const CUnicodeString& fileName)
{
	CYamlParser parser;
	parser.ParseFile(fileName, 0);
	return streamContent(parser);
}

CPtr<IYamlBaseNode> newNode(TYamlNodeType type)
{
	switch (type) {
	case YNT_Scalar:
		return new CYamlScalarNode;
	case YNT_Sequence:
		return new CYamlSequenceNode;
	case YNT_Mapping:
		return new CYamlMappingNode;
	}
	// Reached only for a type value outside the three cases.
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

// A copy without tags and source places.
CPtr<IYamlBaseNode> deepCopy(const IYamlBaseNode& source)
{
	switch (source.GetNodeType()) {
	case YNT_Scalar:
		return new CYamlScalarNode(source.AsScalarNode()->GetValue());
	case YNT_Sequence: {
		const CPtr<CYamlSequenceNode> from = source.AsSequenceNode();
		CPtr<CYamlSequenceNode> copy = new CYamlSequenceNode;
		for (int i = 0; i < from->GetItemCount(); i++) {
			// The recursion builds fresh nodes all the way down, so a later set on the copy leaves
			// the source as it was.
			copy->AddItem(deepCopy(*from->GetItem(i)));
		}
		return copy.Ptr();
	}
	case YNT_Mapping: {
		const CPtr<CYamlMappingNode> from = source.AsMappingNode();
		CPtr<CYamlMappingNode> copy = new CYamlMappingNode;
		for (int i = 0; i < from->GetChildCount(); i++) {
			copy->AddElement(from->GetKey(i), deepCopy(*from->GetChild(i)));
		}
		return copy.Ptr();
	}
	}
	LObj::GenerateInternalError(__FILE__, __LINE__);
}

} // namespace

CYamlHelper::CYamlHelper() : path(L"/") {}

// Because the includes are followed here, no finished helper stands on an include node. Each
// helper built on one parses the file again and so has a tree of its own.
CYamlHelper::CYamlHelper(IYamlBaseNode* node, const CUnicodeString& fileName, const CUnicodeString& path)
    : node(node), fileName(fileName), path(path)
{
	followIncludes();
}

void CYamlHelper::followIncludes()
{
	// A loop, since the root of an included file may itself be an include. An empty file gives a
	// null node, which ends it.
	while (node != nullptr && node->GetTag() == L"!include") {
		const CUnicodeString step = L"@" + fileName + L"->/";
		// Having passed through this file's include before means the files include each other.
		const bool circular = path.Find(step) != LObj::NotFound;
		path += step;
		const CPtr<CYamlScalarNode> include = node->AsScalarNode();
		if (include == nullptr) {
			raise(ERR_COB_YAMLHELPER_SCALAR_EXPECTED);
		}
		if (circular) {
			raise(ERR_COB_YAMLHELPER_PARSE_ERROR, L"circular include of " + include->GetValue());
		}
		// The name is resolved against the folder of the including file, so fileName must still
		// hold that file up to here.
		fileName =
		    LObj::FileSystem::CombinePath(LObj::FileSystem::GetDrivePath(fileName), include->GetValue());
		node = parseFileContent(fileName);
	}
}

CYamlHelper CYamlHelper::ParseFile(const CUnicodeString& fileName)
{
	return CYamlHelper(parseFileContent(fileName).Ptr(), fileName, L"/");
}

CYamlHelper CYamlHelper::ParseString(const CUnicodeString& text)
{
	CYamlParser parser;
	parser.SetFileName(CUnicodeString());
	LObj::CString utf8;
	// Text that holds no Unicode scalar value cannot be YAML.
	if (!LObj::CString::CreateFromUnicodeString(65001, text, utf8)) {
		// A static method has no helper of its own, so a temporary one supplies the file name and
		// root path for the error.
		CYamlHelper(nullptr, inMemoryFileName(), L"/").ThrowParseError(L"text is not valid Unicode");
	}
	parser.parseString(utf8);
	return CYamlHelper(streamContent(parser).Ptr(), inMemoryFileName(), L"/");
}

CYamlHelper CYamlHelper::NewRoot(TYamlNodeType type)
{
	return CYamlHelper(newNode(type).Ptr(), inMemoryFileName(), L"/");
}

CUnicodeString CYamlHelper::GetName() const
{
	// Relies on childHelper and followIncludes ending every path with a slash: "/a/b/" is cut to
	// "/a/b", and the name is "b".
	LOBJ_CHECK(!path.IsEmpty() && path.back() == L'/');
	const CUnicodeString withoutSlash = path.Left(path.Length() - 1);
	return withoutSlash.Mid(withoutSlash.ReverseFind(L'/') + 1);
}

CYamlHelper CYamlHelper::childHelper(IYamlBaseNode* child, const CUnicodeString& component) const
{
	return CYamlHelper(child, fileName, path + component + L"/");
}

void CYamlHelper::GetKeys(LObj::CArray<CUnicodeString>& keys) const
{
	keys.DeleteAll();
	if (node == nullptr) {
		return;
	}
	const CPtr<CYamlMappingNode> mapping = node->AsMappingNode();
	if (mapping == nullptr) {
		raise(ERR_COB_YAMLHELPER_MAPPING_EXPECTED);
	}
	for (int i = 0; i < mapping->GetChildCount(); i++) {
		keys.Add(mapping->GetKey(i));
	}
}

CYamlHelper CYamlHelper::Item(const CUnicodeString& key) const
{
	if (node == nullptr) {
		// The path grows even without a node, so that get on a missing "/a/b/" reports the full
		// place.
		return childHelper(nullptr, key);
	}
	const CPtr<CYamlMappingNode> mapping = node->AsMappingNode();
	if (mapping == nullptr) {
		raise(ERR_COB_YAMLHELPER_MAPPING_EXPECTED);
	}
	return childHelper(mapping->FindChild(key).Ptr(), key);
}

int CYamlHelper::Count() const
{
	if (node == nullptr) {
		return 0;
	}
	const CPtr<CYamlSequenceNode> sequence = node->AsSequenceNode();
	// A node that is no sequence counts as a list of one, matching Item(0), which returns the
	// helper itself. A loop up to Count thus reads "5" and "[5]" alike.
	return sequence != nullptr ? sequence->GetItemCount() : 1;
}

CYamlHelper CYamlHelper::Item(int index) const
{
	LOBJ_CHECK(index >= 0);
	const CUnicodeString component = LObj::UnicodeStr(index);
	if (node == nullptr) {
		return childHelper(nullptr, component);
	}
	const CPtr<CYamlSequenceNode> sequence = node->AsSequenceNode();
	if (sequence != nullptr) {
		// An index past the end gives a missing value, not an error.
		return childHelper(index < sequence->GetItemCount() ? sequence->GetItem(index).Ptr() : nullptr,
		                   component);
	}
	return index == 0 ? *this : childHelper(nullptr, component);
}

CUnicodeString CYamlHelper::get() const
{
	const CPtr<CYamlScalarNode> scalar = node != nullptr ? node->AsScalarNode() : nullptr;
	if (scalar == nullptr) {
		raise(ERR_COB_YAMLHELPER_SCALAR_EXPECTED);
	}
	return scalar->GetValue();
}

void CYamlHelper::set(const CUnicodeString& value) const
{
	if (node == nullptr) {
		raise(ERR_COB_YAMLHELPER_VIRTUAL_READONLY);
	}
	const CPtr<CYamlScalarNode> scalar = node->AsScalarNode();
	if (scalar == nullptr) {
		raise(ERR_COB_YAMLHELPER_SCALAR_EXPECTED);
	}
	scalar->SetValue(value);
}

CPtr<CYamlMappingNode> CYamlHelper::mappingToAddTo(const CUnicodeString& key) const
{
	if (node == nullptr) {
		raise(ERR_COB_YAMLHELPER_VIRTUAL_READONLY);
	}
	CPtr<CYamlMappingNode> mapping = node->AsMappingNode();
	if (mapping == nullptr) {
		raise(ERR_COB_YAMLHELPER_MAPPING_EXPECTED);
	}
	// A key can be added only once; existing entries are not replaced.
	LOBJ_CHECK(mapping->FindChild(key) == nullptr);
	return mapping;
}

CPtr<CYamlSequenceNode> CYamlHelper::sequenceToAddTo(int index) const
{
	if (node == nullptr) {
		raise(ERR_COB_YAMLHELPER_VIRTUAL_READONLY);
	}
	CPtr<CYamlSequenceNode> sequence = node->AsSequenceNode();
	if (sequence == nullptr) {
		raise(ERR_COB_YAMLHELPER_SEQUENCE_EXPECTED);
	}
	// An index equal to the count is allowed and appends: with 3 items, 0 to 3 are valid.
	LOBJ_CHECK(index >= 0 && index <= sequence->GetItemCount());
	return sequence;
}

CYamlHelper CYamlHelper::addToMapping(const CUnicodeString& key, CPtr<IYamlBaseNode> item) const
{
	mappingToAddTo(key)->AddElement(key, item);
	return childHelper(item.Ptr(), key);
}

CYamlHelper CYamlHelper::addToSequence(int index, CPtr<IYamlBaseNode> item) const
{
	sequenceToAddTo(index)->InsertItem(index, item);
	return childHelper(item.Ptr(), LObj::UnicodeStr(index));
}

CYamlHelper CYamlHelper::NewItem(const CUnicodeString& key, TYamlNodeType type) const
{
	// Called for its checks alone, so that a wrong target is reported before anything is created.
	mappingToAddTo(key);
	return addToMapping(key, newNode(type));
}

CYamlHelper CYamlHelper::NewItem(const CUnicodeString& key, const CYamlHelper& source) const
{
	mappingToAddTo(key);
	LOBJ_CHECK(!source.IsEmpty());
	// The copy is complete before it is inserted, so a node can be added beneath itself without
	// making a cycle.
	return addToMapping(key, deepCopy(*source.node));
}

CYamlHelper CYamlHelper::NewItem(int index, TYamlNodeType type) const
{
	sequenceToAddTo(index);
	return addToSequence(index, newNode(type));
}

CYamlHelper CYamlHelper::NewItem(int index, const CYamlHelper& source) const
{
	sequenceToAddTo(index);
	LOBJ_CHECK(!source.IsEmpty());
	return addToSequence(index, deepCopy(*source.node));
}

CYamlHelper CYamlHelper::NewItem(TYamlNodeType type) const
{
	// Index 0 is valid for any sequence, even an empty one, so this call just checks the node and
	// yields the count, the index that appends.
	return NewItem(sequenceToAddTo(0)->GetItemCount(), type);
}

CYamlHelper CYamlHelper::NewItem(const CYamlHelper& source) const
{
	return NewItem(sequenceToAddTo(0)->GetItemCount(), source);
}

void CYamlHelper::EmitFile(const CUnicodeString& outputName) const
{
	LOBJ_CHECK(node != nullptr);
	// Writes this node and what lies below it as one document; several documents read from one
	// stream therefore come out as a single list.
	CYamlEmitter().EmitToFile({CPtr<const IYamlBaseNode>(node.Ptr())}, outputName, 65001);
}

LObj::CString CYamlHelper::EmitString() const
{
	LOBJ_CHECK(node != nullptr);
	return CYamlEmitter().EmitToString({CPtr<const IYamlBaseNode>(node.Ptr())});
}

void CYamlHelper::ThrowParseError(const CUnicodeString& text) const
{
	raise(ERR_COB_YAMLHELPER_PARSE_ERROR, text);
}

void CYamlHelper::ThrowParseError(const LObj::CMessage& message) const
{
	raise(ERR_COB_YAMLHELPER_PARSE_ERROR, message.Text());
}

void CYamlHelper::ThrowInvalidValue() const
{
	// get runs first, so on a missing value or a node that is no scalar the scalar error is raised
	// instead.
	raise(ERR_COB_YAMLHELPER_PARSE_ERROR, messageText(MSG_COB_YAMLHELPER_INVALID_VALUE, get()));
}

void CYamlHelper::raise(const LObj::CError& error, const CUnicodeString& text) const
{
	// After an include, fileName is the included file, while path still shows the way there from
	// the root.
	LObj::GenerateCheck(error, fileName, path, text);
}

} // namespace Cobalt
