#pragma once
// CTree: a tree of linked nodes, each owning its children. A node knows its parent, its first and
// last child and its siblings; moving a node out of the tree (Detach) gives its ownership to the
// caller.

#include <LObj/Errors.h>

#include <memory>
#include <utility>

namespace LObj {

template <class T>
class CTree
{
public:
	CTree() = default;
	explicit CTree(T value) : Value(std::move(value)) {}
	CTree(const CTree&) = delete;
	CTree& operator=(const CTree&) = delete;
	~CTree()
	{
		// Children are freed iteratively along the sibling chain; deep chains of first children
		// recurse, as deep as the tree is.
		while(firstChild != nullptr) {
			std::unique_ptr<CTree> child = firstChild->Detach();
		}
	}

	T Value{};

	CTree* GetParent() const { return parent; }
	CTree* GetFirstChild() const { return firstChild.get(); }
	CTree* GetLastChild() const { return lastChild; }
	CTree* GetNext() const { return next.get(); }
	CTree* GetPrev() const { return prev; }
	bool HasChildren() const { return firstChild != nullptr; }
	int ChildCount() const
	{
		int count = 0;
		for(CTree* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
			count++;
		}
		return count;
	}

	CTree* AddChild(T value) { return AddChild(std::make_unique<CTree>(std::move(value))); }
	CTree* AddChild(std::unique_ptr<CTree> child)
	{
		LOBJ_CHECK(child != nullptr && child->parent == nullptr);
		CTree* added = child.get();
		added->parent = this;
		added->prev = lastChild;
		if(lastChild != nullptr) {
			lastChild->next = std::move(child);
		} else {
			firstChild = std::move(child);
		}
		lastChild = added;
		return added;
	}

	// Takes the node out of its parent's children.
	std::unique_ptr<CTree> Detach()
	{
		LOBJ_CHECK(parent != nullptr);
		std::unique_ptr<CTree>& owner = prev != nullptr ? prev->next : parent->firstChild;
		std::unique_ptr<CTree> self = std::move(owner);
		owner = std::move(next);
		if(owner != nullptr) {
			owner->prev = prev;
		} else {
			parent->lastChild = prev;
		}
		parent = nullptr;
		prev = nullptr;
		return self;
	}

private:
	CTree* parent = nullptr;
	std::unique_ptr<CTree> firstChild;
	CTree* lastChild = nullptr;
	std::unique_ptr<CTree> next;
	CTree* prev = nullptr;
};

} // namespace LObj
