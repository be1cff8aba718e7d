#pragma once
// Trees of linked nodes, each owning its children. A node knows its parent, its first and last
// child and its siblings; moving a node out of the tree (Detach) gives its ownership to the caller.
//
// CTree<T> holds a value per node. The intrusive form CTree<T, TParent, TChild> is a base of the
// node class T itself (class CArea : public CTree<CArea, CTreeBase, CArea>): T's siblings are T,
// its parent is a TParent and its children are TChild, all derived from CTreeBase. A CTreeBase on
// its own is a list that owns its nodes.

#include <LObj/Errors.h>

#include <memory>
#include <utility>

namespace LObj {

// The untyped links of an intrusive tree node; deleting a node deletes its children.
class CTreeBase
{
public:
	CTreeBase() = default;
	CTreeBase(const CTreeBase&) = delete;
	CTreeBase& operator=(const CTreeBase&) = delete;
	virtual ~CTreeBase() { DeleteAllChildren(); }

	bool HasChildren() const { return firstChild != nullptr; }
	int ChildCount() const
	{
		int count = 0;
		for (const CTreeBase* child = firstChild; child != nullptr; child = child->next) {
			count++;
		}
		return count;
	}
	void DeleteAllChildren()
	{
		while (firstChild != nullptr) {
			delete firstChild->DetachBase();
		}
	}

	// Untyped links, for a CTreeBase used as a list of nodes.
	CTreeBase* GetParentBase() const { return parent; }
	CTreeBase* GetFirstChildBase() const { return firstChild; }
	CTreeBase* GetLastChildBase() const { return lastChild; }
	CTreeBase* GetNextBase() const { return next; }
	CTreeBase* GetPrevBase() const { return prev; }
	// Takes ownership of a node that is in no tree: first or last among the children.
	void AddFirstChildBase(CTreeBase* child) { link(this, child, firstChild); }
	void AddLastChildBase(CTreeBase* child) { link(this, child, nullptr); }

protected:
	// Links a free node as a child of `parent`, before `before` (null: at the end).
	static void link(CTreeBase* parent, CTreeBase* child, CTreeBase* before)
	{
		LOBJ_CHECK(parent != nullptr && child != nullptr && child->parent == nullptr && child != parent);
		LOBJ_CHECK(before == nullptr || before->parent == parent);
		child->parent = parent;
		child->next = before;
		child->prev = before != nullptr ? before->prev : parent->lastChild;
		(child->prev != nullptr ? child->prev->next : parent->firstChild) = child;
		(before != nullptr ? before->prev : parent->lastChild) = child;
	}

public:
	// Takes the node out of its parent's children; the caller owns it then.
	CTreeBase* DetachBase()
	{
		LOBJ_CHECK(parent != nullptr);
		(prev != nullptr ? prev->next : parent->firstChild) = next;
		(next != nullptr ? next->prev : parent->lastChild) = prev;
		parent = nullptr;
		next = nullptr;
		prev = nullptr;
		return this;
	}

private:
	CTreeBase* parent = nullptr;
	CTreeBase* firstChild = nullptr;
	CTreeBase* lastChild = nullptr;
	CTreeBase* next = nullptr;
	CTreeBase* prev = nullptr;
};

// The intrusive node: typed access to the links of CTreeBase.
template <class T, class TParent = void, class TChild = void> class CTree : public CTreeBase
{
public:
	TParent* GetParent() const { return static_cast<TParent*>(GetParentBase()); }
	TChild* GetFirstChild() const { return static_cast<TChild*>(GetFirstChildBase()); }
	TChild* GetLastChild() const { return static_cast<TChild*>(GetLastChildBase()); }
	T* GetNext() const { return static_cast<T*>(GetNextBase()); }
	T* GetPrev() const { return static_cast<T*>(GetPrevBase()); }

	// Each takes ownership of a node that is in no tree.
	void AddFirstChild(TChild* child) { AddFirstChildBase(child); }
	void AddLastChild(TChild* child) { AddLastChildBase(child); }
	// Places a free node next to this one, under the same parent.
	void InsertBefore(T* node)
	{
		LOBJ_CHECK(GetParentBase() != nullptr);
		link(GetParentBase(), node, this);
	}
	void InsertAfter(T* node)
	{
		LOBJ_CHECK(GetParentBase() != nullptr);
		link(GetParentBase(), node, GetNextBase());
	}
	T* Detach() { return static_cast<T*>(DetachBase()); }
};

// The value tree.
template <class T> class CTree<T, void, void>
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
		while (firstChild != nullptr) {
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
		for (CTree* child = GetFirstChild(); child != nullptr; child = child->GetNext()) {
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
		if (lastChild != nullptr) {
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
		if (owner != nullptr) {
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
