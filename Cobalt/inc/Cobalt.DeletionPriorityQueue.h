#pragma once
// A pointer priority queue that knows where each of its items is, so that any queued item can be
// taken out (Detach), not only the top one.

#include <Cobalt.PointerPriorityQueue.h>

#include <LObj/Map.h>

namespace Cobalt {

template <class T, class Cmp> class CDeletionPriorityQueue : public CPointerPriorityQueue<T, Cmp>
{
public:
	bool Has(const T* item) const { return positions.Has(item); }
	// The queued item passes to the caller; an item that is not queued is the internal error.
	std::unique_ptr<T> Detach(const T* item)
	{
		const int* index = positions.Lookup(item);
		LOBJ_CHECK(index != nullptr);
		// Copied: taking the item out rewrites the positions.
		const int at = *index;
		return this->removeAt(at);
	}

protected:
	void OnNotifyItemPosition(T* item, int index) override
	{
		if (index < 0) {
			positions.Delete(item);
		} else {
			positions.Set(item, index);
		}
	}

private:
	LObj::CMap<const T*, int> positions;
};

} // namespace Cobalt
