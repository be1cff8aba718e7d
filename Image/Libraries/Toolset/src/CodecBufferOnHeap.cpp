/*
 * Holds a codec buffer in heap memory it owns, either left uninitialised or filled with a copy of
 * the caller's bytes; the used size may be set anywhere from 0 to the capacity.
 */
#include <CodecBufferOnHeap.h>

#include <LObj/Errors.h>

#include <cstring>

namespace Image {

namespace {

// Used in the initialisers so that a bad capacity fails before the allocation, which needs maxSize
// declared ahead of data.
int checkedCapacity(int capacity)
{
	LOBJ_CHECK(capacity >= 1);
	return capacity;
}

} // namespace

CCodecBufferOnHeap::CCodecBufferOnHeap(int maxSize)
    : maxSize(checkedCapacity(maxSize)), data(std::make_unique_for_overwrite<unsigned char[]>(maxSize))
{
}

// A null source counts as no capacity, so that nothing is allocated for it.
CCodecBufferOnHeap::CCodecBufferOnHeap(const void* source, int length)
    : maxSize(checkedCapacity(source != nullptr ? length : 0)),
      data(std::make_unique_for_overwrite<unsigned char[]>(length))
{
	std::memcpy(data.get(), source, length);
}

int CCodecBufferOnHeap::MaxSize() const
{
	return maxSize;
}

int CCodecBufferOnHeap::GetSize() const
{
	return size;
}

void CCodecBufferOnHeap::SetSize(int newSize)
{
	LOBJ_CHECK(newSize >= 0 && newSize <= maxSize);
	size = newSize;
}

void* CCodecBufferOnHeap::Data() const
{
	return data.get();
}

} // namespace Image
