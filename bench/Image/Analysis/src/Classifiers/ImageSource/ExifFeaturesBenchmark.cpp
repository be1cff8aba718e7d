// The EXIF features of 1,000 small JPEGs read from memory (the image with its metadata, then the
// vector) against libexif's parse of the same bytes with a look-up of the same tags, plus
// cv::imdecode of the pixels.

#include <ExifFeaturesExtractor.h>

#include <BenchmarkRatios.h>
#include <ExifJpeg.h>
#include <ImageAnalysisPatternsManager.h>
#include <ModelPackage.h>

#include <Image/ImageFiles.h>

#include <benchmark/benchmark.h>
#include <libexif/exif-data.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Compares two ways of getting EXIF tags and pixels out of the same in-memory JPEG bytes and
// prints their time ratio. Both sides walk the whole set of files in each benchmark iteration, so
// a reported time covers 1,000 images. Before timing starts, a check runs both sides over every
// file and ends the program if a tag is missed. That check also builds the shared files, which
// keeps their encoding out of the timed loops.
constexpr int jpegCount = 1000;

const std::vector<std::vector<uint8_t>>& jpegs()
{
	static const std::vector<std::vector<uint8_t>> files = [] {
		std::vector<std::vector<uint8_t>> made;
		for (int i = 0; i < jpegCount; i++) {
			cv::Mat pixels(64, 64, CV_8UC3);
			cv::randu(pixels, 0, 256);
			made.push_back(TestExif::JpegWithExif(pixels, TestExif::FeatureTags(i)));
		}
		return made;
	}();
	return files;
}

KelpML::CFloatVector ours(const std::vector<uint8_t>& jpeg)
{
	const LObj::CPtr<Image::IImage> image =
	    Image::ReadImageFromMemory(jpeg.data(), jpeg.size(), L"bench.jpg");
	return Image::ExifFeaturesExtraction::Extract(image.Ptr());
}

// The tags found, and the pixels decoded.
int peer(const std::vector<uint8_t>& jpeg)
{
	ExifData* data = exif_data_new_from_data(jpeg.data(), static_cast<unsigned int>(jpeg.size()));
	int found = 0;
	for (const int tag : TestExif::FeatureTagNumbers()) {
		// Make (0x010F) and model (0x0110) are stored in IFD 0, the remaining tags are looked up
		// in the EXIF sub-IFD; a look-up in the wrong directory gives null and lowers the count.
		const ExifIfd ifd = tag == 0x010F || tag == 0x0110 ? EXIF_IFD_0 : EXIF_IFD_EXIF;
		found += exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag)) != nullptr;
	}
	exif_data_unref(data);
	const cv::Mat pixels = cv::imdecode(jpeg, cv::IMREAD_COLOR);
	// A failed decode counts as no tags found, so checkSameTags rejects it too.
	return pixels.empty() ? 0 : found;
}

void checkSameTags()
{
	for (const std::vector<uint8_t>& jpeg : jpegs()) {
		const KelpML::CFloatVector features = ours(jpeg);
		int flags = 0;
		for (int i = 0; i < Image::ExifFeaturesExtraction::BinaryTagsCount; i++) {
			flags += features[i] == 1.f;
		}
		// Each of the leading BinaryTagsCount features must be exactly 1, and the peer must find
		// every listed tag.
		if (flags != Image::ExifFeaturesExtraction::BinaryTagsCount ||
		    peer(jpeg) != static_cast<int>(TestExif::FeatureTagNumbers().size())) {
			std::fprintf(stderr, "the tags were not all found\n");
			std::exit(1);
		}
	}
}

void oursExtract(benchmark::State& state)
{
	for (auto _ : state) {
		for (const std::vector<uint8_t>& jpeg : jpegs()) {
			benchmark::DoNotOptimize(ours(jpeg));
		}
	}
}

void peerLibexif(benchmark::State& state)
{
	for (auto _ : state) {
		for (const std::vector<uint8_t>& jpeg : jpegs()) {
			benchmark::DoNotOptimize(peer(jpeg));
		}
	}
}

} // namespace

int main(int argc, char** argv)
{
	ModelPackage::UsePatterns();
	checkSameTags();
	benchmark::RegisterBenchmark("ExifFeatures/1000", oursExtract)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("LibexifAndImdecode/1000", peerLibexif)->Unit(benchmark::kMillisecond);
	const int status =
	    BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"ExifFeatures/1000", "LibexifAndImdecode/1000"}},
	                                       "Time relative to libexif and cv::imdecode (goal: <= 1.3)");
	// The status is held in a variable so that the manager is released after the last benchmark
	// and before main returns.
	Image::CImageAnalysisPatternsManager::ReleaseObject();
	return status;
}
