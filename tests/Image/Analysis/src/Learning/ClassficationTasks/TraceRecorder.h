#pragma once
// Collects the trace lines written while it lives.

#include <LObj/Trace.h>

#include <cwchar>
#include <string>
#include <vector>

namespace TasksTestData {

class CTraceRecorder
{
public:
	CTraceRecorder()
	    : previous(LObj::SetTraceSink([this](const LObj::CUnicodeString& line) { Lines.push_back(line); }))
	{
	}
	~CTraceRecorder() { LObj::SetTraceSink(previous); }
	CTraceRecorder(const CTraceRecorder&) = delete;
	CTraceRecorder& operator=(const CTraceRecorder&) = delete;

	std::vector<std::wstring> Lines;

private:
	LObj::TTraceSink previous;
};

// The C library's formatting of the values, as the independent reference of the texts.
template <class... Args> std::wstring Formatted(const wchar_t* format, Args... args)
{
	wchar_t buffer[256];
	std::swprintf(buffer, 256, format, args...);
	return buffer;
}

} // namespace TasksTestData
