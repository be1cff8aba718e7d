// Writes rendered text images with their ground truth:
//   render --seed N --count K --kind page|scene|line|card|photo|cards|passport|passport-scan|idface|writing
//   [--photographs LIST] OUT/
// Image i (0 <= i < K) is sample N + i of the kind: OUT/<N + i>.png, its glyph mask
// OUT/<N + i>.mask.png, and OUT/truth.json holds the list of every image's ground truth. LIST is a
// file naming one photograph a line (backgrounds of scenes; none holds text). Kind "writing": sample
// s is a line of the writing class s % 11 (WritingRenderer.h).
// Exit status: 0 written, 1 a failure while rendering, 2 a wrong command line.

#include "CommandLine.h"
#include "GroundTruth.h"
#include "TextRenderer.h"
#include "WritingRenderer.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TextRender::CUsageError;

constexpr const char* Help =
    "Usage: render --seed N --count K\n"
    "              --kind page|scene|line|card|photo|cards|passport|passport-scan|idface|writing\n"
    "              [--photographs LIST] OUT/\n"
    "Writes K rendered text images with their ground truth into OUT/.\n\n"
    "Options:\n"
    "  --seed N     the first sample's number (image i is sample N + i; the same number renders the same)\n"
    "  --count K    the number of images (default 1)\n"
    "  --kind KIND  what is rendered (default page); writing: a line of writing class sample % 11\n"
    "  --photographs LIST   a file naming one photograph a line, the backgrounds of scenes\n\n"
    "Output: OUT/<N + i>.png, its glyph mask OUT/<N + i>.mask.png, and OUT/truth.json, the list of every\n"
    "image's ground truth (quadrangles in the image's pixels).\n";

int run(const std::vector<std::string>& arguments)
{
	long long seed = 0;
	long long count = 1;
	std::string kind = "page";
	std::string photographs;
	std::string folder;
	for (size_t i = 0; i < arguments.size(); i++) {
		const std::string& argument = arguments[i];
		if (argument == "--help") {
			std::fputs(Help, stdout);
			return 0;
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
		const std::string& value = arguments[++i];
		if (argument == "--seed") {
			seed = TextRender::NonNegativeNumber(argument, value);
		} else if (argument == "--count") {
			count = TextRender::NonNegativeNumber(argument, value);
		} else if (argument == "--kind") {
			kind = value;
		} else if (argument == "--photographs") {
			photographs = value;
		} else {
			throw CUsageError("unknown option: " + argument);
		}
	}
	if (folder.empty()) {
		throw CUsageError("usage: render --seed N --count K --kind "
		                  "page|scene|line|card|photo|cards|passport|passport-scan|idface|writing "
		                  "[--photographs LIST] OUT/");
	}
	const bool writing = kind == "writing";
	TextRender::TKind renderKind{};
	try {
		renderKind = writing ? TextRender::TKind::Line : TextRender::KindByName(kind);
	} catch (const std::invalid_argument& error) {
		throw CUsageError(error.what());
	}
	const TextRender::CTextRenderer renderer(photographs.empty() ? std::vector<std::filesystem::path>()
	                                                             : TextRender::ListedFiles(photographs));
	const std::unique_ptr<TextRender::CWritingRenderer> writingRenderer(
	    writing ? new TextRender::CWritingRenderer : nullptr);
	std::filesystem::create_directories(folder);
	std::ofstream truth(std::filesystem::path(folder) / "truth.json");
	truth << "[\n";
	for (long long i = 0; i < count; i++) {
		const uint64_t sampleSeed = static_cast<uint64_t>(seed + i);
		const TextRender::CSample sample =
		    writing ? writingRenderer->RenderLine(
		                  static_cast<int>(sampleSeed % TextRender::WritingClassCount), sampleSeed)
		            : renderer.Render(renderKind, sampleSeed);
		const std::string name = std::to_string(seed + i);
		const std::filesystem::path image = std::filesystem::path(folder) / (name + ".png");
		const std::filesystem::path mask = std::filesystem::path(folder) / (name + ".mask.png");
		if (!cv::imwrite(image.string(), sample.Image) || !cv::imwrite(mask.string(), sample.GlyphMask)) {
			throw std::runtime_error("cannot write into " + folder);
		}
		TextRender::WriteGroundTruth(truth, sample, image.filename().string(), mask.filename().string());
		truth << (i + 1 < count ? ",\n" : "\n");
	}
	truth << "]\n";
	truth.close();
	if (!truth) {
		throw std::runtime_error("cannot write the ground truth into " + folder);
	}
	return 0;
}

} // namespace

int main(int argc, char** argv)
{
	try {
		return run(std::vector<std::string>(argv + 1, argv + argc));
	} catch (const CUsageError& error) {
		std::fprintf(stderr, "render: %s\n", error.what());
		return 2;
	} catch (const std::exception& error) {
		std::fprintf(stderr, "render: %s\n", error.what());
		return 1;
	}
}
