#pragma once
// Settings: an in-process store of texts by section and name, which the host fills (SetSetupValue,
// LoadSetupFile) and the libraries read. Readers see defaults for whatever is not stored.
//
// A settings file is INI-like: "[Section]" lines open a section ("[Image\Analysis]"), "name=value"
// lines store a text (both trimmed), empty lines and lines starting with ";" or "#" are skipped.

#include <LObj/CriticalSection.h>
#include <LObj/Errors.h>
#include <LObj/Format.h>
#include <LObj/Strings.h>

#include <cstdint>
#include <string_view>

namespace LObj {

// Guards the store and every cached setting.
extern CCriticalSection cacheSetupSection;

void SetSetupValue(std::wstring_view section, std::wstring_view name, std::wstring_view text);
bool GetSetupValue(std::wstring_view section, std::wstring_view name, CUnicodeString& text);
// The whole number stored for the setting when it is above 0, else the default (limits whose 0 or
// garbage would mean no limit).
int64_t GetPositiveSetupValue(std::wstring_view section, std::wstring_view name, int64_t defaultValue);
void DeleteSetupValue(std::wstring_view section, std::wstring_view name);
// Stores every value of the file; a line that is neither is ERR_BAD_SETUP_FILE (file name, line
// number), and nothing of that file is stored then.
void LoadSetupFile(const CUnicodeString& fileName);
extern const CError ERR_BAD_SETUP_FILE;

// One setting of a section. The type and the view are kept as given (the engine's store tells
// registry kinds apart by them; this one keeps a text whatever they are).
class CSetupBase
{
public:
	CSetupBase(std::wstring_view section, std::wstring_view name, int type, int view);
	virtual ~CSetupBase() = default;

	const CUnicodeString& Section() const { return section; }
	const CUnicodeString& Name() const { return name; }
	int Type() const { return type; }
	int View() const { return view; }

	// The stored text; false when none is stored.
	bool GetString(CUnicodeString& text) const { return GetSetupValue(section, name, text); }
	void SetString(std::wstring_view text) const { SetSetupValue(section, name, text); }

private:
	CUnicodeString section;
	CUnicodeString name;
	int type;
	int view;
};

// A setting whose value is read once from the store and kept. Each one is listed while it exists,
// so that a host can see which settings a loaded module declares (FindCachedSetup).
class CCachedSetupBase : public CSetupBase
{
public:
	CCachedSetupBase(std::wstring_view section, std::wstring_view name, int type, int view);
	~CCachedSetupBase() override;
	CCachedSetupBase(const CCachedSetupBase&) = delete;
	CCachedSetupBase& operator=(const CCachedSetupBase&) = delete;

	// The current value as text (read from the store on first use).
	virtual CUnicodeString ValueText() const = 0;
};

// A live cached setting of that section and name, or null.
const CCachedSetupBase* FindCachedSetup(std::wstring_view section, std::wstring_view name);

// T is bool or int32_t: a stored text that does not convert gives the default.
template <class T> class CCacheSetup : public CCachedSetupBase
{
public:
	CCacheSetup(std::wstring_view section, std::wstring_view name, int type, int view, T defaultValue)
	    : CCachedSetupBase(section, name, type, view), defaultValue(defaultValue), value(defaultValue)
	{
	}

	T Get() const
	{
		CCriticalSectionLock lock(cacheSetupSection);
		if (!isRead) {
			CUnicodeString text;
			T stored = defaultValue;
			value = GetString(text) && Value(text, stored) ? stored : defaultValue;
			isRead = true;
		}
		return value;
	}
	operator T() const { return Get(); }

	// Stores the value and keeps it.
	void Set(T newValue)
	{
		CCriticalSectionLock lock(cacheSetupSection);
		SetString(UnicodeStr(newValue));
		value = newValue;
		isRead = true;
	}

	CUnicodeString ValueText() const override { return UnicodeStr(Get()); }

private:
	const T defaultValue;
	mutable T value;
	mutable bool isRead = false;
};

} // namespace LObj
