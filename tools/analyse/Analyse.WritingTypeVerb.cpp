// analyse writing-type [--detector craft|fast] [--allowed Arabic,Hebrew,...] [--option Name=Value]
// IMAGE...: in which writing system each page is written, as JSON, one line per image: the
// writing-type classifier's ClassifyPage on the text objects of the text-detector builder's detector
// (its options as for detect-text), among the allowed writing types (all ten by default). --option
// sets a task option ("WritingType.UnknownThreshold"), any number of times. It needs the trained
// networks in the patterns folders (the repository's model package has them).

#include "Analyse.TextDetectors.h"
#include "Analyse.Verbs.h"

#include <Dt/TaskOptions.h>
#include <Image/ImageFiles.h>
#include <Image/WritingTypeClassifier.h>
#include <LObj/Format.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

struct COptions
{
	CTextDetectorOptions Detector;
	Image::CWritingTypes Allowed = Image::AllWritingTypes;
	std::vector<std::string> Images;
};

// Names of writing types separated by commas ("Unknown" is none).
Image::CWritingTypes writingTypesOf(const std::string& text)
{
	LObj::CArray<LObj::CUnicodeString> names;
	LObj::SplitStringsByDelimiter(LObj::UnicodeFromUtf8(text), L",", names);
	Image::CWritingTypes types;
	for (const LObj::CUnicodeString& name : names) {
		Image::TWritingType type = Image::WT_Unknown;
		if (!Image::WritingTypeByName(name, type) || type == Image::WT_Unknown) {
			throw CUsageError(
			    "--allowed needs writing types (Arabic, Armenian, Bangla, Burmese, CyrillicGreekLatin, "
			    "ChinaJapanese, Georgian, Hebrew, Korean, Thai) separated by commas, not " +
			    text);
		}
		types.Add(type);
	}
	return types;
}

COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	options.Images = ImageFiles("writing-type", arguments, [&](size_t& i) {
		if (options.Detector.Parse(arguments, i)) {
			return true;
		}
		if (arguments[i] == "--allowed") {
			options.Allowed = writingTypesOf(OptionValue(arguments, i));
		} else if (arguments[i] == "--option") {
			const std::string& assignment = OptionValue(arguments, i);
			if (!Dt::SetOptionFromText(assignment)) {
				throw CUsageError("--option needs Name=Value with a number as the value, not " + assignment);
			}
		} else {
			return false;
		}
		return true;
	});
	return options;
}

int writingType(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const auto classifier =
	    LObj::CastOrFail<Image::IWritingTypeClassifier>(LObj::DoCreateObject(L"Image.WritingTypeClassifier"));
	return ForEachImage(options.Images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		const LObj::CPtr<Image::IDetectedObjects> objects = options.Detector.DetectText(image.Ptr());
		const Image::TWritingType type =
		    classifier->ClassifyPage(image.Ptr(), objects.Ptr(), options.Allowed);
		std::printf("{\"image\": %s, \"writing_type\": %s, \"objects\": %d}\n", JsonText(path).c_str(),
		            JsonString(Image::WritingTypeName(type)).c_str(), objects->Count());
	});
}

const CVerbRegistrar registrar(
    {"writing-type", "[--detector craft|fast] [--allowed Arabic,Hebrew,...] [--option Name=Value] IMAGE...",
     "in which writing system each page is written (the writing type), as JSON", writingType});

} // namespace

} // namespace Analyse
