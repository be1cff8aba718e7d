#pragma once
// A binary heap of owned pointers in an array (children of i at 2i + 1 and 2i + 2), smallest on top
// by an object-library comparator (Predicate(a, b): a goes before b). Equal keys follow fixed rules:
// an item rises only past a strictly larger parent and sinks only below a strictly smaller child,
// the right child when both children are equal. Every new index of an item is reported through
// OnNotifyItemPosition, −1 when it leaves the heap. Queued items go with the queue; a popped item
// passes to the caller.

#include <LObj/Array.h>
#include <LObj/Errors.h>

#include <memory>
#include <utility>

namespace Cobalt {

template <class T, class Cmp> class CPointerPriorityQueue
{
public:
	CPointerPriorityQueue() = default;
	CPointerPriorityQueue(const CPointerPriorityQueue&) = delete;
	CPointerPriorityQueue& operator=(const CPointerPriorityQueue&) = delete;
	virtual ~CPointerPriorityQueue()
	{
		for (T* item : items) {
			delete item;
		}
	}

	int Size() const { return items.Size(); }
	bool IsEmpty() const { return items.IsEmpty(); }
	// The smallest item, still queued.
	T* Peek() const
	{
		LOBJ_CHECK(!items.IsEmpty());
		return items[0];
	}

	void Push(std::unique_ptr<T> item)
	{
		LOBJ_CHECK(item != nullptr);
		items.Add(item.release());
		const int index = items.Size() - 1;
		OnNotifyItemPosition(items[index], index);
		siftUp(index);
	}
	std::unique_ptr<T> Pop() { return removeAt(0); }

protected:
	virtual void OnNotifyItemPosition(T* /*item*/, int /*index*/) {}

	// Takes out the item at the index: the last item fills its place and moves up or down.
	std::unique_ptr<T> removeAt(int index)
	{
		LOBJ_CHECK(index >= 0 && index < items.Size());
		std::unique_ptr<T> removed(items[index]);
		T* last = items.Last();
		items.DeleteLast();
		OnNotifyItemPosition(removed.get(), -1);
		if (index < items.Size()) {
			place(last, index);
			if (!siftUp(index)) {
				siftDown(index);
			}
		}
		return removed;
	}

private:
	LObj::CArray<T*> items;
	Cmp comparator;

	void place(T* item, int index)
	{
		items[index] = item;
		OnNotifyItemPosition(item, index);
	}
	void swapAt(int a, int b)
	{
		T* first = items[a];
		T* second = items[b];
		place(second, a);
		place(first, b);
	}
	// Whether the item moved.
	bool siftUp(int index)
	{
		const int start = index;
		while (index > 0) {
			const int parent = (index - 1) / 2;
			if (!comparator.Predicate(items[index], items[parent])) {
				break;
			}
			swapAt(index, parent);
			index = parent;
		}
		return index != start;
	}
	void siftDown(int index)
	{
		for (;;) {
			const int left = 2 * index + 1;
			const int right = left + 1;
			if (left >= items.Size()) {
				return;
			}
			// The smaller child; the right one when both are equal.
			const int child =
			    right < items.Size() && !comparator.Predicate(items[left], items[right]) ? right : left;
			if (!comparator.Predicate(items[child], items[index])) {
				return;
			}
			swapAt(index, child);
			index = child;
		}
	}
};

} // namespace Cobalt
