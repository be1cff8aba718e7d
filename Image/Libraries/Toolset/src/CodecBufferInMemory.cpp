/*
 * Presents memory supplied by the caller as a codec buffer: it keeps the pointer without copying
 * the bytes and holds the used size between 0 and maxSize.
 */
#include <CodecBufferInMemory.h>

#include <LObj/Errors.h>

namespace Image {

CCodecBufferInMemory::CCodecBufferInMemory(void* data, int maxSize) : data(data), maxSize(maxSize)
{
	LOBJ_CHECK(data != nullptr && maxSize >= 1);
}

int CCodecBufferInMemory::MaxSize() const
{
	return maxSize;
}

int CCodecBufferInMemory::GetSize() const
{
	return size;
}

void CCodecBufferInMemory::SetSize(int newSize)
{
	LOBJ_CHECK(newSize >= 0 && newSize <= maxSize);
	size = newSize;
}

void* CCodecBufferInMemory::Data() const
{
	return data;
}

} // namespace Image
