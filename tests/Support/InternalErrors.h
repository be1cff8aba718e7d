#pragma once
// Expecting one particular broken contract: the statement must raise the object library's internal
// error, and that error's description (source place and the failed check's text) must hold the
// fragment, so that a test cannot pass because some other check fired first.

#include <LObj/Errors.h>

#include <gtest/gtest.h>

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace TestSupport {

template <class TStatement>
void ExpectInternalError(TStatement&& statement, std::string_view fragment,
                         std::source_location place = std::source_location::current())
{
	try {
		statement();
	} catch (const LObj::CInternalError& error) {
		if (std::string_view(error.what()).find(fragment) == std::string_view::npos) {
			ADD_FAILURE_AT(place.file_name(), static_cast<int>(place.line()))
			    << "the internal error \"" << error.what() << "\" does not mention \"" << fragment << "\"";
		}
		return;
	} catch (const std::exception& other) {
		ADD_FAILURE_AT(place.file_name(), static_cast<int>(place.line()))
		    << "expected an internal error mentioning \"" << fragment << "\", got \"" << other.what() << "\"";
		return;
	}
	ADD_FAILURE_AT(place.file_name(), static_cast<int>(place.line()))
	    << "expected an internal error mentioning \"" << fragment << "\", nothing was raised";
}

} // namespace TestSupport
