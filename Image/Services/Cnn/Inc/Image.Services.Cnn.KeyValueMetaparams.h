#pragma once
// The typed getters of a network's key-value metaparameters.

#include <Image/Cnn/Metaparams.h>

#include <LObj/Errors.h>
#include <LObj/Format.h>

#include <cstdint>
#include <type_traits>

namespace Image::Cnn {

// Get<int> reads a decimal integer, Get<double> a floating-point number. The values come with a
// network file: a text that is not one (a missing key included) is LObj::ERR_INVALID_STRING_VALUE
// with the text and what the key needs.
template <class T> T IKeyValueMetaparams::Get(const LObj::CUnicodeString& key) const
{
	static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>, "metaparameters are int or double");
	T value{};
	const LObj::CUnicodeString text = GetValue(key);
	if (!LObj::Value(text, value)) {
		LObj::GenerateCheck(LObj::ERR_INVALID_STRING_VALUE, text,
		                    (std::is_same_v<T, int> ? L"a decimal integer for the network's "
		                                            : L"a number for the network's ") +
		                        key);
	}
	return value;
}

} // namespace Image::Cnn
