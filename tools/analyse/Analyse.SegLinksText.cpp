// detect-text --detector seglinks [--net-type N] [--options N] [--search-mode N] [--omit-images]
// [--rectified DIR] IMAGE...: the SegLinks detector's word (or line) areas of each image, as JSON,
// one line per image, through the interface's FindText with parameters made by name. --rectified
// writes each area's rectified image as DIR/<image name>.<area index>.png.

#include "Analyse.OutputForms.h"
#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/SegLinks.h>

#include <LObj/Registry.h>

#include <cstdio>
#include <filesystem>

namespace Analyse {

namespace {

// The numeric choices stay plain integers here; parse has checked their ranges by the time
// DetectSegLinksText casts them to the detector's enums.
struct CSegLinksOptions
{
	int NetType = Image::ISegLinksDetectorParams::NT_FastMnv2;
	int PostProcessorOptions = Image::ISegLinksDetectorParams::PPO_None;
	int SearchMode = Image::ISegLinksDetectorParams::SM_AsStored;
	bool OmitImages = false;
	std::string RectifiedFolder;
	std::vector<std::string> Images;
};

// Reads the value after arguments[i] as a whole number; both bounds are allowed. The option's name
// is bound by reference before OptionValue moves i to the value, so the error message still names
// the option.
int boundedOption(const std::vector<std::string>& arguments, size_t& i, int low, int high)
{
	const std::string& option = arguments[i];
	const int value = IntegerOption(option, OptionValue(arguments, i));
	if (value < low || value > high) {
		throw CUsageError(option + " needs a whole number from " + std::to_string(low) + " to " +
		                  std::to_string(high));
	}
	return value;
}

// Options and image files may come in any order, and a repeated option keeps its last value.
// Checks that concern the whole command line wait until the loop has seen everything.
CSegLinksOptions parse(const std::vector<std::string>& arguments)
{
	CSegLinksOptions options;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (argument == "--detector") {
			// The detector's name is dropped, but i must still move past it, or the next turn
			// would take the name for an image file.
			OptionValue(arguments, i);
		} else if (argument == "--net-type") {
			// Net types count from 0, so the highest one accepted is one less than the enum's
			// count.
			options.NetType = boundedOption(arguments, i, 0, Image::NetNameEnum::Count - 1);
		} else if (argument == "--options") {
			options.PostProcessorOptions = boundedOption(arguments, i, 0, 3);
		} else if (argument == "--search-mode") {
			options.SearchMode = boundedOption(arguments, i, 0, 2);
		} else if (argument == "--omit-images") {
			options.OmitImages = true;
		} else if (argument == "--rectified") {
			options.RectifiedFolder = OptionValue(arguments, i);
			// The folder is not created here. Checking it while parsing reports a wrong one before
			// any image is read.
			if (!std::filesystem::is_directory(options.RectifiedFolder)) {
				throw CUsageError("--rectified needs an existing folder: " + options.RectifiedFolder);
			}
		} else if (argument.starts_with("--")) {
			throw CUsageError("unknown option of detect-text --detector seglinks: " + argument);
		} else {
			options.Images.push_back(RequireFile(argument));
		}
	}
	if (options.Images.empty()) {
		throw CUsageError("detect-text needs an image file");
	}
	// Tested after the loop because either of the two options may come first.
	if (options.OmitImages && !options.RectifiedFolder.empty()) {
		throw CUsageError("--rectified needs the images that --omit-images leaves out");
	}
	return options;
}

std::string areaJson(const Image::CSegLinksTextArea& area)
{
	return "{\"quadrangle\": " + JsonQuadrangle(area.Quadrangle) +
	       ", \"angle\": " + JsonNumber(Degrees(area.Angle)) + ", \"width\": " + JsonNumber(area.Width) +
	       ", \"height\": " + JsonNumber(area.Height) +
	       ", \"segment_height\": " + JsonNumber(area.SegmentHeight) + "}";
}

} // namespace

int DetectSegLinksText(const std::vector<std::string>& arguments)
{
	const CSegLinksOptions options = parse(arguments);
	// One detector and one set of parameters serve all the images; a null from either lookup ends
	// the run with the usage error.
	const auto detector =
	    LObj::CastOrFail<Image::ISegLinks>(LObj::DoCreateObject(L"Image.Analysis.SegLinks"));
	const auto params = LObj::CastOrFail<Image::ISegLinksDetectorParams>(
	    LObj::DoCreateObject(L"Image.Analysis.SegLinksDetectorParams"));
	if (detector == nullptr || params == nullptr) {
		throw CUsageError("the module registers no SegLinks detector");
	}
	params->SetNetType(static_cast<Image::ISegLinksDetectorParams::NetType>(options.NetType));
	params->SetPostProcessorOptions(
	    static_cast<Image::ISegLinksDetectorParams::PostProcessorOptions>(options.PostProcessorOptions));
	params->SetSearchMode(static_cast<Image::ISegLinksDetectorParams::SearchMode>(options.SearchMode));
	params->SetOmitImages(options.OmitImages);
	// Each image starts with an empty area array and prints its own line when done. An exception
	// is not caught here, so it ends the run after the lines of the earlier images.
	for (const std::string& path : options.Images) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		LObj::CArray<Image::CSegLinksTextArea> areas;
		detector->FindText(image.Ptr(), params.Ptr(), areas);
		std::string list;
		for (int i = 0; i < areas.Size(); i++) {
			list += (i == 0 ? "" : ", ") + areaJson(areas[i]);
			// The file's number is the area's index in the JSON list, so the two can be matched:
			// the third area of page.jpg goes to page.2.png. An area without a rectified image is
			// still listed but writes no file, which leaves a gap in the numbers.
			if (!options.RectifiedFolder.empty() && areas[i].RectifiedImage != nullptr) {
				const std::filesystem::path out =
				    std::filesystem::path(options.RectifiedFolder) /
				    (std::filesystem::path(path).stem().string() + "." + std::to_string(i) + ".png");
				Image::WriteImageFile(LObj::UnicodeFromUtf8(out.string()), areas[i].RectifiedImage.Ptr());
			}
		}
		// An image without areas still gets its line, with an empty list.
		std::printf("{\"image\": %s, \"areas\": [%s]}\n", JsonText(path).c_str(), list.c_str());
	}
	return 0;
}

} // namespace Analyse
