#pragma once
// Mutex objects and critical sections.
//
// Mutexes are re-entrant for their owning thread: each successful wait by the owner must be matched
// by one ReleaseMutex. A named mutex lives in a process-wide table while some handle refers to it;
// creating a mutex under a name that is already there opens the existing one (last error 183, the
// initial-owner flag then ignored). Names are private to the process: no other process sees them.
// A mutex whose owning thread ends without releasing it is abandoned: the next wait acquires it and
// returns WAIT_ABANDONED.

#include <Portability/Types.h>

#include <mutex>

// A new handle to a new or existing mutex; null on failure (last error 8 when out of memory). A null
// or empty name makes an unnamed mutex. The last error is ERROR_ALREADY_EXISTS when an existing
// named mutex was opened, otherwise ERROR_SUCCESS.
HANDLE CreateMutexW(_SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, LPCWSTR name);
// Waits for the object at most `milliseconds` (INFINITE: no limit): WAIT_OBJECT_0, WAIT_ABANDONED,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set (6 for a handle that is not open).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Releases one level of ownership; fails with 288 when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE handle);
// Closes a handle; fails with 6 for a handle that is not open.
BOOL CloseHandle(HANDLE handle);
// Frees memory that the layer allocated for the caller (security descriptors); null is accepted.
// Returns null on success.
HLOCAL LocalFree(HLOCAL memory);

// Win32-style critical section: re-entrant for its owner.
struct CRITICAL_SECTION
{
	alignas(std::recursive_mutex) unsigned char Storage[sizeof(std::recursive_mutex)];
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
