/*
 * Reads page images as square-pixel black-and-white pictures and moves thumbnail patterns between
 * memory and disk. A page is loaded, brought to one resolution on both axes and binarised unless
 * it is black and white by then. A pattern is written, read back into a fresh object and compared
 * byte for byte with the original, and the file is removed when that check fails.
 */
#include "Analyse.ThumbnailPages.h"

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/ImageTransformer.h>
#include <ImageServicesFacades.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Analyse {

namespace {

// A page whose pixels are not square (a horizontal resolution other than the vertical one) stretched
// along its finer axis down to the coarser resolution: thumbnails are made of square pixels only, and
// are far coarser than either.
LObj::CPtr<Image::IImage> withSquarePixels(const LObj::CPtr<Image::IImage>& image)
{
	const Image::IImageInfo* info = image->GetImageInfo();
	const int horizontal = info->GetHorizontalResolution();
	const int vertical = info->GetVerticalResolution();
	if (horizontal == vertical) {
		return image;
	}
	// The coarser resolution is the target, so neither axis is scaled up; the floor of 1 keeps a
	// zero resolution from becoming the target.
	const int resolution = std::max(1, std::min(horizontal, vertical));
	const auto side = [resolution](int pixels, int own) {
		// At 204 by 98, a width of 1728 becomes 1728 * 98 / 204 = 830 while the height stays as it
		// is. The outer floor keeps a very thin page from rounding to no pixels.
		return std::max(1, static_cast<int>(std::lround(double(pixels) * resolution / std::max(own, 1))));
	};
	const LObj::CPtr<Image::IImage> gray = image->GetFormat() == Image::IF_BlackAndWhite
	                                           ? Image::ConvertToGrayImage(image.Ptr(), nullptr)
	                                           : image;
	return Image::StretchImage(
	    gray.Ptr(), LObj::CSize(side(info->GetWidth(), horizontal), side(info->GetHeight(), vertical)),
	    resolution, resolution, Image::SM_Default, nullptr);
}

std::vector<unsigned char> serialized(Image::IThumbnailImageClassifierPattern& pattern)
{
	// The archive is closed before the buffer is taken, so the bytes are complete, and they are
	// copied because the memory file ends with this function.
	LObj::CMemoryFile memory;
	LObj::CArchive archive(&memory, LObj::CArchive::store);
	pattern.Serialize(archive);
	archive.Close();
	const LObj::CArray<unsigned char>& bytes = memory.GetBuffer();
	return {bytes.begin(), bytes.end()};
}

} // namespace

LObj::CPtr<Image::IImage> ReadBlackAndWhitePage(const std::string& file)
{
	LObj::CPtr<Image::IImage> image;
	try {
		image = withSquarePixels(ReadImage(file));
	} catch (const std::exception& error) {
		throw std::runtime_error("cannot read the image " + file + ": " + error.what());
	}
	// The format is tested after the stretch, so a black-and-white page that was turned gray for
	// stretching is binarised again.
	if (image->GetFormat() == Image::IF_BlackAndWhite) {
		return image;
	}
	const auto binarizer =
	    LObj::CastOrFail<Image::IImageTransformer>(LObj::DoCreateObject(L"Image.MainBinarizer"));
	const LObj::CPtr<LObj::IObject> params = LObj::DoCreateObject(L"Image.BinarizationParams");
	return binarizer->TransformImage(image.Ptr(), params.Ptr(), nullptr);
}

const wchar_t* ThumbnailPatternClass(bool legacy)
{
	return legacy ? L"Image.ThumbnailImageTrainingResultClassName" : L"Image.ThumbnailImageClassifierPattern";
}

std::string NamesFileOf(const std::string& pattern)
{
	// "cards.pat" gives "cards.names"; patterns that differ only in extension share one names
	// file.
	return std::filesystem::path(pattern).replace_extension(".names").string();
}

std::map<int, std::string> ReadClassNames(const std::string& namesFile)
{
	std::map<int, std::string> names;
	std::ifstream in(namesFile);
	if (!in) {
		return names;
	}
	std::string line;
	while (std::getline(in, line)) {
		if (line.empty()) {
			continue;
		}
		std::istringstream fields(line);
		int id = 0;
		std::string name;
		// The name ends at the first blank: "7 Bank card" gives 7 the name "Bank". A line of
		// blanks alone is not empty and fails here.
		if (!(fields >> id >> name)) {
			throw std::runtime_error("malformed class names file " + namesFile + ": " + line);
		}
		// When an id is repeated, the later line wins.
		names[id] = name;
	}
	return names;
}

LObj::CPtr<Image::IThumbnailImageClassifierPattern> ReadThumbnailPattern(const std::string& file,
                                                                         const wchar_t* patternClass)
{
	// The object is created outside the try, so a class that cannot be created is not reported as
	// an unreadable file.
	const auto pattern =
	    LObj::CastOrFail<Image::IThumbnailImageClassifierPattern>(LObj::DoCreateObject(patternClass));
	try {
		LObj::CFile in(LObj::UnicodeFromUtf8(file), LObj::OF_ReadExisting);
		LObj::CArchive archive(&in, LObj::CArchive::load);
		pattern->Serialize(archive);
	} catch (const std::exception& error) {
		throw std::runtime_error("cannot read the pattern " + file + ": " + error.what());
	}
	return pattern;
}

void WriteThumbnailPattern(Image::IThumbnailImageClassifierPattern& pattern, const std::string& file,
                           const wchar_t* patternClass)
{
	WriteArchiveFile(file, "the pattern",
	                 [&pattern](LObj::CArchive& archive) { pattern.Serialize(archive); });
	// A pattern that its reader refuses or reads otherwise is no trained pattern: never report it so.
	try {
		const LObj::CPtr<Image::IThumbnailImageClassifierPattern> readBack =
		    ReadThumbnailPattern(file, patternClass);
		// The objects are compared through their serialised bytes, so a pattern class has to write
		// equal content identically each time.
		if (serialized(*readBack) != serialized(pattern)) {
			throw std::runtime_error("the pattern " + file + " reads back otherwise than it was written");
		}
	} catch (const std::exception&) {
		std::error_code ignored;
		// The error code overload does not throw when removal fails, so the bare throw below still
		// passes on the original error.
		std::filesystem::remove(file, ignored);
		throw;
	}
}

} // namespace Analyse
