#pragma once
// CList: a doubly linked list owning its nodes, over std::list (positions stay valid while other
// elements come and go).

#include <LObj/Errors.h>

#include <list>

namespace LObj {

template <class T> class CList
{
public:
	using TPosition = typename std::list<T>::iterator;

	int Size() const { return static_cast<int>(items.size()); }
	bool IsEmpty() const { return items.empty(); }
	T& First()
	{
		LOBJ_CHECK(!items.empty());
		return items.front();
	}
	T& Last()
	{
		LOBJ_CHECK(!items.empty());
		return items.back();
	}
	TPosition AddFirst(T item) { return items.insert(items.begin(), std::move(item)); }
	TPosition AddLast(T item) { return items.insert(items.end(), std::move(item)); }
	TPosition InsertBefore(TPosition position, T item) { return items.insert(position, std::move(item)); }
	// Removes the element at the position; returns the position after it.
	TPosition Delete(TPosition position) { return items.erase(position); }
	void DeleteFirst()
	{
		LOBJ_CHECK(!items.empty());
		items.pop_front();
	}
	void DeleteLast()
	{
		LOBJ_CHECK(!items.empty());
		items.pop_back();
	}
	void DeleteAll() { items.clear(); }
	// Moves the element at the position to the front (for use-ordered lists).
	void MoveToFirst(TPosition position) { items.splice(items.begin(), items, position); }

	auto begin() { return items.begin(); }
	auto end() { return items.end(); }
	auto begin() const { return items.begin(); }
	auto end() const { return items.end(); }

private:
	std::list<T> items;
};

} // namespace LObj
