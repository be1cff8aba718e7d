/*
 * Reads each input page, paints stamps over it, writes the stamped, clean and coverage images as
 * PNG files named after the input's stem, then lists them in one manifest. Pages run in parallel,
 * but each call fills only its own slot of a vector sized beforehand, so the manifest keeps the
 * order of the inputs. Each page's generator is made from the seed and the page's index, never
 * from the thread.
 */
#include "StampedPages.h"

#include "DegradedPages.h"
#include "ParallelFor.h"
#include "StampPainter.h"

#include <GroundTruth.h>
#include <TextRenderer.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

namespace QualityTraining {

namespace {

void writeImage(const std::filesystem::path& path, const cv::Mat& image)
{
	// imwrite can report a failure by returning false, which would otherwise pass unnoticed.
	if (!cv::imwrite(path.string(), image, {cv::IMWRITE_PNG_COMPRESSION, 1})) {
		throw std::runtime_error("cannot write " + path.string());
	}
}

void writeManifest(const std::filesystem::path& folder, uint64_t seed,
                   const std::vector<CStampedPageFiles>& pages)
{
	std::vector<std::string> entries;
	for (const CStampedPageFiles& page : pages) {
		entries.push_back("{\"stamped\": " + TextRender::JsonString(page.Stamped) +
		                  ", \"clean\": " + TextRender::JsonString(page.Clean) +
		                  ", \"coverage\": " + TextRender::JsonString(page.Coverage) +
		                  ", \"source\": " + TextRender::JsonString(page.Source) + "}");
	}
	WritePageList(folder / StampsManifestName, seed, entries);
}

} // namespace

std::vector<CStampedPageFiles> StampPages(const std::vector<std::filesystem::path>& inputs,
                                          const std::filesystem::path& folder, uint64_t seed, int threads)
{
	// The output names are built from the stem alone, so this has to run before any file is
	// written.
	CheckDistinctNames(inputs);
	std::filesystem::create_directories(folder);
	std::vector<CStampedPageFiles> pages(inputs.size());
	ParallelFor(static_cast<int>(inputs.size()), threads, [&](int i) {
		const std::filesystem::path& input = inputs[static_cast<size_t>(i)];
		const cv::Mat page = cv::imread(input.string(), cv::IMREAD_COLOR);
		if (page.empty()) {
			throw std::runtime_error("cannot read the image " + input.string());
		}
		// A face draws on one thread at a time: each page loads its own.
		cv::RNG random = PageRandom(seed, static_cast<size_t>(i));
		const CStampedPage stamped = PaintStamps(page, TextRender::LoadFonts(), random);
		cv::Mat clean;
		// Taken from the same decoded page that was stamped, so truth and stamped image match
		// pixel for pixel.
		cv::cvtColor(page, clean, cv::COLOR_BGR2GRAY);
		CStampedPageFiles& files = pages[static_cast<size_t>(i)];
		const std::string stem = input.stem().string();
		files = {stem + ".stamped.png", stem + ".clean.png", stem + ".coverage.png",
		         std::filesystem::absolute(input).string()};
		writeImage(folder / files.Stamped, stamped.Image);
		writeImage(folder / files.Clean, clean);
		writeImage(folder / files.Coverage, stamped.Coverage);
	});
	// The manifest needs the names that the loop fills in, so it comes last.
	writeManifest(folder, seed, pages);
	return pages;
}

} // namespace QualityTraining
