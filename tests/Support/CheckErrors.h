#pragma once
// Expecting a user-facing failure: the statement must raise the check error of that identifier,
// and, when one is given, with that first parameter; or the file exception it raises.

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <source_location>
#include <string>

namespace TestSupport {

namespace Detail {

template <class TStatement>
void ExpectCheckError(TStatement&& statement, const LObj::CError& error,
                      const LObj::CUnicodeString* firstParam, std::source_location place)
{
	const auto fail = [&](const std::string& what) {
		ADD_FAILURE_AT(place.file_name(), static_cast<int>(place.line()))
		    << "expected " << error.MessageId() << ", " << what;
	};
	try {
		statement();
	} catch (const LObj::CCheckError& raised) {
		if (!raised.Is(error)) {
			fail(std::string("got ") + raised.what());
		} else if (firstParam != nullptr && raised.Param(0) != *firstParam) {
			fail(std::string("with another parameter: ") + raised.what());
		}
		return;
	} catch (const std::exception& other) {
		fail(std::string("got ") + other.what());
		return;
	}
	fail("nothing was raised");
}

} // namespace Detail

template <class TStatement>
void ExpectCheckError(TStatement&& statement, const LObj::CError& error,
                      std::source_location place = std::source_location::current())
{
	Detail::ExpectCheckError(statement, error, nullptr, place);
}

template <class TStatement>
void ExpectCheckError(TStatement&& statement, const LObj::CError& error,
                      const LObj::CUnicodeString& firstParam,
                      std::source_location place = std::source_location::current())
{
	Detail::ExpectCheckError(statement, error, &firstParam, place);
}

// The file exception that the action raises; when it raises none, the test fails and the result is
// of type 0.
inline LObj::CFileException FileExceptionOf(const std::function<void()>& action)
{
	try {
		action();
	} catch (const LObj::CFileException& exception) {
		return exception;
	}
	ADD_FAILURE() << "no file exception";
	return LObj::CFileException(0, L"");
}

} // namespace TestSupport
