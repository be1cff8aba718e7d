/*
 * Provides Win32 mutexes, named or unnamed, to the threads of this process. A table maps handle
 * tokens to shared mutex objects; waits and releases look the object up there and then work under
 * the object's own lock, with a condition variable waking waiters. A thread-local list holds what
 * the current thread owns, so that its end marks leftovers as abandoned. Shared pointers keep a
 * mutex alive while a handle, a waiter or an owner still refers to it.
 */
#include <Portability/LastError.h>
#include <Portability/Synchronization.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct CMutexObject
{
	std::mutex Guard;
	std::condition_variable Released;
	std::thread::id Owner;
	int64_t Recursion = 0;
	bool Abandoned = false;
	// Guarded by the handle table's lock.
	std::wstring Name;
	int HandleCount = 0;
};

using CMutexPtr = std::shared_ptr<CMutexObject>;

// The mutexes a thread owns; when the thread ends, whatever it still owns becomes abandoned.
class COwnedMutexes
{
public:
	~COwnedMutexes()
	{
		for (const CMutexPtr& mutex : owned) {
			std::lock_guard lock(mutex->Guard);
			mutex->Owner = std::thread::id();
			mutex->Recursion = 0;
			mutex->Abandoned = true;
			mutex->Released.notify_one();
		}
	}
	void Add(const CMutexPtr& mutex) { owned.push_back(mutex); }
	void Remove(const CMutexObject* mutex)
	{
		const auto found = std::find_if(owned.begin(), owned.end(),
		                                [mutex](const CMutexPtr& item) { return item.get() == mutex; });
		if (found != owned.end()) {
			owned.erase(found);
		}
	}

private:
	std::vector<CMutexPtr> owned;
};

thread_local COwnedMutexes ownedMutexes;

// Every open handle, and the named mutexes by name. Handles are tokens, never dereferenced, so a
// stale or foreign handle is recognised instead of followed.
class CHandleTable
{
public:
	HANDLE Open(const wchar_t* name, bool& existed)
	{
		std::lock_guard lock(guard);
		CMutexPtr mutex;
		existed = false;
		if (name != nullptr && *name != L'\0') {
			CMutexPtr& named = byName[name];
			existed = named != nullptr;
			if (!existed) {
				named = std::make_shared<CMutexObject>();
				named->Name = name;
			}
			mutex = named;
		} else {
			mutex = std::make_shared<CMutexObject>();
		}
		// Tokens run 0x1000, 0x1004 and so on and are not reused after closing, so an old handle
		// does not come to mean another mutex.
		const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(nextHandle));
		nextHandle += 4;
		handles.emplace(handle, mutex);
		mutex->HandleCount++;
		return handle;
	}
	CMutexPtr Find(HANDLE handle)
	{
		std::lock_guard lock(guard);
		const auto found = handles.find(handle);
		return found == handles.end() ? nullptr : found->second;
	}
	bool Close(HANDLE handle)
	{
		std::lock_guard lock(guard);
		const auto found = handles.find(handle);
		if (found == handles.end()) {
			return false;
		}
		CMutexObject& mutex = *found->second;
		// Once the last handle is closed the name is free: a later open creates a new mutex even
		// if a thread still owns this one.
		if (--mutex.HandleCount == 0 && !mutex.Name.empty()) {
			byName.erase(mutex.Name);
		}
		// Erased last, since this may destroy the object that mutex refers to.
		handles.erase(found);
		return true;
	}

private:
	std::mutex guard;
	std::unordered_map<HANDLE, CMutexPtr> handles;
	std::unordered_map<std::wstring, CMutexPtr> byName;
	uintptr_t nextHandle = 0x1000;
};

CHandleTable& handleTable()
{
	static CHandleTable table;
	return table;
}

DWORD acquire(const CMutexPtr& mutex, DWORD milliseconds)
{
	std::unique_lock lock(mutex->Guard);
	const std::thread::id self = std::this_thread::get_id();
	// The owner re-enters without waiting; it would otherwise wait for itself. Three acquisitions
	// leave Recursion at 3 and need three releases.
	if (mutex->Recursion > 0 && mutex->Owner == self) {
		mutex->Recursion++;
		return WAIT_OBJECT_0;
	}
	const auto isFree = [&mutex] { return mutex->Recursion == 0; };
	// INFINITE is the largest DWORD, so it must be singled out before the value is taken as
	// milliseconds; 0 tests the state without sleeping.
	if (milliseconds == INFINITE) {
		mutex->Released.wait(lock, isFree);
	} else if (!mutex->Released.wait_for(lock, std::chrono::milliseconds(milliseconds), isFree)) {
		return WAIT_TIMEOUT;
	}
	// Add comes first because it can throw: the mutex is then still unowned.
	ownedMutexes.Add(mutex);
	mutex->Owner = self;
	mutex->Recursion = 1;
	// Abandonment is reported to one acquirer, which does own the mutex; the exchange clears it
	// for later ones.
	return std::exchange(mutex->Abandoned, false) ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

} // namespace

HANDLE CreateMutexW(_SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCWSTR name)
{
	try {
		bool existed = false;
		const HANDLE handle = handleTable().Open(name, existed);
		// Initial ownership is ignored for an existing named mutex; the caller learns from
		// ERROR_ALREADY_EXISTS that it still has to wait for it.
		if (initialOwner != 0 && !existed) {
			acquire(handleTable().Find(handle), INFINITE);
		}
		SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
		return handle;
	} catch (const std::bad_alloc&) {
		SetLastError(ERROR_NOT_ENOUGH_MEMORY);
		return nullptr;
	}
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
	try {
		const CMutexPtr mutex = handleTable().Find(handle);
		if (mutex == nullptr) {
			SetLastError(ERROR_INVALID_HANDLE);
			return WAIT_FAILED;
		}
		return acquire(mutex, milliseconds);
	} catch (const std::bad_alloc&) {
		SetLastError(ERROR_NOT_ENOUGH_MEMORY);
		return WAIT_FAILED;
	}
}

BOOL ReleaseMutex(HANDLE handle)
{
	// This pointer is declared before the lock, so the object outlives the unlock even when Remove
	// drops another reference.
	const CMutexPtr mutex = handleTable().Find(handle);
	if (mutex == nullptr) {
		SetLastError(ERROR_INVALID_HANDLE);
		return 0;
	}
	std::lock_guard lock(mutex->Guard);
	if (mutex->Recursion == 0 || mutex->Owner != std::this_thread::get_id()) {
		SetLastError(ERROR_NOT_OWNER);
		return 0;
	}
	if (--mutex->Recursion == 0) {
		mutex->Owner = std::thread::id();
		ownedMutexes.Remove(mutex.get());
		mutex->Released.notify_one();
	}
	return 1;
}

BOOL CloseHandle(HANDLE handle)
{
	if (!handleTable().Close(handle)) {
		SetLastError(ERROR_INVALID_HANDLE);
		return 0;
	}
	return 1;
}

HLOCAL LocalFree(HLOCAL memory)
{
	// The memory must come from malloc or its relatives; null is accepted.
	std::free(memory);
	return nullptr;
}
