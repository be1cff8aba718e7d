#pragma once
// Handles to memory of a math engine. Callers never dereference a handle: data passes between host
// memory and an engine's memory only through the engine's copy operations.

#include <cstddef>
#include <type_traits>

namespace KelpML {

class IMathEngine;
struct CCpuMemoryAccess;

class CMemoryHandle
{
public:
	CMemoryHandle() = default;

	bool IsNull() const { return address == nullptr; }
	IMathEngine* GetMathEngine() const { return engine; }
	bool operator==(const CMemoryHandle& other) const
	{
		return engine == other.engine && address == other.address;
	}

protected:
	IMathEngine* engine = nullptr;
	void* address = nullptr;

	CMemoryHandle(IMathEngine* engine, void* address) : engine(engine), address(address) {}

	friend struct CCpuMemoryAccess;
};

// A handle to elements of type T; adding an integer moves it by that many elements.
template <class T> class CTypedMemoryHandle : public CMemoryHandle
{
public:
	CTypedMemoryHandle() = default;
	explicit CTypedMemoryHandle(const CMemoryHandle& handle) : CMemoryHandle(handle) {}
	// A read-only handle from a writable one.
	template <class U, class = std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>>>
	CTypedMemoryHandle(const CTypedMemoryHandle<U>& other) : CMemoryHandle(other)
	{
	}

	CTypedMemoryHandle operator+(ptrdiff_t offset) const
	{
		return CTypedMemoryHandle(engine, static_cast<T*>(address) + offset);
	}
	CTypedMemoryHandle& operator+=(ptrdiff_t offset)
	{
		address = static_cast<T*>(address) + offset;
		return *this;
	}

private:
	CTypedMemoryHandle(IMathEngine* engine, T* address)
	    : CMemoryHandle(engine, const_cast<void*>(static_cast<const void*>(address)))
	{
	}

	friend struct CCpuMemoryAccess;
};

} // namespace KelpML
