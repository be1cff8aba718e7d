#pragma once
// Console output plus, at the end, the time of each of our operations divided by the time of its
// peer measured in the same run (below 1 means ours is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace RleBench {

class CRatioReporter : public benchmark::ConsoleReporter
{
public:
	explicit CRatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs(std::move(pairs))
	{
	}

	void ReportRuns(const std::vector<Run>& runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run& run : runs) {
			if (run.run_type == Run::RT_Iteration) {
				times[run.benchmark_name()] = run.GetAdjustedRealTime();
			}
		}
	}

	void PrintRatios() const
	{
		std::printf("\n%-40s %-40s %8s\n", "ours", "peer", "ratio");
		for (const auto& [ours, peer] : pairs) {
			const auto own = times.find(ours);
			const auto other = times.find(peer);
			if (own != times.end() && other != times.end() && other->second > 0) {
				std::printf("%-40s %-40s %8.2f\n", ours.c_str(), peer.c_str(), own->second / other->second);
			}
		}
	}

private:
	std::vector<std::pair<std::string, std::string>> pairs;
	std::map<std::string, double> times;
};

} // namespace RleBench
