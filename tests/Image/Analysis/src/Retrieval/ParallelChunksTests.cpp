/*
 * Checks that RunInChunks hands out the range [0, count) in chunks with fixed bounds, whatever the
 * number of threads, and that an exception thrown in a worker reaches the caller.
 */
#include <ParallelChunks.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

using Image::RunInChunks;

TEST(ParallelChunksTests, EveryIndexOnceInTheFixedChunks)
{
	struct CCase
	{
		int Count;
		int Chunk;
		int Threads;
	};
	// 10 in chunks of 4 gives (0, 4), (4, 8) and (8, 10) on one thread as on eight; a count of 0
	// gives no chunk.
	for (const CCase& run : {CCase{0, 4, 3}, CCase{1, 4, 3}, CCase{10, 4, 1}, CCase{10, 4, 8},
	                         CCase{12, 4, 2}, CCase{1000, 7, 5}}) {
		SCOPED_TRACE(testing::Message()
		             << run.Count << " in chunks of " << run.Chunk << " on " << run.Threads);
		// Chunks may run at the same time, hence atomics here and a lock around the set. The set
		// alone would hide a repeated chunk, which the visit counts reveal.
		std::vector<std::atomic<int>> visits(static_cast<size_t>(run.Count));
		std::mutex lock;
		std::set<std::pair<int, int>> chunks;
		RunInChunks(run.Count, run.Chunk, run.Threads, [&](int first, int last) {
			for (int i = first; i < last; i++) {
				visits[static_cast<size_t>(i)]++;
			}
			const std::lock_guard<std::mutex> guard(lock);
			chunks.insert({first, last});
		});
		for (int i = 0; i < run.Count; i++) {
			EXPECT_EQ(visits[static_cast<size_t>(i)], 1) << i;
		}
		std::set<std::pair<int, int>> expected;
		for (int first = 0; first < run.Count; first += run.Chunk) {
			expected.insert({first, std::min(run.Count, first + run.Chunk)});
		}
		EXPECT_EQ(chunks, expected);
	}
}

TEST(ParallelChunksTests, AWorkersExceptionReachesTheCaller)
{
	EXPECT_THROW(RunInChunks(100, 1, 4,
	                         [&](int first, int) {
		                         if (first == 37) {
			                         throw std::runtime_error("chunk 37");
		                         }
	                         }),
	             std::runtime_error);
}
