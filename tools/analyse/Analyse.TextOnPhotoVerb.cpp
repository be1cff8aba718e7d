// analyse text-on-photo [--downscale N] [--omit-images] [--quick] [--rectified DIR] IMAGE...: the
// words of each photograph that find-text-on-photo ("Image.Analysis.FindTextOnPhoto") finds with the
// classical scene-text finder, as JSON, one line per image: per word its quadrangle, base segments,
// direction, light-text and vertical flags, letter height, straightening matrix and its inverse and
// the straightened size, with the letter-size estimate (0 small, 1 medium, 2 unknown, as on a blank
// photograph, 3 large). --quick answers only whether there is text around the image centre;
// --rectified writes each straightened word as DIR/<image name>.<index>.png.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Verbs.h"

#include <Image/FindTextOnPhoto.h>
#include <Image/ImageFiles.h>
#include <LObj/Errors.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace Analyse {

namespace {

std::string matrixJson(const LObj::CMatrix<double, 3, 3>& matrix)
{
	std::string list;
	for (int i = 0; i < 9; i++) {
		list += (i == 0 ? "" : ", ") + JsonNumber(matrix.GetPtr()[i]);
	}
	return "[" + list + "]";
}

std::string areaJson(const Image::CTextAreaOnPhoto& area)
{
	return "{\"quadrangle\": " + JsonQuadrangle(area.Quadrangle) +
	       ", \"lower_base_segment\": " + JsonPoints(DrawnPoints(area.LowerBaseSegment)) +
	       ", \"upper_base_segment\": " + JsonPoints(DrawnPoints(area.UpperBaseSegment)) +
	       ", \"direction\": [" + JsonNumber(area.DirectionX) + ", " + JsonNumber(area.DirectionY) +
	       "], \"light_text\": " + (area.IsLightText ? "true" : "false") +
	       ", \"vertical\": " + (area.IsVertical ? "true" : "false") +
	       ", \"letter_height\": " + JsonNumber(area.LetterHeight) +
	       ", \"transformation\": " + matrixJson(area.Transformation) +
	       ", \"inverse_transformation\": " + matrixJson(area.InverseTransformation) +
	       ", \"normalized_size\": [" + std::to_string(area.NormalizedSize.cx) + ", " +
	       std::to_string(area.NormalizedSize.cy) + "]}";
}

int textOnPhoto(const std::vector<std::string>& arguments)
{
	const auto params = LObj::CastOrFail<Image::ITextOnNaturalScenesFinderParams>(
	    LObj::DoCreateObject(L"Image.TextOnNaturalScenesFinderParams"));
	LOBJ_CHECK(params != nullptr);
	bool quick = false;
	std::string rectified;
	std::string drawing;
	const std::vector<std::string> images = ImageFiles("text-on-photo", arguments, [&](size_t& i) {
		const std::string& argument = arguments[i];
		if (argument == "--downscale") {
			const int factor = IntegerOption(argument, OptionValue(arguments, i));
			if (factor < 1) {
				throw CUsageError("--downscale needs a factor of at least 1");
			}
			params->SetDownscaleFactor(factor);
		} else if (argument == "--omit-images") {
			params->SetOmitNormalizedImages(true);
		} else if (argument == "--quick") {
			quick = true;
		} else if (argument == "--rectified") {
			rectified = OptionValue(arguments, i);
		} else if (argument == "--draw") {
			drawing = OptionValue(arguments, i);
		} else {
			return false;
		}
		return true;
	});
	RequireOneImageToDraw(drawing, images.size());
	if (!rectified.empty()) {
		if (params->GetOmitNormalizedImages()) {
			throw CUsageError("--rectified needs the straightened images that --omit-images leaves out");
		}
		std::filesystem::create_directories(rectified);
	}
	const auto finder =
	    LObj::CastOrFail<Image::IFindTextOnPhoto>(LObj::DoCreateObject(L"Image.Analysis.FindTextOnPhoto"));
	LOBJ_CHECK(finder != nullptr);
	return ForEachImage(images, [&](const std::string& path) {
		// The finder takes gray and colour photographs.
		const LObj::CPtr<Image::IImage> image = GrayIfBlackAndWhite(ReadImage(path));
		if (quick) {
			const bool text = finder->DetectTextOnNaturalScenesImage(image.Ptr(), params->GetSeedRectCoef());
			std::printf("{\"image\": %s, \"text\": %s}\n", JsonText(path).c_str(), text ? "true" : "false");
			return;
		}
		const Image::IImageInfo* info = image->GetImageInfo();
		if (params->GetDownscaleFactor() > std::min(info->GetWidth(), info->GetHeight())) {
			throw CUsageError("--downscale " + std::to_string(params->GetDownscaleFactor()) +
			                  " is more than the shorter side of " + path + " (" +
			                  std::to_string(info->GetWidth()) + " x " + std::to_string(info->GetHeight()) +
			                  ")");
		}
		LObj::CArray<Image::CTextAreaOnPhoto> areas;
		// Left as it is on a blank photograph, whose letter size is unknown.
		Image::IFindTextOnPhoto::TTextSizeEstimate estimate = Image::IFindTextOnPhoto::TSE_Unknown;
		finder->FindTextAreasOnNaturalScenes(image.Ptr(), params.Ptr(), areas, estimate);
		std::string list;
		for (int i = 0; i < areas.Size(); i++) {
			list += (i == 0 ? "" : ", ") + areaJson(areas[i]);
			if (!rectified.empty() && areas[i].NormalizedImage != nullptr) {
				const std::filesystem::path file =
				    std::filesystem::path(rectified) /
				    (std::filesystem::path(path).stem().string() + "." + std::to_string(i) + ".png");
				Image::WriteImageFile(LObj::UnicodeFromUtf8(file.string()), areas[i].NormalizedImage.Ptr());
			}
		}
		std::printf("{\"image\": %s, %s, \"areas\": [%s]}\n", JsonText(path).c_str(),
		            JsonCode("estimate", estimate, {"small", "medium", "unknown", "large"}).c_str(),
		            list.c_str());
		if (!drawing.empty()) {
			CDrawing picture(path);
			for (const Image::CTextAreaOnPhoto& area : areas) {
				picture.Outline(DrawnPoints(area.Quadrangle));
			}
			picture.Write(drawing);
		}
	});
}

const CVerbRegistrar registrar(
    {"text-on-photo", "[--downscale N] [--omit-images] [--quick] [--rectified DIR] [--draw OUT.png] IMAGE...",
     "the words the classical scene-text finder finds on each photograph, as JSON, or "
     "(--quick) whether there is text around its centre",
     textOnPhoto});

} // namespace

} // namespace Analyse
