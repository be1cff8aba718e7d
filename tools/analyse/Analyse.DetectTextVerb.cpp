// analyse detect-text [--source N] [--content N] [--text-size N] [--detector craft|fast] IMAGE...:
// the text objects that the text-detector builder's detector finds on each image, as JSON, one line
// per image. The builder is told each image's size; the other values are a new builder's unless
// given (--detector craft is source 0, fast source 3). --detector seglinks runs the SegLinks
// detector instead, with options of its own (Analyse.SegLinksText.cpp).

#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>

#include <cstdio>

namespace Analyse {

namespace {

int detectText(const std::vector<std::string>& arguments)
{
	for (size_t i = 0; i + 1 < arguments.size(); i++) {
		if (arguments[i] == "--detector" && arguments[i + 1] == "seglinks") {
			return DetectSegLinksText(arguments);
		}
	}
	CTextDetectorOptions options;
	std::vector<std::string> images;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (options.Parse(arguments, i)) {
			continue;
		}
		if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of detect-text: " + arguments[i]);
		}
		images.push_back(RequireFile(arguments[i]));
	}
	if (images.empty()) {
		throw CUsageError("detect-text needs an image file");
	}
	for (const std::string& path : images) {
		const LObj::CUnicodeString name = LObj::UnicodeFromUtf8(path);
		const LObj::CPtr<Image::IImage> image = Image::ReadImageFile(name);
		const Image::IImageInfo* info = image->GetImageInfo();
		const LObj::CPtr<Image::IDetectedObjects> objects =
		    options.Build({info->GetWidth(), info->GetHeight()})->DetectText(image.Ptr());
		std::string list;
		for (int i = 0; i < objects->Count(); i++) {
			list += (i == 0 ? "" : ", ") + TextObjectJson(*objects->Item(i));
		}
		std::printf("{\"image\": %s, \"objects\": [%s]}\n", JsonString(name).c_str(), list.c_str());
	}
	return 0;
}

const CVerbRegistrar
    registrar({"detect-text",
               "[--source N] [--content N] [--text-size N] [--detector craft|fast] IMAGE... | "
               "--detector seglinks [--net-type N] [--options N] [--search-mode N] "
               "[--omit-images] [--rectified DIR] IMAGE...",
               "the text objects of each image, as JSON (the builder's CRAFT detector for "
               "photographs, FAST otherwise; or the SegLinks detector's areas)",
               detectText});

} // namespace

} // namespace Analyse
