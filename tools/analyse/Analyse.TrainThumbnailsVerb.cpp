// analyse train-thumbnails --class ID IMAGE… [--class ID IMAGE…] [--max N] [--mode 0|1] [--legacy]
// --out PATTERN: trains a thumbnail pattern from the pages of each class (any image is made black and
// white first) and writes it; prints what it trained as JSON. --legacy trains the legacy family's
// pattern, which takes neither --max nor --mode.

#include "Analyse.OutputForms.h"
#include "Analyse.Progress.h"
#include "Analyse.ThumbnailPages.h"
#include "Analyse.Verbs.h"

#include <Image/ThumbnailImageClassifierTrainer.h>
#include <LObj/Registry.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace Analyse {

namespace {

// What one command line asks for. Max and Mode start at the values that parse treats as not given
// when it checks them against Legacy; a Max of -1 means all.
struct COptions
{
	std::vector<std::pair<int, std::string>> Pages; // class id, file
	int Max = -1;
	int Mode = 0;
	bool Legacy = false;
	std::string Out;
};

// Reads the arguments from left to right, with each class id holding until the next one: "--class
// 3 a.png b.png --class 5 c.png" gives (3, a.png), (3, b.png), (5, c.png). An id may come back
// later. Checks that need the whole line follow the loop.
COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	bool hasClass = false;
	int classId = 0;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (argument == "--class") {
			// OptionValue moves the index onto the value, so the loop does not take the value for
			// an image. The reference in argument still names the option.
			classId = IntegerOption(argument, OptionValue(arguments, i));
			if (classId == -1) {
				throw CUsageError("--class -1 is no class");
			}
			hasClass = true;
		} else if (argument == "--max") {
			options.Max = IntegerOption(argument, OptionValue(arguments, i));
			if (options.Max != -1 && options.Max < 1) {
				throw CUsageError("--max needs -1 (all) or a positive number");
			}
		} else if (argument == "--mode") {
			options.Mode = IntegerOption(argument, OptionValue(arguments, i));
			if (options.Mode != 0 && options.Mode != 1) {
				throw CUsageError("--mode needs 0 or 1");
			}
		} else if (argument == "--legacy") {
			options.Legacy = true;
		} else if (argument == "--out") {
			options.Out = OptionValue(arguments, i);
		} else if (argument.starts_with("--")) {
			// An image whose own name starts with two dashes ends up here too, unless it is given
			// with a folder, as in "./--a.png".
			throw CUsageError("unknown option of train-thumbnails: " + argument);
		} else if (!hasClass) {
			throw CUsageError("train-thumbnails needs --class ID before its images");
		} else {
			options.Pages.emplace_back(classId, RequireFile(argument));
		}
	}
	if (options.Pages.empty()) {
		throw CUsageError("train-thumbnails needs --class ID and its image files");
	}
	if (options.Out.empty()) {
		throw CUsageError("train-thumbnails needs --out PATTERN");
	}
	// Values are compared, not the presence of the options, so "--legacy --max -1 --mode 0" is
	// accepted.
	if (options.Legacy && (options.Max != -1 || options.Mode != 0)) {
		throw CUsageError("--legacy takes neither --max nor --mode: the legacy pattern fixes both");
	}
	return options;
}

int trainThumbnails(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const auto params = LObj::CastOrFail<Image::IThumbnailImageClassifierTrainingParams>(
	    LObj::DoCreateObject(L"Image.ThumbnailImageClassifierTrainingParams"));
	// The parameters are changed in a local copy and set back, so all but the mode keep the values
	// the object was created with.
	Image::CThumbnailsCreateParams thumbnails = params->GetThumbnailsCreateParams();
	thumbnails.Mode = options.Mode;
	params->SetThumbnailsCreateParams(thumbnails);
	params->SetMaxNumberOfThumbnailsPerClass(options.Max);
	const auto trainer = LObj::CastOrFail<Image::IThumbnailImageClassifierTrainer>(
	    LObj::DoCreateObject(options.Legacy ? L"Image.LegacyThumbnailImageClassifierTrainer"
	                                        : L"Image.ThumbnailImageClassifierTrainer"));
	// The parameters are complete before the trainer receives them, and the trainer is initialised
	// before its first image.
	trainer->Initialize(params.Ptr());
	std::vector<int> classes;
	// Held in an optional so that the progress line can be ended before the JSON is printed, ahead
	// of the end of the function.
	std::optional<CProgressLine> progress(std::in_place, "train-thumbnails", options.Pages.size());
	for (size_t n = 0; n < options.Pages.size(); n++) {
		// At this point n pages are finished, not n + 1; the call after the loop reports the full
		// count.
		progress->Done(n);
		const auto& [classId, file] = options.Pages[n];
		trainer->AddImage(ReadBlackAndWhitePage(file).Ptr(), classId);
		// Keeps each id once, so two "--class 3" groups count as one class in the output.
		if (std::find(classes.begin(), classes.end(), classId) == classes.end()) {
			classes.push_back(classId);
		}
	}
	progress->Done(options.Pages.size());
	progress->Stage("training");
	const LObj::CPtr<Image::IThumbnailImageClassifierPattern> pattern = trainer->Train(nullptr);
	// The same legacy flag chose the trainer, so the pattern is read back as the class of its own
	// family. A failed check throws, and no JSON is printed.
	WriteThumbnailPattern(*pattern, options.Out, ThumbnailPatternClass(options.Legacy));
	progress.reset();
	std::printf("{\"pattern\": %s, \"classes\": %zu, \"pages\": %zu, \"max\": %d, %s, \"legacy\": %s}\n",
	            JsonText(options.Out).c_str(), classes.size(), options.Pages.size(), options.Max,
	            JsonCode("mode", options.Mode, {"fit_size", "scale_to_resolution"}).c_str(),
	            options.Legacy ? "true" : "false");
	return 0;
}

// Constructing this object at program start registers the verb; nothing else here refers to
// trainThumbnails.
const CVerbRegistrar
    registrar({"train-thumbnails",
               "--class ID IMAGE... [--class ID IMAGE...] [--max N] [--mode 0|1] [--legacy] --out PATTERN",
               "train a thumbnail pattern from the pages of each class and write it", trainThumbnails});

} // namespace

} // namespace Analyse
