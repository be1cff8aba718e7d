#pragma once
// Objects made by registered name in tests.

#include <LObj/Registry.h>
#include <LObj/Strings.h>

#include <gtest/gtest.h>

namespace TestSupport {

// The object of the registered name as a T; a name that makes none (or no T) fails the test and
// gives null.
template <class T> LObj::CPtr<T> CreateRegistered(const wchar_t* name)
{
	LObj::CPtr<T> object = LObj::CheckedCast<T>(LObj::DoCreateObject(name));
	EXPECT_NE(object, nullptr) << "no " << LObj::Utf8FromUnicode(name);
	return object;
}

} // namespace TestSupport
