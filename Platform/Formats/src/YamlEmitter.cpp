/*
 * Turns node trees into YAML text through one yaml-cpp emitter. EmitToFile gets the whole text
 * from EmitToString, which opens a document for each root and walks it depth first with emitNode.
 * Output order is child order, and no anchors are written, so a node shared by several parents is
 * written out in full at each place.
 */
#include <LumoFormats/YamlEmitter.h>

#include <LObj/Errors.h>
#include <LObj/File.h>

#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>

#include <cctype>
#include <string_view>

namespace LumoFormats {

namespace {

// The characters of a tag (letters, digits, "%" escapes and the URI marks that are no flow indicators).
bool isLocalTagName(std::string_view name)
{
	// The cast to unsigned char matters because isalnum is undefined for negative values, which
	// bytes above 127 can give as plain char.
	for (size_t i = 0; i < name.size(); i++) {
		const unsigned char c = name[i];
		if (c == '%') {
			// An escape needs two hex digits after the percent sign: "a%20" passes, "a%2" ends too
			// early and fails.
			if (i + 2 >= name.size() || !std::isxdigit(static_cast<unsigned char>(name[i + 1])) ||
			    !std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
				return false;
			}
			i += 2;
		} else if (!std::isalnum(c) &&
		           std::string_view("-#;/?:@&=+$_.~*'()").find(c) == std::string_view::npos) {
			return false;
		}
	}
	return !name.empty();
}

void emitTag(YAML::Emitter& out, const LObj::CUnicodeString& tag)
{
	if (tag.IsEmpty()) {
		return;
	}
	const std::string text = LObj::Utf8FromUnicode(tag);
	// "!name" is a local tag where the name is one; anything else ("!a!b") is written verbatim.
	if (text.size() > 1 && text[0] == '!' && isLocalTagName(std::string_view(text).substr(1))) {
		// LocalTag writes the "!" itself, so only the rest is passed: "!include" goes in as
		// "include".
		out << YAML::LocalTag(text.substr(1));
	} else {
		out << YAML::VerbatimTag(text);
	}
}

void emitNode(YAML::Emitter& out, const IYamlBaseNode& node)
{
	// The tag must come before the content, as yaml-cpp attaches it to the node that follows.
	emitTag(out, node.GetTag());
	switch (node.GetNodeType()) {
	case YNT_Scalar: {
		const std::string value = LObj::Utf8FromUnicode(node.AsScalarNode()->GetValue());
		// Quoted, so that texts such as "~", "true" or "" read back as the same text.
		out << YAML::DoubleQuoted << value;
		break;
	}
	case YNT_Sequence: {
		const LObj::CPtr<CYamlSequenceNode> sequence = node.AsSequenceNode();
		out << YAML::BeginSeq;
		for (int i = 0; i < sequence->GetItemCount(); i++) {
			emitNode(out, *sequence->GetItem(i));
		}
		out << YAML::EndSeq;
		break;
	}
	case YNT_Mapping: {
		const LObj::CPtr<CYamlMappingNode> mapping = node.AsMappingNode();
		out << YAML::BeginMap;
		for (int i = 0; i < mapping->GetChildCount(); i++) {
			// The quoting holds for the next scalar only, so it is asked for again at each key and
			// value.
			out << YAML::Key << YAML::DoubleQuoted << LObj::Utf8FromUnicode(mapping->GetKey(i));
			out << YAML::Value;
			emitNode(out, *mapping->GetChild(i));
		}
		out << YAML::EndMap;
		break;
	}
	default:
		LObj::GenerateInternalError(__FILE__, __LINE__);
	}
}

} // namespace

LObj::CString CYamlEmitter::EmitToString(const CYamlDocuments& documents) const
{
	YAML::Emitter out;
	for (const auto& document : documents) {
		LOBJ_CHECK(document != nullptr);
		out << YAML::BeginDoc;
		emitNode(out, *document);
	}
	// One check at the end is enough: after its first error the emitter stays bad and ignores
	// further output.
	LOBJ_CHECK(out.good());
	return LObj::CString(std::string(out.c_str(), out.size())) + "\n";
}

void CYamlEmitter::EmitToFile(const CYamlDocuments& documents, const LObj::CUnicodeString& fileName,
                              int codePage) const
{
	LOBJ_CHECK(codePage == 0 || codePage == 65001);
	// The text is complete before the file is opened, so a failed check in the tree leaves the
	// file untouched.
	const LObj::CString text = EmitToString(documents);
	LObj::CFile file(fileName, LObj::OF_CreateForWriting);
	file.Write(text.data(), text.Length());
	file.Close();
}

} // namespace LumoFormats
