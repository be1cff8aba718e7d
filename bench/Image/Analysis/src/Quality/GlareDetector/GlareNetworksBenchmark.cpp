// The glare heat map of a 2480 x 3508 page with painted glare (CalculateGlareHeatmap) with each
// shipped glare network, single-threaded: the network alone (ours: the runner on the loaded network;
// the peer: its OpenCV dnn twin, the same layers and weights), whose outputs are compared first, and
// the whole call against the colour-threshold baseline: HSV by cv::cvtColor, cv::inRange on V >= 235
// and S <= 40, and the share of each cell of the map (at least 30 %), which must agree with the
// network's map on most cells.

#include <Glare.h>
#include <RenderedPage.h>

#include <ModelPackage.h>

#include <CnnRunner.h>
#include <GlareDetectorMetaparameters.h>
#include <ImageAnalysisPatternsManager.h>
#include <TestImages.h>

#include <Image/QualityAssessment.h>
#include <LObj/Registry.h>

#include <BenchmarkRatios.h>
#include <NetworkTwins.h>
#include <TimedCount.h>

#include <benchmark/benchmark.h>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace {

using LObj::CPtr;
using QualityBenchmarks::PageHeight;
using QualityBenchmarks::PageWidth;

const wchar_t FeaturesNetwork[] = L"glareDetector.cnnmodel";
const wchar_t CanNetwork[] = L"CANGlareDetector.cnnmodel";

// The rendered page as photographed, with a round spot over text and a streak across a margin.
const cv::Mat& page()
{
	static const cv::Mat painted = [] {
		cv::Mat colour;
		cv::cvtColor(QualityBenchmarks::RenderedPage(), colour, cv::COLOR_GRAY2BGR);
		cv::RNG random(5);
		QualityTraining::CGlareSpot spot;
		spot.Centre = {900, 1400};
		spot.Major = 420;
		spot.Minor = 300;
		spot.Angle = 0.4;
		spot.Core = 0.4;
		spot.Peak = 320;
		QualityTraining::CGlareSpot streak = spot;
		streak.Centre = {1800, 3000};
		streak.Major = 900;
		streak.Minor = 90;
		streak.Angle = 2.6;
		return QualityTraining::PaintGlare(QualityTraining::Photographed(colour, random), {spot, streak});
	}();
	return painted;
}

const CPtr<const Image::IImage>& pageImage()
{
	static const CPtr<const Image::IImage> image = TestImages::ColorImage(page()).Ptr();
	return image;
}

CPtr<Image::Cnn::IStorage> network(const wchar_t* name)
{
	return Image::CImageAnalysisPatternsManager::GetObjectW()->LoadMutableExportedCnn(name);
}

const Image::CGlareDetectorMetaparams& metaparams(const Image::Cnn::IStorage& storage)
{
	return dynamic_cast<const Image::CGlareDetectorMetaparams&>(*storage.GetMetaparamsObject());
}

// The features network's five inputs for the page's grid: random normalised values, the same for
// both sides (the network's cost does not depend on them). Channels last.
struct CFeatureInputs
{
	int Rows = 0;
	int Columns = 0;
	std::vector<int> Channels;
	std::vector<LObj::CArray<float>> Values;

	CFeatureInputs()
	{
		const int block = metaparams(*network(FeaturesNetwork)).BlockSize;
		Rows = (PageHeight - 2) / block;
		Columns = (PageWidth - 2) / block;
		Channels = {5, block + 1, block + 1, block + 1, block + 1};
		std::mt19937 generator(3);
		std::normal_distribution<float> normal;
		for (const int channels : Channels) {
			LObj::CArray<float>& values = Values.emplace_back();
			for (int i = 0; i < Rows * Columns * channels; i++) {
				values.Add(normal(generator));
			}
		}
	}

	static std::string Name(size_t input) { return "input_" + std::to_string(input + 1); }
};

const CFeatureInputs& featureInputs()
{
	static const CFeatureInputs inputs;
	return inputs;
}

class COurs
{
public:
	COurs() : features(network(FeaturesNetwork)), can(network(CanNetwork)) {}

	CPtr<KelpML::CDnnBlob> FeaturesNetworkRun()
	{
		Image::Cnn::CRunner runner(features.Ptr());
		const CFeatureInputs& inputs = featureInputs();
		for (size_t k = 0; k < inputs.Values.size(); k++) {
			runner.SetInput(inputs.Values[k], {1, inputs.Rows, inputs.Columns, inputs.Channels[k]},
			                CFeatureInputs::Name(k).c_str());
		}
		runner.RunOnce(true);
		return runner.GetOutputResult();
	}

	CPtr<KelpML::CDnnBlob> CanNetworkRun()
	{
		Image::Cnn::CImageRunner runner(can.Ptr());
		runner.SetInput(pageImage().Ptr());
		runner.RunOnce(true);
		return runner.GetOutputResult();
	}

private:
	CPtr<Image::Cnn::IStorage> features;
	CPtr<Image::Cnn::IStorage> can;
};

class CPeer
{
public:
	CPeer() : features(twin(FeaturesNetwork)), can(twin(CanNetwork))
	{
		const CFeatureInputs& inputs = featureInputs();
		for (size_t k = 0; k < inputs.Values.size(); k++) {
			// Channels last to dnn's channels first.
			const cv::Mat last(inputs.Rows * inputs.Columns, inputs.Channels[k], CV_32F,
			                   const_cast<float*>(inputs.Values[k].GetPtr()));
			const cv::Mat first = last.t();
			const int shape[] = {1, inputs.Channels[k], inputs.Rows, inputs.Columns};
			featureBlobs.push_back(cv::Mat(4, shape, CV_32F, const_cast<uchar*>(first.clone().data)).clone());
		}
	}

	cv::Mat FeaturesNetworkRun()
	{
		for (size_t k = 0; k < featureBlobs.size(); k++) {
			features.Net.setInput(featureBlobs[k], CFeatureInputs::Name(k));
		}
		return features.Net.forward(features.OutputName).clone();
	}

	// From the colour page, as ours: to gray, then to the blob.
	cv::Mat CanNetworkRun()
	{
		cv::Mat gray;
		cv::cvtColor(page(), gray, cv::COLOR_BGR2GRAY);
		can.Net.setInput(cv::dnn::blobFromImage(gray, 1 / 255.0));
		return can.Net.forward(can.OutputName).clone();
	}

private:
	TwinNetworks::CDnnTwin features;
	TwinNetworks::CDnnTwin can;
	std::vector<cv::Mat> featureBlobs;

	static TwinNetworks::CDnnTwin twin(const wchar_t* name)
	{
		TwinNetworks::CDnnTwin result = TwinNetworks::TwinOf(*network(name)->GetDnn());
		result.Net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
		result.Net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
		return result;
	}
};

COurs& ours()
{
	static COurs instance;
	return instance;
}

CPeer& peer()
{
	static CPeer instance;
	return instance;
}

// The glare cells of the whole call's heat map, by column then row as the heat map runs.
cv::Mat glareCells(bool useCnn)
{
	static const CPtr<Image::IImageQualityAssesment> assessment =
	    LObj::CastOrFail<Image::IImageQualityAssesment>(
	        LObj::DoCreateObject(L"Image.Analysis.QualityAssessment"));
	LObj::CArray<LObj::CArray<float>> heat;
	assessment->CalculateGlareHeatmap(pageImage().Ptr(), heat, useCnn);
	const float threshold = metaparams(*network(useCnn ? CanNetwork : FeaturesNetwork)).GlareThreshold;
	cv::Mat cells(heat.IsEmpty() ? 0 : heat[0].Size(), heat.Size(), CV_8U);
	for (int x = 0; x < heat.Size(); x++) {
		for (int y = 0; y < heat[x].Size(); y++) {
			cells.at<uint8_t>(y, x) = heat[x][y] > threshold ? 1 : 0;
		}
	}
	return cells;
}

// The baseline's cells of the side from the origin, at least 30 % of their pixels bright and pale:
// whole cells only (the block grid), or also the part-cells at the right and bottom (the CNN's map,
// which covers the image).
cv::Mat baselineCells(int side, int origin, bool partCells)
{
	cv::Mat hsv;
	cv::cvtColor(page(), hsv, cv::COLOR_BGR2HSV);
	cv::Mat bright;
	cv::inRange(hsv, cv::Scalar(0, 0, 235), cv::Scalar(180, 40, 255), bright);
	const int extra = partCells ? side - 1 : 0;
	const int columns = (bright.cols - origin + extra) / side;
	const int rows = (bright.rows - origin + extra) / side;
	cv::copyMakeBorder(bright, bright, 0, std::max(0, origin + rows * side - bright.rows), 0,
	                   std::max(0, origin + columns * side - bright.cols), cv::BORDER_CONSTANT, 0);
	cv::Mat shares;
	cv::resize(bright(cv::Rect(origin, origin, columns * side, rows * side)), shares, {columns, rows}, 0, 0,
	           cv::INTER_AREA);
	return shares >= 0.3 * 255;
}

int featuresBlock()
{
	return metaparams(*network(FeaturesNetwork)).BlockSize;
}

// Empty when the two maps have one shape and agree on at least 95 % of their cells, with glare on
// both.
std::string mapsAgree(const cv::Mat& ours, const cv::Mat& theirs)
{
	if (ours.size() != theirs.size()) {
		return "the maps are " + std::to_string(ours.cols) + " x " + std::to_string(ours.rows) + " and " +
		       std::to_string(theirs.cols) + " x " + std::to_string(theirs.rows);
	}
	const double agreement =
	    1 - cv::countNonZero((ours != 0) != (theirs != 0)) / static_cast<double>(ours.total());
	std::printf("glare cells: ours %d, baseline %d of %zu, agreeing on %.3f\n", cv::countNonZero(ours),
	            cv::countNonZero(theirs), ours.total(), agreement);
	return agreement >= 0.95 && cv::countNonZero(ours) > 0 && cv::countNonZero(theirs) > 0
	           ? ""
	           : "the maps agree on " + std::to_string(agreement) + " of the cells";
}

std::string networksAgree(const KelpML::CDnnBlob& ours, const cv::Mat& theirs)
{
	const double difference = TwinNetworks::LargestDifference(ours, theirs);
	return difference <= 1e-3 ? "" : "the outputs differ by " + std::to_string(difference);
}

void featuresNetworkOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours().FeaturesNetworkRun().Ptr());
	}
}
BENCHMARK(featuresNetworkOurs)->Unit(benchmark::kMillisecond);

void featuresNetworkTwin(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer().FeaturesNetworkRun().data);
	}
}
BENCHMARK(featuresNetworkTwin)->Unit(benchmark::kMillisecond);

void canNetworkOurs(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(ours().CanNetworkRun().Ptr());
	}
}
BENCHMARK(canNetworkOurs)->Unit(benchmark::kMillisecond);

void canNetworkTwin(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(peer().CanNetworkRun().data);
	}
}
BENCHMARK(canNetworkTwin)->Unit(benchmark::kMillisecond);

void featuresCallOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "glare cells", [] { return cv::countNonZero(glareCells(false)); });
}
BENCHMARK(featuresCallOurs)->Unit(benchmark::kMillisecond);

void canCallOurs(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "glare cells", [] { return cv::countNonZero(glareCells(true)); });
}
BENCHMARK(canCallOurs)->Unit(benchmark::kMillisecond);

void featuresGridBaseline(benchmark::State& state)
{
	const int block = featuresBlock();
	BenchmarkRatios::TimeCount(state, "glare cells",
	                           [&] { return cv::countNonZero(baselineCells(block, 1, false)); });
}
BENCHMARK(featuresGridBaseline)->Unit(benchmark::kMillisecond);

void canGridBaseline(benchmark::State& state)
{
	BenchmarkRatios::TimeCount(state, "glare cells",
	                           [] { return cv::countNonZero(baselineCells(16, 0, true)); });
}
BENCHMARK(canGridBaseline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	ModelPackage::UsePatterns();
	// The engine and dnn each on one thread.
	cv::setNumThreads(1);
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv,
	    {{"featuresNetworkOurs", "featuresNetworkTwin",
	      [] { return networksAgree(*ours().FeaturesNetworkRun(), peer().FeaturesNetworkRun()); }},
	     {"canNetworkOurs", "canNetworkTwin",
	      [] { return networksAgree(*ours().CanNetworkRun(), peer().CanNetworkRun()); }},
	     {"featuresCallOurs", "featuresGridBaseline",
	      [] { return mapsAgree(glareCells(false), baselineCells(featuresBlock(), 1, false)); }},
	     {"canCallOurs", "canGridBaseline",
	      [] { return mapsAgree(glareCells(true), baselineCells(16, 0, true)); }}},
	    "Glare heat map of a 2480 x 3508 page with painted glare: each network against its OpenCV dnn twin "
	    "(goal <= 1.5), the whole call against the colour-threshold baseline (goal for the features "
	    "network <= 3)");
}
