#pragma once
// YAML emitting: each node of the list becomes one document of the stream, in UTF-8. Tags are
// written back ("!include x"); scalars are quoted where the text needs it, so that parsing the output
// gives an equal tree.

#include <LumoFormats/YamlNodes.h>

namespace LumoFormats {

using CYamlDocuments = LObj::CArray<LObj::CPtr<const IYamlBaseNode>>;

class CYamlEmitter
{
public:
	CYamlEmitter() = default;

	// Writes the stream to the file in the code page (65001 or 0: UTF-8).
	void EmitToFile(const CYamlDocuments& documents, const LObj::CUnicodeString& fileName,
	                int codePage) const;
	LObj::CString EmitToString(const CYamlDocuments& documents) const;
};

} // namespace LumoFormats
