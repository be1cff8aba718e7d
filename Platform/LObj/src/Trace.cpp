/*
 * Formats trace lines, warnings and message texts and passes them to one replaceable sink; without
 * a sink they are dropped.
 */
#include <LObj/Format.h>
#include <LObj/Trace.h>

#include <cstdarg>
#include <mutex>

namespace LObj {

namespace {
std::mutex& sinkMutex()
{
	static std::mutex mutex;
	return mutex;
}
TTraceSink& currentSink()
{
	static TTraceSink sink;
	return sink;
}
void emit(const CUnicodeString& line)
{
	// The sink runs under this non-recursive mutex, so it must not trace or replace the sink
	// itself.
	std::lock_guard lock(sinkMutex());
	if (currentSink()) {
		currentSink()(line);
	}
}
} // namespace

TTraceSink SetTraceSink(TTraceSink sink)
{
	// Returns the old sink so that the caller can restore it.
	std::lock_guard lock(sinkMutex());
	return std::exchange(currentSink(), std::move(sink));
}

void Trace(const wchar_t* format, ...)
{
	va_list args;
	va_start(args, format);
	CUnicodeString line = VSprintf(format, args);
	va_end(args);
	emit(line);
}

void Warning(const std::exception& exception)
{
	emit(L"Warning: " + UnicodeFromUtf8(exception.what()));
}

// Shows nothing and returns 1 at once.
int MessageBoxW(const wchar_t* text, unsigned int /*flags*/)
{
	emit(L"Message: " + CUnicodeString(text != nullptr ? text : L""));
	return 1;
}

} // namespace LObj
