/*
 * Keeps the list of verbs and gives them shared helpers for reading arguments and images, writing
 * archives and printing JSON. Registrars fill the list, and Verbs and FindVerb read it. The
 * helpers are linked by their exceptions: bad arguments end in CUsageError, while ReadImage turns
 * a corrupt image into CUnreadableImage, the one type that ForEachImage catches in order to go on
 * with the next image. Other exceptions leave the loop and end the run over the images.
 */
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/FileSystem.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Analyse {

namespace {
std::vector<CVerb>& verbs()
{
	// A static inside the function is built on first use, so a registrar that runs during static
	// initialisation in another source file finds a ready vector whatever the order of
	// initialisation. At namespace scope it might not be constructed yet.
	static std::vector<CVerb> all;
	return all;
}
} // namespace

CVerbRegistrar::CVerbRegistrar(const CVerb& verb)
{
	// Copies the struct but not the strings its pointers refer to, so these must outlive the list,
	// as literals do. Duplicate names are not checked; FindVerb then returns the one registered
	// first.
	verbs().push_back(verb);
}

std::vector<CVerb> Verbs()
{
	// Sorts a copy, so that the pointers FindVerb has given out still refer to the same verbs.
	std::vector<CVerb> sorted = verbs();
	// Converting one side to std::string makes < compare the characters; two const char* would be
	// compared by address.
	std::sort(sorted.begin(), sorted.end(),
	          [](const CVerb& a, const CVerb& b) { return std::string(a.Name) < b.Name; });
	return sorted;
}

// Returns a pointer into the list, or null for an unknown name. A later registration can move the
// vector's elements and leave the pointer dangling, so look verbs up after all registrars have
// run.
const CVerb* FindVerb(const std::string& name)
{
	for (const CVerb& verb : verbs()) {
		if (name == verb.Name) {
			return &verb;
		}
	}
	return nullptr;
}

namespace {

// The length of the well-formed UTF-8 sequence at bytes[i] (no overlong forms, no surrogates, at
// most U+10FFFF), or 0.
size_t utf8SequenceLength(std::string_view bytes, size_t i)
{
	const auto byte = [&](size_t k) { return static_cast<uint8_t>(bytes[k]); };
	const uint8_t lead = byte(i);
	if (lead < 0x80) {
		return 1;
	}
	size_t length = 0;
	// These bounds apply to the second byte only, where UTF-8 narrows the range after certain lead
	// bytes. After E0 it starts at A0, making U+0800 the lowest three-byte character; after ED it
	// ends at 9F, so U+D7FF is the last before the surrogates; after F0 it starts at 90 (U+10000),
	// and after F4 it ends at 8F (U+10FFFF).
	uint8_t low = 0x80;
	uint8_t high = 0xBF;
	// Starts at C2 because C0 and C1 could only begin overlong forms of ASCII characters. Bytes 80
	// to C1 and F5 to FF fall through to the 0 below.
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		low = lead == 0xE0 ? 0xA0 : 0x80;
		high = lead == 0xED ? 0x9F : 0xBF;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		low = lead == 0xF0 ? 0x90 : 0x80;
		high = lead == 0xF4 ? 0x8F : 0xBF;
	} else {
		return 0;
	}
	// The size test comes first, so a sequence cut off by the end of the text is refused before
	// its missing bytes are read.
	if (i + length > bytes.size() || byte(i + 1) < low || byte(i + 1) > high) {
		return 0;
	}
	for (size_t k = 2; k < length; k++) {
		if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
			return 0;
		}
	}
	return length;
}

} // namespace

std::string RequireFile(const std::string& path)
{
	std::error_code error;
	// The overload with an error code does not throw, so a path that cannot be examined gives the
	// same usage error as a missing one. A directory is refused too.
	if (!std::filesystem::is_regular_file(path, error)) {
		throw CUsageError("no such file: " + path);
	}
	return path;
}

LObj::CPtr<Image::IImage> ReadImage(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
	                                 std::istreambuf_iterator<char>());
	// A file that did not open is in the failed state without having reached its end. This plain
	// runtime_error is not caught by ForEachImage, so it stops the remaining images as well.
	if (!file.good() && !file.eof()) {
		throw std::runtime_error("cannot read " + path);
	}
	try {
		return Image::ReadImageFromMemory(bytes.data(), bytes.size(), LObj::UnicodeFromUtf8(path));
	} catch (const LObj::CCheckError& error) {
		// Only this message means that the image itself is bad. Other failed checks pass on
		// unchanged, so that ForEachImage does not skip over them as if one file were at fault.
		if (error.MessageId() != "ERR_IMAGE_FILE_CORRUPT") {
			throw;
		}
		throw CUnreadableImage(error.what());
	}
}

LObj::CPtr<Image::IImage> GrayIfBlackAndWhite(LObj::CPtr<Image::IImage> image)
{
	if (image->GetFormat() == Image::IF_BlackAndWhite) {
		return Image::ConvertToGrayImage(image.Ptr(), nullptr);
	}
	// The image passed in is returned itself, not a copy.
	return image;
}

std::vector<std::string> ImageFiles(const std::string& verb, const std::vector<std::string>& arguments,
                                    const std::function<bool(size_t& i)>& option)
{
	std::vector<std::string> files;
	for (size_t i = 0; i < arguments.size(); i++) {
		// A single dash does not make an option, so "-x" is taken for a file name. Each file is
		// checked here, before the verb starts work on the first one.
		if (!arguments[i].starts_with("--")) {
			files.push_back(RequireFile(arguments[i]));
		} else if (!option(i)) {
			// Reads arguments[i] after the call, so an option function that returns false has to
			// leave i where it was, or the message names the wrong argument.
			throw CUsageError("unknown option of " + verb + ": " + arguments[i]);
		}
	}
	if (files.empty()) {
		throw CUsageError(verb + " needs an image file");
	}
	return files;
}

int ForEachImage(const std::vector<std::string>& images, const std::function<void(const std::string&)>& work)
{
	int status = 0;
	for (const std::string& image : images) {
		try {
			work(image);
		} catch (const CUnreadableImage& error) {
			// The results so far reach standard output before the line that tells of this image.
			std::fflush(stdout);
			std::fprintf(stderr, "analyse: %s\n", error.what());
			status = 1;
		}
	}
	return status;
}

const std::string& OptionValue(const std::vector<std::string>& arguments, size_t& i)
{
	if (i + 1 >= arguments.size()) {
		throw CUsageError(arguments[i] + " needs a value");
	}
	// Any following argument is taken as the value, even one that starts with "--". The reference
	// points into arguments and lives only as long as that vector.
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
	// std::stoi stops at the first character that does not fit, so the count used must cover the
	// whole text: "12x" uses 2 of 3 characters and is refused. Empty, non-numeric and out-of-range
	// texts throw and arrive here with used at 0.
	if (used == 0 || used != text.size()) {
		throw CUsageError(option + " needs a whole number, not " + text);
	}
	return value;
}

bool ParseNumber(const std::string& text, double& value)
{
	size_t used = 0;
	try {
		value = std::stod(text, &used);
	} catch (const std::exception&) {
		return false;
	}
	// std::stod also accepts "inf" and "nan", which isfinite rejects. For a text such as "3x" the
	// result is false although value has already been set to 3, so callers should use value only
	// after true.
	return used != 0 && used == text.size() && std::isfinite(value);
}

void WriteArchiveFile(const std::string& file, const std::string& what,
                      const std::function<void(LObj::CArchive&)>& write)
{
	const std::string partial = file + ".partial";
	try {
		{
			// The inner block ends the lives of archive and file before the rename. The archive is
			// closed first because it writes into the file.
			LObj::CFile out(LObj::UnicodeFromUtf8(partial), LObj::OF_CreateForWriting);
			LObj::CArchive archive(&out, LObj::CArchive::store);
			write(archive);
			archive.Close();
			out.Close();
		}
		// The partial file is in the same directory as the target, so the rename does not have to
		// cross file systems.
		std::filesystem::rename(partial, file);
	} catch (const std::exception& error) {
		std::error_code ignored;
		// Uses the overload that does not throw, so a failed removal cannot replace the error that
		// is about to be reported.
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

std::string JsonText(std::string_view bytes)
{
	std::string result;
	size_t start = 0;
	// Runs of valid UTF-8 go through JsonString; a byte that starts no valid sequence is escaped.
	const auto flush = [&](size_t end) {
		if (end > start) {
			const std::string json = JsonString(LObj::UnicodeFromUtf8(bytes.substr(start, end - start)));
			// Drops the quotes that JsonString puts around each run; one pair is added around the
			// whole text at the end.
			result += json.substr(1, json.size() - 2);
		}
	};
	size_t i = 0;
	while (i < bytes.size()) {
		const size_t length = utf8SequenceLength(bytes, i);
		if (length > 0) {
			i += length;
			continue;
		}
		flush(i);
		char escaped[8];
		std::snprintf(escaped, sizeof(escaped), "\\u%04x", 0xDC00u + static_cast<uint8_t>(bytes[i]));
		result += escaped;
		// Skips just the one bad byte, since the next may begin a valid sequence, and starts the
		// new run there.
		start = ++i;
	}
	// Writes the run that reaches the end of the text; without this, text after the last bad byte,
	// or a wholly valid text, would be lost.
	flush(i);
	return "\"" + result + "\"";
}

std::string JsonNumber(double value)
{
	char text[32];
	// The float 0.1 prints as 0.100000001. The longest results, such as -1.23456789e-308 with 16
	// characters, fit the buffer easily.
	std::snprintf(text, sizeof(text), "%.9g", value);
	return text;
}

} // namespace Analyse
