/*
 * Wraps a Win32-style mutex handle in an object that owns it and closes it when destroyed. The
 * constructors go through Create, which raises an error on failure, and moves transfer the handle
 * and leave the source empty. Lock and Unlock need a handle, while Create and Attach need the
 * object to have none. CMutexLock ties one Lock to a scope and undoes it in its destructor.
 */
#include <Cobalt.Mutex.h>

#include "LastErrors.h"

#include <LObj/Errors.h>
#include <Portability/LastError.h>
#include <Portability/Synchronization.h>

#include <utility>

namespace Cobalt {

namespace {

// Owns a security descriptor of the attributes for the length of a call.
class CSecurityDescriptorHolder
{
public:
	explicit CSecurityDescriptorHolder(_SECURITY_ATTRIBUTES& attributes) : attributes(attributes) {}
	~CSecurityDescriptorHolder()
	{
		if (attributes.lpSecurityDescriptor != nullptr) {
			LocalFree(attributes.lpSecurityDescriptor);
		}
	}
	CSecurityDescriptorHolder(const CSecurityDescriptorHolder&) = delete;
	CSecurityDescriptorHolder& operator=(const CSecurityDescriptorHolder&) = delete;

private:
	_SECURITY_ATTRIBUTES& attributes;
};

} // namespace

CMutex::CMutex(const LObj::CUnicodeString& name, bool initialOwner, _SECURITY_ATTRIBUTES* attributes)
{
	Create(name, initialOwner, attributes);
}

// A null name is treated like an empty one.
CMutex::CMutex(const wchar_t* name, bool initialOwner, _SECURITY_ATTRIBUTES* attributes)
    : CMutex(LObj::CUnicodeString(name != nullptr ? name : L""), initialOwner, attributes)
{
}

CMutex::CMutex(const LObj::CUnicodeString& name, bool initialOwner, bool inheritHandle,
               const LObj::CUnicodeString& securityDescriptor)
{
	Create(name, initialOwner, inheritHandle, securityDescriptor);
}

CMutex::CMutex(CMutex&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}

CMutex& CMutex::operator=(CMutex&& other)
{
	if (&other != this) {
		// Delete runs before the handle is taken over: if closing fails it throws, and both
		// objects keep the handles they had.
		Delete();
		handle = std::exchange(other.handle, nullptr);
	}
	return *this;
}

CMutex::~CMutex()
{
	// Closes directly instead of through Delete, which can throw; the result is ignored here.
	if (handle != nullptr) {
		CloseHandle(handle);
	}
}

bool CMutex::Create(const LObj::CUnicodeString& name, bool initialOwner, _SECURITY_ATTRIBUTES* attributes)
{
	LOBJ_CHECK(handle == nullptr);
	// An empty name is passed as null, which asks for an unnamed mutex.
	void* created = CreateMutexW(attributes, initialOwner ? 1 : 0, name.IsEmpty() ? nullptr : name.Ptr());
	if (created == nullptr) {
		ThrowLastError();
	}
	handle = created;
	// CreateMutexW also succeeds when the name exists and tells so through the last error. False
	// therefore means that an existing mutex was opened, in which case initialOwner has no effect.
	return GetLastError() != ERROR_ALREADY_EXISTS;
}

bool CMutex::Create(const LObj::CUnicodeString& name, bool initialOwner, bool inheritHandle,
                    const LObj::CUnicodeString& /*securityDescriptor*/)
{
	LOBJ_CHECK(handle == nullptr);
	_SECURITY_ATTRIBUTES attributes{sizeof(_SECURITY_ATTRIBUTES), nullptr, inheritHandle ? 1 : 0};
	const CSecurityDescriptorHolder descriptor(attributes);
	return Create(name, initialOwner, &attributes);
}

void CMutex::Delete()
{
	if (handle != nullptr) {
		if (CloseHandle(handle) == 0) {
			ThrowLastError();
		}
		handle = nullptr;
	}
}

void CMutex::Attach(void* newHandle)
{
	// Attaching takes ownership, so a handle already held must be deleted or detached first.
	LOBJ_CHECK(handle == nullptr);
	handle = newHandle;
}

void* CMutex::Detach()
{
	return std::exchange(handle, nullptr);
}

bool CMutex::Lock(unsigned int timeout)
{
	LOBJ_CHECK(handle != nullptr);
	const DWORD result = WaitForSingleObject(handle, timeout);
	if (result == WAIT_FAILED) {
		ThrowLastError();
	}
	// An abandoned mutex also counts as locked, since the wait gives the caller ownership of it.
	return result != WAIT_TIMEOUT;
}

void CMutex::Unlock()
{
	LOBJ_CHECK(handle != nullptr);
	if (ReleaseMutex(handle) == 0) {
		ThrowLastError();
	}
}

// On a timeout isLocked stays false, and the destructor then leaves the mutex alone.
CMutexLock::CMutexLock(CMutex& mutex, unsigned int timeout) : mutex(&mutex), isLocked(mutex.Lock(timeout)) {}

CMutexLock::~CMutexLock()
{
	if (isLocked) {
		try {
			mutex->Unlock();
		} catch (const LObj::CException&) {
			// A destructor must not raise; the holder released what it could.
		}
		isLocked = false;
	}
}

} // namespace Cobalt
