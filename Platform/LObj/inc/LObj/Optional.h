#pragma once
// COptional: a value or nothing, over std::optional, with the names the module uses. Its archive form
// (LObj/Archive.h): a small version (0), one byte that is 1 when the value is absent and 0 when it is
// present, then the value when present.

#include <LObj/Errors.h>

#include <optional>
#include <utility>

namespace LObj {

template <class T> class COptional : public std::optional<T>
{
public:
	using std::optional<T>::optional;
	COptional& operator=(const T& value)
	{
		this->emplace(value);
		return *this;
	}
	COptional& operator=(T&& value)
	{
		this->emplace(std::move(value));
		return *this;
	}

	bool IsValid() const { return this->has_value(); }
	// The value, which must be there (else the internal error).
	const T& Value() const
	{
		LOBJ_CHECK(this->has_value());
		return **this;
	}
	T& Value()
	{
		LOBJ_CHECK(this->has_value());
		return **this;
	}
	void Empty() { this->reset(); }
};

} // namespace LObj
