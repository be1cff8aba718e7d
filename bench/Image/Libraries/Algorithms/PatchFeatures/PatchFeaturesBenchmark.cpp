// Patch features over a grid of 32 × 32 patches (stride 16) of a 1024 × 768 gray image: every
// feature, and the R-HOG blocks alone against cv::HOGDescriptor::compute with the same window, block,
// stride, cell and bin settings (18 signed bins, cells of 16, blocks of 2 × 2 cells). Both sides
// include their gradient pass over the image. Prints the time ratio of the R-HOG pair.

#include <BenchmarkRatios.h>
#include <PatchFeaturesCalculator.h>
#include <TestImages.h>

#include <Image/ImageServices.h>
#include <LObj/Registry.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;
constexpr int PatchSize = 32;
constexpr int Stride = 16;

// Smooth shading with text-like strokes and noise, so that every family has work.
const cv::Mat& pixels()
{
	static const cv::Mat mat = [] {
		cv::Mat m(Height, Width, CV_8UC1);
		cv::RNG random(7);
		for (int y = 0; y < Height; y++) {
			for (int x = 0; x < Width; x++) {
				const bool stroke = (x / 3 + y / 11) % 9 == 0 || (x * 7 + y * 3) % 61 < 4;
				const double shade = 150 + 60 * std::sin(x * 0.01) * std::cos(y * 0.013);
				m.at<uint8_t>(y, x) =
				    cv::saturate_cast<uint8_t>((stroke ? shade - 110 : shade) + random.gaussian(6));
			}
		}
		return m;
	}();
	return mat;
}

const LObj::CPtr<Image::IImage>& image()
{
	static const LObj::CPtr<Image::IImage> instance = TestImages::GrayImage(pixels());
	return instance;
}

LObj::CArray<LObj::CRect> patchGrid()
{
	LObj::CArray<LObj::CRect> patches;
	for (int y = 0; y + PatchSize <= Height; y += Stride) {
		for (int x = 0; x + PatchSize <= Width; x += Stride) {
			patches.Add(LObj::CRect(x, y, x + PatchSize, y + PatchSize));
		}
	}
	return patches;
}

void allFeatures(benchmark::State& state)
{
	const LObj::CArray<LObj::CRect> patches = patchGrid();
	LObj::CArray<LObj::CArray<Image::CFeatureForClassifier>> features;
	for (auto _ : state) {
		const Image::CPatchFeaturesCalculator calculator(image().Ptr(), {}, true);
		calculator.CalcFeatures(patches, features);
		benchmark::DoNotOptimize(features[0][0].Value);
	}
	state.counters["patches"] = patches.Size();
}
BENCHMARK(allFeatures)->Unit(benchmark::kMillisecond);

LObj::CArray<int> rhogIds()
{
	LObj::CArray<int> ids;
	for (int id = 2200; id < 2272; id++) {
		ids.Add(id);
	}
	return ids;
}

void ourRhog(const LObj::CArray<LObj::CRect>& patches, LObj::CArray<LObj::CArray<double>>& values)
{
	static const LObj::CArray<int> ids = rhogIds();
	const Image::CPatchFeaturesCalculator calculator(image().Ptr(), {}, true);
	calculator.CalcFeatures(patches, ids, values);
}

void peerRhog(const LObj::CArray<LObj::CRect>& patches, std::vector<float>& descriptors)
{
	std::vector<cv::Point> locations;
	for (const LObj::CRect& patch : patches) {
		locations.emplace_back(patch.left, patch.top);
	}
	static const cv::HOGDescriptor hog(cv::Size(PatchSize, PatchSize), cv::Size(32, 32), cv::Size(16, 16),
	                                   cv::Size(16, 16), 18, 1, -1, cv::HOGDescriptor::L2Hys, 0.2, false, 64,
	                                   true);
	hog.compute(pixels(), descriptors, cv::Size(), cv::Size(), locations);
}

void rhogOurs(benchmark::State& state)
{
	const LObj::CArray<LObj::CRect> patches = patchGrid();
	LObj::CArray<LObj::CArray<double>> values;
	for (auto _ : state) {
		ourRhog(patches, values);
		benchmark::DoNotOptimize(values[0][0]);
	}
}
BENCHMARK(rhogOurs)->Unit(benchmark::kMillisecond);

void rhogOpenCv(benchmark::State& state)
{
	const LObj::CArray<LObj::CRect> patches = patchGrid();
	std::vector<float> descriptors;
	for (auto _ : state) {
		peerRhog(patches, descriptors);
		benchmark::DoNotOptimize(descriptors.data());
	}
}
BENCHMARK(rhogOpenCv)->Unit(benchmark::kMillisecond);

// The same blocks in the same order, the values alike but not equal (the gradients and the
// spatial weights round apart): every patch's 72 values point the same way, a cosine of 0.9 at least.
std::string alikeBlocks()
{
	const LObj::CArray<LObj::CRect> patches = patchGrid();
	LObj::CArray<LObj::CArray<double>> values;
	ourRhog(patches, values);
	std::vector<float> descriptors;
	peerRhog(patches, descriptors);
	if (descriptors.size() != static_cast<size_t>(patches.Size()) * 72 || values.Size() != patches.Size()) {
		return "the descriptor sizes differ";
	}
	for (int p = 0; p < patches.Size(); p++) {
		double product = 0;
		double ours = 0;
		double peer = 0;
		for (int i = 0; i < 72; i++) {
			const double a = values[p][i];
			const double b = descriptors[static_cast<size_t>(p) * 72 + i];
			product += a * b;
			ours += a * a;
			peer += b * b;
		}
		if (product < 0.9 * std::sqrt(ours * peer)) {
			return "the blocks of patch " + std::to_string(p) + " differ";
		}
	}
	return {};
}

} // namespace

int main(int argc, char** argv)
{
	cv::setNumThreads(1);
	pixels();
	image();
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"rhogOurs", "rhogOpenCv", alikeBlocks}},
	    "R-HOG blocks of a 1024 x 768 image, ours over cv::HOGDescriptor");
}
