#pragma once
// Memory managers. Each thread has a current manager (the default one unless a
// CMemoryManagerSwitcher installed another); doAlloc and doFree go through it, and classes that
// derive from CAllocatedOn<CurrentMemoryManager> take their memory from it.
//
// The built-in managers (the default one, CHeapManager, RuntimeHeap) all allocate with the C++
// run-time allocator, so a block of one may be freed through any other. A manager of a host's own
// must get its blocks back through itself: free them while it is current.

#include <LObj/Errors.h>

#include <cstddef>
#include <memory>
#include <new>

// The policies and the allocation operators keep default visibility (also in code built with
// -fvisibility=hidden and -fvisibility-inlines-hidden), so that a module can export its operators.
#define LOBJ_EXPORTED __attribute__((visibility("default")))

namespace LObj {

class IMemoryManager
{
public:
	virtual ~IMemoryManager() = default;
	// A block of at least `size` bytes; the memory exception when there is none.
	virtual void* Alloc(size_t size) = 0;
	virtual void Free(void* block) = 0;
};

// Through the calling thread's current manager; a null block is ignored.
void* doAlloc(size_t size);
void doFree(void* block);

// Installs a manager as the thread's current one for its lifetime; null installs the default.
class CMemoryManagerSwitcher
{
public:
	explicit CMemoryManagerSwitcher(IMemoryManager* manager);
	~CMemoryManagerSwitcher();
	CMemoryManagerSwitcher(const CMemoryManagerSwitcher&) = delete;
	CMemoryManagerSwitcher& operator=(const CMemoryManagerSwitcher&) = delete;

	// The thread's current manager (never null).
	static IMemoryManager* CurrentManager();

private:
	IMemoryManager* previous;
};

// A private heap. Create must be called before use (flags are accepted; 0 is the usual).
class CHeapManager : public IMemoryManager
{
public:
	bool Create(int flags);
	void Destroy() { created = false; }
	bool IsCreated() const { return created; }

	void* Alloc(size_t size) override;
	void Free(void* block) override;

private:
	bool created = false;
};

// Allocation policies: the thread's current manager, or the run-time heap that no manager switch
// affects.
struct LOBJ_EXPORTED CurrentMemoryManager
{
	static void* Alloc(size_t size) { return doAlloc(size); }
	static void Free(void* block) { doFree(block); }
};
struct LOBJ_EXPORTED RuntimeHeap
{
	static void* Alloc(size_t size);
	static void Free(void* block);
};

// Base of classes whose objects are allocated by the policy.
template <class Manager> class CAllocatedOn
{
public:
	LOBJ_EXPORTED static void* operator new(size_t size) { return Manager::Alloc(size); }
	LOBJ_EXPORTED static void operator delete(void* block) { Manager::Free(block); }
	LOBJ_EXPORTED static void* operator new[](size_t size) { return Manager::Alloc(size); }
	LOBJ_EXPORTED static void operator delete[](void* block) { Manager::Free(block); }
	LOBJ_EXPORTED static void* operator new(size_t, void* place) noexcept { return place; }
	LOBJ_EXPORTED static void operator delete(void*, void*) noexcept {}
};

// A standard allocator over a policy, for CArray<T, CManagerAllocator<T, RuntimeHeap>> and the like.
template <class T, class Manager> struct CManagerAllocator
{
	using value_type = T;
	template <class U> struct rebind
	{
		using other = CManagerAllocator<U, Manager>;
	};

	CManagerAllocator() = default;
	template <class U> CManagerAllocator(const CManagerAllocator<U, Manager>&) {}

	T* allocate(size_t count)
	{
		if (count > static_cast<size_t>(-1) / sizeof(T)) {
			ThrowMemoryException();
		}
		return static_cast<T*>(Manager::Alloc(count * sizeof(T)));
	}
	void deallocate(T* block, size_t) { Manager::Free(block); }
	template <class U> bool operator==(const CManagerAllocator<U, Manager>&) const { return true; }
};

} // namespace LObj
