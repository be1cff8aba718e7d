#include "Analyse.ThumbnailPages.h"

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/ImageTransformer.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Analyse {

LObj::CPtr<Image::IImage> ReadBlackAndWhitePage(const std::string& file)
{
	LObj::CPtr<Image::IImage> image;
	try {
		image = ReadImage(file);
	} catch (const std::exception& error) {
		throw std::runtime_error("cannot read the image " + file + ": " + error.what());
	}
	if (image->GetFormat() == Image::IF_BlackAndWhite) {
		return image;
	}
	const auto binarizer =
	    LObj::CastOrFail<Image::IImageTransformer>(LObj::DoCreateObject(L"Image.MainBinarizer"));
	const LObj::CPtr<LObj::IObject> params = LObj::DoCreateObject(L"Image.BinarizationParams");
	return binarizer->TransformImage(image.Ptr(), params.Ptr(), nullptr);
}

std::string NamesFileOf(const std::string& pattern)
{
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
		if (!(fields >> id >> name)) {
			throw std::runtime_error("malformed class names file " + namesFile + ": " + line);
		}
		names[id] = name;
	}
	return names;
}

LObj::CPtr<Image::IThumbnailImageClassifierPattern> ReadThumbnailPattern(const std::string& file,
                                                                         const wchar_t* patternClass)
{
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

void WriteThumbnailPattern(Image::IThumbnailImageClassifierPattern& pattern, const std::string& file)
{
	WriteArchiveFile(file, "the pattern",
	                 [&pattern](LObj::CArchive& archive) { pattern.Serialize(archive); });
}

} // namespace Analyse
