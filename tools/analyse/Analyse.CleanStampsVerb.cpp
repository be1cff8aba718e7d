// analyse clean-stamps IMAGE OUT [--region L,T,R,B]: the stamp cleaner ("Image.Analysis.StampCleaner")
// on a colour image, the whole of it or the rectangle; writes the cleaned image to OUT and prints its
// size as JSON. The cleaner takes colour images only: a gray or black-and-white scan goes to it as
// colour. Needs the network "StampCleaner.cnnmodel" in the patterns folders.

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/StampCleaner.h>
#include <ImageServicesFacades.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

namespace Analyse {

namespace {

// Four whole numbers L,T,R,B of a rectangle that covers a pixel.
LObj::CRect regionOption(const std::string& text)
{
	std::vector<int> values;
	std::stringstream parts(text);
	for (std::string part; std::getline(parts, part, ',');) {
		values.push_back(IntegerOption("--region", part));
	}
	if (values.size() != 4 || text.ends_with(",")) {
		throw CUsageError("--region needs L,T,R,B, not " + text);
	}
	const LObj::CRect rect(values[0], values[1], values[2], values[3]);
	if (rect.IsRectEmpty()) {
		throw CUsageError("--region covers no pixel: " + text);
	}
	return rect;
}

int cleanStamps(const std::vector<std::string>& arguments)
{
	std::vector<std::string> files;
	bool hasRegion = false;
	LObj::CRect rect;
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--region") {
			rect = regionOption(OptionValue(arguments, i));
			hasRegion = true;
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of clean-stamps: " + arguments[i]);
		} else {
			files.push_back(arguments[i]);
		}
	}
	if (files.size() != 2) {
		throw CUsageError("clean-stamps needs an image file and an output file");
	}
	const std::string input = RequireFile(files[0]);
	const LObj::CUnicodeString output = LObj::UnicodeFromUtf8(files[1]);
	// The network loads first: a missing or broken one fails before anything is read or written.
	const auto cleaner =
	    LObj::CastOrFail<Image::IStampCleaner>(LObj::DoCreateObject(L"Image.Analysis.StampCleaner"));
	LObj::CPtr<Image::IImage> image = ReadImage(input);
	if (image->GetFormat() != Image::IF_Color) {
		image = Image::ConvertToColorImage(image.Ptr(), nullptr);
	}
	LObj::CPtr<Image::IRegion> region;
	if (hasRegion) {
		// The cleaner takes a region past the image for a broken contract: say so in words.
		const int width = image->GetImageInfo()->GetWidth();
		const int height = image->GetImageInfo()->GetHeight();
		if (rect.left < 0 || rect.top < 0 || rect.right > width || rect.bottom > height) {
			throw std::runtime_error("--region " + std::to_string(rect.left) + "," +
			                         std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
			                         std::to_string(rect.bottom) + " reaches past the " +
			                         std::to_string(width) + " x " + std::to_string(height) + " image");
		}
		region = LObj::CastOrFail<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
		region->SetRect(rect);
	}
	const LObj::CPtr<Image::IImage> cleaned = cleaner->Clean(image.Ptr(), region.Ptr());
	Image::WriteImageFile(output, cleaned.Ptr());
	std::printf("{\"image\": %s, \"out\": %s, \"size\": [%d, %d]}\n", JsonText(input).c_str(),
	            JsonString(output).c_str(), cleaned->GetImageInfo()->GetWidth(),
	            cleaned->GetImageInfo()->GetHeight());
	return 0;
}

const CVerbRegistrar registrar({"clean-stamps", "IMAGE OUT [--region L,T,R,B]",
                                "the colour image with its stamps removed (the cleaned area in gray), "
                                "written to OUT; --region cleans only that rectangle; its size as JSON",
                                cleanStamps});

} // namespace

} // namespace Analyse
