// Detect and describe a 1280 x 960 photo-like image through the module (SetImage, DetectFeaturePoints,
// ComputeDescriptors) against the same OpenCV class doing detect then compute on the same pixels,
// single-threaded on both sides; detectAndCompute is measured for reference.

#include <BenchmarkRatios.h>

#include <Image/FeaturesExtractor.h>
#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// Smooth shading, shapes and text over mild noise.
const cv::Mat& photo()
{
	// Built on the first call and kept for the whole run. main reaches it through its count check
	// before any benchmark is registered, so drawing the picture is never part of a measured time,
	// and both sides read the same pixels.
	static const cv::Mat image = [] {
		cv::Mat noise(960, 1280, CV_8U);
		cv::randu(noise, 0, 256);
		cv::Mat picture;
		// With a zero kernel size OpenCV derives the kernel from sigma 6. Blurring flattens the
		// noise towards mid-grey, so the next step stretches it back to the range 40 to 220.
		cv::GaussianBlur(noise, picture, cv::Size(0, 0), 6);
		cv::normalize(picture, picture, 40, 220, cv::NORM_MINMAX);
		cv::RNG random(9);
		for (int i = 0; i < 60; i++) {
			const cv::Point center(random.uniform(0, 1280), random.uniform(0, 960));
			const cv::Scalar level(random.uniform(0, 256));
			// The remainder deals the 60 shapes out evenly: i = 0 draws a circle, 1 a rectangle, 2
			// a text, 3 a circle again, giving 20 of each. Shapes may run over the border, where
			// OpenCV clips them.
			if (i % 3 == 0) {
				cv::circle(picture, center, random.uniform(5, 60), level, cv::FILLED, cv::LINE_AA);
			} else if (i % 3 == 1) {
				cv::rectangle(picture,
				              cv::Rect(center, cv::Size(random.uniform(10, 120), random.uniform(10, 90))),
				              level, cv::FILLED);
			} else {
				cv::putText(picture, "Scan " + std::to_string(i), center, cv::FONT_HERSHEY_SIMPLEX,
				            random.uniform(0.5, 2.0), level, 2, cv::LINE_AA);
			}
		}
		return picture;
	}();
	return image;
}

LObj::CPtr<Image::IImage> engineImage()
{
	static const LObj::CPtr<Image::IImage> image = [] {
		const cv::Mat& pixels = photo();
		const auto services =
		    LObj::CastOrFail<Image::IImageServices>(LObj::DoCreateObject(L"Image.ImageServices"));
		LObj::CPtr<Image::IImage> made = services->CreateGrayImage(pixels.cols, pixels.rows, 300, 4);
		auto* writer = dynamic_cast<Image::IGrayImageWriter*>(made->GetWriter());
		for (int y = 0; y < pixels.rows; y++) {
			// One byte per pixel, so a row is pixels.cols = 1280 bytes. Copying by row needs no
			// assumption that lines follow each other in memory on either side; each line is
			// filled before it is committed.
			std::memcpy(writer->GetLineBuffer(y), pixels.ptr(y), pixels.cols);
			writer->CommitLine(y);
		}
		return made;
	}();
	return image;
}

struct CKind
{
	const wchar_t* Extractor;
	// Null when the extractor is to run without a parameter object; ours() then hands a null
	// pointer to the detection.
	const wchar_t* Params;
	// A factory rather than a finished detector, so that peer() pays for construction in each
	// call, as ours() does for its extractor.
	std::function<cv::Ptr<cv::Feature2D>()> Peer;
};

const std::map<std::string, CKind>& kinds()
{
	// Static because the benchmark lambdas keep references to these entries and run after the loop
	// in main has ended. The map's order, Akaze, Kaze, Orb, Sift, is also the order of
	// registration.
	static const std::map<std::string, CKind> all = {
	    {"Sift",
	     {L"Image.Analysis.SIFTFeaturesExtractor", L"Image.Analysis.SIFTDetectorParams",
	      [] { return cv::SIFT::create(2000, 3, 0.04, 10, 1.6); }}},
	    {"Orb",
	     {L"Image.Analysis.ORBFeaturesExtractor", L"Image.Analysis.ORBDetectorParams",
	      [] { return cv::ORB::create(1000); }}},
	    {"Akaze",
	     {L"Image.Analysis.AKAZEFeaturesExtractor", nullptr,
	      [] { return cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB, 0, 3, 0.001f); }}},
	    {"Kaze",
	     {L"Image.Analysis.KAZEFeaturesExtractor", nullptr,
	      [] { return cv::KAZE::create(false, false, 0.001f); }}},
	};
	return all;
}

int ours(const CKind& kind)
{
	const auto extractor = LObj::CastOrFail<Image::IFeaturesExtractor>(LObj::DoCreateObject(kind.Extractor));
	LObj::CPtr<Image::IFeaturesDetectorParams> params;
	if (kind.Params != nullptr) {
		params = LObj::CastOrFail<Image::IFeaturesDetectorParams>(LObj::DoCreateObject(kind.Params));
	}
	LObj::CArray<Image::CFeaturePoint> points;
	LObj::CArray<LObj::CPtr<const Image::IPointDescriptor>> descriptors;
	extractor->SetImage(engineImage().Ptr(), nullptr);
	extractor->DetectFeaturePoints(params.Ptr(), points);
	extractor->ComputeDescriptors(nullptr, points, descriptors);
	// Counts descriptors rather than detected points, to match the descriptor rows that peer()
	// returns.
	return descriptors.Size();
}

int peer(const CKind& kind, bool together)
{
	const cv::Ptr<cv::Feature2D> detector = kind.Peer();
	std::vector<cv::KeyPoint> keyPoints;
	cv::Mat descriptors;
	// The joint call can share work between the two steps, such as the scale space; the separate
	// calls mirror the two calls made in ours().
	if (together) {
		detector->detectAndCompute(photo(), cv::noArray(), keyPoints, descriptors);
	} else {
		detector->detect(photo(), keyPoints);
		detector->compute(photo(), keyPoints, descriptors);
	}
	return descriptors.rows;
}

void registerKind(const std::string& name, const CKind& kind)
{
	benchmark::RegisterBenchmark(("module" + name).c_str(), [&kind](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(ours(kind));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark(("openCv" + name).c_str(), [&kind](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(peer(kind, false));
		}
	})->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark(("openCvTogether" + name).c_str(), [&kind](benchmark::State& state) {
		for (auto _ : state) {
			benchmark::DoNotOptimize(peer(kind, true));
		}
	})->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
	// Zero makes OpenCV run its parallel loops sequentially. It comes first so that it holds for
	// the check as well as the timing.
	cv::setNumThreads(0);
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const auto& [name, kind] : kinds()) {
		// Both sides describe the same number of points.
		const int module = ours(kind);
		const int openCv = peer(kind, false);
		// Equal counts are not enough: 0 against 0 would agree while nothing was described, hence
		// the second condition.
		if (module != openCv || module == 0) {
			std::fprintf(stderr, "%s: the module describes %d points, OpenCV %d\n", name.c_str(), module,
			             openCv);
			return 1;
		}
		registerKind(name, kind);
		// These names must match the ones registerKind builds, since the ratio is looked up by
		// them. The openCvTogether run is left out of the pairs.
		pairs.push_back({"module" + name, "openCv" + name});
	}
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, pairs,
	                                          "Detect and describe 1280 x 960 through the module against "
	                                          "OpenCV detect + compute (goal: ratio <= 1.1)");
}
