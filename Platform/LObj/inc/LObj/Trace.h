#pragma once
// Diagnostic traces. Traces go to the sink the host sets (none by default: they are dropped).

#include <LObj/Errors.h>
#include <LObj/Strings.h>

#include <functional>

namespace LObj {

using TTraceSink = std::function<void(const CUnicodeString& line)>;

// Sets the sink of every later trace (an empty function drops them); returns the previous one.
TTraceSink SetTraceSink(TTraceSink sink);

// A formatted line (Sprintf conversions) to the trace sink.
void Trace(const wchar_t* format, ...);
// Reports an exception that was caught and handled, as a trace line.
void Warning(const std::exception& exception);
// A message for the user. No dialog here: the text goes to the trace as "Message: <text>"; returns
// 1, the answer "OK".
int MessageBoxW(const wchar_t* text, unsigned int flags = 0);

} // namespace LObj
