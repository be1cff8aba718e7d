#include <Cobalt.Mutex.h>

#include <InternalErrors.h>
#include <LObj/Errors.h>
#include <Portability/Windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using Cobalt::CMutex;
using Cobalt::CMutexLock;

namespace {

// Whether another thread acquires the mutex within the time-out (through its own CMutex of the same
// name, or the same object when unnamed); it releases what it acquired.
bool lockElsewhere(CMutex& mutex, unsigned int timeout)
{
	return std::async(std::launch::async,
	                  [&] {
		                  const bool locked = mutex.Lock(timeout);
		                  if (locked) {
			                  mutex.Unlock();
		                  }
		                  return locked;
	                  })
	    .get();
}

bool isOpen(void* handle)
{
	return WaitForSingleObject(handle, 0) != WAIT_FAILED && ReleaseMutex(handle) != 0;
}

} // namespace

TEST(CobaltMutexTests, CreateNamesAndUnnamed)
{
	struct CCase
	{
		const wchar_t* Name;
		bool SecondIsNew; // whether a second Create of the name makes a new mutex
	};
	// A null name is an unnamed mutex too.
	const CMutex unnamed(static_cast<const wchar_t*>(nullptr), false, nullptr);
	EXPECT_NE(unnamed.Handle(), nullptr);
	for (const CCase& item : {CCase{L"", true}, CCase{L"Cobalt.Tests.Mutex.Name", false}}) {
		CMutex first;
		CMutex second;
		EXPECT_TRUE(first.Create(item.Name, false, nullptr));
		EXPECT_EQ(second.Create(LObj::CUnicodeString(item.Name), false, false, L"D:(A;;GA;;;WD)"),
		          item.SecondIsNew);
		ASSERT_TRUE(first.Lock(0));
		// Another thread waits on the second object: it sees the first's lock only when shared.
		EXPECT_EQ(lockElsewhere(second, 0), item.SecondIsNew);
		EXPECT_EQ(lockElsewhere(second, 10), item.SecondIsNew);
		first.Unlock();
		EXPECT_TRUE(lockElsewhere(second, 0));
	}
}

TEST(CobaltMutexTests, TimeoutAndReleaseToWaiter)
{
	CMutex mutex(L"Cobalt.Tests.Mutex.Waiter", true, nullptr);
	CMutex other(L"Cobalt.Tests.Mutex.Waiter", false, nullptr);
	EXPECT_FALSE(lockElsewhere(other, 0));
	std::atomic<bool> unlocked = false;
	auto waiter = std::async(std::launch::async, [&] {
		const CMutexLock lock(other);
		return lock.IsLocked() && unlocked.load();
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	unlocked = true;
	mutex.Unlock();
	EXPECT_TRUE(waiter.get());
}

TEST(CobaltMutexTests, LockGuardHoldsForItsScope)
{
	CMutex mutex(L"", false, nullptr);
	{
		const CMutexLock lock(mutex, 0);
		EXPECT_TRUE(lock.IsLocked());
		EXPECT_FALSE(lockElsewhere(mutex, 0));
		// A guard that did not get the lock releases nothing.
		const bool otherGuardLocked = std::async(std::launch::async, [&] {
			                              const CMutexLock failed(mutex, 0);
			                              return failed.IsLocked();
		                              }).get();
		EXPECT_FALSE(otherGuardLocked);
		EXPECT_FALSE(lockElsewhere(mutex, 0));
	}
	EXPECT_TRUE(lockElsewhere(mutex, 0));
}

TEST(CobaltMutexTests, AbandonedMutexIsAcquired)
{
	// A thread that ends while it owns the named mutex abandons it: the next Lock acquires it.
	CMutex mutex(L"Cobalt.Tests.Mutex.Abandoned", false, nullptr);
	CMutex owner;
	std::thread([&] {
		owner.Create(L"Cobalt.Tests.Mutex.Abandoned", false, nullptr);
		ASSERT_TRUE(owner.Lock(0));
	}).join();
	EXPECT_TRUE(mutex.Lock(0));
	EXPECT_FALSE(lockElsewhere(mutex, 0));
	mutex.Unlock();
	EXPECT_TRUE(lockElsewhere(mutex, 0));
}

TEST(CobaltMutexTests, OwnershipOfTheHandle)
{
	CMutex mutex(L"", false, nullptr);
	void* handle = mutex.Handle();
	ASSERT_NE(handle, nullptr);

	// Self-assignment keeps the handle open and unchanged.
	CMutex& self = mutex;
	mutex = std::move(self);
	EXPECT_EQ(mutex.Handle(), handle);
	EXPECT_TRUE(isOpen(handle));

	CMutex moved(std::move(mutex));
	EXPECT_EQ(mutex.Handle(), nullptr);
	EXPECT_EQ(moved.Handle(), handle);

	CMutex target(L"", false, nullptr);
	void* replaced = target.Handle();
	target = std::move(moved);
	EXPECT_EQ(target.Handle(), handle);
	EXPECT_FALSE(isOpen(replaced));

	// Detach gives the handle away: destruction leaves it open.
	{
		CMutex holder(target.Detach());
		EXPECT_EQ(target.Handle(), nullptr);
		void* detached = holder.Detach();
		EXPECT_EQ(detached, handle);
	}
	EXPECT_TRUE(isOpen(handle));
	target.Attach(handle);
	target.Delete();
	EXPECT_EQ(target.Handle(), nullptr);
	EXPECT_FALSE(isOpen(handle));
	EXPECT_NO_THROW(target.Delete());
}

TEST(CobaltMutexTests, Failures)
{
	CMutex empty;
	TestSupport::ExpectInternalError([&] { empty.Lock(0); }, "handle != nullptr");
	TestSupport::ExpectInternalError([&] { empty.Unlock(); }, "handle != nullptr");
	CMutex mutex(L"", false, nullptr);
	TestSupport::ExpectInternalError([&] { mutex.Create(L"", false, nullptr); }, "handle == nullptr");
	TestSupport::ExpectInternalError([&] { mutex.Create(L"", false, false, L""); }, "handle == nullptr");
	TestSupport::ExpectInternalError([&] { mutex.Attach(nullptr); }, "handle == nullptr");
	// Unlocking a mutex the thread does not own is a system failure (code 288).
	EXPECT_THROW(mutex.Unlock(), LObj::CFileException);

	// A handle that is no longer open: the system failures of the wait and the close.
	void* handle = mutex.Detach();
	CloseHandle(handle);
	CMutex stale(handle);
	EXPECT_THROW(stale.Lock(0), LObj::CFileException);
	EXPECT_THROW(stale.Delete(), LObj::CFileException);
	EXPECT_EQ(stale.Handle(), handle);
	stale.Detach();
}
