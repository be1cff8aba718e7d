// Writes rendered text images with their ground truth:
//   render --seed N --count K
//   --kind
//   page|scene|line|card|photo|cards|passport|passport-scan|idface|idcard|writing|field|logo|logo-page|document
//   [--layout L] [--photographs LIST] [--variations V] OUT/
// Image i (0 <= i < K) is sample N + i of the kind: OUT/<N + i>.png, its glyph mask
// OUT/<N + i>.mask.png, and OUT/truth.json holds the list of every image's ground truth. LIST is a
// file naming one photograph a line (backgrounds of scenes; none holds text). Kind "writing": sample
// s is a line of the writing class s % 11 (WritingRenderer.h). Kind "field": a form field filled in
// (FieldRenderer.h); its mask holds the filled-in strokes, OUT/<N + i>.form.png the printed form,
// OUT/<N + i>.template.png (and .template.form.png) the blank field, and V - 1 further fillings of
// the same field OUT/<N + i>.var<k>.png (with .var<k>.mask.png and .var<k>.form.png). Kind "idcard": a
// photographed card of the layout L (0, 1 or 2); OUT/markup.json holds the same ground truth as
// train-id's markup, {"images": [...]}. Kinds "logo" (invented logo --logo N photographed), "logo-page"
// (zero to three logos on a page or a photograph) and "document" (the page image --page FILE
// photographed; TemplateRenderer.h) write OUT/<N + i>.png alone; their ground truth is
// {"image", "width", "height", "logos": [{"logo": n, "quad": [x0, y0, ..., x3, y3]}, ...]} or, for
// "document", {"image", "width", "height", "page": [x0, y0, ..., x3, y3]}.
// Exit status: 0 written, 1 a failure while rendering, 2 a wrong command line.

#include "CommandLine.h"
#include "FieldRenderer.h"
#include "GroundTruth.h"
#include "TemplateRenderer.h"
#include "TextRenderer.h"
#include "WritingRenderer.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TextRender::CUsageError;

// Printed to standard output by --help. The kinds and options are also listed in the usage error
// in run, so a new one has to be added in both places.
constexpr const char* Help =
    "Usage: render --seed N --count K\n"
    "              --kind "
    "page|scene|line|card|photo|cards|passport|passport-scan|idface|idcard|writing|field|logo|logo-page|"
    "document\n"
    "              [--layout L] [--photographs LIST] [--variations V] [--logo N [--upright]] [--page FILE] "
    "OUT/\n"
    "Writes K rendered text images with their ground truth into OUT/.\n\n"
    "Options:\n"
    "  --seed N     the first sample's number (image i is sample N + i; the same number renders the same)\n"
    "  --count K    the number of images (default 1)\n"
    "  --kind KIND  what is rendered (default page); writing: a line of writing class sample % 11\n"
    "  --layout L   the layout of idcard: 0, 1 or 2 (default 0)\n"
    "  --photographs LIST   a file naming one photograph a line, the backgrounds of scenes\n"
    "  --variations V       field: V fillings of each field (default 1, at most 16)\n"
    "  --logo N     logo: the invented logo photographed (0 to 3, default 0)\n"
    "  --upright    logo: photographed square on, not turned (the photographs a pattern is built from)\n"
    "  --page FILE  document: the page image photographed\n\n"
    "Output: OUT/<N + i>.png, its glyph mask OUT/<N + i>.mask.png, and OUT/truth.json, the list of every\n"
    "image's ground truth (quadrangles in the image's pixels). Fields: OUT/<N + i>.mask.png holds the\n"
    "filled-in strokes, .form.png the printed form, .template.png the blank field, .var<k>.png the\n"
    "further fillings (with their .mask.png and .form.png). Identity cards: OUT/markup.json, the same\n"
    "entries as train-id's markup. Logos and documents: OUT/<N + i>.png alone, the truth each logo's\n"
    "number and quadrangle (\"logos\") or the page's corners (\"page\").\n";

// OUT/truth.json: the list of the `count` entries that writeOne(stream, i) writes, i from 0.
void writeTruthList(const std::string& folder, long long count,
                    const std::function<void(std::ostream&, long long)>& writeOne)
{
	// Made before the stream is opened and before writeOne puts images into the same folder; a
	// folder that already exists is no error.
	std::filesystem::create_directories(folder);
	std::ofstream truth(std::filesystem::path(folder) / "truth.json");
	truth << "[\n";
	for (long long i = 0; i < count; i++) {
		writeOne(truth, i);
		// The separators are written here, so writeOne must end its entry without one. A count of
		// 0 gives an empty list, which is still valid JSON.
		truth << (i + 1 < count ? ",\n" : "\n");
	}
	truth << "]\n";
	// Closing first flushes the buffer, so the test below also sees a failure of the last write,
	// such as a full disk. A file that could not be opened is reported here too, after the images
	// have been rendered.
	truth.close();
	if (!truth) {
		throw std::runtime_error("cannot write the ground truth into " + folder);
	}
}

// Turns imwrite's false into an exception, which ends the run with status 1. The format follows
// from the file's extension.
void writeImage(const std::filesystem::path& file, const cv::Mat& image)
{
	if (!cv::imwrite(file.string(), image)) {
		throw std::runtime_error("cannot write " + file.string());
	}
}

// One field's files and its entry of the ground truth.
void writeField(std::ostream& truth, const TextRender::CFieldSample& sample,
                const std::filesystem::path& folder, const std::string& name)
{
	// Writes the three files of one further filling and returns its JSON entry, so files and entry
	// share one stem and cannot drift apart.
	const auto scanFiles = [&](const TextRender::CFieldScan& scan, const std::string& stem) {
		writeImage(folder / (stem + ".png"), scan.Image);
		writeImage(folder / (stem + ".mask.png"), scan.StrokeMask);
		writeImage(folder / (stem + ".form.png"), scan.FormMask);
		return "{\"image\": " + TextRender::JsonString(stem + ".png") +
		       ", \"mask\": " + TextRender::JsonString(stem + ".mask.png") +
		       ", \"form\": " + TextRender::JsonString(stem + ".form.png") + "}";
	};
	// The first filling is the sample's main image and carries the plain name. There must be at
	// least one, which run ensures by refusing --variations 0.
	const TextRender::CFieldScan& first = sample.Fillings.front();
	writeImage(folder / (name + ".png"), first.Image);
	writeImage(folder / (name + ".mask.png"), first.StrokeMask);
	writeImage(folder / (name + ".form.png"), first.FormMask);
	writeImage(folder / (name + ".template.png"), sample.Template.Image);
	// The blank field has no stroke mask file, as nothing is written on it.
	writeImage(folder / (name + ".template.form.png"), sample.Template.FormMask);
	truth << "{\"image\": " << TextRender::JsonString(name + ".png")
	      << ", \"mask\": " << TextRender::JsonString(name + ".mask.png")
	      << ", \"form\": " << TextRender::JsonString(name + ".form.png")
	      << ", \"template\": " << TextRender::JsonString(name + ".template.png")
	      << ", \"template_form\": " << TextRender::JsonString(name + ".template.form.png")
	      << ", \"layout\": " << TextRender::JsonString(sample.Layout) << ", \"width\": " << first.Image.cols
	      << ", \"height\": " << first.Image.rows << ", \"variations\": [";
	// Starts at 1 because filling 0 is already written: with --variations 3 field 7 gets 7.png,
	// 7.var1.png and 7.var2.png.
	for (size_t k = 1; k < sample.Fillings.size(); k++) {
		truth << (k > 1 ? ", " : "") << scanFiles(sample.Fillings[k], name + ".var" + std::to_string(k));
	}
	truth << "]}";
}

// Corners as one flat list with two decimals, the same form that WriteGroundTruth gives its
// quadrangles.
std::string quadJson(const TextRender::CQuad& quad)
{
	std::string text = "[";
	for (size_t k = 0; k < quad.size(); k++) {
		char number[64];
		std::snprintf(number, sizeof(number), "%s%.2f, %.2f", k > 0 ? ", " : "", quad[k].x, quad[k].y);
		text += number;
	}
	return text + "]";
}

// A logo or document image and its entry of the ground truth.
void writeTemplateSample(std::ostream& truth, const TextRender::CTemplateSample& sample, bool document,
                         const std::filesystem::path& folder, const std::string& name)
{
	writeImage(folder / (name + ".png"), sample.Image);
	truth << "{\"image\": " << TextRender::JsonString(name + ".png") << ", \"width\": " << sample.Image.cols
	      << ", \"height\": " << sample.Image.rows;
	// A document's entry ends with the page's corners and has no list of logos. For the other
	// kinds the list is written even when it is empty, as on a page without logos.
	if (document) {
		truth << ", \"page\": " << quadJson(sample.Page) << "}";
		return;
	}
	truth << ", \"logos\": [";
	for (size_t k = 0; k < sample.Logos.size(); k++) {
		truth << (k > 0 ? ", " : "") << "{\"logo\": " << sample.Logos[k].Logo
		      << ", \"quad\": " << quadJson(sample.Logos[k].Quad) << "}";
	}
	truth << "]}";
}

// Reads the options, checks that they suit the kind, then takes one of three paths: logos and
// documents, fields, or the samples of CTextRenderer and CWritingRenderer. Each path builds its
// renderer once and lets writeTruthList call it for each image. A CUsageError thrown here becomes
// status 2 in main, other exceptions status 1.
int run(const std::vector<std::string>& arguments)
{
	long long seed = 0;
	long long count = 1;
	std::string kind = "page";
	std::string photographs;
	long long variations = 1;
	std::string folder;
	// -1 here and in logo means that the option was not given. An explicit 0 can thus be refused
	// for a kind that does not take it, while the default of 0 is filled in only when rendering.
	int layout = -1;
	long long logo = -1;
	bool upright = false;
	std::string page;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		// Takes effect as soon as it is reached: the options after it are not looked at, and no
		// output folder is needed.
		if (argument == "--help") {
			std::fputs(Help, stdout);
			return 0;
		}
		// The one option without a value that lets parsing go on, so it must be handled before the
		// check below asks for a value.
		if (argument == "--upright") {
			upright = true;
			continue;
		}
		if (!argument.starts_with("--")) {
			if (!folder.empty()) {
				throw CUsageError("more than one output folder");
			}
			folder = argument;
			continue;
		}
		if (i + 1 >= arguments.size()) {
			throw CUsageError(argument + " needs a value");
		}
		// Steps over the value, so that the loop does not read it as an argument. It is taken as
		// it stands, even if it begins with two dashes.
		const std::string& value = arguments[++i];
		if (argument == "--seed") {
			seed = TextRender::NonNegativeNumber(argument, value);
		} else if (argument == "--count") {
			count = TextRender::NonNegativeNumber(argument, value);
		} else if (argument == "--kind") {
			kind = value;
		} else if (argument == "--layout") {
			const long long number = TextRender::NonNegativeNumber(argument, value);
			// Checked while still a long long, so that a huge number is refused before the cast to
			// int could change it.
			if (number >= TextRender::IdCardLayoutCount) {
				throw CUsageError("--layout takes 0 to " + std::to_string(TextRender::IdCardLayoutCount - 1));
			}
			layout = static_cast<int>(number);
		} else if (argument == "--logo") {
			logo = TextRender::NonNegativeNumber(argument, value);
			if (logo >= TextRender::LogoCount) {
				throw CUsageError("--logo takes 0 to " + std::to_string(TextRender::LogoCount - 1));
			}
		} else if (argument == "--page") {
			page = value;
		} else if (argument == "--photographs") {
			photographs = value;
		} else if (argument == "--variations") {
			variations = TextRender::NonNegativeNumber(argument, value);
			if (variations < 1 || variations > 16) {
				throw CUsageError("--variations needs 1 to 16");
			}
		} else {
			throw CUsageError("unknown option: " + argument);
		}
	}
	if (folder.empty()) {
		throw CUsageError(
		    "usage: render --seed N --count K --kind "
		    "page|scene|line|card|photo|cards|passport|passport-scan|idface|idcard|writing|"
		    "field|logo|logo-page|document "
		    "[--layout L] [--photographs LIST] [--variations V] [--logo N [--upright]] [--page FILE] OUT/");
	}
	// These checks wait until all arguments are read, because the options may come in any order:
	// --logo 1 --kind logo is as good as the reverse.
	if ((logo >= 0 || upright) && kind != "logo") {
		throw CUsageError("--logo and --upright are options of the kind logo only");
	}
	if (!page.empty() && kind != "document") {
		throw CUsageError("--page is an option of the kind document only");
	}
	if (kind == "logo" || kind == "logo-page" || kind == "document") {
		cv::Mat pageImage;
		if (kind == "document") {
			if (page.empty()) {
				throw CUsageError("the kind document needs --page FILE");
			}
			// A path that is no file and a file that does not decode both leave pageImage empty
			// and end in the same error. It gives status 1, whereas a missing --page is a wrong
			// command line and gives 2.
			if (std::filesystem::is_regular_file(page)) {
				pageImage = cv::imread(page, cv::IMREAD_COLOR);
			}
			if (pageImage.empty()) {
				throw std::runtime_error("cannot read the page image " + page);
			}
		}
		// The list of photographs is read once and serves all the images; without --photographs
		// the renderer gets an empty list.
		const TextRender::CTemplateRenderer templates(photographs.empty()
		                                                  ? std::vector<std::filesystem::path>()
		                                                  : TextRender::ListedFiles(photographs));
		writeTruthList(folder, count, [&](std::ostream& truth, long long i) {
			// The seed depends only on the sum: image 2 of --seed 5 is sample 7, the same as image
			// 0 of --seed 7. A long run can therefore be split into several, each with its own
			// folder for truth.json.
			const uint64_t sampleSeed = static_cast<uint64_t>(seed + i);
			const TextRender::CTemplateSample sample =
			    kind == "logo"
			        ? templates.PhotographLogo(static_cast<int>(std::max(logo, 0LL)), sampleSeed, upright)
			    : kind == "logo-page" ? templates.LogoPage(sampleSeed)
			                          : templates.PhotographPage(pageImage, sampleSeed);
			writeTemplateSample(truth, sample, kind == "document", folder, std::to_string(seed + i));
		});
		return 0;
	}
	if (kind == "field") {
		// Built before writeTruthList starts, so a lack of caption fonts ends the run before the
		// folder is created.
		const TextRender::CFieldRenderer fields;
		writeTruthList(folder, count, [&](std::ostream& truth, long long i) {
			writeField(truth, fields.Render(static_cast<uint64_t>(seed + i), static_cast<int>(variations)),
			           folder, std::to_string(seed + i));
		});
		return 0;
	}
	const bool writing = kind == "writing";
	TextRender::TKind renderKind{};
	try {
		// Writing is no kind of CTextRenderer and is not looked up by name; Line only fills the
		// variable. An unknown name comes back as std::invalid_argument, turned into a usage error
		// so that the status is 2 instead of 1.
		renderKind = writing ? TextRender::TKind::Line : TextRender::KindByName(kind);
	} catch (const std::invalid_argument& error) {
		throw CUsageError(error.what());
	}
	// Decides both whether --layout is allowed and whether markup.json is written at the end.
	const bool card = renderKind == TextRender::TKind::IdCard && !writing;
	if (layout >= 0 && !card) {
		throw CUsageError("--layout is an option of the kind idcard only");
	}
	const TextRender::CTextRenderer renderer(photographs.empty() ? std::vector<std::filesystem::path>()
	                                                             : TextRender::ListedFiles(photographs));
	// Made only for the kind writing and null otherwise; the lambda below uses it under the same
	// condition.
	const std::unique_ptr<TextRender::CWritingRenderer> writingRenderer(
	    writing ? new TextRender::CWritingRenderer : nullptr);
	writeTruthList(folder, count, [&](std::ostream& truth, long long i) {
		const uint64_t sampleSeed = static_cast<uint64_t>(seed + i);
		// The writing class follows from the sample's number, so successive samples go through the
		// classes in turn: with 11 classes, sample 25 is of class 25 % 11 = 3. For the other kinds
		// a layout that was not given becomes 0.
		const TextRender::CSample sample =
		    writing ? writingRenderer->RenderLine(
		                  static_cast<int>(sampleSeed % TextRender::WritingClassCount), sampleSeed)
		            : renderer.Render(renderKind, sampleSeed, std::max(layout, 0));
		const std::string name = std::to_string(seed + i);
		const std::filesystem::path image = std::filesystem::path(folder) / (name + ".png");
		const std::filesystem::path mask = std::filesystem::path(folder) / (name + ".mask.png");
		if (!cv::imwrite(image.string(), sample.Image) || !cv::imwrite(mask.string(), sample.GlyphMask)) {
			throw std::runtime_error("cannot write into " + folder);
		}
		// The entry names the files without their folder, so the output folder can be moved as a
		// whole.
		TextRender::WriteGroundTruth(truth, sample, image.filename().string(), mask.filename().string());
	});
	if (card) {
		// writeTruthList has closed truth.json by now, so the whole list can be read back. Its
		// text is wrapped unparsed, which keeps the entries of both files identical.
		std::ifstream list(std::filesystem::path(folder) / "truth.json");
		const std::string entries((std::istreambuf_iterator<char>(list)), std::istreambuf_iterator<char>());
		TextRender::WriteFile(std::filesystem::path(folder) / "markup.json",
		                      "{\"images\": " + entries + "}\n");
	}
	return 0;
}

} // namespace

// Maps the outcome to the exit status: what run returns, 2 for a wrong command line, 1 for other
// exceptions. Messages go to standard error.
int main(int argc, char** argv)
{
	try {
		// Leaves out the program's name, so run sees only the options and the folder.
		return run(std::vector<std::string>(argv + 1, argv + argc));
	} catch (const CUsageError& error) {
		// Handlers are tried in order, so this one must stay ahead of the general one for usage
		// errors to keep their own status.
		std::fprintf(stderr, "render: %s\n", error.what());
		return 2;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "render: %s\n", error.what());
		return 1;
	}
}
