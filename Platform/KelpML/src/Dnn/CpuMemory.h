#pragma once
// Direct access to the memory of the CPU engine, for the engine itself and the library's layers:
// on this engine a handle's address is host memory.

#include <KelpML/Dnn/Blob.h>

namespace KelpML {

struct CCpuMemoryAccess
{
	template <class T> static T* Ptr(const CTypedMemoryHandle<T>& handle)
	{
		return static_cast<T*>(handle.address);
	}
	static void* Raw(const CMemoryHandle& handle) { return handle.address; }
	static CMemoryHandle Make(IMathEngine* engine, void* address) { return CMemoryHandle(engine, address); }
	// The elements of a blob of either type.
	static char* Data(const CDnnBlob& blob) { return static_cast<char*>(blob.data.address); }
};

template <class T> T* CpuPtr(const CTypedMemoryHandle<T>& handle)
{
	return CCpuMemoryAccess::Ptr(handle);
}

} // namespace KelpML
