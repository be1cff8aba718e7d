// analyse quality IMAGE... [--area L,T,R,B] [--blocks] [--glare] [--cnn]: whether each image (or the
// area of it) is fit for recognition ("Image.Analysis.QualityAssessment"), one JSON line per image:
// the verdict, the page quality, the block size, the blocks by kind, the text blocks of low quality
// and whether the image is suitable. --blocks lists every block, --glare marks glare on the blocks,
// --cnn adds the CNN quality assessor's quality of the whole image (with --blocks, its patches).

#include "Analyse.ImageArgument.h"
#include "Analyse.Verbs.h"

#include <Image/QualityAssessment.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <sstream>

namespace Analyse {

namespace {

// The command line's choices, the same for every image of the run. Area counts only when HasArea
// is set; otherwise each image's full size is used.
struct COptions
{
	bool HasArea = false;
	LObj::CRect Area;
	bool Blocks = false;
	bool Glare = false;
	bool Cnn = false;
};

// "L,T,R,B": four whole numbers.
LObj::CRect areaOption(const std::string& text)
{
	std::vector<int> values;
	std::stringstream parts(text);
	std::string part;
	while (std::getline(parts, part, ',')) {
		values.push_back(IntegerOption("--area", part));
	}
	// getline yields no empty last part after a trailing comma, so "1,2,3,4," would pass as four
	// values without the second test.
	if (values.size() != 4 || text.ends_with(',')) {
		throw CUsageError("--area needs L,T,R,B, not " + text);
	}
	return LObj::CRect(values[0], values[1], values[2], values[3]);
}

const char* jsonBool(bool value)
{
	return value ? "true" : "false";
}

// Counts the blocks by the bits of their flags and writes the totals as members of the image's
// JSON object, without enclosing braces. The bits are tested independently, so one block can add
// to several counts: flags 3 raises both the text and the low-quality count. The counts cover all
// blocks of the result whether or not list is set; list only adds the block-by-block array.
std::string blocksJson(const Image::CQualityAssessmentResult& result, bool list)
{
	int lowRange = 0;
	int fewEdges = 0;
	int dark = 0;
	int text = 0;
	int lowQuality = 0;
	int glare = 0;
	std::string blocks;
	for (const Image::CQualityAssessmentResult::CBlock& block : result.Blocks) {
		lowRange += (block.Flags & 4) != 0 ? 1 : 0;
		fewEdges += (block.Flags & 16) != 0 ? 1 : 0;
		dark += (block.Flags & 32) != 0 ? 1 : 0;
		text += (block.Flags & 1) != 0 ? 1 : 0;
		lowQuality += (block.Flags & 2) != 0 ? 1 : 0;
		glare += (block.Flags & 8) != 0 ? 1 : 0;
		if (list) {
			// The separator goes before every entry but the first. Dividing by 100.0 keeps the
			// fraction, so a quality of 85 is written as 0.85.
			blocks += std::string(blocks.empty() ? "" : ", ") +
			          "{\"x\": " + std::to_string(block.Position.x) +
			          ", \"y\": " + std::to_string(block.Position.y) +
			          ", \"flags\": " + std::to_string(block.Flags) +
			          ", \"quality\": " + JsonNumber(block.Quality / 100.0) + "}";
		}
	}
	// The low-quality count stands beside the "blocks" object, not in it, so readers of the JSON
	// must look for it one level up.
	std::string json = "\"blocks\": {\"low_range\": " + std::to_string(lowRange) +
	                   ", \"few_edges\": " + std::to_string(fewEdges) +
	                   ", \"dark\": " + std::to_string(dark) + ", \"text\": " + std::to_string(text) +
	                   ", \"glare\": " + std::to_string(glare) +
	                   "}, \"low_quality_text_blocks\": " + std::to_string(lowQuality);
	if (list) {
		json += ", \"block_list\": [" + blocks + "]";
	}
	return json;
}

// Builds the "cnn" member, which the caller puts after a comma in the image's object. The patches,
// each with its rectangle, four values and defect mark, are added only when list is set; the
// closing brace is added last so that they stay inside the object.
std::string cnnJson(const Image::CQualityAssessmentResultNN& result, bool list)
{
	std::string json = "\"cnn\": {\"quality\": " + JsonNumber(result.Quality) +
	                   ", \"low_quality\": " + jsonBool(result.LowQuality != 0);
	if (list) {
		std::string patches;
		for (const Image::CQualityAssessmentResultNN::CBlock& block : result.Blocks) {
			const LObj::CRect& rect = block.Rect;
			const LObj::CVector<float, 4>& values = block.Info.Values;
			patches += std::string(patches.empty() ? "" : ", ") + "{\"rect\": [" + std::to_string(rect.left) +
			           ", " + std::to_string(rect.top) + ", " + std::to_string(rect.right) + ", " +
			           std::to_string(rect.bottom) + "], \"values\": [" + JsonNumber(values[0]) + ", " +
			           JsonNumber(values[1]) + ", " + JsonNumber(values[2]) + ", " + JsonNumber(values[3]) +
			           "], \"defective\": " + jsonBool(block.Info.IsDefective) + "}";
		}
		json += ", \"patches\": [" + patches + "]";
	}
	return json + "}";
}

// Parses the options, creates one assessor for the whole run, then judges and prints each image in
// turn through ForEachImage. The block assessment runs for every image and the CNN one only on
// request.
int quality(const std::vector<std::string>& arguments)
{
	COptions options;
	const std::vector<std::string> files = ImageFiles("quality", arguments, [&](size_t& i) {
		const std::string& option = arguments[i];
		if (option == "--area") {
			options.Area = areaOption(OptionValue(arguments, i));
			options.HasArea = true;
		} else if (option == "--blocks") {
			options.Blocks = true;
		} else if (option == "--glare") {
			options.Glare = true;
		} else if (option == "--cnn") {
			options.Cnn = true;
		} else {
			// False tells the argument reader that this is not one of the verb's own options.
			return false;
		}
		return true;
	});
	const LObj::CPtr<Image::IImageQualityAssesment> assessment =
	    LObj::CastOrFail<Image::IImageQualityAssesment>(
	        LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	return ForEachImage(files, [&](const std::string& file) {
		const LObj::CPtr<Image::IImage> image = ReadImageArgument(file);
		const Image::IImageInfo* info = image->GetImageInfo();
		// Worked out per image, because without --area the bounds depend on that image's width and
		// height.
		const LObj::CRect area =
		    options.HasArea ? options.Area : LObj::CRect(0, 0, info->GetWidth(), info->GetHeight());
		Image::CQualityAssessmentParams params;
		// The area is passed as four corners, clockwise from the top-left: a 640 by 480 image
		// gives (0,0), (640,0), (640,480), (0,480).
		params.Area = {LObj::CPoint(area.left, area.top), LObj::CPoint(area.right, area.top),
		               LObj::CPoint(area.right, area.bottom), LObj::CPoint(area.left, area.bottom)};
		params.DetectGlare = options.Glare;
		Image::CQualityAssessmentResult result;
		assessment->IsSuitableForOcr(image.Ptr(), params, result);
		// Stays empty without --cnn, so the last %s of the output adds nothing; otherwise it
		// brings its own leading comma.
		std::string cnn;
		if (options.Cnn) {
			Image::CQualityAssessmentResultNN assessed;
			// This call gets neither the area nor the glare setting, so --area does not change the
			// CNN figures.
			assessment->CalculateImageQuality(image.Ptr(), assessed);
			cnn = ", " + cnnJson(assessed, options.Blocks);
		}
		// Two verdicts count as suitable, the plain good one and the one that allows for possible
		// errors; any other gives false.
		const bool suitable = result.Verdict == Image::CQualityAssessmentResult::SCV_Good ||
		                      result.Verdict == Image::CQualityAssessmentResult::SCV_GoodWithPossibleErrors;
		// The verdict is used directly as an index into VerdictNames, so the table must follow the
		// enumeration's order. The temporary strings behind the c_str() calls live until the
		// printf statement ends.
		std::printf(
		    "{\"image\": %s, \"verdict\": %s, \"quality\": %s, \"block_size\": %d, %s, \"suitable\": %s%s}\n",
		    JsonText(file).c_str(),
		    JsonString(Image::CQualityAssessmentResult::VerdictNames[result.Verdict]).c_str(),
		    JsonNumber(result.Quality).c_str(), result.BlockSize, blocksJson(result, options.Blocks).c_str(),
		    jsonBool(suitable), cnn.c_str());
	});
}

// An object at namespace scope, so its constructor receives the verb's name, usage, summary and
// function during static initialisation.
const CVerbRegistrar
    registrar({"quality", "[--area L,T,R,B] [--blocks] [--glare] [--cnn] IMAGE...",
               "whether each image (or its area) is fit for recognition: verdict, quality and "
               "blocks as JSON; --glare marks glare, --cnn adds the CNN quality",
               quality});

} // namespace

} // namespace Analyse
