/*
 * Turns input pages into training material for glare detection. For each input PaintGlarePages
 * draws spots, photographs and paints the page, derives the mask from the same spots, and has
 * writeBlocks compute features and truth on the painted image. Every page has its own generator
 * and its own slot in the list, so the number of threads does not change the output. The manifest
 * is written last, once all the pages are done.
 */
#include "GlarePages.h"

#include "DegradedPages.h"
#include "Glare.h"
#include "ParallelFor.h"

#include <GlareDetectorFeaturesConverter.h>
#include <QualityAssessmentContextCollector.h>

#include <GroundTruth.h>
#include <ImageServicesFacades.h>
#include <TestImages.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace QualityTraining {

namespace {

struct CGlarePage
{
	// The file name within the output folder, while Source is the absolute path of the input.
	std::string Image;
	std::string Source;
	std::vector<CGlareSpot> Spots;
	double GlareShare = 0;
	int GlareBlocks = 0;
	int Blocks = 0;
};

// Every page's own generator, from the seed and the page's place: the state is mixed (SplitMix64),
// since OpenCV's generator gives nearly the same first draws from neighbouring states.
cv::RNG pageRandom(uint64_t seed, size_t index)
{
	// The + 1 keeps seed 0 and page 0 from giving state 0, which the mixing below would leave at
	// 0. The index is the page's place among the inputs, so reordering them changes their glare.
	uint64_t state = seed * 0x9E3779B97F4A7C15ULL + index + 1;
	state = (state ^ (state >> 30)) * 0xBF58476D1CE4E5B9ULL;
	state = (state ^ (state >> 27)) * 0x94D049BB133111EBULL;
	return cv::RNG(state ^ (state >> 31));
}

// Six significant digits keep the manifest short: a share of one third becomes 0.333333.
std::string number(double value)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.6g", value);
	return text;
}

// Writes the value's bytes as they lie in memory, so the file has the byte order of the machine.
void writeInt(std::ofstream& out, int32_t value)
{
	out.write(reinterpret_cast<const char*>(&value), sizeof(value));
}

void writeFloats(std::ofstream& out, const LObj::CArray<float>& values)
{
	out.write(reinterpret_cast<const char*>(values.GetPtr()),
	          static_cast<std::streamsize>(values.Size() * sizeof(float)));
}

// The gray image the features detector builds its blocks on: the module's conversion of a colour one.
LObj::CPtr<Image::IImage> moduleGray(const cv::Mat& image)
{
	if (image.channels() == 1) {
		return TestImages::GrayImage(image);
	}
	return Image::ConvertToGrayImage(TestImages::ColorImage(image).Ptr(), nullptr);
}

// The blocks file of the page (see GlarePages.h); returns the glare blocks and all blocks.
std::pair<int, int> writeBlocks(const std::filesystem::path& file, const cv::Mat& image, const cv::Mat& truth,
                                const CCollectorParams& params)
{
	const LObj::CPtr<Image::CQualityAssessmentContextCollector> collector(
	    new Image::CQualityAssessmentContextCollector(params.BlockSize, params.UnsharpCoeff,
	                                                  params.BlackThreshold, 0));
	std::ofstream out(file, std::ios::binary);
	const bool hasBlocks = collector->BuildContext(moduleGray(image).Ptr());
	const Image::CImageContext& context = collector->GetImageContext();
	// Zero rows and columns tell the file's reader that neither features nor truth follow the
	// three numbers.
	writeInt(out, hasBlocks ? context.Rows : 0);
	writeInt(out, hasBlocks ? context.Columns : 0);
	writeInt(out, params.BlockSize);
	if (!hasBlocks) {
		return {0, 0};
	}
	const LObj::CArray<Image::CBlockContext>& blocks = collector->GetBlocks();
	LObj::CArray<float> values;
	Image::CGlareDetectorFeaturesConverter::GetLuminanceFeatures(blocks, values);
	writeFloats(out, values);
	// The order of the runs is part of the file's format, as nothing in the file names them.
	// Changing it here would silently swap the inputs for whoever reads the blocks.
	for (const Image::TBlockStrokesType runs : {Image::BST_HorizontalWhite, Image::BST_VerticalWhite,
	                                            Image::BST_HorizontalBlack, Image::BST_VerticalBlack}) {
		// The array is reused, so it is emptied lest the values written before go out again.
		values.DeleteAll();
		Image::CGlareDetectorFeaturesConverter::GetStrokeHistFeatures(blocks, runs, values);
		writeFloats(out, values);
	}
	int glare = 0;
	const double area = static_cast<double>(params.BlockSize) * params.BlockSize;
	for (const Image::CBlockContext& block : blocks) {
		const cv::Rect rect(block.Position.x, block.Position.y, params.BlockSize, params.BlockSize);
		// For blocks of 32 pixels the area is 1024 and the limit 307.2, so 308 glare pixels are
		// needed. The truth has the size of the painted image, so the block positions apply to it
		// unchanged.
		const bool isGlare = cv::countNonZero(truth(rect)) >= GlareBlockShare * area;
		glare += isGlare ? 1 : 0;
		out.put(isGlare ? 1 : 0);
	}
	// Closing flushes the buffered bytes, so a write that fails only then is still seen by the
	// check below.
	out.close();
	if (!out) {
		throw std::runtime_error("cannot write " + file.string());
	}
	return {glare, blocks.Size()};
}

void writeManifest(const std::filesystem::path& folder, uint64_t seed, const CCollectorParams& params,
                   const std::vector<CGlarePage>& pages)
{
	std::ofstream out(folder / GlareManifestName, std::ios::binary);
	out << "{\"seed\": " << seed << ", \"blockSize\": " << params.BlockSize
	    << ", \"unsharpCoeff\": " << params.UnsharpCoeff << ", \"blackThreshold\": " << params.BlackThreshold
	    << ", \"blockShare\": " << number(GlareBlockShare) << ", \"pages\": [";
	for (size_t i = 0; i < pages.size(); i++) {
		const CGlarePage& page = pages[i];
		out << (i == 0 ? "\n" : ",\n") << "{\"image\": " << TextRender::JsonString(page.Image)
		    << ", \"source\": " << TextRender::JsonString(page.Source)
		    << ", \"glareShare\": " << number(page.GlareShare) << ", \"glareBlocks\": " << page.GlareBlocks
		    << ", \"blocks\": " << page.Blocks << ", \"spots\": [";
		for (size_t k = 0; k < page.Spots.size(); k++) {
			const CGlareSpot& spot = page.Spots[k];
			// A spot is a bare array, and its seven numbers are told apart by place alone: centre
			// x and y, major, minor, angle, core and peak.
			out << (k == 0 ? "" : ", ") << "[" << number(spot.Centre.x) << ", " << number(spot.Centre.y)
			    << ", " << number(spot.Major) << ", " << number(spot.Minor) << ", " << number(spot.Angle)
			    << ", " << number(spot.Core) << ", " << number(spot.Peak) << "]";
		}
		out << "]}";
	}
	out << "\n]}\n";
	out.close();
	if (!out) {
		throw std::runtime_error("cannot write " + (folder / GlareManifestName).string());
	}
}

void writeImage(const std::filesystem::path& file, const cv::Mat& image)
{
	// The lowest compression above none saves time at the cost of size. PNG is lossless at any
	// level, so the mask keeps exactly its 0 and 255.
	if (!cv::imwrite(file.string(), image, {cv::IMWRITE_PNG_COMPRESSION, 1})) {
		throw std::runtime_error("cannot write " + file.string());
	}
}

} // namespace

int PaintGlarePages(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& folder,
                    uint64_t seed, const CCollectorParams& collector, int threads)
{
	// The outputs are named after the input's stem, so inputs sharing one would overwrite each
	// other's files, perhaps from two threads at once. Hence the check before anything is written.
	CheckDistinctNames(inputs);
	std::filesystem::create_directories(folder);
	std::vector<CGlarePage> pages(inputs.size());
	ParallelFor(static_cast<int>(inputs.size()), threads, [&](int i) {
		const std::filesystem::path& input = inputs[static_cast<size_t>(i)];
		// Read unchanged so that a gray page stays at one channel. Deeper images are then refused,
		// since the paper level and the peaks are meant for levels of 0 to 255.
		cv::Mat image = cv::imread(input.string(), cv::IMREAD_UNCHANGED);
		if (image.empty() || image.depth() != CV_8U) {
			throw std::runtime_error("cannot read the image " + input.string());
		}
		if (image.channels() == 4) {
			// The alpha channel goes, or it would be dimmed and bleached like a colour.
			cv::cvtColor(image, image, cv::COLOR_BGRA2BGR);
		}
		cv::RNG random = pageRandom(seed, static_cast<size_t>(i));
		CGlarePage& page = pages[static_cast<size_t>(i)];
		page.Source = std::filesystem::absolute(input).string();
		// The spots are drawn before the photograph takes its numbers from the same generator.
		// Swapping the two would change every page of a given seed.
		page.Spots = DrawGlareSpots(image.size(), random);
		const cv::Mat painted = PaintGlare(Photographed(image, random), page.Spots);
		const cv::Mat truth = GlareTruth(GlareStrength(image.size(), page.Spots));
		page.GlareShare = cv::countNonZero(truth) / static_cast<double>(truth.total());
		const std::string stem = input.stem().string();
		page.Image = stem + ".glare.png";
		writeImage(folder / page.Image, painted);
		writeImage(folder / (stem + ".glare-mask.png"), truth);
		std::tie(page.GlareBlocks, page.Blocks) =
		    writeBlocks(folder / (stem + ".glare.blocks"), painted, truth, collector);
	});
	writeManifest(folder, seed, collector, pages);
	return static_cast<int>(pages.size());
}

} // namespace QualityTraining
