/*
 * Holds the portable mutex, critical section and last-error calls to the Windows rules. Both locks
 * are reentrant for the owning thread, so whether one is taken can be seen only from another
 * thread; the tests start one with std::async and wait for its answer. The last error is kept per
 * thread and is read right after the call it belongs to, on the same thread.
 */
#include <Portability/Windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// The result of a wait from another thread, which releases what it acquired.
DWORD waitElsewhere(HANDLE handle, DWORD milliseconds)
{
	// The async policy forces a new thread; a deferred task would run on the caller, which could
	// re-enter a mutex it owns and report it as free. The release happens inside the task because
	// only the owning thread may release.
	return std::async(std::launch::async,
	                  [=] {
		                  const DWORD result = WaitForSingleObject(handle, milliseconds);
		                  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
			                  ReleaseMutex(handle);
		                  }
		                  return result;
	                  })
	    .get();
}

} // namespace

TEST(PortabilityMutexTests, NamedMutexIsSharedByName)
{
	HANDLE first = CreateMutexW(nullptr, 0, L"Portability.Tests.Shared");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
	// The new handle differs from the first but refers to the same mutex, so what is locked
	// through one handle is seen as locked through the other.
	HANDLE second = CreateMutexW(nullptr, 1, L"Portability.Tests.Shared");
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
	EXPECT_NE(first, second);

	// The initial-owner flag is ignored when the name existed: the mutex is still free.
	EXPECT_EQ(waitElsewhere(second, 0), WAIT_OBJECT_0);
	ASSERT_EQ(WaitForSingleObject(first, INFINITE), WAIT_OBJECT_0);
	EXPECT_EQ(waitElsewhere(second, 0), WAIT_TIMEOUT);
	// A timeout of 0 only polls; 20 ms goes through a real timed wait, which must end with the
	// same result.
	EXPECT_EQ(waitElsewhere(second, 20), WAIT_TIMEOUT);
	ASSERT_EQ(ReleaseMutex(first), 1);
	EXPECT_EQ(waitElsewhere(second, 0), WAIT_OBJECT_0);

	EXPECT_EQ(CloseHandle(first), 1);
	EXPECT_EQ(CloseHandle(second), 1);
	// The name went with its last handle.
	HANDLE again = CreateMutexW(nullptr, 0, L"Portability.Tests.Shared");
	EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
	CloseHandle(again);
}

TEST(PortabilityMutexTests, UnnamedMutexesAreDistinct)
{
	HANDLE first = CreateMutexW(nullptr, 1, nullptr);
	HANDLE second = CreateMutexW(nullptr, 0, L"");
	// An empty name counts as no name, so this creates a separate mutex, and the first one being
	// owned does not affect it.
	EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
	EXPECT_EQ(waitElsewhere(first, 0), WAIT_TIMEOUT);
	EXPECT_EQ(waitElsewhere(second, 0), WAIT_OBJECT_0);
	EXPECT_EQ(ReleaseMutex(first), 1);
	CloseHandle(first);
	CloseHandle(second);
}

TEST(PortabilityMutexTests, OwnerReentersAndReleasesEachLevel)
{
	HANDLE mutex = CreateMutexW(nullptr, 0, nullptr);
	ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
	ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
	// The error code has to be read inside the task, since the main thread has its own last error
	// and would not see this one.
	EXPECT_EQ(std::async(std::launch::async,
	                     [=] { return ReleaseMutex(mutex) == 0 && GetLastError() == ERROR_NOT_OWNER; })
	              .get(),
	          true);
	// Two waits need two releases: after the first the mutex is still owned at level one and
	// others time out, and after the second it is free. A third release is refused because this
	// thread no longer owns it.
	EXPECT_EQ(ReleaseMutex(mutex), 1);
	EXPECT_EQ(waitElsewhere(mutex, 0), WAIT_TIMEOUT);
	EXPECT_EQ(ReleaseMutex(mutex), 1);
	EXPECT_EQ(waitElsewhere(mutex, 0), WAIT_OBJECT_0);
	EXPECT_EQ(ReleaseMutex(mutex), 0);
	EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
	CloseHandle(mutex);
}

TEST(PortabilityMutexTests, WaiterGetsTheMutexWhenReleased)
{
	HANDLE mutex = CreateMutexW(nullptr, 1, nullptr);
	std::atomic<bool> released = false;
	auto waiter = std::async(std::launch::async, [&] {
		const DWORD result = WaitForSingleObject(mutex, INFINITE);
		const bool afterRelease = released.load();
		ReleaseMutex(mutex);
		return result == WAIT_OBJECT_0 && afterRelease;
	});
	// The pause gives the waiter time to block first. The result does not depend on it: the flag
	// is set before the release, so a late waiter also finds it true.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	released = true;
	ReleaseMutex(mutex);
	EXPECT_TRUE(waiter.get());
	CloseHandle(mutex);
}

TEST(PortabilityMutexTests, MutexOfAnEndedOwnerIsAbandoned)
{
	HANDLE mutex = CreateMutexW(nullptr, 0, nullptr);
	// The thread ends while it owns the mutex, and join makes sure that it has ended before the
	// next wait.
	std::thread([=] { WaitForSingleObject(mutex, INFINITE); }).join();
	// WAIT_ABANDONED still grants ownership, so a release is due. The abandoned state is reported
	// once; the wait after that release gives a plain WAIT_OBJECT_0.
	EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
	EXPECT_EQ(waitElsewhere(mutex, 0), WAIT_TIMEOUT);
	EXPECT_EQ(ReleaseMutex(mutex), 1);
	EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
	ReleaseMutex(mutex);
	CloseHandle(mutex);
}

TEST(PortabilityMutexTests, ClosedHandlesAreRefused)
{
	HANDLE mutex = CreateMutexW(nullptr, 0, nullptr);
	EXPECT_EQ(CloseHandle(mutex), 1);
	EXPECT_EQ(CloseHandle(mutex), 0);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
	EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
	EXPECT_EQ(ReleaseMutex(nullptr), 0);
	EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PortabilityMutexTests, LastErrorBelongsToTheThread)
{
	SetLastError(1234);
	EXPECT_EQ(std::async(std::launch::async, [] { return GetLastError(); }).get(), ERROR_SUCCESS);
	EXPECT_EQ(GetLastError(), 1234u);
}

TEST(PortabilityCriticalSectionTests, ReentrantForTheOwnerOnly)
{
	CRITICAL_SECTION section;
	InitializeCriticalSection(&section);
	EnterCriticalSection(&section);
	EXPECT_EQ(TryEnterCriticalSection(&section), 1);
	// The attempt is expected to fail, so the task has nothing to leave.
	EXPECT_EQ(std::async(std::launch::async, [&] { return TryEnterCriticalSection(&section); }).get(), 0);
	// One call undoes EnterCriticalSection, the other the nested TryEnterCriticalSection; the
	// section is free only after both.
	LeaveCriticalSection(&section);
	LeaveCriticalSection(&section);
	EXPECT_EQ(std::async(std::launch::async,
	                     [&] {
		                     const BOOL entered = TryEnterCriticalSection(&section);
		                     if (entered != 0) {
			                     LeaveCriticalSection(&section);
		                     }
		                     return entered;
	                     })
	              .get(),
	          1);
	DeleteCriticalSection(&section);
}
