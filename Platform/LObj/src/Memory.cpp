/*
 * Routes allocations to a memory manager chosen per thread, with one over the C++ runtime heap as
 * the default. doFree passes a block to the manager current at that moment, not to the one that
 * allocated it, so both calls belong under the same manager.
 */
#include <LObj/Memory.h>

namespace LObj {

namespace {

void* runtimeAlloc(size_t size)
{
	try {
		return ::operator new(size);
	} catch (const std::bad_alloc&) {
		ThrowMemoryException();
	}
}

void runtimeFree(void* block)
{
	::operator delete(block);
}

class CDefaultManager : public IMemoryManager
{
public:
	void* Alloc(size_t size) override { return runtimeAlloc(size); }
	void Free(void* block) override { runtimeFree(block); }
};

CDefaultManager defaultManager;
thread_local IMemoryManager* currentManager = nullptr;

} // namespace

void* doAlloc(size_t size)
{
	return CMemoryManagerSwitcher::CurrentManager()->Alloc(size);
}

void doFree(void* block)
{
	if (block != nullptr) {
		CMemoryManagerSwitcher::CurrentManager()->Free(block);
	}
}

// Switchers nest: each restores the manager it found, so they must end in reverse order on the
// thread that made them. A null manager selects the default.
CMemoryManagerSwitcher::CMemoryManagerSwitcher(IMemoryManager* manager) : previous(currentManager)
{
	currentManager = manager;
}

CMemoryManagerSwitcher::~CMemoryManagerSwitcher()
{
	currentManager = previous;
}

IMemoryManager* CMemoryManagerSwitcher::CurrentManager()
{
	return currentManager != nullptr ? currentManager : &defaultManager;
}

bool CHeapManager::Create(int /*flags*/)
{
	created = true;
	return true;
}

void* CHeapManager::Alloc(size_t size)
{
	LOBJ_CHECK(created);
	return runtimeAlloc(size);
}

void CHeapManager::Free(void* block)
{
	runtimeFree(block);
}

void* RuntimeHeap::Alloc(size_t size)
{
	return runtimeAlloc(size);
}

void RuntimeHeap::Free(void* block)
{
	runtimeFree(block);
}

} // namespace LObj
