/*
 * Runs a benchmark program from its arguments to its table of ratios. RunAndPrintRatios parses the
 * flags, runs the pairs' agreement checks and stops there on a disagreement; otherwise the
 * benchmarks report to CRatioReporter, which collects one time per name for the final table. A
 * program's own switches have to be removed with TakeSwitch first, since leftover arguments end
 * the run.
 */
#include "BenchmarkRatios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace BenchmarkRatios {

namespace {

// Keeps the time per iteration of every run; with repetitions, the median of each benchmark.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		for (const Run& run : runs) {
			// Pairs name benchmarks without the times, iterations and repetitions the run was given.
			benchmark::BenchmarkName runName = run.run_name;
			// For example "OursSvm/iterations:1" is stored as "OursSvm".
			runName.min_time.clear();
			runName.min_warmup_time.clear();
			runName.iterations.clear();
			runName.repetitions.clear();
			const std::string name = runName.str();
			// Without repetitions the run's own time is kept; once a median is stored, single runs
			// no longer replace it.
			if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
				times[name] = run.GetAdjustedRealTime();
			} else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
				times[name] = run.GetAdjustedRealTime();
				medians.insert(name);
			}
		}
		ConsoleReporter::ReportRuns(runs);
	}

	void PrintRatios(const std::vector<CPair>& pairs, const std::string& title) const
	{
		std::printf("\n%s%s%-48s %-48s %8s\n", title.c_str(), title.empty() ? "" : "\n", "ours", "peer",
		            "ratio");
		for (const CPair& pair : pairs) {
			const auto ours = times.find(pair.Ours);
			const auto peer = times.find(pair.Peer);
			// A pair with a side that did not run, for instance because of a filter, gets no row.
			if (ours != times.end() && peer != times.end() && peer->second > 0) {
				std::printf("%-48s %-48s %8.2f\n", pair.Ours.c_str(), pair.Peer.c_str(),
				            ours->second / peer->second);
			}
		}
	}

private:
	// In each benchmark's own time unit, so a pair's two sides must share one.
	std::map<std::string, double> times;
	std::set<std::string> medians;
};

// Whether every pair agrees; prints each disagreement.
bool pairsAgree(const std::vector<CPair>& pairs)
{
	bool agree = true;
	for (const CPair& pair : pairs) {
		// Calling an empty std::function would throw, so a pair without a check counts as
		// agreeing.
		const std::string difference = pair.Agreement ? pair.Agreement() : std::string();
		if (!difference.empty()) {
			std::fprintf(stderr, "%s and %s disagree: %s\n", pair.Ours.c_str(), pair.Peer.c_str(),
			             difference.c_str());
			agree = false;
		}
	}
	return agree;
}

} // namespace

int RunAndPrintRatios(int argc, char** argv, const std::vector<CPair>& pairs, const std::string& title)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	if (!pairsAgree(pairs)) {
		return 1;
	}
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios(pairs, title);
	benchmark::Shutdown();
	return 0;
}

bool TakeSwitch(int& argc, char** argv, const char* prefix, std::string& value)
{
	for (int a = 1; a < argc; a++) {
		if (std::strncmp(argv[a], prefix, std::strlen(prefix)) == 0) {
			// Read before the shift below overwrites this slot. One call removes one match.
			value = argv[a] + std::strlen(prefix);
			std::copy(argv + a + 1, argv + argc, argv + a);
			argc--;
			return true;
		}
	}
	return false;
}

} // namespace BenchmarkRatios
