// analyse card-kinds --kind SAMPLE... [--kind SAMPLE...] [--save DIR | --load DIR] [--threshold T]
// [--draw OUT.png] [--] IMAGE...: learns a kind of identity card from each --kind group of sample images
// (each sample kept for verification, its card the whole image), or reads kinds saved before with --load,
// then prints for each image, as JSON, the kind found (-1 for none), the card's quadrangle on it and whether
// the TARF verification found it. A --kind group runs to the next option; "--" ends the options. --save
// writes the two archives of the kinds into DIR (made when missing); --draw (one image) writes it with the
// card's quadrangle outlined.

#include "Analyse.Drawing.h"
#include "Analyse.OutputForms.h"
#include "Analyse.Progress.h"
#include "Analyse.Verbs.h"

#include <Image/IdentityDocumentsClassifier.h>
#include <Image/ImageFiles.h>
#include <LObj/Archive.h>
#include <LObj/File.h>
#include <LObj/Registry.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace Analyse {

namespace {

// Learns card kinds from sample groups or restores them from a folder, then classifies images with
// the same classifier object. The classifier's state is split over two archives, the centroids and
// the TARF samples, and both are written and read under these fixed names, so a folder saved by
// one run can be loaded by another. Parsing settles every conflict between options before the
// classifier is created; learning comes before saving, and saving before classification.
const char* const CentroidsFile = "centroids.dat";
const char* const SamplesFile = "tarf-samples.dat";

// Kinds has one inner list for each --kind, in command-line order. After parse, exactly one of
// Kinds and Load is filled.
struct COptions
{
	std::vector<std::vector<std::string>> Kinds;
	std::string Save;
	std::string Load;
	// Tells a given threshold from none, since 0 is itself a valid value; without one the
	// classifier keeps its own.
	bool HasThreshold = false;
	double Threshold = 0;
	std::string Draw;
	std::vector<std::string> Images;
};

// Zero is accepted; negative numbers and text that is not a number are usage errors.
double thresholdOption(const std::string& text)
{
	double value = 0;
	if (!ParseNumber(text, value) || value < 0) {
		throw CUsageError("--threshold needs a distance of 0 or more, not " + text);
	}
	return value;
}

// Two flags decide where a file name goes: inKind sends it to the latest group, optionsEnded to
// the images. For example, --kind a.png b.png --kind c.png -- d.png gives the groups {a.png,
// b.png} and {c.png} and the image d.png.
COptions parse(const std::vector<std::string>& arguments)
{
	COptions options;
	bool inKind = false;
	bool optionsEnded = false;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		// After "--" even a name that starts with two dashes is a file.
		if (optionsEnded || !argument.starts_with("--")) {
			(inKind && !optionsEnded ? options.Kinds.back() : options.Images)
			    .push_back(RequireFile(argument));
			continue;
		}
		// Any option closes the open group: in --kind a.png --save DIR b.png, a.png is a sample
		// and b.png an image to classify.
		inKind = false;
		if (argument == "--") {
			optionsEnded = true;
		} else if (argument == "--kind") {
			options.Kinds.emplace_back();
			inKind = true;
		} else if (argument == "--save") {
			options.Save = OptionValue(arguments, i);
		} else if (argument == "--load") {
			options.Load = OptionValue(arguments, i);
			if (!std::filesystem::is_directory(options.Load)) {
				throw CUsageError("no such folder: " + options.Load);
			}
		} else if (argument == "--draw") {
			options.Draw = OptionValue(arguments, i);
		} else if (argument == "--threshold") {
			options.Threshold = thresholdOption(OptionValue(arguments, i));
			options.HasThreshold = true;
		} else {
			throw CUsageError("unknown option of card-kinds: " + argument);
		}
	}
	// Checked after the loop, because a group may still gain samples until the next option or the
	// end of the arguments.
	for (const auto& kind : options.Kinds) {
		if (kind.empty()) {
			throw CUsageError("card-kinds --kind needs sample images");
		}
	}
	// The two sides are equal when both sources are missing and also when both are given, so one
	// test refuses either case.
	if (options.Load.empty() == options.Kinds.empty()) {
		throw CUsageError("card-kinds needs either --kind groups or --load DIR");
	}
	if (!options.Load.empty() && !options.Save.empty()) {
		throw CUsageError("card-kinds takes --save or --load, not both");
	}
	// Learning and saving without classifying is a complete job, so images may be missing only
	// with --save.
	if (options.Images.empty() && options.Save.empty()) {
		throw CUsageError("card-kinds needs an image file (or --save DIR)");
	}
	RequireOneImageToDraw(options.Draw, options.Images.size());
	return options;
}

LObj::CPtr<const Image::IImage> readImage(const std::string& file)
{
	return ReadImage(file);
}

// The corners are the outermost pixels, clockwise from the top left, so the last index is one less
// than the size: a 640 x 400 image gives (0,0), (639,0), (639,399), (0,399).
Image::CEtalon sample(const std::string& file)
{
	Image::CEtalon etalon;
	etalon.Image = readImage(file);
	const Image::IImageInfo* info = etalon.Image->GetImageInfo();
	const int right = info->GetWidth() - 1;
	const int bottom = info->GetHeight() - 1;
	etalon.Quadrangle = {LObj::CPoint(0, 0), LObj::CPoint(right, 0), LObj::CPoint(right, bottom),
	                     LObj::CPoint(0, bottom)};
	etalon.IsForVerification = true;
	return etalon;
}

using CSerialize = void (Image::IIdentityDocumentsClassifier::*)(LObj::CArchive&);

// The member pointer chooses which part of the classifier is restored. The same method serves
// reading and writing; the archive's direction decides which. The archive is declared after the
// file it uses, so it is destroyed first.
void readArchive(Image::IIdentityDocumentsClassifier& classifier, CSerialize serialize,
                 const std::filesystem::path& file)
{
	LObj::CFile in(LObj::UnicodeFromUtf8(file.string()), LObj::OF_ReadExisting);
	LObj::CArchive archive(&in, LObj::CArchive::load);
	(classifier.*serialize)(archive);
}

void writeArchive(Image::IIdentityDocumentsClassifier& classifier, CSerialize serialize,
                  const std::filesystem::path& file)
{
	WriteArchiveFile(file.string(), "the kinds",
	                 [&](LObj::CArchive& archive) { (classifier.*serialize)(archive); });
}

std::string resultJson(const std::string& image, const Image::CIdentityDocumentsClassificationResult& result)
{
	return "{\"image\": " + JsonText(image) + ", \"cluster\": " + std::to_string(result.ClusterId) +
	       ", \"quadrangle\": " + JsonQuadrangle(result.Quadrangle) +
	       ", \"verified\": " + (result.IsVerified ? "true" : "false") + "}";
}

int cardKinds(const std::vector<std::string>& arguments)
{
	const COptions options = parse(arguments);
	const LObj::CPtr<Image::IIdentityDocumentsClassifier> classifier =
	    LObj::CastOrFail<Image::IIdentityDocumentsClassifier>(
	        LObj::DoCreateObject(L"Image.Analysis.IDCardsClassifier"));
	if (options.HasThreshold) {
		classifier->SetThreshold(options.Threshold);
	}
	using Image::IIdentityDocumentsClassifier;
	if (!options.Load.empty()) {
		const std::filesystem::path folder(options.Load);
		readArchive(*classifier, &IIdentityDocumentsClassifier::SerializeCentroids, folder / CentroidsFile);
		readArchive(*classifier, &IIdentityDocumentsClassifier::SerializeTARFClassifier,
		            folder / SamplesFile);
	}
	// One count for each kind learnt and each image told.
	CProgressLine progress("card-kinds", options.Kinds.size() + options.Images.size());
	// Shared by the learning loop and the image callback, so the count runs on: two kinds and
	// three images report 0 to 4 as each starts, then 5 at the end.
	size_t done = 0;
	for (const std::vector<std::string>& kind : options.Kinds) {
		progress.Done(done++);
		LObj::CArray<Image::CEtalon> etalons;
		for (const std::string& file : kind) {
			etalons.Add(sample(file));
		}
		const int clusterId = classifier->CreateCluster(etalons);
		// The progress line is cleared before other output, so that the message does not run into
		// it.
		progress.Clear();
		std::fprintf(stderr, "card-kinds: %zu samples of %s as kind %d\n", kind.size(), kind[0].c_str(),
		             clusterId);
	}
	if (!options.Save.empty()) {
		const std::filesystem::path folder(options.Save);
		// Creates missing parent folders as well and accepts a folder that already exists.
		std::filesystem::create_directories(folder);
		writeArchive(*classifier, &IIdentityDocumentsClassifier::SerializeCentroids, folder / CentroidsFile);
		writeArchive(*classifier, &IIdentityDocumentsClassifier::SerializeTARFClassifier,
		             folder / SamplesFile);
	}
	const int status = ForEachImage(options.Images, [&](const std::string& image) {
		progress.Done(done++);
		Image::CIdentityDocumentsClassificationResult result;
		// Clears the progress line for an unreadable image too, then passes the exception on
		// unchanged to ForEachImage.
		try {
			result = classifier->Classify(readImage(image).Ptr());
		} catch (const CUnreadableImage&) {
			progress.Clear();
			throw;
		}
		progress.Clear();
		std::printf("%s\n", resultJson(image, result).c_str());
		// Lets a reader on a pipe see each result as soon as it is ready, not when the buffer
		// fills.
		std::fflush(stdout);
		if (!options.Draw.empty()) {
			CDrawing picture(image);
			picture.Outline(DrawnPoints(result.Quadrangle));
			picture.Write(options.Draw);
		}
	});
	progress.Done(done);
	return status;
}

const CVerbRegistrar
    registrar({"card-kinds",
               "--kind SAMPLE... [--kind SAMPLE...] [--save DIR | --load DIR] [--threshold T] "
               "[--draw OUT.png] [--] IMAGE...",
               "learns kinds of identity cards from sample images (or loads them) and tells "
               "each image's kind, its card's quadrangle and whether TARF matching verified it",
               cardKinds});

} // namespace

} // namespace Analyse
