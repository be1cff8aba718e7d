#pragma once
// The settings of a network file: global parameters (name -> text) and layer parameters
// (layer, section, key -> text), read as typed values by the network's blob fillers and layers.
//
// A reader has a prefix: every global parameter name and every layer name is looked up first as
// prefix + name (joined as they stand, e.g. prefix "Detector." and "NoiseDimension" give
// "Detector.NoiseDimension"), then as the bare name. Values are parsed with LObj::Value (ints in
// radix 10); text that does not parse raises ERR_INVALID_STRING_VALUE with the text. Enumerations
// parse through a table of names (case-insensitive) or a Value(text, value) overload that
// argument-dependent lookup finds for the enumeration.

#include <KelpML/Dnn/DnnErrors.h>

#include <LObj/Format.h>
#include <LObj/Map.h>
#include <LObj/Strings.h>

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace LObj {
class CArchive;
}

namespace KelpML {

class CDnnSettingsReader
{
public:
	explicit CDnnSettingsReader(LObj::CUnicodeString prefix = {}) : prefix(std::move(prefix)) {}

	const LObj::CUnicodeString& GetPrefix() const { return prefix; }
	void SetPrefix(const LObj::CUnicodeString& newPrefix) { prefix = newPrefix; }

	void SetNetworkGlobalParam(const LObj::CUnicodeString& name, const LObj::CUnicodeString& value);
	void SetNetworkLayerParam(const LObj::CUnicodeString& layer, const LObj::CUnicodeString& section,
	                          const LObj::CUnicodeString& key, const LObj::CUnicodeString& value);

	bool HasNetworkGlobalParam(const LObj::CUnicodeString& name) const { return findGlobal(name) != nullptr; }
	bool HasNetworkLayerParam(const LObj::CUnicodeString& layer, const LObj::CUnicodeString& section,
	                          const LObj::CUnicodeString& key) const
	{
		return findLayer(layer, section, key) != nullptr;
	}

	// The parsed value, or the default when the parameter is absent.
	template <class T>
	T GetNetworkGlobalParamValue(const LObj::CUnicodeString& name, const T& defaultValue) const
	{
		const LObj::CUnicodeString* text = findGlobal(name);
		return text == nullptr ? defaultValue : parse<T>(*text);
	}
	template <class T>
	T GetNetworkLayerParamValue(const LObj::CUnicodeString& layer, const LObj::CUnicodeString& section,
	                            const LObj::CUnicodeString& key, const T& defaultValue) const
	{
		const LObj::CUnicodeString* text = findLayer(layer, section, key);
		return text == nullptr ? defaultValue : parse<T>(*text);
	}
	// An enumeration by a table of names.
	template <class E>
	E GetNetworkLayerParamValue(const LObj::CUnicodeString& layer, const LObj::CUnicodeString& section,
	                            const LObj::CUnicodeString& key, const E& defaultValue,
	                            std::initializer_list<std::pair<const wchar_t*, E>> names) const
	{
		const LObj::CUnicodeString* text = findLayer(layer, section, key);
		E value = defaultValue;
		if (text != nullptr && !LObj::Value(*text, value, names)) {
			invalidValue(*text);
		}
		return value;
	}

	// Version, prefix, then both tables.
	void Serialize(LObj::CArchive& archive);

private:
	LObj::CUnicodeString prefix;
	LObj::CMap<LObj::CUnicodeString, LObj::CUnicodeString> globals;
	// Keyed by layer name, section and key joined with U+0001 (a character no name holds).
	LObj::CMap<LObj::CUnicodeString, LObj::CUnicodeString> layerParams;

	const LObj::CUnicodeString* findGlobal(const LObj::CUnicodeString& name) const;
	const LObj::CUnicodeString* findLayer(const LObj::CUnicodeString& layer,
	                                      const LObj::CUnicodeString& section,
	                                      const LObj::CUnicodeString& key) const;
	[[noreturn]] static void invalidValue(const LObj::CUnicodeString& text);

	template <class T> static T parse(const LObj::CUnicodeString& text)
	{
		if constexpr (std::is_same_v<T, LObj::CUnicodeString>) {
			return text;
		} else {
			using LObj::Value;
			T value{};
			if (!Value(text, value)) {
				invalidValue(text);
			}
			return value;
		}
	}
};

} // namespace KelpML
