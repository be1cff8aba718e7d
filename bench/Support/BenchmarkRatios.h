#pragma once
// The main of a benchmark that measures ours against a peer in the same run: the console output of
// every benchmark, then each pair's time ratio, ours over the peer's (below 1: ours is faster). With
// --benchmark_repetitions the medians are compared.

#include <string>
#include <vector>

namespace BenchmarkRatios {

struct CPair
{
	std::string Ours;
	std::string Peer;
};

// Runs the registered benchmarks and prints the ratios under the title (e.g. the goal); returns the
// process exit code.
int RunAndPrintRatios(int argc, char** argv, const std::vector<CPair>& pairs, const std::string& title = {});

} // namespace BenchmarkRatios
