#pragma once
// Owner of one byte buffer allocated by the performance primitives (ippsMalloc_8u, 64-byte aligned).

#include <ipps.h>

namespace Image {

class CIpps8uData
{
public:
	CIpps8uData() = default;
	// A buffer of `size` bytes (none for 0); a failed allocation is the memory exception.
	explicit CIpps8uData(unsigned long size) { SetSize(size); }
	~CIpps8uData() { free(); }
	CIpps8uData(const CIpps8uData&) = delete;
	CIpps8uData& operator=(const CIpps8uData&) = delete;

	// Replaces the buffer by a new one of `size` bytes; the old contents are lost.
	void SetSize(unsigned long size);
	Ipp8u* GetData() const { return data; }
	// The held pointer's address, for the functions that store a specification's address.
	Ipp8u** GetPtrData() { return &data; }
	bool isEmpty() const { return data == nullptr; }

private:
	Ipp8u* data = nullptr;

	void free();
};

} // namespace Image
