/*
 * Owns a byte buffer from the IPP allocator, which must also be the one to release it.
 */
#include <Ipps8uData.h>

#include <LObj/Errors.h>

#include <limits>

namespace Image {

void CIpps8uData::SetSize(unsigned long size)
{
	// The library takes 32-bit lengths.
	LOBJ_CHECK(size <= static_cast<unsigned long>(std::numeric_limits<int>::max()));
	// The old buffer goes first, so contents are not kept across a resize and a failed allocation
	// leaves the object empty.
	free();
	if (size > 0) {
		data = ippsMalloc_8u(static_cast<int>(size));
		if (data == nullptr) {
			LObj::ThrowMemoryException();
		}
	}
}

void CIpps8uData::free()
{
	if (data != nullptr) {
		ippsFree(data);
		data = nullptr;
	}
}

} // namespace Image
