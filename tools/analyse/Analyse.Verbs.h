#pragma once
// The verbs of the host tool. Each source file of a verb registers it with a static CVerbRegistrar;
// the tool's main finds it by name.

#include <Image/Image.h>
#include <LObj/Strings.h>

#include <functional>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace LObj {
class CArchive;
}

namespace Analyse {

// A failure of the command line (unknown verb, option or class, missing file): the tool prints its
// text as one line and exits with status 2.
class CUsageError : public std::runtime_error
{
public:
	using std::runtime_error::runtime_error;
};

// An image file that the image services cannot read; its text says what is wrong with it.
class CUnreadableImage : public std::runtime_error
{
public:
	using std::runtime_error::runtime_error;
};

struct CVerb
{
	const char* Name;
	// The arguments after the verb, as the help shows them.
	const char* Arguments;
	const char* Summary;
	// Runs with the module loaded; returns the exit status. Writes results to standard output.
	int (*Run)(const std::vector<std::string>& arguments);
};

class CVerbRegistrar
{
public:
	explicit CVerbRegistrar(const CVerb& verb);
};

// Every registered verb, sorted by name.
std::vector<CVerb> Verbs();
const CVerb* FindVerb(const std::string& name);

// An existing file named on the command line, or the usage error naming it. Names are the file
// system's bytes, whatever they hold (quotes, backslashes, bytes that are no UTF-8).
std::string RequireFile(const std::string& path);
// The image in the file of that name, opened as the file system names it (the image services read
// its bytes; their own file names take a backslash for a separator); CUnreadableImage when the file
// holds no image the services can read.
LObj::CPtr<Image::IImage> ReadImage(const std::string& path);
// The image as gray when it is black and white, as it is otherwise: for analysers that take gray and
// colour images only, as the engine's callers hand them a 1-bit scan.
LObj::CPtr<Image::IImage> GrayIfBlackAndWhite(LObj::CPtr<Image::IImage> image);

// The image files named on a verb's command line. An argument starting "--" is an option, given to
// option with its index (which it moves onto any value it takes); one that option does not take is
// the usage error "unknown option of VERB". Any other argument is an existing file; none at all is
// the usage error "VERB needs an image file".
std::vector<std::string> ImageFiles(const std::string& verb, const std::vector<std::string>& arguments,
                                    const std::function<bool(size_t& i)>& option);

// Runs the work on each image in turn. An image that cannot be read (CUnreadableImage) is reported on
// standard error as one line and the others still run; the status is then 1, otherwise 0.
int ForEachImage(const std::vector<std::string>& images, const std::function<void(const std::string&)>& work);

// The value after the option at arguments[i], moving i onto it; the usage error naming the option
// when there is none.
const std::string& OptionValue(const std::vector<std::string>& arguments, size_t& i);
// A whole number given to an option, or the usage error naming the option.
int IntegerOption(const std::string& option, const std::string& text);
// A finite number that is the whole text.
bool ParseNumber(const std::string& text, double& value);

// Writes the file through an archive beside it, renamed over it once complete, so that a failed write
// leaves the old file; the failure names what is written ("the pattern") and the file.
void WriteArchiveFile(const std::string& file, const std::string& what,
                      const std::function<void(LObj::CArchive&)>& write);

// A JSON string literal of the text (quoted and escaped).
std::string JsonString(const LObj::CUnicodeString& text);
// The same of bytes such as a file name: UTF-8 as it stands, each byte that is no part of UTF-8 as
// the escaped lone surrogate U+DC00 + byte (as file-name decoders write it).
std::string JsonText(std::string_view bytes);
// A JSON number with the nine significant digits that restore a float.
std::string JsonNumber(double value);

} // namespace Analyse
