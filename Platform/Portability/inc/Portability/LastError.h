#pragma once
// The calling thread's last-error code: every call of the layer that fails sets it; calls whose
// success has a nuance (CreateMutexW opening an existing name) set it on success too.

#include <Portability/Types.h>

DWORD GetLastError();
void SetLastError(DWORD code);
