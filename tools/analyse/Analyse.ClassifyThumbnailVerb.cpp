// analyse classify-thumbnail IMAGE… [--pattern FILE] [--rotations] [--align 0|1|2] [--legacy]: the
// classes each page resembles, most confident first, as JSON, with their names where a names file
// sits beside the pattern. Without --pattern the model package's layout pattern is used. --legacy
// reads a legacy pattern (no legacy pattern ships), which takes neither --rotations nor --align.

#include "Analyse.ThumbnailPages.h"
#include "Analyse.Verbs.h"

#include <ModelPackage.h>

#include <LObj/FileSystem.h>
#include <LObj/Registry.h>

#include <cstdio>

namespace Analyse {

namespace {

// Classifies page images against one trained thumbnail pattern and prints a JSON line for each
// page. The options are checked and the default pattern path filled in first; then the pattern,
// the class names and the classifier are loaded once and reused for all pages. The legacy flag
// picks both the pattern class and the classifier class, so the two have to change together.
struct COptions
{
	std::vector<std::string> Images;
	std::string Pattern;
	bool Rotations = false;
	bool Legacy = false;
	// This default also stands for "not given" when parse checks --legacy.
	int Align = Image::IThumbnailImageClassificationParams::TAM_Coarse;
};

COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	options.Images = ImageFiles("classify-thumbnail", arguments, [&](size_t& i) {
		const std::string& argument = arguments[i];
		if (argument == "--pattern") {
			options.Pattern = RequireFile(OptionValue(arguments, i));
		} else if (argument == "--legacy") {
			options.Legacy = true;
		} else if (argument == "--rotations") {
			options.Rotations = true;
		} else if (argument == "--align") {
			options.Align = IntegerOption(argument, OptionValue(arguments, i));
			// The number is later cast to the alignment enum, which checks nothing itself, so the
			// range is enforced here.
			if (options.Align < 0 || options.Align > 2) {
				throw CUsageError("--align needs 0, 1 or 2");
			}
		} else {
			return false;
		}
		return true;
	});
	// Has to come before the default path is filled in below; after that an empty Pattern could no
	// longer reveal that --pattern was missing.
	if (options.Legacy && options.Pattern.empty()) {
		throw CUsageError("--legacy needs --pattern: no legacy pattern ships");
	}
	if (options.Legacy &&
	    (options.Rotations || options.Align != Image::IThumbnailImageClassificationParams::TAM_Coarse)) {
		throw CUsageError("--legacy takes neither --rotations nor --align");
	}
	if (options.Pattern.empty()) {
		options.Pattern = LObj::Utf8FromUnicode(
		    LObj::FileSystem::CombinePath(ModelPackage::Folder(), L"thumbnail-layouts.pat"));
	}
	return options;
}

int classifyThumbnail(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const LObj::CPtr<Image::IThumbnailImageClassifierPattern> pattern =
	    ReadThumbnailPattern(options.Pattern, ThumbnailPatternClass(options.Legacy));
	// The names file is located from the pattern's path, so another --pattern brings its own
	// names.
	const std::map<int, std::string> names = ReadClassNames(NamesFileOf(options.Pattern));
	const auto classifier = LObj::CastOrFail<Image::IThumbnailImageClassifier>(LObj::DoCreateObject(
	    options.Legacy ? L"Image.LegacyThumbnailImageClassifier" : L"Image.ThumbnailImageClassifier"));
	// The classifier needs its pattern before the first Classify call.
	classifier->Initialize(pattern.Ptr());
	// One parameter object serves every page, as the options hold for the whole run.
	const auto params = LObj::CastOrFail<Image::IThumbnailImageClassificationParams>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassificationParams"));
	params->SetAlignmentMode(
	    static_cast<Image::IThumbnailImageClassificationParams::TThumbnailsAlignmentMode>(options.Align));
	params->SetEnable90DegreesRotations(options.Rotations);
	return ForEachImage(options.Images, [&](const std::string& file) {
		const LObj::CPtr<Image::IImage> page = ReadBlackAndWhitePage(file);
		LObj::CArray<Image::IThumbnailImageClassifier::CResult> results;
		// Runs before the first printf of the page, so an exception here leaves no half-written
		// JSON line.
		classifier->Classify(page.Ptr(), params.Ptr(), results, nullptr);
		std::printf("{\"image\": %s, \"results\": [", JsonText(file).c_str());
		// A class without a name prints null, and no results give an empty list. Dividing by 100.0
		// keeps the fraction: a confidence of 87 prints as 0.87.
		for (int i = 0; i < results.Size(); i++) {
			const auto name = names.find(results[i].ClassId);
			// The classifier's confidence is in whole percent.
			std::printf("%s{\"class\": %d, \"name\": %s, \"confidence\": %s}", i > 0 ? ", " : "",
			            results[i].ClassId, name != names.end() ? JsonText(name->second).c_str() : "null",
			            JsonNumber(results[i].Confidence / 100.0).c_str());
		}
		std::printf("]}\n");
	});
}

const CVerbRegistrar
    registrar({"classify-thumbnail", "IMAGE... [--pattern FILE] [--rotations] [--align 0|1|2] [--legacy]",
               "the trained classes each page resembles, most confident first, as JSON", classifyThumbnail});

} // namespace

} // namespace Analyse
