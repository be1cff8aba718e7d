/*
 * Reads the system clock in milliseconds since the epoch, splits such a time into local calendar
 * fields and counts usable processors.
 */
#include <LObj/System.h>

#include <chrono>
#include <ctime>
#include <sched.h>
#include <thread>

namespace LObj {

CTime CTime::GetCurrentTime()
{
	const auto now = std::chrono::system_clock::now().time_since_epoch();
	return CTime(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool CTime::GetAsSystemTime(CSystemTime& time) const
{
	// Rounds down for times before the epoch, so the millisecond remainder stays between 0 and
	// 999: -1 gives second -1 and 999 milliseconds.
	const std::time_t seconds =
	    static_cast<std::time_t>(milliseconds >= 0 ? milliseconds / 1000 : (milliseconds - 999) / 1000);
	std::tm local{};
	// On failure the caller's structure is left untouched.
	if (::localtime_r(&seconds, &local) == nullptr) {
		return false;
	}
	time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
	time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
	time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
	time.wDay = static_cast<uint16_t>(local.tm_mday);
	time.wHour = static_cast<uint16_t>(local.tm_hour);
	time.wMinute = static_cast<uint16_t>(local.tm_min);
	time.wSecond = static_cast<uint16_t>(local.tm_sec);
	time.wMilliseconds = static_cast<uint16_t>(milliseconds - int64_t{seconds} * 1000);
	return true;
}

int GetLogicalProcessorsCount()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	// The affinity mask counts the processors this thread may run on, which can be fewer than the
	// machine has.
	if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
		const int count = CPU_COUNT(&set);
		if (count > 0) {
			return count;
		}
	}
	const unsigned int hardware = std::thread::hardware_concurrency();
	// The standard library returns 0 when it cannot tell, so the result is at least 1.
	return hardware > 0 ? static_cast<int>(hardware) : 1;
}

} // namespace LObj
