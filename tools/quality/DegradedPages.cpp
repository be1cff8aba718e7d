/*
 * Turns clean pages into a labelled set of degraded ones and keeps its list on disk as JSON. In
 * DegradePages one task per input reads the image, draws one level of each kind, writes the PNGs
 * and fills that input's own slots of a vector sized beforehand. The list is written after all the
 * tasks, so its order follows the inputs and not the threads. ReadDegradedPages loads it again and
 * joins the image names to the folder.
 */
#include "DegradedPages.h"

#include "ParallelFor.h"

#include <GroundTruth.h>

#include <opencv2/imgcodecs.hpp>

#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace QualityTraining {

namespace {

// The kinds every page is degraded by, one level of each.
constexpr TDegradation DegradedKinds[] = {TDegradation::GaussianBlur, TDegradation::MotionBlur,
                                          TDegradation::Defocus,      TDegradation::GaussianNoise,
                                          TDegradation::LowContrast,  TDegradation::UnderExposure,
                                          TDegradation::OverExposure, TDegradation::Jpeg,
                                          TDegradation::NearBlank,    TDegradation::Blank};

// Six significant digits drop the tail a float gains when widened: a quality of 0.9f is
// 0.899999976 as a double and is written as 0.9. The value must be finite, as JSON has no nan or
// inf.
std::string jsonNumber(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.6g", value);
	return text;
}

// Must run while Image still holds bare file names, before DegradePages puts the folder in front
// of them.
void writeManifest(const std::filesystem::path& folder, uint64_t seed,
                   const std::vector<CDegradedPage>& pages)
{
	std::vector<std::string> entries;
	for (const CDegradedPage& page : pages) {
		std::ostringstream entry;
		entry << "{\"image\": " << TextRender::JsonString(page.Image)
		      << ", \"source\": " << TextRender::JsonString(page.Source)
		      << ", \"text\": " << TextRender::JsonString(page.Text)
		      << ", \"degradation\": " << TextRender::JsonString(NameOf(page.Level.Kind))
		      << ", \"strength\": " << jsonNumber(page.Level.Strength)
		      << ", \"severity\": " << page.Level.Severity
		      << ", \"quality\": " << jsonNumber(page.Level.Quality)
		      << ", \"letterHeight\": " << jsonNumber(page.LetterHeight) << "}";
		entries.push_back(entry.str());
	}
	WritePageList(folder / ManifestName, seed, entries);
}

} // namespace

void WritePageList(const std::filesystem::path& file, uint64_t seed, const std::vector<std::string>& entries)
{
	// Binary mode keeps the line ends the same on every platform.
	std::ofstream out(file, std::ios::binary);
	out << "{\"seed\": " << seed << ", \"pages\": [";
	for (size_t i = 0; i < entries.size(); i++) {
		out << (i == 0 ? "\n" : ",\n") << entries[i];
	}
	out << "\n]}\n";
	// Closing flushes the buffer, so a write that fails only at the end, as on a full disk, also
	// shows in the test below.
	out.close();
	if (!out) {
		throw std::runtime_error("cannot write " + file.string());
	}
}

cv::RNG PageRandom(uint64_t seed, size_t index)
{
	// The added 1 keeps the state from being 0 for seed 0 and the first page; cv::RNG replaces a
	// zero state by a value of its own.
	return cv::RNG(seed * 0x9E3779B97F4A7C15ULL + index + 1);
}

void CheckDistinctNames(const std::vector<std::filesystem::path>& inputs)
{
	// Stems leave out the folder and the last extension: a/scan.png and b/scan.jpg clash, since
	// both would be written as scan.clean.png.
	std::set<std::string> stems;
	for (const std::filesystem::path& input : inputs) {
		if (!stems.insert(input.stem().string()).second) {
			throw std::runtime_error("two pages are named " + input.stem().string());
		}
	}
}

std::vector<CDegradedPage> DegradePages(const std::vector<std::filesystem::path>& inputs,
                                        const std::filesystem::path& folder, uint64_t seed, int threads)
{
	CheckDistinctNames(inputs);
	std::filesystem::create_directories(folder);
	constexpr size_t perPage = 1 + std::size(DegradedKinds);
	std::vector<CDegradedPage> pages(inputs.size() * perPage);
	ParallelFor(static_cast<int>(inputs.size()), threads, [&](int i) {
		const std::filesystem::path& input = inputs[static_cast<size_t>(i)];
		const cv::Mat gray = cv::imread(input.string(), cv::IMREAD_GRAYSCALE);
		if (gray.empty()) {
			throw std::runtime_error("cannot read the image " + input.string());
		}
		std::filesystem::path text = input;
		text.replace_extension(".words.html");
		const double letterHeight = LetterHeight(gray);
		// One generator serves the draws of the levels and then the degradations, so the order of
		// DegradedKinds and of these calls is part of what a seed means: another order gives other
		// pages.
		cv::RNG random = PageRandom(seed, static_cast<size_t>(i));
		std::vector<CDegradationLevel> levels = {DegradationTable().front()};
		for (const TDegradation kind : DegradedKinds) {
			const std::vector<CDegradationLevel> choices = LevelsOf(kind);
			levels.push_back(
			    choices[static_cast<size_t>(random.uniform(0, static_cast<int>(choices.size())))]);
		}
		for (size_t k = 0; k < levels.size(); k++) {
			// With 11 images to a page, input 2 owns the slots 22 ... 32; no two tasks share a
			// slot, so no lock is needed.
			CDegradedPage& page = pages[static_cast<size_t>(i) * perPage + k];
			page.Image = input.stem().string() + "." + NameOf(levels[k].Kind) + ".png";
			page.Source = std::filesystem::absolute(input).string();
			page.Text = std::filesystem::exists(text) ? std::filesystem::absolute(text).string() : "";
			page.Level = levels[k];
			page.LetterHeight = letterHeight;
			const cv::Mat degraded = Degrade(gray, levels[k], letterHeight, random);
			if (!cv::imwrite((folder / page.Image).string(), degraded, {cv::IMWRITE_PNG_COMPRESSION, 1})) {
				throw std::runtime_error("cannot write " + (folder / page.Image).string());
			}
		}
	});
	writeManifest(folder, seed, pages);
	for (CDegradedPage& page : pages) {
		page.Image = (folder / page.Image).string();
	}
	return pages;
}

std::vector<CDegradedPage> ReadDegradedPages(const std::filesystem::path& folder)
{
	const std::filesystem::path path = folder / ManifestName;
	std::vector<CDegradedPage> pages;
	try {
		const YAML::Node root = YAML::LoadFile(path.string());
		for (const YAML::Node& entry : root["pages"]) {
			CDegradedPage page;
			page.Image = (folder / entry["image"].as<std::string>()).string();
			page.Source = entry["source"].as<std::string>();
			page.Text = entry["text"].as<std::string>();
			page.Level.Kind = DegradationByName(entry["degradation"].as<std::string>());
			page.Level.Strength = entry["strength"].as<double>();
			page.Level.Severity = entry["severity"].as<int>();
			page.Level.Quality = entry["quality"].as<float>();
			page.LetterHeight = entry["letterHeight"].as<double>();
			// Thrown inside the try block, so that the message gains the path of the list.
			if (page.Level.Severity < 0 || page.Level.Severity > 3) {
				throw std::invalid_argument("a severity outside 0 ... 3");
			}
			pages.push_back(page);
		}
	} catch (const std::exception& error) {
		throw std::runtime_error("cannot read the degraded pages of " + path.string() + ": " + error.what());
	}
	return pages;
}

} // namespace QualityTraining
