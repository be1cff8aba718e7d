// Forward passes of a ResNet-18-like network at 224 x 224 x 3 and of a VGG-like U-Net encoder at
// 512 x 512 x 3, on our CPU engine and on OpenCV's dnn CPU backend with the same layers and random
// weights, both single-threaded. Prints our time over OpenCV's for each network.

#include <BenchmarkRatios.h>
#include <NetworkTwins.h>

#include <benchmark/benchmark.h>

#include <KelpML/Dnn/Layers/SinkLayer.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace TwinNetworks;

void buildUNetEncoder(CTwinBuilder& b)
{
	std::string x = "input";
	const int widths[] = {64, 128, 256, 512, 512};
	for (int level = 0; level < 5; level++) {
		const std::string prefix = "e" + std::to_string(level);
		if (level > 0) {
			x = b.MaxPool(prefix + "_pool", x, 2, 2, 0);
		}
		x = b.Relu(prefix + "_relu1", b.Conv(prefix + "_conv1", x, widths[level], 3, 1, 1, true));
		x = b.Relu(prefix + "_relu2", b.Conv(prefix + "_conv2", x, widths[level], 3, 1, 1, true));
	}
	b.Output(x);
}

struct CNetworkCase
{
	const char* Name;
	int Side;
	void (*Build)(CTwinBuilder&);
};

const CNetworkCase networkCases[] = {{"ResNet18_224", 224, BuildResNet18},
                                     {"UNetEncoder_512", 512, buildUNetEncoder}};

void forwardKelpML(benchmark::State& state, const CNetworkCase& network)
{
	CTwinBuilder builder(network.Side, network.Side, 3);
	network.Build(builder);
	builder.Dnn->RunOnce();
	for (auto _ : state) {
		builder.Dnn->RunOnce();
	}
}

void forwardOpenCv(benchmark::State& state, const CNetworkCase& network)
{
	cv::setNumThreads(1);
	CTwinBuilder builder(network.Side, network.Side, 3);
	network.Build(builder);
	builder.Net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
	builder.Net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
	builder.Net.setInput(builder.CvInput);
	cv::Mat output = builder.Net.forward(builder.OutputName);
	for (auto _ : state) {
		builder.Net.setInput(builder.CvInput);
		output = builder.Net.forward(builder.OutputName);
		benchmark::DoNotOptimize(output.data);
	}
}

// Both networks on the same input: the same output within the slack of two engines' arithmetic.
std::string sameOutputs(const CNetworkCase& network)
{
	cv::setNumThreads(1);
	CTwinBuilder builder(network.Side, network.Side, 3);
	network.Build(builder);
	builder.Dnn->RunOnce();
	builder.Net.setInput(builder.CvInput);
	const cv::Mat theirs = builder.Net.forward(builder.OutputName);
	const LObj::CPtr<KelpML::CDnnBlob> ours =
	    static_cast<KelpML::CSinkLayer&>(*builder.Dnn->GetLayer("output")).GetBlob();
	const double tolerance = 1e-3 * std::max(1.0, cv::norm(theirs, cv::NORM_INF));
	const double difference = LargestDifference(*ours, theirs);
	return difference <= tolerance ? std::string()
	                               : "largest output difference " + std::to_string(difference) +
	                                     ", more than " + std::to_string(tolerance);
}

} // namespace

int main(int argc, char** argv)
{
	std::vector<BenchmarkRatios::CPair> pairs;
	for (const CNetworkCase& network : networkCases) {
		const std::string ours = std::string("KelpML/") + network.Name;
		const std::string peer = std::string("OpenCV/") + network.Name;
		// Medians of five runs of at least two seconds each: the U-Net takes about a second a pass.
		for (auto* side : {benchmark::RegisterBenchmark(ours.c_str(), forwardKelpML, network),
		                   benchmark::RegisterBenchmark(peer.c_str(), forwardOpenCv, network)}) {
			side->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly();
		}
		pairs.push_back({ours, peer, [&network] { return sameOutputs(network); }});
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, pairs, "Forward pass, single-threaded, KelpML against OpenCV (goal: at most 1.5)");
}
