#pragma once
// Reading layer parameters from archives: values that no layer accepts mark a corrupt archive.

#include <LObj/Archive.h>

namespace KelpML {

inline void CheckArchive(LObj::CArchive& archive, bool condition)
{
	if (!condition) {
		archive.ThrowBadArchive();
	}
}

// Writes or reads an int; a read value below `minimum` is LObj::ERR_BAD_ARCHIVE.
inline void SerializeAtLeast(LObj::CArchive& archive, int& value, int minimum)
{
	archive.Serialize(value);
	CheckArchive(archive, value >= minimum);
}

// The same for an enumeration whose values run from 0 to `last`.
template <class T> void SerializeEnum(LObj::CArchive& archive, T& value, T last)
{
	int32_t stored = static_cast<int32_t>(value);
	archive.Serialize(stored);
	CheckArchive(archive, stored >= 0 && stored <= static_cast<int32_t>(last));
	value = static_cast<T>(stored);
}

} // namespace KelpML
