#pragma once
// The EXIF tags that tell a camera's images and the forms their values take in the EXIF features of
// the image source classifier: the 19 flagged tags, and the three categorical values (file source,
// scene type, make and model) as text. Header only, so that the host shows what the module codes.
//
// The letters of a text are those of the language-information library's letter table; the trained
// encoders' codes depend on it.

#include <Image/Image.h>

#include <LangInfo/Unicode.h>

#include <LObj/Format.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

#include <iterator>

namespace Image::ExifTags {

struct CTag
{
	int Tag;
	const wchar_t* Name;
};

// The flagged tags, in the order of their flags.
inline constexpr CTag FlaggedTags[19] = {
    {0x920A, L"FocalLength"},
    {0xA20F, L"FocalPlaneYResolution"},
    {0xA210, L"FocalPlaneResolutionUnit"},
    {0xA215, L"ExposureIndex"},
    {0x829A, L"ExposureTime"},
    {0x829D, L"FNumber"},
    {0x9201, L"ShutterSpeedValue"},
    {0x9202, L"ApertureValue"},
    {0x9203, L"BrightnessValue"},
    {0x9206, L"SubjectDistance"},
    {0x9207, L"MeteringMode"},
    {0x9208, L"LightSource"},
    {0x9209, L"Flash"},
    {0x8822, L"ExposureProgram"},
    {0xA20C, L"SpatialFrequencyResponse"},
    {0x8824, L"SpectralSensitivity"},
    {0xA20E, L"FocalPlaneXResolution"},
    {0x8828, L"OECF"},
    {0xA402, L"ExposureMode"},
};

inline constexpr int FileSourceTag = 0xA300;
inline constexpr int SceneTypeTag = 0xA301;
inline constexpr int MakeTag = 0x010F;
inline constexpr int ModelTag = 0x0110;
// The categorical values, in the order of their codes; the make stands for the make and model.
inline constexpr CTag CategoricalTags[3] = {
    {FileSourceTag, L"FileSource"}, {SceneTypeTag, L"SceneType"}, {MakeTag, L"MakeModel"}};

// The entry of a tag of the main directory ("/ifd/{id=N}") or of the EXIF directory.
inline LObj::CUnicodeString MainEntryPath(int tag)
{
	return LObj::Sprintf(L"/ifd/{id=%d}", tag);
}
inline LObj::CUnicodeString ExifEntryPath(int tag)
{
	return LObj::Sprintf(L"/ifd/exif/{id=%d}", tag);
}

// A letter by the letter table; a character above U+FFFF when both halves of its UTF-16 pair are.
inline bool IsLetter(wchar_t c)
{
	const LangInfo::Unicode::CCodeUnitSet& letters = LangInfo::Unicode::GetLetters();
	if (c < 0 || c > 0x10FFFF) {
		return false;
	}
	if (c <= 0xFFFF) {
		return letters[static_cast<size_t>(c)];
	}
	const char32_t offset = static_cast<char32_t>(c) - 0x10000;
	return letters[0xD800 + (offset >> 10)] && letters[0xDC00 + (offset & 0x3FF)];
}

// The letters of an ASCII entry's text, lower-cased; empty for no entry.
inline LObj::CUnicodeString AsciiValue(const IMetadataEntry* entry)
{
	if (entry == nullptr) {
		return {};
	}
	LObj::CUnicodeString letters;
	for (const wchar_t c : entry->GetData()) {
		if (IsLetter(c)) {
			letters += c;
		}
	}
	return letters.Lower();
}

// The first byte of an undefined entry in decimal, the characters "0" to "3" read as their digits;
// empty for no entry or one without bytes.
inline LObj::CUnicodeString UndefinedValue(const IMetadataEntry* entry)
{
	if (entry == nullptr || entry->GetUndefinedData().IsEmpty()) {
		return {};
	}
	int value = entry->GetUndefinedData().First();
	if (value >= '0' && value <= '3') {
		value -= '0';
	}
	return LObj::Sprintf(L"%d", value);
}

// FileSource and SceneType from the EXIF directory; any other tag is the make and model from the
// main directory: the model alone when the make is a prefix of it, else the make followed by the
// model, empty without a model. Empty for no metadata.
inline LObj::CUnicodeString CategoricalValue(const IMetadata* metadata, int tag)
{
	if (metadata == nullptr) {
		return {};
	}
	if (tag == FileSourceTag || tag == SceneTypeTag) {
		return UndefinedValue(metadata->GetEntry(ExifEntryPath(tag)).Ptr());
	}
	const LObj::CUnicodeString model = AsciiValue(metadata->GetEntry(MainEntryPath(ModelTag)).Ptr());
	if (model.IsEmpty()) {
		return {};
	}
	const LObj::CUnicodeString make = AsciiValue(metadata->GetEntry(MainEntryPath(MakeTag)).Ptr());
	return model.starts_with(make) ? model : LObj::CUnicodeString(make + model);
}

// The FileSource value names a digital still camera.
inline bool NamesDigitalStillCamera(const IMetadata* metadata)
{
	return CategoricalValue(metadata, FileSourceTag) == L"3";
}

} // namespace Image::ExifTags
