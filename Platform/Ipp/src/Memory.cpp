/*
 * Hands out 64-byte aligned blocks that ippsFree returns to the C heap.
 */
#include <ipps.h>

#include <cstdlib>

extern "C" Ipp8u* ippsMalloc_8u(int length)
{
	if (length < 1) {
		return nullptr;
	}
	// aligned_alloc expects a multiple of the alignment, so 100 bytes become 128.
	const std::size_t rounded = (static_cast<std::size_t>(length) + 63) / 64 * 64;
	return static_cast<Ipp8u*>(std::aligned_alloc(64, rounded));
}

extern "C" void ippsFree(void* pointer)
{
	std::free(pointer);
}
