/*
 * Checks how a pair's agreement check steers the ratio runner: a non-empty answer must stop the
 * run with a non-zero exit code and a message on stderr, an empty one lets both sides run and
 * prints their ratio. A counter raised by the benchmark body shows whether either side ran.
 */
#include <BenchmarkRatios.h>

#include <benchmark/benchmark.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the tests of the process, so each sets it to 0 before its run.
int timedRuns = 0;

void countRuns(benchmark::State& state)
{
	for (auto _ : state) {
		benchmark::DoNotOptimize(timedRuns);
	}
	// Outside the timed loop, so it counts calls of this function rather than iterations: one call
	// per side gives 2.
	timedRuns++;
}

// Runs the two registered benchmarks as a pair with the given check; returns the exit code.
int runPair(const BenchmarkRatios::TAgreementCheck& agreement)
{
	// Registrations are global to the process; without this the second test would add its pair to
	// the first one's.
	benchmark::ClearRegisteredBenchmarks();
	benchmark::RegisterBenchmark("Ours/Count", countRuns)->Iterations(1);
	benchmark::RegisterBenchmark("Peer/Count", countRuns)->Iterations(1);
	std::string program = "BenchmarkRatiosTests";
	std::vector<char*> argv{program.data()};
	return BenchmarkRatios::RunAndPrintRatios(1, argv.data(), {{"Ours/Count", "Peer/Count", agreement}});
}

TEST(BenchmarkRatiosTest, DisagreeingPairExitsNonZeroBeforeAnythingIsTimed)
{
	timedRuns = 0;
	testing::internal::CaptureStderr();
	EXPECT_NE(runPair([] { return std::string("3 regions against 4"); }), 0);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("Ours/Count and Peer/Count disagree: 3 regions "
	                                                      "against 4"),
	          std::string::npos);
	EXPECT_EQ(timedRuns, 0);
}

TEST(BenchmarkRatiosTest, AgreeingPairIsTimedAndItsRatioPrinted)
{
	timedRuns = 0;
	testing::internal::CaptureStdout();
	EXPECT_EQ(runPair([] { return std::string(); }), 0);
	const std::string output = testing::internal::GetCapturedStdout();
	EXPECT_EQ(timedRuns, 2);
	// The ratio line names both sides without the run's settings.
	EXPECT_NE(output.find("Ours/Count                                       Peer/Count"), std::string::npos)
	    << output;
}

} // namespace
