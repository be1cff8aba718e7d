/*
 * Keeps the settings of a network as text in two maps, one for global parameters and one for layer
 * parameters. If a prefix is set, a lookup tries the prefixed name first and then the plain one,
 * so a prefixed value overrides the general one. The prefix and both maps are archived together.
 */
#include <KelpML/Dnn/DnnSettingsReader.h>

#include <LObj/Archive.h>

namespace KelpML {

namespace {

LObj::CUnicodeString layerKey(const LObj::CUnicodeString& layer, const LObj::CUnicodeString& section,
                              const LObj::CUnicodeString& key)
{
	// The separator keeps the parts distinct: without it, layer "a" with section "bc" and layer
	// "ab" with section "c" would share one key.
	return layer + L'\x1' + section + L'\x1' + key;
}

} // namespace

void CDnnSettingsReader::SetNetworkGlobalParam(const LObj::CUnicodeString& name,
                                               const LObj::CUnicodeString& value)
{
	globals.Set(name, value);
}

void CDnnSettingsReader::SetNetworkLayerParam(const LObj::CUnicodeString& layer,
                                              const LObj::CUnicodeString& section,
                                              const LObj::CUnicodeString& key,
                                              const LObj::CUnicodeString& value)
{
	layerParams.Set(layerKey(layer, section, key), value);
}

const LObj::CUnicodeString* CDnnSettingsReader::findGlobal(const LObj::CUnicodeString& name) const
{
	if (!prefix.IsEmpty()) {
		if (const LObj::CUnicodeString* found = globals.Lookup(prefix + name)) {
			return found;
		}
	}
	return globals.Lookup(name);
}

const LObj::CUnicodeString* CDnnSettingsReader::findLayer(const LObj::CUnicodeString& layer,
                                                          const LObj::CUnicodeString& section,
                                                          const LObj::CUnicodeString& key) const
{
	if (!prefix.IsEmpty()) {
		// The prefix is joined to the layer name only: with prefix "p." layer "fc" is sought as
		// "p.fc", with section and key unchanged.
		if (const LObj::CUnicodeString* found = layerParams.Lookup(layerKey(prefix + layer, section, key))) {
			return found;
		}
	}
	return layerParams.Lookup(layerKey(layer, section, key));
}

void CDnnSettingsReader::invalidValue(const LObj::CUnicodeString& text)
{
	LObj::GenerateCheck(ERR_INVALID_STRING_VALUE, text);
}

void CDnnSettingsReader::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	archive.Serialize(prefix);
	archive.Serialize(globals);
	archive.Serialize(layerParams);
}

} // namespace KelpML
