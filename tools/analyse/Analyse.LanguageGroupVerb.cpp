// analyse language-group [--permitted G,G,...] [--mobile [--crop]] IMAGE...: the language groups of
// each page as JSON, one line per image. The page detector reports the detected groups with the
// probability of every group (the permitted ones only, all 15 when none are given); the mobile
// detector its first and second group with their confidences, after cropping the document with
// --crop. Both need their trained networks in the patterns folders.

#include "Analyse.Verbs.h"

#include <Image/ImageFiles.h>
#include <Image/LanguageGroupDetector.h>
#include <Image/LanguageGroupDetectorMobile.h>
#include <LObj/Registry.h>

#include <cstdio>
#include <sstream>

namespace Analyse {

namespace {

// Detects language groups with one of two detectors and prints a JSON line per image. The command
// line is parsed into this structure and checked as a whole before a detector is created.
// Permitted stays empty only when --permitted is absent, because a list without groups is refused.
// The Mobile flag then decides both which detector is created and which function formats its
// result, and the two choices must stay in step.
struct COptions
{
	LObj::CBitSet<Image::LanguageGroup::LanguageGroupCount> Permitted;
	bool Mobile = false;
	bool Crop = false;
	std::vector<std::string> Images;
};

// Turns a list such as "0,3,14" into a set of three groups. A repeated number sets the same bit
// again, while an item that is not wholly a number in range refuses the entire list.
LObj::CBitSet<Image::LanguageGroup::LanguageGroupCount> permittedGroups(const std::string& list)
{
	LObj::CBitSet<Image::LanguageGroup::LanguageGroupCount> groups;
	std::istringstream items(list);
	std::string item;
	while (std::getline(items, item, ',')) {
		size_t used = 0;
		int group = -1;
		try {
			group = std::stoi(item, &used);
		} catch (const std::exception&) {
			// std::stoi throws when the item has no number or one too large for an int; zero used
			// characters sends both cases to the refusal below.
			used = 0;
		}
		// Comparing with the item's size catches trailing text: "3x" parses as 3 but uses one
		// character of two.
		if (used == 0 || used != item.size() || group < 0 ||
		    group >= Image::LanguageGroup::LanguageGroupCount) {
			throw CUsageError("--permitted needs groups from 0 to 14 separated by commas, not " + list);
		}
		groups.Set(group);
	}
	// An empty argument yields no items, so the loop above never runs and cannot refuse it.
	if (groups.IsEmpty()) {
		throw CUsageError("--permitted needs groups from 0 to 14 separated by commas, not " + list);
	}
	return groups;
}

// Options and images may come in any order, so the rules between options are checked only after
// the loop: "--crop --mobile" is as good as "--mobile --crop". If --permitted is repeated, the
// last list replaces the earlier ones.
COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	bool permittedGiven = false;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (argument == "--permitted") {
			if (i + 1 >= arguments.size()) {
				throw CUsageError("--permitted needs a value");
			}
			options.Permitted = permittedGroups(arguments[++i]);
			permittedGiven = true;
		} else if (argument == "--mobile") {
			options.Mobile = true;
		} else if (argument == "--crop") {
			options.Crop = true;
		} else if (argument.starts_with("--")) {
			throw CUsageError("unknown option of language-group: " + argument);
		} else {
			options.Images.push_back(RequireFile(argument));
		}
	}
	if (options.Crop && !options.Mobile) {
		throw CUsageError("--crop needs --mobile");
	}
	if (permittedGiven && options.Mobile) {
		throw CUsageError("--permitted is for the page detector, not --mobile");
	}
	if (options.Images.empty()) {
		throw CUsageError("language-group needs an image file");
	}
	return options;
}

std::string pageJson(const Image::LanguageGroup::IDetector& detector, const Image::IImage* image,
                     const COptions& options)
{
	const LObj::COptional<Image::LanguageGroup::CDetectorResult> result =
	    detector.DetectLanguageGroup(image, options.Permitted);
	// No result is an answer of its own, not an error: the line then has neither groups nor
	// probabilities.
	if (!result) {
		return "\"decided\": false";
	}
	std::string groups;
	std::string probabilities;
	for (int group = 0; group < Image::LanguageGroup::LanguageGroupCount; group++) {
		// The separator depends on the text so far, not on the index, since the first detected
		// group need not be 0: groups 2 and 5 give "2, 5".
		if (result->Groups.Has(group)) {
			groups += (groups.empty() ? "" : ", ") + std::to_string(group);
		}
		// Written for undetected groups too, so that a value's position in the array is its group
		// number.
		probabilities += (group > 0 ? ", " : "") + JsonNumber(result->Probabilities[group]);
	}
	return "\"decided\": true, \"groups\": [" + groups + "], \"probabilities\": [" + probabilities + "]";
}

// Like pageJson, returns bare fields without the outer braces; languageGroup puts them after the
// image's name.
std::string mobileJson(Image::LanguageGroup::IDetectorMobile& detector, const Image::IImage* image,
                       const COptions& options)
{
	Image::LanguageGroup::CMobileDetectorParams params;
	params.CropDocument = options.Crop;
	const LObj::CPtr<Image::LanguageGroup::IDetectionResultMobile> result =
	    detector.DetectLanguageGroup(image, params);
	return "\"first\": {\"group\": " + std::to_string(result->GetFirstGroup()) +
	       ", \"confidence\": " + JsonNumber(result->GetFirstGroupConfidence()) +
	       "}, \"second\": {\"group\": " + std::to_string(result->GetSecondGroup()) +
	       ", \"confidence\": " + JsonNumber(result->GetSecondGroupConfidence()) + "}";
}

// Only the chosen detector is created, once for all images; the other pointer stays unset and must
// not be dereferenced.
int languageGroup(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	LObj::CPtr<Image::LanguageGroup::IDetector> detector;
	LObj::CPtr<Image::LanguageGroup::IDetectorMobile> mobile;
	if (options.Mobile) {
		mobile = LObj::CastOrFail<Image::LanguageGroup::IDetectorMobile>(
		    LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetectorMobile"));
	} else {
		detector = LObj::CastOrFail<Image::LanguageGroup::IDetector>(
		    LObj::DoCreateObject(L"Image.Analysis.LanguageGroupDetector"));
	}
	return ForEachImage(options.Images, [&](const std::string& path) {
		const LObj::CPtr<Image::IImage> image = ReadImage(path);
		const std::string fields = options.Mobile ? mobileJson(*mobile, image.Ptr(), options)
		                                          : pageJson(*detector, image.Ptr(), options);
		std::printf("{\"image\": %s, %s}\n", JsonText(path).c_str(), fields.c_str());
	});
}

const CVerbRegistrar
    registrar({"language-group", "[--permitted G,G,...] [--mobile [--crop]] IMAGE...",
               "the language groups of each page (or of a photographed document with --mobile) "
               "as JSON",
               languageGroup});

} // namespace

} // namespace Analyse
