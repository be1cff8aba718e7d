// What the image source classifier computes of a 4000 x 3000 colour photograph: the digital-born
// features against a plain OpenCV baseline (a pointer scan of every second row for the runs,
// cv::resize to 512 x 512 by nearest neighbour and cv::reduce for the profiles), and the network's
// inputs against cv::resize (area) to 224 x 224 and ten copies of 32 x 32 regions.

#include <DigitalFeaturesExtractor.h>
#include <SourceClassifierPreprocessor.h>

#include <BenchmarkRatios.h>
#include <ImageServicesFacades.h>
#include <TestImages.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

// Times two stages of image source classification against OpenCV code on one synthetic photograph.
// The shared fixture keeps the picture twice, as a matrix for the peers and as an image for the
// classes under test, so both sides read the same pixels. main first compares the results of both
// sides, which also builds the fixture outside the timed loops, and stops the program on a
// mismatch. Only then are the four benchmarks registered and their ratios printed in two pairs.
struct CFixture
{
	cv::Mat Photo;
	LObj::CPtr<Image::IImage> Image;

	CFixture()
	{
		Photo = cv::Mat(3000, 4000, CV_8UC3);
		cv::randu(Photo, 0, 256);
		cv::GaussianBlur(Photo, Photo, cv::Size(), 3);
		// Flat areas of a few colours, for runs.
		for (int i = 0; i < 40; i++) {
			// The remainders keep each 300 x 150 area inside the photograph: the right edge is at
			// most 3599 + 300 = 3899 and the bottom edge at most 2799 + 150 = 2949. A region that
			// left the matrix would make OpenCV throw.
			const cv::Rect area((i * 97) % 3600, (i * 61) % 2800, 300, 150);
			// Every channel stays below 200, so peerRuns never takes these areas for near-white
			// background and they give it runs to count.
			Photo(area).setTo(cv::Scalar((i * 37) % 200, (i * 53) % 200, (i * 71) % 200));
		}
		Image = TestImages::ColorImage(Photo);
	}
};

const CFixture& fixture()
{
	static const CFixture shared;
	return shared;
}

// The runs: count, longest and sum.
struct CRuns
{
	int Count = 0;
	int Longest = 0;
	long Sum = 0;

	void Record(int run)
	{
		// Runs of 20 pixels or fewer are ignored, including the zero lengths that peerRuns passes
		// after background pixels and at the start of a row.
		if (run >= 21) {
			Count++;
			Longest = std::max(Longest, run);
			Sum += run;
		}
	}
};

// Scans every second row for stretches of equal colour. Runs do not continue from one row to the
// next, because the current colour and the length start afresh for each row.
CRuns peerRuns(const cv::Mat& photo)
{
	CRuns runs;
	for (int y = 0; y < photo.rows; y += 2) {
		const cv::Vec3b* row = photo.ptr<cv::Vec3b>(y);
		cv::Vec3b current;
		int run = 0;
		for (int x = 0; x < photo.cols; x++) {
			const cv::Vec3b pixel = row[x];
			const int lowest = std::min({pixel[0], pixel[1], pixel[2]});
			const int highest = std::max({pixel[0], pixel[1], pixel[2]});
			// A near-white, almost grey pixel is background: it closes the open run and belongs to
			// none. For example (210, 220, 230) has a spread of 20 and is background, while (200,
			// 220, 240) has a spread of 40 and is treated as colour.
			if (lowest >= 200 && highest - lowest < 30) {
				runs.Record(run);
				current = pixel;
				run = 0;
			} else if (pixel == current) {
				// The colour starts as black with length 0, so a row that opens with black pixels
				// is counted correctly from its first pixel through this branch.
				run++;
			} else {
				runs.Record(run);
				current = pixel;
				run = 1;
			}
		}
		// Closes the run that reaches the right edge, which no later pixel would record.
		runs.Record(run);
	}
	return runs;
}

cv::Mat peerDigitalFeatures(const cv::Mat& photo, CRuns& runs)
{
	runs = peerRuns(photo);
	cv::Mat sampledColour;
	cv::resize(photo, sampledColour, cv::Size(512, 512), 0, 0, cv::INTER_NEAREST);
	cv::Mat sampled;
	cv::cvtColor(sampledColour, sampled, cv::COLOR_BGR2GRAY);
	cv::Mat rows;
	cv::Mat columns;
	// Dimension 1 collapses each row to one sum and dimension 0 each column. The sums need 32
	// bits, since 512 pixels of 255 add up to 130,560.
	cv::reduce(sampled, rows, 1, cv::REDUCE_SUM, CV_32S);
	cv::reduce(sampled, columns, 0, cv::REDUCE_SUM, CV_32S);
	cv::Mat differences;
	// Subtracts each row sum from the next one, so 512 sums give 511 differences.
	cv::absdiff(rows.rowRange(1, 512), rows.rowRange(0, 511), differences);
	return differences;
}

Image::CSourceNetInputs ours(const Image::IImage* image)
{
	return Image::CImageSourceFixedCropPreprocessor().Preprocess(image);
}

// Input 0 is the whole photograph scaled down, inputs 1 to 10 are patches at full resolution. The
// order of the centres matters, because checkSameResults compares the patches index by index with
// those of the preprocessor.
std::vector<cv::Mat> peerNetInputs(const cv::Mat& photo)
{
	std::vector<cv::Mat> inputs(11);
	cv::resize(photo, inputs[0], cv::Size(224, 224), 0, 0, cv::INTER_AREA);
	// For 4000 x 3000 the integer divisions give t = (1333, 1000), q = (666, 500) and m = (2000,
	// 1500). The sixth centre is then (2 * 1333 + 666, 500) = (3332, 500).
	const int t[2] = {photo.cols / 3, photo.rows / 3};
	const int q[2] = {t[0] / 2, t[1] / 2};
	const int m[2] = {photo.cols / 2, photo.rows / 2};
	const cv::Point centres[10] = {{t[0], t[1]},
	                               {2 * t[0], t[1]},
	                               {t[0], 2 * t[1]},
	                               {2 * t[0], 2 * t[1]},
	                               {q[0], q[1]},
	                               {2 * t[0] + q[0], q[1]},
	                               {q[0], 2 * t[1] + q[1]},
	                               {2 * t[0] + q[0], 2 * t[1] + q[1]},
	                               {m[0], m[1]},
	                               {m[0], q[1]}};
	for (int i = 0; i < 10; i++) {
		// The copy is part of the measured work: a bare region would only refer to the
		// photograph's pixels.
		photo(cv::Rect(centres[i].x - 16, centres[i].y - 16, 32, 32)).copyTo(inputs[i + 1]);
	}
	return inputs;
}

void checkSameResults()
{
	const KelpML::CFloatVector features =
	    Image::CDigitalBornFeatureExtractor().ExtractDigitalBornFeatures(fixture().Image.Ptr());
	CRuns runs;
	peerDigitalFeatures(fixture().Photo, runs);
	// The count is scaled by 1500 scanned rows times 200. One run more or less shifts the feature
	// by 1 / 300,000, about 3.3e-6, which the tolerance of 1e-6 still detects.
	const double slots = 1500.0 * 200;
	const bool sameRuns = runs.Count > 0 && std::abs(features[0] - runs.Count / slots) < 1e-6 &&
	                      std::abs(features[1] - runs.Longest / 4000.0) < 1e-6;
	const Image::CSourceNetInputs inputs = ours(fixture().Image.Ptr());
	const std::vector<cv::Mat> peer = peerNetInputs(fixture().Photo);
	bool samePatches = true;
	for (int i = 1; i <= 10; i++) {
		// Patches are plain copies, so even the largest single difference must be 0.
		samePatches = samePatches && cv::norm(TestImages::MatOf(inputs[i].Ptr()), peer[i], cv::NORM_INF) == 0;
	}
	// Mean absolute difference per channel value. The scaled image may deviate by up to 2 levels
	// on average, as two area resizers can round differently.
	const double mainDifference =
	    cv::norm(TestImages::MatOf(inputs[0].Ptr()), peer[0], cv::NORM_L1) / (224.0 * 224 * 3);
	if (!sameRuns || !samePatches || mainDifference > 2) {
		std::fprintf(stderr, "results differ: runs %d, patches %d, main image by %g\n", sameRuns, samePatches,
		             mainDifference);
		std::exit(1);
	}
}

void oursDigitalFeatures(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(
		    Image::CDigitalBornFeatureExtractor().ExtractDigitalBornFeatures(fixture().Image.Ptr()));
	}
}

void peerDigital(benchmark::State& state)
{
	for (auto _ : state) {
		CRuns runs;
		benchmark::DoNotOptimize(peerDigitalFeatures(fixture().Photo, runs));
	}
}

void oursNetInputs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours(fixture().Image.Ptr()));
	}
}

void peerNet(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peerNetInputs(fixture().Photo));
	}
}

} // namespace

int main(int argc, char** argv)
{
	checkSameResults();
	benchmark::RegisterBenchmark("DigitalFeatures/4000x3000", oursDigitalFeatures)
	    ->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCVProfiles/4000x3000", peerDigital)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("NetInputs/4000x3000", oursNetInputs)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark("OpenCVResizeAndRois/4000x3000", peerNet)->Unit(benchmark::kMillisecond);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"DigitalFeatures/4000x3000", "OpenCVProfiles/4000x3000"},
	     {"NetInputs/4000x3000", "OpenCVResizeAndRois/4000x3000"}},
	    "Time relative to OpenCV (goals: digital-born features <= 1.5, network inputs <= 1.3)");
}
