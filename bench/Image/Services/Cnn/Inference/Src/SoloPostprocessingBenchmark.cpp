// SOLO post-processing of 500 candidates with 64 x 64 mask maps to a 512 x 512 image, and the
// upsampling of 100 soft masks alone against cv::resize (INTER_LINEAR) of the same masks, both
// single-threaded. Prints the upsampling's time over OpenCV's.

#include <SoloInstanceSegmentationPostprocessor.h>

#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using KelpML::CDnnBlob;
using LObj::CPtr;

// Times SOLO post-processing on synthetic network outputs, and the upsampling of soft masks on its
// own against cv::resize. The upsampling masks are random values generated once and held both as a
// blob and as OpenCV matrices, so the two sides start from equal numbers. Before anything is
// timed, main upsamples them both ways and stops if the results differ. Only the upsampling pair
// gets a ratio; the full post-processing is reported as a plain time.
constexpr int GridSide = 24;
constexpr int MaskSide = 64;
constexpr int ImageSide = 512;
// Has to stay within the 24 x 24 = 576 cells of the grid, since it bounds the writes to Scores.
// The remaining 76 cells keep a score of zero.
constexpr int Candidates = 500;
constexpr int UpsampledMasks = 100;

KelpML::IMathEngine& engine()
{
	return KelpML::GetDefaultCpuMathEngine();
}

CPtr<CDnnBlob> blob(int batchLength, int batchWidth, int listSize, const std::vector<float>& values)
{
	KelpML::CBlobDesc desc;
	desc.SetDimSize(KelpML::BD_BatchLength, batchLength);
	desc.SetDimSize(KelpML::BD_BatchWidth, batchWidth);
	desc.SetDimSize(KelpML::BD_ListSize, listSize);
	const CPtr<CDnnBlob> result = CDnnBlob::CreateBlob(engine(), KelpML::CT_Float, desc);
	// The copy gets a bare pointer without a length, so values must hold at least the product of
	// the three dimensions, for the maps 24 x 64 x 64 = 98304 floats.
	result->CopyFrom(values.data());
	return result;
}

// Network outputs: 500 scored cells; x map i a soft band of columns, y map j one of rows, so that a
// cell's mask is a soft square and neighbouring cells overlap.
struct CSoloOutputs
{
	std::vector<float> Scores = std::vector<float>(GridSide * GridSide);
	std::vector<float> XMaps = std::vector<float>(GridSide * MaskSide * MaskSide);
	std::vector<float> YMaps = std::vector<float>(GridSide * MaskSide * MaskSide);

	CSoloOutputs()
	{
		std::mt19937 random(7);
		std::uniform_real_distribution<float> score(0.2f, 0.95f);
		for (int cell = 0; cell < Candidates; cell++) {
			Scores[cell] = score(random);
		}
		for (int map = 0; map < GridSide; map++) {
			// Centres go from 4 to 4 + 23 x 2.4 = 59.2, so every band peaks inside the 64-pixel
			// map.
			const float centre = 4 + map * 2.4f;
			for (int y = 0; y < MaskSide; y++) {
				for (int x = 0; x < MaskSide; x++) {
					// Maps lie one after another, row by row: map 1, y 2, x 3 is at (64 + 2) x 64
					// + 3 = 4227.
					const int at = (map * MaskSide + y) * MaskSide + x;
					// A bell curve that falls to about 0.37 at 9 pixels from the centre. The next
					// band is only 2.4 pixels away, where this one is still about 0.93, hence the
					// strong overlap.
					XMaps[at] = std::exp(-std::pow((x - centre) / 9, 2.f));
					YMaps[at] = std::exp(-std::pow((y - centre) / 9, 2.f));
				}
			}
		}
	}
};

void postprocessing(benchmark::State& state)
{
	const CSoloOutputs outputs;
	const Image::Cnn::CSoloImageInstanceSegmentationPostprocessor postprocessor(engine(),
	                                                                            {ImageSide, ImageSide});
	for (auto _ : state) {
		// The input blobs are created and filled while the clock is stopped, so their copying does
		// not count as post-processing.
		state.PauseTiming();
		const CPtr<CDnnBlob> classes = blob(GridSide * GridSide, 1, 1, outputs.Scores);
		const CPtr<CDnnBlob> xMasks = blob(GridSide, MaskSide, MaskSide, outputs.XMaps);
		const CPtr<CDnnBlob> yMasks = blob(GridSide, MaskSide, MaskSide, outputs.YMaps);
		state.ResumeTiming();
		benchmark::DoNotOptimize(postprocessor.Run(classes.Ptr(), xMasks.Ptr(), yMasks.Ptr()));
	}
}

// Soft masks of list size 100, 64 x 64 each, and the same masks as OpenCV matrices.
struct CMasks
{
	CPtr<CDnnBlob> Blob;
	std::vector<cv::Mat> Mats;

	CMasks()
	{
		std::mt19937 random(3);
		std::uniform_real_distribution<float> value(0.f, 1.f);
		std::vector<float> values(UpsampledMasks * MaskSide * MaskSide);
		for (float& v : values) {
			v = value(random);
		}
		KelpML::CBlobDesc desc;
		desc.SetDimSize(KelpML::BD_ListSize, UpsampledMasks);
		desc.SetDimSize(KelpML::BD_Height, MaskSide);
		desc.SetDimSize(KelpML::BD_Width, MaskSide);
		Blob = CDnnBlob::CreateBlob(engine(), KelpML::CT_Float, desc);
		Blob->CopyFrom(values.data());
		for (int i = 0; i < UpsampledMasks; i++) {
			// The matrix built on values.data() only refers to that memory, and the vector ends
			// with the constructor. The clone gives each stored mask its own pixels.
			Mats.push_back(
			    cv::Mat(MaskSide, MaskSide, CV_32F, values.data() + i * MaskSide * MaskSide).clone());
		}
	}
};

const CMasks& masks()
{
	static const CMasks instance;
	return instance;
}

void upsamplingOurs(benchmark::State& state)
{
	const Image::Cnn::CSoloImageInstanceSegmentationPostprocessor postprocessor(engine(),
	                                                                            {ImageSide, ImageSide});
	for (auto _ : state) {
		benchmark::DoNotOptimize(postprocessor.upsampleFinalSoftMasks(*masks().Blob));
	}
}

void upsamplingOpenCv(benchmark::State& state)
{
	// Kept across iterations: cv::resize allocates a result only when its size or type changes, so
	// after the first pass the buffers are reused.
	std::vector<cv::Mat> results(UpsampledMasks);
	for (auto _ : state) {
		for (int i = 0; i < UpsampledMasks; i++) {
			cv::resize(masks().Mats[i], results[i], cv::Size(ImageSide, ImageSide), 0, 0, cv::INTER_LINEAR);
		}
		benchmark::DoNotOptimize(results.data());
	}
}

// Both upsamplings give the same masks (to float rounding).
bool sameUpsampling()
{
	const Image::Cnn::CSoloImageInstanceSegmentationPostprocessor postprocessor(engine(),
	                                                                            {ImageSide, ImageSide});
	const CPtr<CDnnBlob> ours = postprocessor.upsampleFinalSoftMasks(*masks().Blob);
	// All 100 masks at full size, 100 x 512 x 512 floats, or about 100 MB.
	std::vector<float> values(ours->GetDataSize());
	ours->CopyTo(values.data());
	for (int i = 0; i < UpsampledMasks; i++) {
		cv::Mat reference;
		cv::resize(masks().Mats[i], reference, cv::Size(ImageSide, ImageSide), 0, 0, cv::INTER_LINEAR);
		// A view of mask i without a copy, 512 x 512 floats further on for each mask. It relies on
		// the blob keeping the masks in the order of the matrices.
		const cv::Mat mine(ImageSide, ImageSide, CV_32F,
		                   values.data() + static_cast<size_t>(i) * ImageSide * ImageSide);
		// The bound applies to the single worst pixel, on values between 0 and 1.
		if (cv::norm(mine, reference, cv::NORM_INF) > 1e-4) {
			return false;
		}
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	// Set before the check and the benchmarks, so that cv::resize is measured on one thread.
	cv::setNumThreads(1);
	// Without equal results a ratio would mean nothing, so the program ends here with an error
	// code and times nothing.
	if (!sameUpsampling()) {
		std::fprintf(stderr, "the upsampled masks differ from OpenCV's\n");
		return 1;
	}
	benchmark::RegisterBenchmark("SoloPostprocessing/500x64x64to512", postprocessing)
	    ->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Upsampling/Ours", upsamplingOurs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("Upsampling/OpenCV", upsamplingOpenCv)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(argc, argv, {{"Upsampling/Ours", "Upsampling/OpenCV"}},
	                                          "Mask upsampling relative to cv::resize (goal: <= 1.5)");
}
