#pragma once
// YAML parsing into the document tree. A stream may hold several documents; each document's root
// node is kept in stream order. Plain scalars are text: "~", "null" and empty values read as the
// empty text; anchors and aliases share one node. Syntax errors raise ERR_LUMOFORMATS_YAML_SYNTAX with
// the file name (empty for a string), the line (1-based) and the description of the fault.

#include <LumoFormats/YamlNodes.h>

#include <LObj/Errors.h>

namespace LumoFormats {

extern const LObj::CError ERR_LUMOFORMATS_YAML_SYNTAX;

class CYamlParser
{
public:
	CYamlParser() = default;

	// Reads the file as text (LObj::ReadText with the code page) and parses it; nodes record the name.
	void ParseFile(const LObj::CUnicodeString& fileName, int codePage);
	// Parses UTF-8 text; nodes record the parser's file name (empty unless set).
	void parseString(const LObj::CString& text);
	void SetFileName(const LObj::CUnicodeString& name) { fileName = name; }

	int RootNodeCount() const { return roots.Size(); }
	const LObj::CPtr<IYamlBaseNode>& RootNode(int index) const { return roots[index]; }

private:
	LObj::CUnicodeString fileName;
	LObj::CArray<LObj::CPtr<IYamlBaseNode>> roots;
};

} // namespace LumoFormats
