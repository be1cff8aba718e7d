#pragma once
// Reading and writing image files (PNG, JPEG, TIFF). A bilevel file (1 bit per pixel) gives a
// black-and-white image, a gray one a gray image, anything else a colour image (alpha dropped,
// 16-bit samples reduced to 8). The file's resolution is kept; a file without one gets 300 dpi.
// JPEG and TIFF files also give their EXIF tags as the image's metadata.

#include <Image/Image.h>
#include <LObj/Errors.h>
#include <LObj/Strings.h>

#include <cstddef>
#include <cstdint>

namespace Image {

// The resolution of an image file that records none.
inline constexpr int DefaultFileResolution = 300;

// A file that is not a readable image (param 1: the file name, param 2: what is wrong with it).
extern const LObj::CError ERR_IMAGE_FILE_CORRUPT;
// A file name whose extension names no format this library writes (param 1: the file name).
extern const LObj::CError ERR_IMAGE_FILE_UNSUPPORTED_FORMAT;

// The setting that bounds the pixels of an image file (width times height as the file declares it);
// 2^28 when not set. A larger image is ERR_IMAGE_FILE_CORRUPT, raised before it is decoded.
inline constexpr const wchar_t* ImageFilesSetupSection = L"Image\\ImageServices";
inline constexpr const wchar_t* MaxImagePixelsSetupName = L"MaxImagePixels";

// A missing file raises the file exception (not found); a corrupt or truncated one, or one wider
// than 32766 pixels or with more pixels than the limit, ERR_IMAGE_FILE_CORRUPT.
LObj::CPtr<IImage> ReadImageFile(const LObj::CUnicodeString& fileName);
// The same from the bytes of a file; the name is for messages.
LObj::CPtr<IImage> ReadImageFromMemory(const uint8_t* data, size_t size, const LObj::CUnicodeString& name);

// The format from the extension (.png, .jpg/.jpeg, .tif/.tiff). Black-and-white images are written
// bilevel to PNG and TIFF (JPEG gets 8-bit gray). The horizontal resolution is recorded.
void WriteImageFile(const LObj::CUnicodeString& fileName, const IImage* image);

} // namespace Image
