/*
 * Holds the out-of-line part of the node tree: casts to the concrete kinds and the operations that
 * change or search children. Sequences and mappings refuse null children on entry, which lets code
 * that walks a tree dereference each child unchecked.
 */
#include <LumoFormats/YamlNodes.h>

namespace LumoFormats {

namespace {
template <class T> LObj::CPtr<T> asKind(const IYamlBaseNode* node)
{
	// Casts constness away too, so a const node hands out a node that can be changed.
	return LObj::CPtr<T>(dynamic_cast<T*>(const_cast<IYamlBaseNode*>(node)));
}
} // namespace

LObj::CPtr<CYamlScalarNode> IYamlBaseNode::AsScalarNode() const
{
	return asKind<CYamlScalarNode>(this);
}

LObj::CPtr<CYamlSequenceNode> IYamlBaseNode::AsSequenceNode() const
{
	return asKind<CYamlSequenceNode>(this);
}

LObj::CPtr<CYamlMappingNode> IYamlBaseNode::AsMappingNode() const
{
	return asKind<CYamlMappingNode>(this);
}

void CYamlSequenceNode::AddItem(LObj::CPtr<IYamlBaseNode> item)
{
	LOBJ_CHECK(item != nullptr);
	items.Add(std::move(item));
}

void CYamlSequenceNode::InsertItem(int index, LObj::CPtr<IYamlBaseNode> item)
{
	LOBJ_CHECK(item != nullptr);
	items.InsertAt(item, index);
}

LObj::CPtr<IYamlBaseNode> CYamlMappingNode::FindChild(const LObj::CUnicodeString& key) const
{
	for (const auto& [childKey, node] : children) {
		// With a repeated key the earliest pair wins: in "{a: 1, a: 2}" the key "a" gives 1.
		if (childKey == key) {
			return node;
		}
	}
	return nullptr;
}

void CYamlMappingNode::AddElement(const LObj::CUnicodeString& key, LObj::CPtr<IYamlBaseNode> node)
{
	LOBJ_CHECK(node != nullptr);
	for (auto& child : children) {
		if (child.first == key) {
			// The pair keeps its position, and later pairs with the same key stay as they are.
			child.second = std::move(node);
			return;
		}
	}
	children.Add({key, std::move(node)});
}

void CYamlMappingNode::AppendElement(const LObj::CUnicodeString& key, LObj::CPtr<IYamlBaseNode> node)
{
	LOBJ_CHECK(node != nullptr);
	children.Add({key, std::move(node)});
}

} // namespace LumoFormats
