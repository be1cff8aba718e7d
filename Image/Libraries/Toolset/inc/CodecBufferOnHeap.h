#pragma once
// A codec buffer owning a heap block of fixed capacity.

#include <Image/ZipServices.h>

#include <memory>

namespace Image {

class CCodecBufferOnHeap : public ICodecBuffer
{
public:
	// maxSize bytes, not initialised.
	explicit CCodecBufferOnHeap(int maxSize);
	// A copy of the length bytes; the capacity is length and the size still 0.
	CCodecBufferOnHeap(const void* source, int length);

	int MaxSize() const override;
	int GetSize() const override;
	void SetSize(int size) override;
	void* Data() const override;

private:
	int maxSize;
	int size = 0;
	std::unique_ptr<unsigned char[]> data;
};

} // namespace Image
