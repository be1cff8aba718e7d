// analyse orientation --block l,t,r,b;l,t,r,b;... IMAGE...: how a block of text lines (given by the
// lines' rectangles) is turned, as JSON, one line per image: the orientation and the reading
// direction as the orientation detector's result gives them. It needs the trained fragment network
// in the patterns folders (the repository's model package has it).

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/Orientation.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <sstream>

namespace Analyse {

namespace {

struct COptions
{
	LObj::CArray<LObj::CRect> Block;
	bool BlockGiven = false;
	std::vector<std::string> Images;
};

// "l,t,r,b;l,t,r,b;...".
LObj::CArray<LObj::CRect> rectanglesOf(const std::string& text)
{
	const auto fail = [&] {
		throw CUsageError("--block needs rectangles l,t,r,b separated by semicolons, not " + text);
	};
	LObj::CArray<LObj::CRect> rects;
	std::istringstream items(text);
	std::string item;
	while (std::getline(items, item, ';')) {
		int values[4] = {};
		std::istringstream numbers(item);
		char comma = ',';
		for (int i = 0; i < 4; i++) {
			if ((i > 0 && !(numbers >> comma)) || comma != ',' || !(numbers >> values[i])) {
				fail();
			}
		}
		if (!(numbers >> std::ws).eof() || values[2] < values[0] || values[3] < values[1]) {
			fail();
		}
		rects.Add(LObj::CRect(values[0], values[1], values[2], values[3]));
	}
	if (rects.IsEmpty()) {
		fail();
	}
	return rects;
}

COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (argument == "--block") {
			if (i + 1 >= arguments.size()) {
				throw CUsageError("--block needs a value");
			}
			options.Block = rectanglesOf(arguments[++i]);
			options.BlockGiven = true;
		} else if (argument.starts_with("--")) {
			throw CUsageError("unknown option of orientation: " + argument);
		} else {
			options.Images.push_back(RequireFile(argument));
		}
	}
	if (!options.BlockGiven) {
		throw CUsageError(
		    "orientation needs --block: the text detectors that find a page's lines are not in this build");
	}
	if (options.Images.empty()) {
		throw CUsageError("orientation needs an image file");
	}
	return options;
}

int orientation(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const auto detector = LObj::CastOrFail<Image::IOrientationDetector>(
	    LObj::DoCreateObject(L"Image.Analysis.OrientationDetector"));
	for (const std::string& path : options.Images) {
		const LObj::CUnicodeString name = LObj::UnicodeFromUtf8(path);
		const LObj::CPtr<Image::IImage> image = Image::ReadImageFile(name);
		const LObj::CPtr<Image::IOrientation> result =
		    detector->DetectBlockOrientation(image.Ptr(), options.Block);
		std::printf("{\"image\": %s, \"orientation\": %s, \"readingDirection\": %s}\n",
		            JsonString(name).c_str(),
		            JsonString(Image::OrientationName(result->Orientation())).c_str(),
		            JsonString(Image::LinesReadingDirectionName(result->LinesReadingDirection())).c_str());
	}
	return 0;
}

const CVerbRegistrar registrar(
    {"orientation", "--block L,T,R,B;... IMAGE...",
     "how a block of text lines is turned (orientation and reading direction) as JSON", orientation});

} // namespace

} // namespace Analyse
