#pragma once
// A codec buffer over memory that the caller owns: the memory stays valid, and at least maxSize
// bytes long, for the buffer's lifetime; the buffer never frees it.

#include <Image/ZipServices.h>

namespace Image {

class CCodecBufferInMemory : public ICodecBuffer
{
public:
	CCodecBufferInMemory(void* data, int maxSize);

	int MaxSize() const override;
	int GetSize() const override;
	void SetSize(int size) override;
	void* Data() const override;

private:
	void* data;
	int maxSize;
	int size = 0;
};

} // namespace Image
