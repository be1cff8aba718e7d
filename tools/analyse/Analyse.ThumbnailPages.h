#pragma once
// What the thumbnail verbs share: pages read as black-and-white images, and thumbnail patterns with
// the class names that a names file beside a pattern gives.

#include <Image/Image.h>
#include <Image/ThumbnailImageClassifier.h>

#include <map>
#include <string>

namespace Analyse {

// The page of an image file, with square pixels; a gray or colour image is binarised first
// ("Image.MainBinarizer" with its default parameters). An unreadable file is std::runtime_error naming it.
LObj::CPtr<Image::IImage> ReadBlackAndWhitePage(const std::string& file);

// The names file of a pattern: PATTERN with the extension ".names", lines "ID NAME".
std::string NamesFileOf(const std::string& pattern);
// The names of a names file; none when it is absent. A malformed file is std::runtime_error.
std::map<int, std::string> ReadClassNames(const std::string& namesFile);

// The registered class of the thumbnail patterns, or of the legacy family's.
const wchar_t* ThumbnailPatternClass(bool legacy);
// The pattern in a file, of the registered pattern class; std::runtime_error naming the file when
// it cannot be read.
LObj::CPtr<Image::IThumbnailImageClassifierPattern> ReadThumbnailPattern(const std::string& file,
                                                                         const wchar_t* patternClass);
// Writes the pattern through a temporary file beside it and reads it back as the pattern class, so that
// a failure, or a pattern that does not read back as written, leaves no file behind.
void WriteThumbnailPattern(Image::IThumbnailImageClassifierPattern& pattern, const std::string& file,
                           const wchar_t* patternClass);

} // namespace Analyse
