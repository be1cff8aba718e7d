#pragma once
// CYamlHelper: one node of a YAML document tree, with the file it came from and its path inside the
// document ("/" for the root, "/Packages/0/" below it), so that every error names both. Helpers
// share nodes: a change made through one is seen through every helper of the tree. A key or index
// that is not there gives an empty helper (no keys, count 0), and a single node reads as a list of
// one. Nodes tagged "!include" are replaced by the content of the named file, relative to the
// including file's folder, whenever a helper is made for them; a file that includes itself, directly
// or through others, raises ERR_COB_YAMLHELPER_PARSE_ERROR.

#include <LumoFormats/YamlNodes.h>

#include <LObj/Array.h>
#include <LObj/Errors.h>
#include <LObj/Strings.h>

namespace Cobalt {

extern const LObj::CError ERR_COB_YAMLHELPER_SCALAR_EXPECTED;
extern const LObj::CError ERR_COB_YAMLHELPER_SEQUENCE_EXPECTED;
extern const LObj::CError ERR_COB_YAMLHELPER_MAPPING_EXPECTED;
extern const LObj::CError ERR_COB_YAMLHELPER_VIRTUAL_READONLY;
extern const LObj::CError ERR_COB_YAMLHELPER_PARSE_ERROR;
// Messages: the invalid-value text (parameter: the scalar's value), and the file name of documents
// that live in memory.
extern const LObj::CError MSG_COB_YAMLHELPER_INVALID_VALUE;
extern const LObj::CError MSG_COB_YAMLHELPER_YAML_IN_MEMORY;

class CYamlHelper
{
public:
	CYamlHelper();
	CYamlHelper(LumoFormats::IYamlBaseNode* node, const LObj::CUnicodeString& fileName,
	            const LObj::CUnicodeString& path);

	static CYamlHelper ParseFile(const LObj::CUnicodeString& fileName);
	static CYamlHelper ParseString(const LObj::CUnicodeString& text);
	static CYamlHelper NewRoot(LumoFormats::TYamlNodeType type);

	bool IsEmpty() const { return node == nullptr; }
	const LObj::CUnicodeString& GetFileName() const { return fileName; }
	const LObj::CUnicodeString& GetPath() const { return path; }
	// The last component of the path; empty for the root.
	LObj::CUnicodeString GetName() const;

	void GetKeys(LObj::CArray<LObj::CUnicodeString>& keys) const;
	CYamlHelper Item(const LObj::CUnicodeString& key) const;
	int Count() const;
	CYamlHelper Item(int index) const;
	LObj::CUnicodeString get() const;
	template <class T> T Get() const;

	void set(const LObj::CUnicodeString& value) const;
	CYamlHelper NewItem(const LObj::CUnicodeString& key, LumoFormats::TYamlNodeType type) const;
	CYamlHelper NewItem(const LObj::CUnicodeString& key, const CYamlHelper& source) const;
	CYamlHelper NewItem(int index, LumoFormats::TYamlNodeType type) const;
	CYamlHelper NewItem(int index, const CYamlHelper& source) const;
	CYamlHelper NewItem(LumoFormats::TYamlNodeType type) const;
	CYamlHelper NewItem(const CYamlHelper& source) const;

	void EmitFile(const LObj::CUnicodeString& fileName) const;
	LObj::CString EmitString() const;

	[[noreturn]] void ThrowParseError(const LObj::CUnicodeString& text) const;
	[[noreturn]] void ThrowParseError(const LObj::CMessage& message) const;
	[[noreturn]] void ThrowInvalidValue() const;

private:
	LObj::CPtr<LumoFormats::IYamlBaseNode> node;
	LObj::CUnicodeString fileName;
	LObj::CUnicodeString path;

	void followIncludes();
	[[noreturn]] void raise(const LObj::CError& error, const LObj::CUnicodeString& text = {}) const;
	LObj::CPtr<LumoFormats::CYamlMappingNode> mappingToAddTo(const LObj::CUnicodeString& key) const;
	LObj::CPtr<LumoFormats::CYamlSequenceNode> sequenceToAddTo(int index) const;
	CYamlHelper addToMapping(const LObj::CUnicodeString& key,
	                         LObj::CPtr<LumoFormats::IYamlBaseNode> item) const;
	CYamlHelper addToSequence(int index, LObj::CPtr<LumoFormats::IYamlBaseNode> item) const;
	CYamlHelper childHelper(LumoFormats::IYamlBaseNode* child, const LObj::CUnicodeString& component) const;
};

template <> inline LObj::CUnicodeString CYamlHelper::Get<LObj::CUnicodeString>() const
{
	return get();
}

} // namespace Cobalt
