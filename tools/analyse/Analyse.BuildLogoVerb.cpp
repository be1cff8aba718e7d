// analyse build-logo --type brisk|sift --id NAME --out FILE IMAGE[@L,T,R,B]...: a logo pattern built
// from training images of one logo ("Image.Analysis.LogoPatternBuilder"), each with the rectangle of
// the logo (left, top, right, bottom; the whole image without one), saved to FILE for find-logo;
// prints its id, type, point count and the training images it left out as JSON.

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/Logos.h>
#include <Image/Region.h>
#include <LObj/Archive.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <string>

namespace Analyse {

namespace {

// Parses options and training images, in whatever order they come, into CTrainingFile records,
// then passes each image to one builder and stores the pattern it yields. The position of a record
// in the list doubles as the image id given to the builder, and the ids of skipped images are
// turned back into file names through it. The list must therefore keep its order from the first
// AddTrainingImage to the final JSON line.
struct CTrainingFile
{
	std::string File;
	// While false, Area is meaningless and the builder gets a null region.
	bool HasArea = false;
	LObj::CRect Area;
};

// FILE or FILE@L,T,R,B.
CTrainingFile trainingFile(const std::string& argument)
{
	CTrainingFile result;
	const size_t at = argument.rfind('@');
	if (at != std::string::npos) {
		int values[4] = {};
		int consumed = 0;
		const std::string area = argument.substr(at + 1);
		// %n stores how many characters were read and does not count towards the result of 4.
		// Comparing it with the length refuses trailing text: for 1,2,3,4x it is 7 against a size
		// of 8, so this is no area.
		if (std::sscanf(area.c_str(), "%d,%d,%d,%d%n", &values[0], &values[1], &values[2], &values[3],
		                &consumed) == 4 &&
		    static_cast<size_t>(consumed) == area.size()) {
			result.HasArea = true;
			result.Area = LObj::CRect(values[0], values[1], values[2], values[3]);
			result.File = argument.substr(0, at);
			return result;
		}
	}
	// Without a well-formed area the whole argument, '@' included, is the file name; that is not
	// an error here.
	result.File = argument;
	return result;
}

Image::TLogoPatternType patternType(const std::string& text)
{
	if (text == "brisk") {
		return Image::LPT_BRISK;
	}
	if (text == "sift") {
		return Image::LPT_SIFT;
	}
	throw CUsageError("unknown --type of build-logo: " + text + " (brisk or sift)");
}

int buildLogo(const std::vector<std::string>& arguments)
{
	std::string type;
	std::string id;
	std::string out;
	std::vector<CTrainingFile> files;
	// OptionValue shares the loop index so that an option's value is not taken for an image on the
	// next pass.
	for (size_t i = 0; i < arguments.size(); i++) {
		if (arguments[i] == "--type") {
			type = OptionValue(arguments, i);
		} else if (arguments[i] == "--id") {
			id = OptionValue(arguments, i);
		} else if (arguments[i] == "--out") {
			out = OptionValue(arguments, i);
		} else if (arguments[i].starts_with("--")) {
			throw CUsageError("unknown option of build-logo: " + arguments[i]);
		} else {
			files.push_back(trainingFile(arguments[i]));
		}
	}
	if (type.empty() || id.empty() || out.empty()) {
		throw CUsageError("build-logo needs --type brisk|sift, --id NAME and --out FILE");
	}
	if (files.empty()) {
		throw CUsageError("build-logo needs an image file");
	}
	// Converted before the builder is created or an image is read, so a mistyped --type fails
	// early.
	const Image::TLogoPatternType kind = patternType(type);

	const LObj::CPtr<Image::ILogoPatternBuilder> builder = LObj::CastOrFail<Image::ILogoPatternBuilder>(
	    LObj::DoCreateObject(L"Image.Analysis.LogoPatternBuilder"));
	for (size_t k = 0; k < files.size(); k++) {
		const CTrainingFile& training = files[k];
		const LObj::CPtr<Image::IImage> image =
		    Image::ReadImageFile(LObj::UnicodeFromUtf8(RequireFile(training.File)));
		// Stays null for an image without an area.
		LObj::CPtr<Image::IRegion> area;
		if (training.HasArea) {
			const LObj::CRect& rect = training.Area;
			const Image::IImageInfo* info = image->GetImageInfo();
			// Right and bottom are exclusive: on a 100 x 50 image 0,0,100,50 passes and 0,0,101,50
			// fails. Equal or swapped edges, as in 10,10,10,20, are refused too.
			if (rect.left < 0 || rect.top < 0 || rect.right > info->GetWidth() ||
			    rect.bottom > info->GetHeight() || rect.left >= rect.right || rect.top >= rect.bottom) {
				throw CUsageError("the logo area of " + training.File + " is not a rectangle inside its " +
				                  std::to_string(info->GetWidth()) + " x " +
				                  std::to_string(info->GetHeight()) + " image");
			}
			area = LObj::CastOrFail<Image::IRegion>(LObj::DoCreateObject(L"Image.Region"));
			area->SetRect(rect);
		}
		builder->AddTrainingImage(image.Ptr(), static_cast<int>(k), area.Ptr());
	}
	const LObj::CUnicodeString logoId = LObj::UnicodeFromUtf8(id);
	// Only the correlation threshold comes from the default parameters; the type is the one asked
	// for.
	if (!builder->BuildLogoPattern({kind, Image::CLogoPatternBuilderParams().RasterCorrelationThreshold},
	                               logoId, -1)) {
		throw std::runtime_error("no logo pattern could be built from these images");
	}
	const LObj::CPtr<const Image::ILogoPattern> pattern = builder->GetLogoPattern();
	WriteArchiveFile(out, "the pattern", [&](LObj::CArchive& archive) {
		const_cast<Image::ILogoPattern&>(*pattern).Serialize(archive);
	});
	LObj::CArray<int> skipped;
	builder->GetSkippedImagesIds(skipped);
	std::string skippedList;
	// Each id is the k passed to AddTrainingImage, hence a valid index into files.
	for (const int k : skipped) {
		skippedList += (skippedList.empty() ? "" : ", ") +
		               JsonString(LObj::UnicodeFromUtf8(files[static_cast<size_t>(k)].File));
	}
	std::printf("{\"id\": %s, \"type\": \"%s\", \"points\": %d, \"skipped\": [%s]}\n",
	            JsonString(logoId).c_str(), type.c_str(), pattern->GetPatternPoints().Size(),
	            skippedList.c_str());
	return 0;
}

const CVerbRegistrar registrar({"build-logo", "--type brisk|sift --id NAME --out FILE IMAGE[@L,T,R,B]...",
                                "a logo pattern built from images of one logo (each with the logo's "
                                "rectangle, or whole), saved for find-logo; prints it as JSON",
                                buildLogo});

} // namespace

} // namespace Analyse
