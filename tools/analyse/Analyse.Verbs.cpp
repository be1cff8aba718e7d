#include "Analyse.Verbs.h"

#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace Analyse {

namespace {
std::vector<CVerb>& verbs()
{
	static std::vector<CVerb> all;
	return all;
}
} // namespace

CVerbRegistrar::CVerbRegistrar(const CVerb& verb)
{
	verbs().push_back(verb);
}

std::vector<CVerb> Verbs()
{
	std::vector<CVerb> sorted = verbs();
	std::sort(sorted.begin(), sorted.end(),
	          [](const CVerb& a, const CVerb& b) { return std::string(a.Name) < b.Name; });
	return sorted;
}

const CVerb* FindVerb(const std::string& name)
{
	for (const CVerb& verb : verbs()) {
		if (name == verb.Name) {
			return &verb;
		}
	}
	return nullptr;
}

std::string RequireFile(const std::string& path)
{
	if (!LObj::FileSystem::AccessFile(LObj::UnicodeFromUtf8(path))) {
		throw CUsageError("no such file: " + path);
	}
	return path;
}

std::vector<std::string> ImageFiles(const std::string& verb, const std::vector<std::string>& arguments,
                                    const std::function<bool(size_t& i)>& option)
{
	std::vector<std::string> files;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (!arguments[i].starts_with("--")) {
			files.push_back(RequireFile(arguments[i]));
		} else if (!option(i)) {
			throw CUsageError("unknown option of " + verb + ": " + arguments[i]);
		}
	}
	if (files.empty()) {
		throw CUsageError(verb + " needs an image file");
	}
	return files;
}

const std::string& OptionValue(const std::vector<std::string>& arguments, size_t& i)
{
	if (i + 1 >= arguments.size()) {
		throw CUsageError(arguments[i] + " needs a value");
	}
	return arguments[++i];
}

int IntegerOption(const std::string& option, const std::string& text)
{
	size_t used = 0;
	int value = 0;
	try {
		value = std::stoi(text, &used);
	} catch (const std::exception&) {
		used = 0;
	}
	if (used == 0 || used != text.size()) {
		throw CUsageError(option + " needs a whole number, not " + text);
	}
	return value;
}

void WriteArchiveFile(const std::string& file, const std::string& what,
                      const std::function<void(LObj::CArchive&)>& write)
{
	const std::string partial = file + ".partial";
	try {
		{
			LObj::CFile out(LObj::UnicodeFromUtf8(partial), LObj::OF_CreateForWriting);
			LObj::CArchive archive(&out, LObj::CArchive::store);
			write(archive);
			archive.Close();
			out.Close();
		}
		std::filesystem::rename(partial, file);
	} catch (const std::exception& error) {
		std::error_code ignored;
		std::filesystem::remove(partial, ignored);
		throw std::runtime_error("cannot write " + what + " " + file + ": " + error.what());
	}
}

std::string JsonString(const LObj::CUnicodeString& text)
{
	std::string result = "\"";
	for (const wchar_t c : text) {
		switch (c) {
		case L'"':
			result += "\\\"";
			break;
		case L'\\':
			result += "\\\\";
			break;
		case L'\n':
			result += "\\n";
			break;
		case L'\r':
			result += "\\r";
			break;
		case L'\t':
			result += "\\t";
			break;
		default:
			if (c < 0x20) {
				char escaped[8];
				std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned int>(c));
				result += escaped;
			} else {
				result += LObj::Utf8FromUnicode(std::wstring_view(&c, 1));
			}
		}
	}
	return result + "\"";
}

std::string JsonNumber(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.9g", value);
	return text;
}

} // namespace Analyse
