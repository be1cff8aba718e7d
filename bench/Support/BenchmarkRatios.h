#pragma once
// The main of a benchmark that measures ours against a peer in the same run: each pair's agreement
// check first, then the console output of every benchmark, then each pair's time ratio, ours over
// the peer's (below 1: ours is faster). With --benchmark_repetitions the medians are compared.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace BenchmarkRatios {

// Run once before anything is timed: empty when both sides of a pair give the same result (counts,
// areas, digests, values within a tolerance), else what differs.
using TAgreementCheck = std::function<std::string()>;

struct CPair
{
	CPair(std::string ours, std::string peer, TAgreementCheck agreement = {})
	    : Ours(std::move(ours)), Peer(std::move(peer)), Agreement(std::move(agreement))
	{
	}

	std::string Ours;
	std::string Peer;
	// Benchmarks that check their results elsewhere before timing leave it empty.
	TAgreementCheck Agreement;
};

// Runs the agreement checks, then the registered benchmarks, and prints the ratios under the title
// (e.g. the goal); returns the process exit code: non-zero, with nothing timed, when a pair
// disagrees (each disagreement printed with its pair).
int RunAndPrintRatios(int argc, char** argv, const std::vector<CPair>& pairs, const std::string& title = {});

// Takes the first argument that starts with `prefix` (a benchmark's own switch, e.g. "--quick" or
// "--images=") out of the arguments, with what follows the prefix in `value`; false when there is none.
bool TakeSwitch(int& argc, char** argv, const char* prefix, std::string& value);

} // namespace BenchmarkRatios
