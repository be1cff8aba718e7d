#pragma once
// The platform layer's failures as the object library's exceptions.

#include <LObj/Errors.h>
#include <Portability/LastError.h>

namespace Cobalt {

// The calling thread's last error: the memory exception for a lack of memory, else the error of
// its code.
[[noreturn]] inline void ThrowLastError()
{
	const DWORD code = GetLastError();
	if (code == ERROR_NOT_ENOUGH_MEMORY) {
		LObj::ThrowMemoryException();
	}
	LObj::ThrowLastError(static_cast<int>(code));
}

} // namespace Cobalt
