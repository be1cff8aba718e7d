// analyse orientation [--detector craft|fast] [--block l,t,r,b;l,t,r,b;...] IMAGE...: how each page
// is turned, as JSON, one line per image: the orientation and the reading direction as the
// orientation detector's result gives them. The page's text comes from the text-detector builder's
// detector (its options as for detect-text); with --block the rectangles of one block's lines are
// judged instead. It needs the trained networks in the patterns folders (the repository's model
// package has them).

#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/Orientation.h>
#include <LObj/Registry.h>

#include <climits>
#include <cstdio>
#include <sstream>

namespace Analyse {

namespace {

struct COptions
{
	CTextDetectorOptions Detector;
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
		// Sides that an int holds.
		if (!(numbers >> std::ws).eof() || values[2] < values[0] || values[3] < values[1] ||
		    static_cast<long long>(values[2]) - values[0] > INT_MAX ||
		    static_cast<long long>(values[3]) - values[1] > INT_MAX) {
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
	options.Images = ImageFiles("orientation", arguments, [&](size_t& i) {
		if (options.Detector.Parse(arguments, i)) {
			return true;
		}
		if (arguments[i] != "--block") {
			return false;
		}
		options.Block = rectanglesOf(OptionValue(arguments, i));
		options.BlockGiven = true;
		return true;
	});
	return options;
}

int orientation(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const auto detector = LObj::CastOrFail<Image::IOrientationDetector>(
	    LObj::DoCreateObject(L"Image.Analysis.OrientationDetector"));
	return ForEachImage(options.Images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		LObj::CPtr<Image::IOrientation> result;
		if (options.BlockGiven) {
			result = detector->DetectBlockOrientation(image.Ptr(), options.Block);
		} else {
			result = detector->DetectDocumentOrientation(image.Ptr(),
			                                             options.Detector.DetectText(image.Ptr()).Ptr());
		}
		std::printf("{\"image\": %s, \"orientation\": %s, \"reading_direction\": %s}\n",
		            JsonText(path).c_str(), JsonString(Image::OrientationName(result->Orientation())).c_str(),
		            JsonString(Image::LinesReadingDirectionName(result->LinesReadingDirection())).c_str());
	});
}

const CVerbRegistrar registrar(
    {"orientation", "[--detector craft|fast] [--block L,T,R,B;...] IMAGE...",
     "how each page (or a block of text lines) is turned: orientation and reading direction, as JSON",
     orientation});

} // namespace

} // namespace Analyse
