#pragma once
// The YAML document tree of the formats library. Every node knows its tag (empty when none; the
// parser reads the non-specific tag "!" as none, so "! x" comes back as a plain "x"), the line
// it was read from (1-based; -1 for a node made in memory) and the file it was read from (empty for a
// node made in memory or parsed from a string). Scalars hold text; mappings keep their children in
// insertion order.

#include <LObj/Array.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <utility>

namespace LumoFormats {

enum TYamlNodeType
{
	YNT_Sequence = 0,
	YNT_Mapping = 1,
	YNT_Scalar = 2,
};

class CYamlScalarNode;
class CYamlSequenceNode;
class CYamlMappingNode;

class IYamlBaseNode : public virtual LObj::IObject
{
public:
	virtual TYamlNodeType GetNodeType() const = 0;
	virtual LObj::CUnicodeString GetTag() const = 0;
	virtual int GetSourceLineNumber() const = 0;
	virtual LObj::CUnicodeString GetSourceFileName() const = 0;

	// The same node when it is of that kind, else null.
	LObj::CPtr<CYamlScalarNode> AsScalarNode() const;
	LObj::CPtr<CYamlSequenceNode> AsSequenceNode() const;
	LObj::CPtr<CYamlMappingNode> AsMappingNode() const;
};

// What the three node kinds share: tag and source place.
class CYamlNode : public IYamlBaseNode
{
public:
	LObj::CUnicodeString GetTag() const override { return tag; }
	int GetSourceLineNumber() const override { return sourceLine; }
	LObj::CUnicodeString GetSourceFileName() const override { return sourceFile; }

	void SetTag(LObj::CUnicodeString newTag) { tag = std::move(newTag); }
	void SetSource(LObj::CUnicodeString fileName, int line)
	{
		sourceFile = std::move(fileName);
		sourceLine = line;
	}

private:
	LObj::CUnicodeString tag;
	int sourceLine = -1;
	LObj::CUnicodeString sourceFile;
};

class CYamlScalarNode : public CYamlNode
{
public:
	CYamlScalarNode() = default;
	explicit CYamlScalarNode(LObj::CUnicodeString value) : value(std::move(value)) {}

	TYamlNodeType GetNodeType() const override { return YNT_Scalar; }
	const LObj::CUnicodeString& GetValue() const { return value; }
	void SetValue(LObj::CUnicodeString newValue) { value = std::move(newValue); }

private:
	LObj::CUnicodeString value;
};

class CYamlSequenceNode : public CYamlNode
{
public:
	TYamlNodeType GetNodeType() const override { return YNT_Sequence; }
	int GetItemCount() const { return items.Size(); }
	const LObj::CPtr<IYamlBaseNode>& GetItem(int index) const { return items[index]; }
	void AddItem(LObj::CPtr<IYamlBaseNode> item);
	// Inserts before the item at the index (0 to the count).
	void InsertItem(int index, LObj::CPtr<IYamlBaseNode> item);

private:
	LObj::CArray<LObj::CPtr<IYamlBaseNode>> items;
};

class CYamlMappingNode : public CYamlNode
{
public:
	TYamlNodeType GetNodeType() const override { return YNT_Mapping; }
	int GetChildCount() const { return children.Size(); }
	const LObj::CUnicodeString& GetKey(int index) const { return children[index].first; }
	const LObj::CPtr<IYamlBaseNode>& GetChild(int index) const { return children[index].second; }
	// The node of the first key equal to this one (exact comparison), or null.
	LObj::CPtr<IYamlBaseNode> FindChild(const LObj::CUnicodeString& key) const;
	// Replaces the node of an equal key, else appends the pair.
	void AddElement(const LObj::CUnicodeString& key, LObj::CPtr<IYamlBaseNode> node);
	// Appends the pair even when the key is there already (a parsed document may repeat a key).
	void AppendElement(const LObj::CUnicodeString& key, LObj::CPtr<IYamlBaseNode> node);

private:
	LObj::CArray<std::pair<LObj::CUnicodeString, LObj::CPtr<IYamlBaseNode>>> children;
};

} // namespace LumoFormats
