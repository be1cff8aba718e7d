#pragma once
// A mutex of the portability layer, optionally named: every CMutex created or opened under one name
// designates the same mutex. Names are private to the process.

#include <LObj/Strings.h>

struct _SECURITY_ATTRIBUTES;

namespace Cobalt {

class CMutex
{
public:
	static constexpr unsigned int Infinite = 0xFFFFFFFF;

	CMutex() = default;
	// Adopts an existing handle.
	explicit CMutex(void* handle) : handle(handle) {}
	// Create with the same arguments; whether the name was new is dropped.
	CMutex(const LObj::CUnicodeString& name, bool initialOwner, _SECURITY_ATTRIBUTES* attributes);
	CMutex(const wchar_t* name, bool initialOwner, _SECURITY_ATTRIBUTES* attributes);
	CMutex(const LObj::CUnicodeString& name, bool initialOwner, bool inheritHandle,
	       const LObj::CUnicodeString& securityDescriptor);
	CMutex(CMutex&& other) noexcept;
	CMutex& operator=(CMutex&& other);
	CMutex(const CMutex&) = delete;
	CMutex& operator=(const CMutex&) = delete;
	// Closes the handle; a failure to close is ignored.
	~CMutex();

	// Creates a mutex, or opens the existing one of a non-empty name: true when it was created. An
	// empty name makes an unnamed mutex. The object must hold no mutex yet.
	bool Create(const LObj::CUnicodeString& name, bool initialOwner, _SECURITY_ATTRIBUTES* attributes);
	// The same with attributes built from the inherit flag; the security descriptor text is
	// accepted and not used (the mutex gets the default security).
	bool Create(const LObj::CUnicodeString& name, bool initialOwner, bool inheritHandle,
	            const LObj::CUnicodeString& securityDescriptor);
	// Closes the handle, if any; on failure the handle is kept.
	void Delete();
	void Attach(void* handle);
	void* Detach();
	void* Handle() const { return handle; }

	// Waits at most `timeout` milliseconds (Infinite: no limit); true when the mutex was acquired.
	bool Lock(unsigned int timeout);
	void Unlock();

private:
	void* handle = nullptr;
};

// Holds a mutex locked for its scope (when the lock was acquired within the time-out).
class CMutexLock
{
public:
	explicit CMutexLock(CMutex& mutex, unsigned int timeout = CMutex::Infinite);
	~CMutexLock();
	CMutexLock(const CMutexLock&) = delete;
	CMutexLock& operator=(const CMutexLock&) = delete;

	bool IsLocked() const { return isLocked; }

private:
	CMutex* mutex;
	bool isLocked;
};

} // namespace Cobalt
