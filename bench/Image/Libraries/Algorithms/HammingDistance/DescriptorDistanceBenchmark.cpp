// One descriptor against many: Hamming distances of 64-byte descriptors and squared Euclidean
// distances of 128 floats, 10^6 pairs per iteration, against OpenCV's own routines.

#include <BenchmarkRatios.h>
#include <HammingDistance.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/hal/hal.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int SetSize = 2000;
constexpr int QueryCount = 500; // SetSize × QueryCount = 10^6 pairs
constexpr int DescriptorBytes = 64;
constexpr int DescriptorFloats = 128;

// Both sets lie flat with no padding: descriptor i starts at element i * DescriptorBytes or i *
// DescriptorFloats, the offset both sum loops rely on.
struct CData
{
	std::vector<unsigned char> Bytes;
	std::vector<float> Floats;
};

const CData& data()
{
	// Filled once, at the first call, from a fixed seed, so both sides of a pair read the same
	// buffers. The check in main makes that first call, which keeps the generation out of the
	// timings.
	static const CData instance = [] {
		CData d;
		std::mt19937 random(11);
		// The distribution draws int because the standard doesn't allow character types here; the
		// cast below narrows a value that already fits a byte.
		std::uniform_int_distribution<int> byte(0, 255);
		std::uniform_real_distribution<float> value(0, 1);
		d.Bytes.resize(size_t{SetSize} * DescriptorBytes);
		d.Floats.resize(size_t{SetSize} * DescriptorFloats);
		for (auto& b : d.Bytes) {
			b = static_cast<unsigned char>(byte(random));
		}
		for (auto& f : d.Floats) {
			f = value(random);
		}
		return d;
	}();
	return instance;
}

// The queries are the first QueryCount descriptors of the set itself, so each also meets itself at
// distance 0. A double holds the total exactly: at most 10^6 pairs × 512 bits = 5.12 × 10^8, far
// below 2^53. That is why main may compare two Hamming sums with !=.
template <class Distance> double hammingSum(Distance distance)
{
	const CData& d = data();
	double sum = 0;
	for (int q = 0; q < QueryCount; q++) {
		const unsigned char* query = d.Bytes.data() + static_cast<size_t>(q % SetSize) * DescriptorBytes;
		for (int i = 0; i < SetSize; i++) {
			sum += distance(query, d.Bytes.data() + static_cast<size_t>(i) * DescriptorBytes);
		}
	}
	return sum;
}

// Unlike the Hamming total, this one depends on the order in which a routine adds its floats, so
// two correct routines may differ in the last digits.
template <class Distance> double l2Sum(Distance distance)
{
	const CData& d = data();
	double sum = 0;
	for (int q = 0; q < QueryCount; q++) {
		const float* query = d.Floats.data() + static_cast<size_t>(q % SetSize) * DescriptorFloats;
		for (int i = 0; i < SetSize; i++) {
			sum += distance(query, d.Floats.data() + static_cast<size_t>(i) * DescriptorFloats);
		}
	}
	return sum;
}

const auto oursHamming = [](const unsigned char* a, const unsigned char* b) {
	return Image::HammingDistance(a, b, DescriptorBytes);
};
const auto peerHamming = [](const unsigned char* a, const unsigned char* b) {
	return cv::hal::normHamming(a, b, DescriptorBytes);
};
const auto oursL2 = [](const float* a, const float* b) {
	return Image::L2DistanceSquared(a, b, DescriptorFloats);
};
const auto peerL2 = [](const float* a, const float* b) {
	return cv::hal::normL2Sqr_(a, b, DescriptorFloats);
};

void hamming(benchmark::State& state)
{
	for (auto _ : state) {
		// Without a use of the sum, the compiler could drop the work being timed.
		benchmark::DoNotOptimize(hammingSum(oursHamming));
	}
}
BENCHMARK(hamming)->Unit(benchmark::kMillisecond);

void openCvHamming(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(hammingSum(peerHamming));
	}
}
BENCHMARK(openCvHamming)->Unit(benchmark::kMillisecond);

void l2(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(l2Sum(oursL2));
	}
}
BENCHMARK(l2)->Unit(benchmark::kMillisecond);

void openCvL2(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(l2Sum(peerL2));
	}
}
BENCHMARK(openCvL2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
	// Both sides compute the same distances.
	const double ours = l2Sum(oursL2);
	const double peer = l2Sum(peerL2);
	// The Hamming sums must match exactly, the L2 sums to a relative 1e-5. Two uniform values in
	// [0, 1) differ by 1/6 squared on average, so a pair gives about 128 / 6 = 21.3, the total is
	// about 2.1 × 10^7 and the tolerance about 210. A mismatch ends the program before anything is
	// timed.
	if (hammingSum(oursHamming) != hammingSum(peerHamming) || std::abs(ours - peer) > 1e-5 * peer) {
		std::fprintf(stderr, "the distances differ from OpenCV's\n");
		return 1;
	}
	return BenchmarkRatios::RunAndPrintRatios(
	    argc, argv, {{"hamming", "openCvHamming"}, {"l2", "openCvL2"}},
	    "Descriptor distances, one against many (10^6 pairs), against "
	    "cv::hal::normHamming and cv::hal::normL2Sqr_ (goal: ratio <= 1.1)");
}
