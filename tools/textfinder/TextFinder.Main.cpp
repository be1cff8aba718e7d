// The scene-text finder's classifiers and the finder itself from the command line:
//   textfinder train --seed N --out DIR [--scenes K] [--threads T] [--photographs LIST]
//     renders K scenes of the seed (photographs of LIST, one file a line, as backgrounds; opencv-doc's
//     photographs without text by default), trains both classifiers on the finder's own components of
//     them and writes "TextOnScenesConnectedComponents.icp" and "TextOnScenesRegions.icp" into DIR;
//     prints the run time and the components per answer. The same seed gives the same bytes.
//   textfinder find [--patterns DIR] [--old-classifier] [--draw OUT.png] IMAGE...
//     runs the finder with the shipped classifiers (DIR searched first) and prints per image one line
//     of JSON: the words (quadrangle, inverted flag, the four base lines as a, b, c of ax + by + c = 0)
//     and the letters-quality result; --draw (one image only) writes the words onto it.
// Exit status: 0 done, 1 a failure while running, 2 a wrong command line.

#include "RenderedScenes.h"
#include "SceneWords.h"
#include "TextClassifiersTrainer.h"

#include <CommandLine.h>
#include <ImageServicesFacades.h>
#include <ModelPackage.h>
#include <TestImages.h>
#include <TextOnNaturalScenesFinderParams.h>

#include <Image/ImageFiles.h>
#include <LObj/Strings.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TextRender::CUsageError;

// Serves both as the error text for an incomplete command line and as the first part of the help.
constexpr const char* Usage =
    "usage: textfinder train --seed N --out DIR [--scenes K] [--threads T] [--photographs LIST]\n"
    "       textfinder find [--patterns DIR] [--old-classifier] [--draw OUT.png] IMAGE...";

// Printed directly behind Usage, which ends without a line break; hence the breaks at the start.
constexpr const char* Help =
    "\n\ntrain: trains the scene-text finder's classifiers on rendered scenes and writes them into DIR.\n"
    "  --seed N            the first scene's number (the same seed trains the same classifiers)\n"
    "  --out DIR           where the classifiers go\n"
    "  --scenes K          the number of rendered scenes\n"
    "  --threads T         the worker threads\n"
    "  --photographs LIST  a file naming one background photograph a line\n"
    "find: the words the finder finds on each image, as JSON, one object a line.\n"
    "  --patterns DIR      the classifiers to use, searched before the repository's models/\n"
    "  --old-classifier    the older classifier kind\n"
    "  --draw OUT.png      writes the one image with the words outlined\n";

// The photographs of the list, which must all exist.
std::vector<std::filesystem::path> photographsOf(const std::string& listFile)
{
	std::vector<std::filesystem::path> files = TextRender::ListedFiles(listFile);
	// The whole list is checked before any rendering begins, so a missing photograph is reported
	// at once and by name.
	for (const std::filesystem::path& file : files) {
		if (!std::filesystem::exists(file)) {
			throw std::runtime_error("no photograph " + file.string() +
			                         " (Debian's opencv-doc installs them)");
		}
	}
	return files;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
	std::ofstream file(path, std::ios::binary);
	file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	// Closing flushes the last bytes, so the stream is tested only afterwards; a full disk may
	// show up no earlier. The same test also catches a file that could not be opened.
	file.close();
	if (!file) {
		throw std::runtime_error("cannot write " + path.string());
	}
}

// Reads the options, renders and labels the scenes, trains on them and writes the two files. Files
// are written only after both classifiers are trained, so a failure before that leaves the output
// directory untouched.
int train(const std::vector<std::string>& arguments)
{
	// A negative seed means that none was given, because 0 is a valid one; the check after the
	// loop relies on this.
	long long seed = -1;
	long long scenes = 360;
	long long threads = 4;
	std::string out;
	std::string photographs = TEXT_FINDER_PHOTOGRAPHS;
	// Options come in pairs of name and value, so the loop steps by two. With \"--seed 1 --out\"
	// the name at index 2 has no partner and is reported. A repeated option overrides the earlier
	// one.
	for (size_t i = 0; i < arguments.size(); i += 2) {
		if (i + 1 >= arguments.size()) {
			throw CUsageError(arguments[i] + " needs a value");
		}
		const std::string& value = arguments[i + 1];
		if (arguments[i] == "--seed") {
			seed = TextRender::NonNegativeNumber(arguments[i], value);
		} else if (arguments[i] == "--scenes") {
			scenes = TextRender::NonNegativeNumber(arguments[i], value);
		} else if (arguments[i] == "--threads") {
			threads = TextRender::NonNegativeNumber(arguments[i], value);
		} else if (arguments[i] == "--out") {
			out = value;
		} else if (arguments[i] == "--photographs") {
			photographs = value;
		} else {
			throw CUsageError("unknown option of train: " + arguments[i]);
		}
	}
	// The seed and the directory have no usable defaults and are required; zero scenes or threads
	// are refused as well.
	if (seed < 0 || out.empty() || scenes < 1 || threads < 1) {
		throw CUsageError(Usage);
	}
	// The measured time covers loading the photographs, rendering, training and writing.
	const auto start = std::chrono::steady_clock::now();
	const TextRender::CTextRenderer renderer(photographsOf(photographs));
	const TextClassifiers::CSamples samples = TextClassifiers::CollectRenderedSamples(
	    renderer, static_cast<uint64_t>(seed), static_cast<int>(scenes), static_cast<int>(threads));
	const TextClassifiers::CTrainedClassifiers trained =
	    TextClassifiers::Train(samples, TextClassifiers::CTrainingParams());
	// Creates missing parent directories too; a directory that already exists is no error.
	std::filesystem::create_directories(out);
	writeFile(std::filesystem::path(out) / TextClassifiers::ComponentsClassifierName,
	          trained.ComponentsClassifier);
	writeFile(std::filesystem::path(out) / TextClassifiers::RegionsClassifierName, trained.RegionsClassifier);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	std::printf("trained on %lld scenes in %.1f s: %d text, %d not text, %d possibly text components\n",
	            scenes, seconds, samples.Counts[TextClassifiers::A_Text],
	            samples.Counts[TextClassifiers::A_NotText], samples.Counts[TextClassifiers::A_PossiblyText]);
	return 0;
}

// Six significant digits: 1234.5678 becomes 1234.57, and small values take an exponent such as
// 1.2345e-05, which JSON allows.
std::string jsonNumber(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.6g", value);
	return text;
}

std::string jsonString(const std::string& text)
{
	std::string quoted = "\"";
	for (const char c : text) {
		if (c == '"' || c == '\\') {
			quoted += '\\';
			// The character itself follows the backslash that was just added.
			quoted += c;
		} else if (static_cast<unsigned char>(c) < 0x20) {
			// Room for the six characters of the escape and the closing zero.
			char escaped[8];
			std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
			quoted += escaped;
		} else {
			quoted += c;
		}
	}
	return quoted + "\"";
}

std::string jsonLine(const Cobalt::GeometryOld::CTwoDimensionalLine& line)
{
	return "[" + jsonNumber(line.a) + ", " + jsonNumber(line.b) + ", " + jsonNumber(line.c) + "]";
}

// Builds the object by hand on a single line, so that the output for several images can be read
// line by line. An image without words gets an empty list but still has its letters-quality part.
std::string jsonOf(const std::string& image, const TextClassifiers::CSceneWords& found)
{
	std::string words;
	for (const TextClassifiers::CFoundWord& word : found.Words) {
		std::string quad;
		for (const cv::Point2f& corner : word.Quad) {
			// The first corner opens the list and later ones bring their own comma, giving [1, 2],
			// [3, 4] and so on; the outer brackets are added below.
			quad += (quad.empty() ? "[" : ", [") + jsonNumber(corner.x) + ", " + jsonNumber(corner.y) + "]";
		}
		// The explicit std::string is needed, because two string literals cannot be joined with a
		// plus sign.
		words += (words.empty() ? "" : ", ") + std::string("{\"quadrangle\": [") + quad +
		         "], \"inverted\": " + (word.IsInverted ? "true" : "false") +
		         ", \"upper_base_line\": " + jsonLine(word.UpperBaseLine) +
		         ", \"upper_supplementary_base_line\": " + jsonLine(word.UpperSupplBaseLine) +
		         ", \"lower_base_line\": " + jsonLine(word.LowerBaseLine) +
		         ", \"lower_supplementary_base_line\": " + jsonLine(word.LowerSupplBaseLine) + "}";
	}
	const auto& quality = found.LettersQuality;
	return "{\"image\": " + jsonString(image) + ", \"words\": [" + words +
	       "], \"letters_quality\": {\"letter_size\": " + std::to_string(quality.LetterSize) +
	       ", \"stuck_together_letters\": " + (quality.HasStuckTogetherLetters ? "true" : "false") +
	       ", \"words_letter_size_much_larger\": " +
	       (quality.IsWordsLetterSizeMuchLarger ? "true" : "false") + "}}";
}

// Paints into the image it is given, so it has to run after the search. Colours are in BGR order:
// magenta for inverted words, green for the others.
void draw(cv::Mat& image, const TextClassifiers::CSceneWords& found)
{
	for (const TextClassifiers::CFoundWord& word : found.Words) {
		std::vector<cv::Point> polygon;
		for (const cv::Point2f& corner : word.Quad) {
			polygon.emplace_back(cvRound(corner.x), cvRound(corner.y));
		}
		const cv::Scalar colour = word.IsInverted ? cv::Scalar(255, 0, 255) : cv::Scalar(0, 220, 0);
		cv::polylines(image, polygon, true, colour, 2, cv::LINE_AA);
	}
}

// The photograph as the host tool reads it, through the engine's image files, which refuse truncated
// and oversized files that OpenCV alone would decode in part; in colour, as the finder takes it.
cv::Mat readPhotograph(const std::string& path)
{
	LObj::CPtr<Image::IImage> image;
	try {
		image = Image::ReadImageFile(LObj::UnicodeFromUtf8(path));
		// Bilevel images are widened to gray first, so the conversion to a matrix below gets gray
		// or colour.
		if (image->GetFormat() == Image::IF_BlackAndWhite) {
			image = Image::ConvertToGrayImage(image.Ptr(), nullptr);
		}
	} catch (const std::exception& error) {
		throw std::runtime_error("cannot read the image " + path + ": " + error.what());
	}
	cv::Mat picture = TestImages::MatOf(image.Ptr());
	// Gray pictures get three equal channels, which also lets the outlines of draw appear in
	// colour. As a result FindSceneWords takes its colour branch for the images of this tool.
	if (picture.channels() == 1) {
		cv::cvtColor(picture, picture, cv::COLOR_GRAY2BGR);
	}
	return picture;
}

// Checks the whole command line before the first image is read, so a mistyped option or path
// produces no partial output. Options and images may be mixed in any order.
int find(const std::vector<std::string>& arguments)
{
	std::string patterns;
	std::string drawing;
	bool oldClassifier = false;
	std::vector<std::string> images;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (argument == "--old-classifier") {
			oldClassifier = true;
		} else if (argument == "--patterns" || argument == "--draw") {
			// These options take the next argument as their value, which the increment below skips
			// so that it is not taken for an image.
			if (i + 1 >= arguments.size()) {
				throw CUsageError(argument + " needs a value");
			}
			(argument == "--patterns" ? patterns : drawing) = arguments[++i];
		} else if (argument.starts_with("--")) {
			throw CUsageError("unknown option of find: " + argument);
		} else if (!std::filesystem::is_regular_file(argument)) {
			throw CUsageError("no such file: " + argument);
		} else {
			images.push_back(argument);
		}
	}
	// The drawing has a single output path, and several images would overwrite one another there.
	if (images.empty() || (!drawing.empty() && images.size() != 1)) {
		throw CUsageError(images.empty() ? Usage : "--draw takes one image");
	}
	// The finder takes its classifiers from the patterns manager, so the directories are set
	// before the first search.
	ModelPackage::UsePatterns(LObj::UnicodeFromUtf8(patterns));
	const LObj::CPtr<Image::CTextOnNaturalScenesFinderParams> params(
	    new Image::CTextOnNaturalScenesFinderParams);
	params->SetUseOldRegionsClassifier(oldClassifier);
	for (const std::string& path : images) {
		cv::Mat image = readPhotograph(path);
		const TextClassifiers::CSceneWords found = TextClassifiers::FindSceneWords(image, params.Ptr());
		// The line is printed before the drawing is written, so the words are output even if the
		// picture then fails. Likewise, an unreadable image leaves the lines of the earlier ones
		// in place.
		std::printf("%s\n", jsonOf(path, found).c_str());
		if (!drawing.empty()) {
			draw(image, found);
			if (!cv::imwrite(drawing, image)) {
				throw std::runtime_error("cannot write " + drawing);
			}
		}
	}
	return 0;
}

} // namespace

// Picks the command, passes on the arguments behind it and turns exceptions into exit statuses,
// with error messages on the error stream and away from the JSON output.
int main(int argc, char** argv)
{
	// The minimum keeps the range valid without a command: with argc 1 it starts and ends at argv
	// + 1 and is empty.
	const std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
	const std::string command = argc >= 2 ? argv[1] : "";
	try {
		// A --help anywhere wins over the command and its other arguments, even over wrong ones,
		// and counts as success.
		if (command == "--help" ||
		    std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) {
			std::printf("%s%s", Usage, Help);
			return 0;
		}
		if (command == "train") {
			return train(arguments);
		} else if (command == "find") {
			return find(arguments);
		}
		throw CUsageError(Usage);
	} catch (const CUsageError& error) {
		// Usage errors have their own handler ahead of the general one, so that a script can tell
		// a wrong call from a failed run.
		std::fprintf(stderr, "textfinder: %s\n", error.what());
		return 2;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "textfinder: %s\n", error.what());
		return 1;
	}
}
