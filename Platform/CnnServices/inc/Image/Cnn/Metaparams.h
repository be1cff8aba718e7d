#pragma once
// Metaparameters that come with a network. The CNN services keep them as key -> text
// ("Image.Services.Cnn.KeyValueMetaparams"); the segmentation metaparameters are three of those keys,
// read as integers: "MaxImageSide", "ImageSideStep" and "OutputToInputFactor" (a missing key or a text
// that is no integer is the internal error).

#include <LObj/Map.h>
#include <LObj/Object.h>
#include <LObj/Strings.h>

namespace Image::Cnn {

class IKeyValueMetaparams : public virtual LObj::IObject
{
public:
	// The text under the key; empty when there is none.
	virtual LObj::CUnicodeString GetValue(const LObj::CUnicodeString& key) const = 0;

	// The text parsed as a number (int or double); a text that does not parse is the internal error.
	// Defined by the users' header (Image.Services.Cnn.KeyValueMetaparams.h).
	template <class T> T Get(const LObj::CUnicodeString& key) const;
};

class ISegmentationMetaParameters : public virtual LObj::IObject
{
public:
	// The longest image side the network accepts.
	virtual int GetMaxImageSide() const = 0;
	// The network's input sides are positive multiples of this.
	virtual int GetImageSideStep() const = 0;
	// The size of the network's input image per pixel of its output map.
	virtual int GetOutputToInputFactor() const = 0;
};

class CKeyValueMetaparams : public IKeyValueMetaparams, public ISegmentationMetaParameters
{
public:
	void SetValue(const LObj::CUnicodeString& key, const LObj::CUnicodeString& value)
	{
		values.Set(key, value);
	}

	LObj::CUnicodeString GetValue(const LObj::CUnicodeString& key) const override;
	int GetMaxImageSide() const override { return getInt(L"MaxImageSide"); }
	int GetImageSideStep() const override { return getInt(L"ImageSideStep"); }
	int GetOutputToInputFactor() const override { return getInt(L"OutputToInputFactor"); }

	// Small version 0, then the map.
	void Serialize(LObj::CArchive& archive) override;

private:
	LObj::CMap<LObj::CUnicodeString, LObj::CUnicodeString> values;

	int getInt(const wchar_t* key) const;
};

} // namespace Image::Cnn
