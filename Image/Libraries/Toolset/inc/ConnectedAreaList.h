#pragma once
// The list of connected areas: every area is its own list node, so taking an absorbed area out of
// the list and moving it elsewhere costs nothing. A list owns the areas it holds and deletes them
// with itself. Areas are allocated from a memory manager or from the heap; deleting one gives its
// block back to where it came from.

#include <LObj/Errors.h>
#include <LObj/Memory.h>

#include <cstddef>
#include <new>

template <class TArea> class CConnectedAreaList;

template <class TArea> class CConnectedAreaNode
{
public:
	CConnectedAreaNode() = default;
	CConnectedAreaNode(const CConnectedAreaNode&) = delete;
	CConnectedAreaNode& operator=(const CConnectedAreaNode&) = delete;
	virtual ~CConnectedAreaNode() = default;

	TArea* NextInList() const { return nextInList; }

	static void* operator new(std::size_t size) { return allocate(size, nullptr); }
	static void* operator new(std::size_t size, LObj::IMemoryManager* manager)
	{
		return allocate(size, manager);
	}
	static void operator delete(void* block) { release(block); }
	static void operator delete(void* block, LObj::IMemoryManager*) { release(block); }

private:
	// The manager of a block sits in front of it.
	struct alignas(std::max_align_t) CBlockHeader
	{
		LObj::IMemoryManager* Manager;
	};

	CConnectedAreaList<TArea>* owner = nullptr;
	TArea* prevInList = nullptr;
	TArea* nextInList = nullptr;

	static void* allocate(std::size_t size, LObj::IMemoryManager* manager)
	{
		const std::size_t total = sizeof(CBlockHeader) + size;
		void* block = manager != nullptr ? manager->Alloc(total) : ::operator new(total);
		CBlockHeader* header = static_cast<CBlockHeader*>(block);
		header->Manager = manager;
		return header + 1;
	}
	static void release(void* object)
	{
		if (object == nullptr) {
			return;
		}
		CBlockHeader* header = static_cast<CBlockHeader*>(object) - 1;
		if (header->Manager != nullptr) {
			header->Manager->Free(header);
		} else {
			::operator delete(header);
		}
	}

	friend class CConnectedAreaList<TArea>;
};

template <class TArea> class CConnectedAreaList
{
public:
	class CIterator
	{
	public:
		explicit CIterator(TArea* area) : area(area) {}
		TArea* operator*() const { return area; }
		CIterator& operator++()
		{
			area = area->NextInList();
			return *this;
		}
		bool operator==(const CIterator& other) const { return area == other.area; }

	private:
		TArea* area;
	};

	CConnectedAreaList() = default;
	CConnectedAreaList(const CConnectedAreaList&) = delete;
	CConnectedAreaList& operator=(const CConnectedAreaList&) = delete;
	~CConnectedAreaList() { DeleteAll(); }

	bool IsEmpty() const { return first == nullptr; }
	int Size() const { return size; }
	TArea* First() const { return first; }
	TArea* Last() const { return last; }
	bool Holds(const TArea* area) const { return node(area)->owner == this; }
	CIterator begin() const { return CIterator(first); }
	CIterator end() const { return CIterator(nullptr); }

	// Takes ownership of an area that is in no list.
	void AddLast(TArea* area)
	{
		LOBJ_CHECK(area != nullptr && node(area)->owner == nullptr);
		CConnectedAreaNode<TArea>* added = node(area);
		added->owner = this;
		added->prevInList = last;
		added->nextInList = nullptr;
		if (last != nullptr) {
			node(last)->nextInList = area;
		} else {
			first = area;
		}
		last = area;
		size++;
	}

	// Takes an area of this list out of it; the caller owns it then.
	void Remove(TArea* area)
	{
		LOBJ_CHECK(area != nullptr && Holds(area));
		CConnectedAreaNode<TArea>* removed = node(area);
		if (removed->prevInList != nullptr) {
			node(removed->prevInList)->nextInList = removed->nextInList;
		} else {
			first = removed->nextInList;
		}
		if (removed->nextInList != nullptr) {
			node(removed->nextInList)->prevInList = removed->prevInList;
		} else {
			last = removed->prevInList;
		}
		removed->owner = nullptr;
		removed->prevInList = nullptr;
		removed->nextInList = nullptr;
		size--;
	}

	void DeleteAll()
	{
		while (first != nullptr) {
			TArea* area = first;
			Remove(area);
			delete area;
		}
	}

private:
	TArea* first = nullptr;
	TArea* last = nullptr;
	int size = 0;

	static CConnectedAreaNode<TArea>* node(TArea* area) { return area; }
	static const CConnectedAreaNode<TArea>* node(const TArea* area) { return area; }
};
