/*
 * Implements the Win32 critical section as a std::recursive_mutex constructed in the caller's
 * Storage: initialise it before the other calls, delete it while no thread holds it, and match
 * nested enters with equally many leaves.
 */
#include <Portability/Synchronization.h>

#include <new>

namespace {
std::recursive_mutex& mutexOf(CRITICAL_SECTION* section)
{
	return *std::launder(reinterpret_cast<std::recursive_mutex*>(section->Storage));
}
} // namespace

void InitializeCriticalSection(CRITICAL_SECTION* section)
{
	new (section->Storage) std::recursive_mutex();
}

void DeleteCriticalSection(CRITICAL_SECTION* section)
{
	mutexOf(section).~recursive_mutex();
}

void EnterCriticalSection(CRITICAL_SECTION* section)
{
	mutexOf(section).lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section)
{
	return mutexOf(section).try_lock() ? 1 : 0;
}

void LeaveCriticalSection(CRITICAL_SECTION* section)
{
	mutexOf(section).unlock();
}
