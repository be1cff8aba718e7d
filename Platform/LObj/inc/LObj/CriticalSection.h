#pragma once
// A critical section re-entrant for its owning thread, and its scoped lock.

#include <mutex>

namespace LObj {

class CCriticalSection
{
public:
	void Enter() { mutex.lock(); }
	bool TryEnter() { return mutex.try_lock(); }
	void Leave() { mutex.unlock(); }

private:
	std::recursive_mutex mutex;
};

class CCriticalSectionLock
{
public:
	explicit CCriticalSectionLock(CCriticalSection& section) : section(section) { section.Enter(); }
	~CCriticalSectionLock() { section.Leave(); }
	CCriticalSectionLock(const CCriticalSectionLock&) = delete;
	CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

private:
	CCriticalSection& section;
};

} // namespace LObj
