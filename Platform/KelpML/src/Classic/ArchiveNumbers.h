#pragma once
// Model parameters read from archives: a value that is no finite number marks a corrupt archive, as
// every score computed from it would be none either.

#include <LObj/Archive.h>

#include <algorithm>
#include <cmath>

namespace KelpML {

template <class T> void SerializeFinite(LObj::CArchive& archive, T& value)
{
	archive.Serialize(value);
	if (archive.IsLoading() && !std::isfinite(value)) {
		archive.ThrowBadArchive();
	}
}

template <class TValues> void CheckFinite(LObj::CArchive& archive, const TValues& values)
{
	if (archive.IsLoading() &&
	    !std::all_of(values.begin(), values.end(), [](auto v) { return std::isfinite(v); })) {
		archive.ThrowBadArchive();
	}
}

} // namespace KelpML
