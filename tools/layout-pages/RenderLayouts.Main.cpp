// render-layouts [--seed N] [--count K] [--layout NAME|all] [--upside-down] OUT/: black-and-white
// document pages of the seven layouts (letter, invoice, form, article, title-page, receipt,
// certificate) as bilevel PNG files OUT/<layout>-<seed>.png, seeds N … N + K − 1;
// --upside-down turns every page by 180 degrees. Prints one line per file written.

#include "LayoutPages.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Returns the exit code for wrong arguments, 2, so that main can return the call itself; failures
// while rendering or writing exit with 1.
int usage(const std::string& message)
{
	std::fprintf(stderr, "render-layouts: %s\n", message.c_str());
	return 2;
}

} // namespace

int main(int argc, char** argv)
{
	uint64_t seed = 0;
	int count = 1;
	std::vector<LayoutPages::TLayout> layouts;
	bool upsideDown = false;
	std::string output;
	try {
		for (int i = 1; i < argc; i++) {
			const std::string argument = argv[i];
			// Takes the argument after the current option and moves `i` onto it, so the loop
			// doesn't read the value as an option of its own. It must be called once per option.
			const auto value = [&]() -> std::string {
				if (i + 1 >= argc) {
					throw std::invalid_argument(argument + " needs a value");
				}
				return argv[++i];
			};
			if (argument == "--seed") {
				seed = std::stoull(value());
			} else if (argument == "--count") {
				count = std::stoi(value());
			} else if (argument == "--layout") {
				const std::string name = value();
				for (int l = 0; l < LayoutPages::LayoutCount; l++) {
					const auto layout = static_cast<LayoutPages::TLayout>(l);
					if (name == "all" || name == LayoutPages::LayoutName(layout)) {
						// Repeated --layout options add up, and "all" adds every layout in the
						// order of the enum.
						layouts.push_back(layout);
					}
				}
				if (layouts.empty()) {
					throw std::invalid_argument("unknown layout: " + name);
				}
			} else if (argument == "--upside-down") {
				upsideDown = true;
			} else if (!argument.starts_with("--") && output.empty()) {
				// Only the first plain argument is the output folder; a second one falls through
				// to the error below.
				output = argument;
			} else {
				throw std::invalid_argument("unknown argument: " + argument);
			}
		}
	} catch (const std::exception& error) {
		// Numbers that std::stoull and std::stoi can't convert arrive here too, as their
		// exceptions derive from std::exception.
		return usage(error.what());
	}
	if (output.empty() || count < 1) {
		return usage("usage: render-layouts [--seed N] [--count K] [--layout NAME|all] [--upside-down] OUT/");
	}
	if (layouts.empty()) {
		for (int l = 0; l < LayoutPages::LayoutCount; l++) {
			layouts.push_back(static_cast<LayoutPages::TLayout>(l));
		}
	}
	try {
		std::filesystem::create_directories(output);
		const LayoutPages::CPageRenderer renderer;
		for (const LayoutPages::TLayout layout : layouts) {
			// A page depends on its layout and seed alone, so a longer run repeats the pages of a
			// shorter one with the same start.
			for (uint64_t s = seed; s < seed + static_cast<uint64_t>(count); s++) {
				// Render gives ink as 255; the file gets black ink on white paper.
				cv::Mat page = 255 - renderer.Render(layout, s);
				if (upsideDown) {
					cv::rotate(page, page, cv::ROTATE_180);
				}
				const std::string file =
				    (std::filesystem::path(output) /
				     (std::string(LayoutPages::LayoutName(layout)) + "-" + std::to_string(s) + ".png"))
				        .string();
				// One bit per pixel loses nothing here, because the page holds only 0 and 255.
				if (!cv::imwrite(file, page, {cv::IMWRITE_PNG_BILEVEL, 1})) {
					throw std::runtime_error("cannot write " + file);
				}
				std::printf("%s\n", file.c_str());
			}
		}
	} catch (const std::exception& error) {
		std::fprintf(stderr, "render-layouts: %s\n", error.what());
		return 1;
	}
	return 0;
}
