#pragma once
// The body of a benchmark that times one call and reports what it counts.

#include <benchmark/benchmark.h>

#include <string>

namespace BenchmarkRatios {

// Times run in the benchmark's loop, its result kept from the optimiser, and reports the last
// result as the counter.
template <class Run> void TimeCount(benchmark::State& state, const std::string& counter, const Run& run)
{
	double count = 0;
	for (auto _ : state) {
		const auto result = run();
		benchmark::DoNotOptimize(result);
		count = static_cast<double>(result);
	}
	state.counters[counter] = count;
}

} // namespace BenchmarkRatios
