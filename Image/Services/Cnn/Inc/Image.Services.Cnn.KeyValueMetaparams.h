#pragma once
// The typed getters of a network's key-value metaparameters.

#include <Image/Cnn/Metaparams.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <cstdint>
#include <type_traits>

namespace Image::Cnn {

// Get<int> reads a decimal integer, Get<double> a floating-point number; a text that is not one
// (a missing key included) is the internal error.
template <class T> T IKeyValueMetaparams::Get(const LObj::CUnicodeString& key) const
{
	static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>, "metaparameters are int or double");
	T value{};
	LOBJ_CHECK(LObj::Value(GetValue(key), value));
	return value;
}

} // namespace Image::Cnn
