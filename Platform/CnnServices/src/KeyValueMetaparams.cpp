/*
 * Keeps metaparameters as a text map and parses integers on request, so a missing or malformed
 * number shows up in the getter, not while loading.
 */
#include <Image/Cnn/Metaparams.h>

#include <LObj/Archive.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>

namespace Image::Cnn {

LOBJ_REGISTER_CLASS(CKeyValueMetaparams, L"Image.Services.Cnn.KeyValueMetaparams");

LObj::CUnicodeString CKeyValueMetaparams::GetValue(const LObj::CUnicodeString& key) const
{
	const LObj::CUnicodeString* value = values.Lookup(key);
	// A missing key and a key stored with empty text give the same answer.
	return value != nullptr ? *value : LObj::CUnicodeString();
}

void CKeyValueMetaparams::Serialize(LObj::CArchive& archive)
{
	archive.SerializeVersion(0);
	if (archive.IsStoring()) {
		archive << values;
		return;
	}
	// The members change after the whole map has been read.
	LObj::CMap<LObj::CUnicodeString, LObj::CUnicodeString> read;
	archive >> read;
	values = read;
}

int CKeyValueMetaparams::getInt(const wchar_t* key) const
{
	const LObj::CUnicodeString* text = values.Lookup(key);
	int value = 0;
	LOBJ_CHECK(text != nullptr && LObj::Value(*text, value));
	return value;
}

} // namespace Image::Cnn
