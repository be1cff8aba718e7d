#pragma once
// A standard allocator of 16-byte aligned storage for vector code, with blocks taken from the object
// library's current memory manager. A manager need not align its blocks to 16 bytes (a host's own
// may give 8), so each block is over-allocated and aligned here; the block remembers the manager it
// came from and goes back to it, whichever manager is current when it is freed.

#include <LObj/Errors.h>
#include <LObj/Memory.h>

#include <cstddef>
#include <cstdint>

namespace Cobalt {

namespace SseAllocatorDetail {

constexpr size_t Alignment = 16;

// Kept right before the aligned storage.
struct CBlockHeader
{
	void* Block;
	LObj::IMemoryManager* Manager;
};
static_assert(sizeof(CBlockHeader) <= Alignment);

inline void* AllocateAligned(size_t size)
{
	constexpr size_t overhead = Alignment + sizeof(CBlockHeader);
	if (size > static_cast<size_t>(-1) - overhead) {
		LObj::ThrowMemoryException();
	}
	LObj::IMemoryManager* manager = LObj::CMemoryManagerSwitcher::CurrentManager();
	void* block = manager->Alloc(size + overhead);
	const uintptr_t first = reinterpret_cast<uintptr_t>(block) + sizeof(CBlockHeader);
	const uintptr_t aligned = (first + Alignment - 1) & ~(Alignment - 1);
	reinterpret_cast<CBlockHeader*>(aligned)[-1] = CBlockHeader{block, manager};
	return reinterpret_cast<void*>(aligned);
}

inline void FreeAligned(void* storage)
{
	if (storage != nullptr) {
		const CBlockHeader header = static_cast<CBlockHeader*>(storage)[-1];
		header.Manager->Free(header.Block);
	}
}

} // namespace SseAllocatorDetail

template <class T> struct SseAllocator
{
	using value_type = T;
	template <class U> struct rebind
	{
		using other = SseAllocator<U>;
	};

	SseAllocator() = default;
	template <class U> SseAllocator(const SseAllocator<U>&) {}

	T* allocate(size_t count)
	{
		if (count > static_cast<size_t>(-1) / sizeof(T)) {
			LObj::ThrowMemoryException();
		}
		return static_cast<T*>(SseAllocatorDetail::AllocateAligned(count * sizeof(T)));
	}
	void deallocate(T* storage, size_t) { SseAllocatorDetail::FreeAligned(storage); }
	template <class U> bool operator==(const SseAllocator<U>&) const { return true; }
};

} // namespace Cobalt
