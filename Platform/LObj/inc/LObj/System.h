#pragma once
// Time and processor count.

#include <cstdint>

namespace LObj {

// A calendar time in the local time zone, field by field.
struct CSystemTime
{
	uint16_t wYear = 0;
	uint16_t wMonth = 0;     // 1 to 12
	uint16_t wDayOfWeek = 0; // 0 Sunday
	uint16_t wDay = 0;
	uint16_t wHour = 0;
	uint16_t wMinute = 0;
	uint16_t wSecond = 0;
	uint16_t wMilliseconds = 0;
};

// A point in time, in milliseconds since 1970-01-01 UTC.
class CTime
{
public:
	CTime() = default;
	explicit CTime(int64_t millisecondsSinceEpoch) : milliseconds(millisecondsSinceEpoch) {}

	static CTime GetCurrentTime();
	int64_t GetMilliseconds() const { return milliseconds; }
	// The local calendar time; false when it cannot be computed.
	bool GetAsSystemTime(CSystemTime& time) const;

private:
	int64_t milliseconds = 0;
};

// The number of processors this process may run on (at least 1).
int GetLogicalProcessorsCount();

} // namespace LObj
