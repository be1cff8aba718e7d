/*
 * Holds the program's settings in memory as texts keyed by section and name, and a list of the
 * cached setting objects now alive. One critical section guards both. Settings come from single
 * calls or from a file, which is read and parsed in full before the store is touched. Cached
 * setting objects enter and leave the list in their constructor and destructor, and can be looked
 * up by the same kind of key.
 */
#include <LObj/File.h>
#include <LObj/FileSystem.h>
#include <LObj/Setup.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace LObj {

CCriticalSection cacheSetupSection;
const CError ERR_BAD_SETUP_FILE("ERR_BAD_SETUP_FILE",
                                "a line of the settings file that is neither a section nor a setting");

namespace {

// Sections and names are looked up without regard to case, as in the engine's registry.
using TSetupKey = std::pair<CUnicodeString, CUnicodeString>;

// Every access to the store must build its key here: "Paths"/"temp" and "PATHS"/"Temp" both become
// PATHS/TEMP.
TSetupKey setupKey(std::wstring_view section, std::wstring_view name)
{
	return {CUnicodeString(section).Upper(), CUnicodeString(name).Upper()};
}

// Never destroyed: modules read and list settings from their static destructors too.
std::map<TSetupKey, CUnicodeString>& store()
{
	static auto* const values = new std::map<TSetupKey, CUnicodeString>;
	return *values;
}
std::vector<const CCachedSetupBase*>& cachedSetups()
{
	static auto* const setups = new std::vector<const CCachedSetupBase*>;
	return *setups;
}

} // namespace

void SetSetupValue(std::wstring_view section, std::wstring_view name, std::wstring_view text)
{
	CCriticalSectionLock lock(cacheSetupSection);
	store()[setupKey(section, name)] = CUnicodeString(text);
}

// Leaves text as it was when the setting is missing.
bool GetSetupValue(std::wstring_view section, std::wstring_view name, CUnicodeString& text)
{
	CCriticalSectionLock lock(cacheSetupSection);
	const auto found = store().find(setupKey(section, name));
	if (found == store().end()) {
		return false;
	}
	text = found->second;
	return true;
}

int64_t GetPositiveSetupValue(std::wstring_view section, std::wstring_view name, int64_t defaultValue)
{
	CUnicodeString text;
	int64_t value = 0;
	// A missing, unreadable, zero or negative setting gives the default.
	return GetSetupValue(section, name, text) && Value(text, value) && value > 0 ? value : defaultValue;
}

void DeleteSetupValue(std::wstring_view section, std::wstring_view name)
{
	CCriticalSectionLock lock(cacheSetupSection);
	store().erase(setupKey(section, name));
}

void LoadSetupFile(const CUnicodeString& fileName)
{
	const CUnicodeString text = ReadText(fileName);
	// Works on views into text, so text must outlive every trimmed part.
	const auto trim = [](std::wstring_view part) {
		while (!part.empty() && IsSpace(part.front())) {
			part.remove_prefix(1);
		}
		while (!part.empty() && IsSpace(part.back())) {
			part.remove_suffix(1);
		}
		return part;
	};
	// Kept in file order, so a setting given twice ends with its later value.
	std::vector<std::pair<TSetupKey, CUnicodeString>> values;
	CUnicodeString section;
	const std::wstring_view all = text;
	int lineNumber = 0;
	// The bound includes the size, so a last line without a newline is read too; start then
	// becomes size + 1 and ends the loop. Counting in the loop header also numbers blank and
	// comment lines.
	for (size_t start = 0; start <= all.size(); lineNumber++) {
		const size_t end = std::min(all.find(L'\n', start), all.size());
		const std::wstring_view line = trim(all.substr(start, end - start));
		start = end + 1;
		if (line.empty() || line.starts_with(L';') || line.starts_with(L'#')) {
			continue;
		}
		const size_t equals = line.find(L'=');
		// Tested before the equals sign, so [a=b] is a section and not a setting.
		if (line.size() >= 2 && line.starts_with(L'[') && line.ends_with(L']')) {
			section = trim(line.substr(1, line.size() - 2));
		} else if (equals != std::wstring_view::npos && equals > 0 && !section.IsEmpty()) {
			// The first equals sign splits the line: "path = a=b" sets path to "a=b". The value
			// may be empty, but the line may not begin with the sign, and a section must come
			// first.
			values.emplace_back(setupKey(section, trim(line.substr(0, equals))),
			                    CUnicodeString(trim(line.substr(equals + 1))));
		} else {
			GenerateCheck(ERR_BAD_SETUP_FILE, fileName, UnicodeStr(lineNumber + 1));
		}
	}
	// One lock spans the whole batch, so other threads do not see a file half applied.
	CCriticalSectionLock lock(cacheSetupSection);
	for (auto& [key, value] : values) {
		store()[key] = std::move(value);
	}
}

CSetupBase::CSetupBase(std::wstring_view section, std::wstring_view name, int type, int view)
    : section(section), name(name), type(type), view(view)
{
}

// The list keeps the object's address, so the object must not move while it lives.
CCachedSetupBase::CCachedSetupBase(std::wstring_view section, std::wstring_view name, int type, int view)
    : CSetupBase(section, name, type, view)
{
	CCriticalSectionLock lock(cacheSetupSection);
	cachedSetups().push_back(this);
}

CCachedSetupBase::~CCachedSetupBase()
{
	CCriticalSectionLock lock(cacheSetupSection);
	auto& setups = cachedSetups();
	// Relies on the object being in the list, since erasing end() is undefined.
	setups.erase(std::find(setups.begin(), setups.end(), this));
}

// Returns the earliest registered match or null. The lock ends with the call, so the caller must
// know that the object stays alive.
const CCachedSetupBase* FindCachedSetup(std::wstring_view section, std::wstring_view name)
{
	CCriticalSectionLock lock(cacheSetupSection);
	const TSetupKey key = setupKey(section, name);
	for (const CCachedSetupBase* setup : cachedSetups()) {
		if (setupKey(setup->Section(), setup->Name()) == key) {
			return setup;
		}
	}
	return nullptr;
}

} // namespace LObj
