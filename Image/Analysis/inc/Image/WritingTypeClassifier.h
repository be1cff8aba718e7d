#pragma once
// The writing-type classifier ("Image.WritingTypeClassifier"): in which writing system the text of
// a fragment, a block of the page, a page, or a page given as detected text objects is written.
//
// Calling order for a page: Initialize, AddWordFragment for every word, then any of BlockWritingType,
// PageWritingType and PageMainWritingType, and Reset before the next page. ClassifyFragment and
// ClassifyPage use none of this state. A classifier keeps per-page state: one per thread.

#include <Image/DetectedObjects.h>
#include <Image/Image.h>

#include <LObj/EnumSet.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>
#include <LObj/Values.h>

#include <cstdint>
#include <string_view>

namespace Image {

enum TWritingType : int32_t
{
	WT_Arabic = 0,
	WT_Armenian = 1,
	WT_Bangla = 2,
	WT_Burmese = 3,
	WT_CyrillicGreekLatin = 4,
	WT_ChinaJapanese = 5,
	WT_Georgian = 6,
	WT_Hebrew = 7,
	WT_Korean = 8,
	WT_Thai = 9,
	WT_Unknown = 10,
};

constexpr int WritingTypeCount = 11; // "Unknown" included

using CWritingTypes = LObj::CEnumSet<TWritingType>;

// The ten writing types, "Unknown" left out.
constexpr CWritingTypes AllWritingTypes = CWritingTypes::FromMask(1023);

// The enumeration name table; a value outside the enumeration is named "Unknown".
constexpr const wchar_t* WritingTypeName(TWritingType type)
{
	constexpr const wchar_t* names[] = {
	    L"Arabic", L"Armenian", L"Bangla", L"Burmese", L"CyrillicGreekLatin", L"ChinaJapanese", L"Georgian",
	    L"Hebrew", L"Korean",   L"Thai",   L"Unknown"};
	return type >= 0 && type < WritingTypeCount ? names[type] : L"Unknown";
}

// The writing type of a name of the table (any case, surrounding white space dropped); false, the
// type unchanged, for another text.
inline bool WritingTypeByName(std::wstring_view text, TWritingType& type)
{
	const LObj::CUnicodeString trimmed = LObj::CUnicodeString(text).Trimmed();
	for (int value = 0; value < WritingTypeCount; value++) {
		if (trimmed.EqualsNoCase(WritingTypeName(static_cast<TWritingType>(value)))) {
			type = static_cast<TWritingType>(value);
			return true;
		}
	}
	return false;
}

class IWritingTypeClassifier : public virtual LObj::IObject
{
public:
	// Starts a page: the classifier keeps the page and classifies its fragments among the allowed
	// types only.
	virtual void Initialize(const IImage* page, const CWritingTypes& allowed) = 0;
	// Classifies the word's pieces (words thinner than 5 pixels or of an aspect below 3 are ignored;
	// pieces that nearly repeat a fragment already kept end the word).
	virtual void AddWordFragment(const LObj::CRect& word, bool vertical) = 0;
	// The writing types of the fragments whose centres lie in the block; the page's when the block
	// holds too little evidence.
	virtual CWritingTypes BlockWritingType(const LObj::CRect& block) = 0;
	virtual CWritingTypes PageWritingType() = 0;
	virtual TWritingType PageMainWritingType() = 0;
	// Forgets the page's fragments and votes; the page and the allowed types stay.
	virtual void Reset() = 0;

	// One horizontal fragment image, all types allowed; "Unknown" for one too small or too square.
	virtual TWritingType ClassifyFragment(const IImage* fragment) const = 0;
	// A whole page from its detected text objects.
	virtual TWritingType ClassifyPage(const IImage* page, const IDetectedObjects* objects,
	                                  const CWritingTypes& allowed) const = 0;
	~IWritingTypeClassifier() override = default;
};

// The classifier's debug face: no operations of its own.
class IDebugWritingTypeClassifer : public virtual LObj::IObject
{
public:
	~IDebugWritingTypeClassifer() override = default;
};

} // namespace Image
