#pragma once
// Byte-strided access shared by the transform implementations.

#include <cstddef>

namespace Image {
namespace FFTDetail {

// The element `index` of a sequence whose elements are `strideBytes` apart.
template <class T> inline const T* StridedElement(const T* base, int index, int strideBytes)
{
	return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) +
	                                  static_cast<std::ptrdiff_t>(index) * strideBytes);
}

template <class T> inline T* StridedElement(T* base, int index, int strideBytes)
{
	return reinterpret_cast<T*>(reinterpret_cast<char*>(base) +
	                            static_cast<std::ptrdiff_t>(index) * strideBytes);
}

} // namespace FFTDetail
} // namespace Image
